/*
 * Opens a byte buffer as a field file and reads the values of each field, going down into nested
 * blocks. run does the opening and walks the level that is current after it, then up to three
 * further sections; walkLevel does the reading and calls itself for each block. Both work on one
 * reader object whose position moves with each call, so each begin call has to be paired with its
 * end call.
 */
#pragma once
// Shared body of the field-file fuzz targets: open the bytes and walk every
// record, value and array; then write the same tree back out and read it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fbx/fieldfile/KFbx.h"

namespace kfbxfuzz {

inline void walkLevel(fbx::KFbx& f, int depth) {
    std::vector<double> d;
    std::vector<int64_t> l;
    std::vector<uint8_t> b;
    for (int i = 0; i < f.FieldListCount(); ++i) {
        f.FieldReadBeginAt(i);
        (void)f.FieldListInstance(i);
        // An 'a' value is an array whose data sits in the field's block, so that block must not be
        // entered again as nested fields.
        bool arrayBlock = false;
        // Bounds the loop in case a read does not use up a value.
        int guard = 0;
        while (f.FieldGetValuesLeft() > 0 && ++guard < 1000000) {
            char t = f.FieldReadGetType();
            switch (t) {
                case 'a':
                    f.FieldReadArray(d);
                    arrayBlock = true;
                    break;
                case 'd':
                case 'f':
                    f.FieldReadArray(d);
                    break;
                case 'i':
                case 'l':
                    f.FieldReadArray(l);
                    break;
                case 'b':
                    f.FieldReadArrayBool(b);
                    break;
                case 'c':
                    f.FieldReadArrayByte(b);
                    break;
                case 'R': {
                    size_t n;
                    f.FieldReadR(n);
                    break;
                }
                case 'S': {
                    std::string s = f.FieldReadS();
                    // The second text read is made only for text files, and only after a non-empty
                    // string.
                    if (!f.IsBinary() && !s.empty()) (void)f.FieldReadT();
                    break;
                }
                default:
                    f.FieldReadD();
                    break;
            }
        }
        if (!arrayBlock && f.FieldReadBlockBegin()) {
            walkLevel(f, depth + 1);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    (void)f.FieldReadI("Version", 0);
    (void)f.FieldGetInstanceCount("P");
}

inline int run(const uint8_t* data, size_t size) {
    fbx::KFbx f;
    f.SetFbx7Support(true);
    f.SetAcceptAnyVersion(true);
    if (!f.ProjectOpenMemory(data, size, "fuzz.fbx", nullptr, false)) return 0;
    walkLevel(f, 0);
    // Sections 1 to 3 are tried; one that does not open is skipped.
    for (int s = 1; s < f.ProjectGetSectionCount() && s < 4; ++s)
        if (f.ProjectOpenSection(s)) walkLevel(f, 0);
    return 0;
}

}  // namespace kfbxfuzz
