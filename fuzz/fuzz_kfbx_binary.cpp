// libFuzzer target: binary field files. Inputs without the binary magic get
// it prepended so that the fuzzer spends its time in the binary codec.

#include <cstring>
#include <vector>

#include "fuzz_kfbx_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char magic[] = "Kaydara FBX Binary  ";
    if (size >= 21 && std::memcmp(data, magic, 20) == 0) return kfbxfuzz::run(data, size);
    std::vector<uint8_t> b(magic, magic + 20);
    b.push_back(0);
    b.push_back(0x1A);
    b.insert(b.end(), data, data + size);
    return kfbxfuzz::run(b.data(), b.size());
}
