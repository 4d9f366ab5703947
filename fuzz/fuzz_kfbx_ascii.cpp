// libFuzzer target: ASCII field files. A header line is put in front of
// inputs that lack one so that the text scanner is always reached.

#include <cstring>
#include <vector>

#include "fuzz_kfbx_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 1 && data[0] == ';') return kfbxfuzz::run(data, size);
    static const char header[] = "; FBX 7.4.0 project file\n";
    std::vector<uint8_t> b(header, header + sizeof header - 1);
    b.insert(b.end(), data, data + size);
    return kfbxfuzz::run(b.data(), b.size());
}
