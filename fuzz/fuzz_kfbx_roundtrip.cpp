// libFuzzer target: a binary field file that reads is written back out with
// the binary writer, read again, and must give the same records and values.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fbx/fieldfile/KFbx.h"

namespace {

// Copies the current level of `in` to `out`; false when something cannot be
// written (the comparison is then skipped).
bool copyLevel(fbx::KFbx& in, fbx::KFbx& out, int depth) {
    for (int i = 0; i < in.FieldListCount(); ++i) {
        in.FieldReadBeginAt(i);
        std::string name(in.FieldListName(i));
        // Names go to the writer as C strings, and a quoted name loses its quotes.
        if (name.empty() || name.find('\0') != std::string::npos || (name.size() >= 2 && name.front() == '"' && name.back() == '"'))
            return false;
        if (!out.FieldWriteBegin(name.c_str())) return false;
        // The type letter is read before each value and picks a reader and writer of the same
        // width, so that the copy keeps the stored type.
        while (in.FieldGetValuesLeft() > 0) {
            char t = in.FieldReadGetType();
            bool ok = true;
            switch (t) {
                case 'C': ok = out.FieldWriteC(in.FieldReadC()); break;
                // The value is read as an int and narrowed to the signed byte the writer takes.
                case 'Z': ok = out.FieldWriteByte(int8_t(in.FieldReadI())); break;
                case 'Y': ok = out.FieldWriteShort(in.FieldReadShort()); break;
                case 'I': ok = out.FieldWriteI(in.FieldReadI()); break;
                case 'L': ok = out.FieldWriteLL(in.FieldReadLL()); break;
                case 'F': ok = out.FieldWriteF(in.FieldReadF()); break;
                case 'D': ok = out.FieldWriteD(in.FieldReadD()); break;
                case 'S': ok = out.FieldWriteS(std::string_view(in.FieldReadS())); break;
                case 'R': {
                    size_t n;
                    // The length travels with the pointer, so raw data containing zero bytes is
                    // copied whole.
                    const void* p = in.FieldReadR(n);
                    ok = out.FieldWriteR(p, n);
                    break;
                }
                case 'b': case 'c': {
                    std::vector<uint8_t> v;
                    // Both kinds are read into bytes; the type letter then picks the matching
                    // writer, because the two array types must stay distinct in the output.
                    t == 'b' ? in.FieldReadArrayBool(v) : in.FieldReadArrayByte(v);
                    ok = t == 'c' ? out.FieldWriteArrayC(int(v.size()), v.data())
                                  : out.FieldWriteArrayB(int(v.size()), reinterpret_cast<const bool*>(v.data()));
                    break;
                }
                case 'i': {
                    std::vector<int32_t> v;
                    in.FieldReadArray(v);
                    ok = out.FieldWriteArrayI(int(v.size()), v.data());
                    break;
                }
                case 'l': {
                    std::vector<int64_t> v;
                    in.FieldReadArray(v);
                    ok = out.FieldWriteArrayLL(int(v.size()), v.data());
                    break;
                }
                case 'f': {
                    std::vector<float> v;
                    in.FieldReadArray(v);
                    ok = out.FieldWriteArrayF(int(v.size()), v.data());
                    break;
                }
                case 'd': {
                    std::vector<double> v;
                    in.FieldReadArray(v);
                    ok = out.FieldWriteArrayD(int(v.size()), v.data());
                    break;
                }
                default:
                    return false;  // 'h' has no writer
            }
            if (!ok) return false;
        }
        if (in.FieldReadBlockBegin()) {
            // Input and output enter and leave the block in step, so the recursive call always
            // copies into the matching level.
            if (!out.FieldWriteBlockBegin() || !copyLevel(in, out, depth + 1) || !out.FieldWriteBlockEnd())
                return false;
            in.FieldReadBlockEnd();
        }
        // A code other than -1 means that reading this field went wrong, so its values cannot be
        // compared and the copy is given up.
        if (in.GetLastErrorCode() != -1 || !out.FieldWriteEnd()) return false;
        in.FieldReadEnd();
    }
    return true;
}

// Turns a level into text that can be compared: the name, then each value's type letter and
// content, then nested fields in braces. A field A with the 32-bit integer 5 and the string x
// becomes "A(I5;Sx;)". Since the type letter is included, a value that changed type in the round
// trip shows up even if its number is the same.
void dumpLevel(fbx::KFbx& f, std::string& s) {
    for (int i = 0; i < f.FieldListCount(); ++i) {
        f.FieldReadBeginAt(i);
        s += std::string(f.FieldListName(i)) + "(";
        while (f.FieldGetValuesLeft() > 0) {
            char t = f.FieldReadGetType();
            s += t;
            // Lower-case letters are arrays, whose elements are each followed by a comma; the
            // integers 1 and 2 in an 'l' array give "l1,2,;".
            if (std::strchr("bcilfd", t)) {
                std::vector<double> v;
                std::vector<int64_t> l;
                std::vector<uint8_t> b;
                if (t == 'i' || t == 'l') {
                    f.FieldReadArray(l);
                    for (auto x : l) s += std::to_string(x) + ",";
                } else if (t == 'b' || t == 'c') {
                    t == 'b' ? f.FieldReadArrayBool(b) : f.FieldReadArrayByte(b);
                    for (auto x : b) s += std::to_string(x) + ",";
                } else {
                    f.FieldReadArray(v);
                    // NaN gets one fixed spelling, because std::to_string may print a sign for it
                    // that says nothing about the value.
                    for (auto x : v) s += std::isnan(x) ? "nan," : std::to_string(x) + ",";
                }
            } else if (t == 'S') {
                s += f.FieldReadS();
            } else if (t == 'R') {
                size_t n;
                const char* p = static_cast<const char*>(f.FieldReadR(n));
                // Appending by length keeps zero bytes that a C string append would stop at.
                s.append(p, n);
            } else if (t == 'F' || t == 'D') {
                double x = f.FieldReadD();
                s += std::isnan(x) ? "nan" : std::to_string(x);
            } else {
                s += std::to_string(f.FieldReadLL());
            }
            s += ";";
        }
        s += ")";
        if (f.FieldReadBlockBegin()) {
            s += "{";
            dumpLevel(f, s);
            s += "}";
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
}

}  // namespace

// Copies the input through the writer, reads the result back and compares text dumps of both.
// Input that does not open, or that cannot be copied completely, ends quietly; once the copy is
// written, failing to open it or finding other records aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char magic[] = "Kaydara FBX Binary  ";
    std::vector<uint8_t> b;
    // Input that already starts with the magic is used as it is; otherwise 22 bytes are put in
    // front: the 20 magic bytes, a zero and 0x1A.
    if (size >= 21 && std::memcmp(data, magic, 20) == 0) {
        b.assign(data, data + size);
    } else {
        b.assign(magic, magic + 20);
        b.push_back(0);
        b.push_back(0x1A);
        b.insert(b.end(), data, data + size);
    }
    fbx::KFbx in;
    in.SetFbx7Support(true);
    in.SetAcceptAnyVersion(true);
    if (!in.ProjectOpenMemory(b.data(), b.size(), "in.fbx")) return 0;
    std::vector<uint8_t> written;  // outlives the writer, which commits into it when destroyed
    fbx::KFbx out;
    out.SetFbx7Support(true);
    // The input size picks the writer settings, so a given input always gives the same run: size 7
    // is uncompressed, 6 is compressed at the default level and 8 at level 1.
    out.SetCompressArrays(size % 2 == 0);
    // With no minimum size, even very small arrays are eligible for compression.
    out.SetCompressMinimumSize(0);
    // Half the compressed runs at level 1, which has a compressor of its own.
    if (size % 4 == 0) out.SetCompressLevel(1);
    out.ProjectCreateMemory(&written);
    out.ProjectWriteHeader();
    // The close has to succeed before the written bytes are read below.
    if (!copyLevel(in, out, 0) || !out.ProjectClose()) return 0;
    std::string a, c;
    // Copying has moved the reader through the whole section, so it is opened again to dump from
    // the first field.
    in.ProjectOpenSection(0);
    dumpLevel(in, a);
    fbx::KFbx back;
    back.SetFbx7Support(true);
    if (!back.ProjectOpenMemory(written.data(), written.size(), "back.fbx")) {
        std::fprintf(stderr, "written file does not read: %s\n", back.GetLastErrorString());
        std::abort();
    }
    dumpLevel(back, c);
    // The written file holds the input's records after its own four leading ones.
    if (c.find(a) == std::string::npos) {
        std::fprintf(stderr, "round trip changed the records\n");
        std::abort();
    }
    return 0;
}
