// Numbers as text, the same whatever the process locale: files and the values they
// carry always use a decimal point. (The C library's strtod and printf follow
// LC_NUMERIC, so under a decimal-comma locale they would misread "1.5" and write "1,5".)
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace fbx::text {

// Reads a floating-point number the way strtod does in the "C" locale: leading blanks
// and one sign skipped, decimal or exponent form, "inf" and "nan". Returns the position
// after the number, or `s` itself (with `out` unchanged) when there is none. Values out
// of range become ±infinity, or zero when they are too small.
inline const char* ParseDouble(const char* s, const char* end, double& out) {
    const char* p = s;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p < end && (*p == '+' || *p == '-')) return s;  // one sign only
    double v = 0.0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ptr == p) return s;
    if (r.ec == std::errc::result_out_of_range) {
        bool tiny = false;
        for (const char* q = p; q < r.ptr; ++q)
            if ((*q == 'e' || *q == 'E') && q + 1 < r.ptr && q[1] == '-') tiny = true;
        v = tiny ? 0.0 : HUGE_VAL;
    }
    out = negative ? -v : v;
    return r.ptr;
}
inline const char* ParseDouble(const char* s, double& out) {
    const char* e = s;
    while (*e) ++e;
    return ParseDouble(s, e, out);
}
// The number at the start of `s`, or 0 (as atof).
inline double ToDouble(const char* s) {
    double v = 0.0;
    ParseDouble(s, v);
    return v;
}
inline double ToDouble(const std::string& s) { return ToDouble(s.c_str()); }

// printf's "%.*f" in the "C" locale.
inline std::string FormatFixed(double v, int precision) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}
// printf's "%.*g" in the "C" locale.
inline std::string FormatGeneral(double v, int precision = 6) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace fbx::text
