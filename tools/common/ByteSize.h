#pragma once
// Sizes given on a tool's command line: a whole number of bytes, optionally
// followed by K, M or G (powers of 1024), as in "--max-memory 512M".

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace korutools {

inline bool ParseByteSize(const char* text, uint64_t& bytes) {
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno == ERANGE || !end) return false;
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10;
    else if (*end == 'M' || *end == 'm') shift = 20;
    else if (*end == 'G' || *end == 'g') shift = 30;
    if (shift) ++end;
    if (*end != '\0' || v == 0) return false;
    if (shift && v > (UINT64_MAX >> shift)) return false;
    bytes = uint64_t(v) << shift;
    return true;
}

}  // namespace korutools
