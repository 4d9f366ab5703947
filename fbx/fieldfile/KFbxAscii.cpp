// ASCII codec of the field file: level scanning, value tokens, number text,
// entities and Base64.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fbx/fieldfile/KFbxImpl.h"

namespace fbx::detail {

namespace {

// Longest bare (unquoted) token accepted; real files stay far below.
constexpr uint64_t kMaxBareToken = 4096;

enum : uint8_t { kBlank = 1, kDelim = 2 };

struct CharTable {
    uint8_t t[256] = {};
    constexpr CharTable() {
        t[uint8_t(' ')] = kBlank | kDelim;
        t[uint8_t('\t')] = kBlank | kDelim;
        t[uint8_t('\r')] = kBlank | kDelim;
        t[uint8_t('\n')] = kBlank | kDelim;
        t[uint8_t(',')] = kDelim;
        t[uint8_t(':')] = kDelim;
        t[uint8_t('{')] = kDelim;
        t[uint8_t('}')] = kDelim;
        t[uint8_t('"')] = kDelim;
    }
};
constexpr CharTable kChars;

// Bytes the brace matcher must look at.
struct SpecialTable {
    bool t[256] = {};
    constexpr SpecialTable() {
        t[uint8_t('"')] = t[uint8_t('{')] = t[uint8_t('}')] = t[uint8_t('\n')] = true;
    }
};
constexpr SpecialTable kSpecial;

// Whether any of the eight bytes of `w` is one the brace matcher must look at
// ('"', '{', '}' or a line break): a zero byte of w ^ c marks a byte equal to c.
inline bool hasSpecialByte(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return (zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '{')) | zeroByte(w ^ (kOnes * '}')) |
            zeroByte(w ^ (kOnes * '\n'))) != 0;
}

// Bytes of numeric value lists: digits, signs, points, exponents, separators.
struct NumericTable {
    bool t[256] = {};
    constexpr NumericTable() {
        for (char c = '0'; c <= '9'; ++c) t[uint8_t(c)] = true;
        for (char c : {'.', '+', '-', 'e', 'E', ',', ' ', '\t', '\r', '\n'}) t[uint8_t(c)] = true;
    }
};
constexpr NumericTable kNumeric;

inline bool isBlank(uint8_t c) { return kChars.t[c] & kBlank; }
inline bool isDelim(uint8_t c) { return kChars.t[c] & kDelim; }

std::string offsetText(uint64_t off) { return std::to_string(off); }

}  // namespace

// ---------------------------------------------------------------------------
// Brace matching

// Finds the '}' matching the '{' at `open`, skipping quoted strings and
// comment lines. Records every brace pair met on the way so that the levels
// inside are never scanned for braces again.
bool KFbxImpl::asciiMatchBrace(uint64_t open, uint64_t limit, uint64_t& close) {
    auto it = std::lower_bound(braces.begin(), braces.end(), std::make_pair(open, uint64_t(0)));
    if (it != braces.end() && it->first == open) {
        close = it->second;
        return true;
    }
    const uint8_t* b = data.data();
    std::vector<size_t> stack;  // indices into `found`
    std::vector<std::pair<uint64_t, uint64_t>> found;
    found.emplace_back(open, 0);
    stack.push_back(0);
    uint64_t p = open + 1;
    while (p < limit) {
        // Most bytes are none of '"', '{', '}' or a line break: skip them
        // sixteen (or eight) at a time, then byte by byte up to the one that is.
#if defined(__SSE2__)
        {
            const __m128i quote = _mm_set1_epi8('"'), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'),
                          lf = _mm_set1_epi8('\n');
            while (p + 16 <= limit) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
                const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lf)),
                                                 _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
                const unsigned m = unsigned(_mm_movemask_epi8(hit));
                if (m) {
                    p += uint64_t(__builtin_ctz(m));
                    break;
                }
                p += 16;
            }
        }
#endif
        while (p + 8 <= limit) {
            uint64_t w;
            std::memcpy(&w, b + p, 8);
            if (hasSpecialByte(w)) break;
            p += 8;
        }
        while (p < limit && !kSpecial.t[b[p]]) ++p;
        if (p >= limit) break;
        uint8_t c = b[p];
        if (c == '"') {
            const void* q = std::memchr(b + p + 1, '"', limit - p - 1);
            if (!q) {
                setError(KFbx::eFileCorrupted, "File is corrupted: unterminated string at " + offsetText(p));
                return false;
            }
            p = uint64_t(static_cast<const uint8_t*>(q) - b) + 1;
            continue;
        }
        if (c == '\n') {
            // A line whose first non-blank character is ';' is a comment.
            uint64_t q = p + 1;
            while (q < limit && (b[q] == ' ' || b[q] == '\t' || b[q] == '\r')) ++q;
            if (q < limit && b[q] == ';') {
                const void* e = std::memchr(b + q, '\n', limit - q);
                p = e ? uint64_t(static_cast<const uint8_t*>(e) - b) : limit;
            } else {
                p = q;
            }
            continue;
        }
        if (c == '{') {
            if (stack.size() >= size_t(KFbx::kMaxReadDepth)) {
                setError(KFbx::eFileCorrupted, "File is corrupted: blocks nested deeper than " +
                                                   std::to_string(KFbx::kMaxReadDepth) + " at " +
                                                   offsetText(p));
                return false;
            }
            stack.push_back(found.size());
            found.emplace_back(p, 0);
        } else {  // '}'
            found[stack.back()].second = p;
            stack.pop_back();
            if (stack.empty()) {
                close = p;
                // Add the pairs to the sorted cache; levels are scanned front
                // to back, so this is nearly always a plain append.
                size_t mid = braces.size();
                braces.insert(braces.end(), found.begin(), found.end());
                if (mid > 0 && braces[mid - 1].first > braces[mid].first)
                    std::inplace_merge(braces.begin(), braces.begin() + long(mid), braces.end());
                return true;
            }
        }
        ++p;
    }
    if (limit >= data.size()) {
        // The file ends inside the block: every block still open closes at the
        // end, so that what is there can be read; the file is marked truncated.
        for (size_t i : stack) found[i].second = limit;
        close = limit;
        truncatedAt = std::min(truncatedAt, open);
        size_t mid = braces.size();
        braces.insert(braces.end(), found.begin(), found.end());
        if (mid > 0 && braces[mid - 1].first > braces[mid].first)
            std::inplace_merge(braces.begin(), braces.begin() + long(mid), braces.end());
        return true;
    }
    setError(KFbx::eFileCorrupted, "File is corrupted: block opened at " + offsetText(open) + " is never closed");
    return false;
}

// ---------------------------------------------------------------------------
// Level scanning

// Reads the records of one level from [begin, limit): names followed by ':',
// value tokens, and '{' ... '}' blocks (skipped and remembered).
bool KFbxImpl::asciiParseLevel(KFbxLevel& l, uint64_t begin, uint64_t limit, bool isBlock) {
    const uint8_t* b = data.data();
    uint64_t p = begin;
    bool lineStart = !isBlock;  // as the brace matcher sees it
    int cur = -1;
    bool curClosed = false;  // the current record's block was seen
    while (p < limit) {
        uint8_t c = b[p];
        if (isBlank(c)) {
            if (c == '\n') lineStart = true;
            ++p;
            continue;
        }
        if (c == ';' && lineStart) {
            const void* q = std::memchr(b + p, '\n', limit - p);
            p = q ? uint64_t(static_cast<const uint8_t*>(q) - b) : limit;
            continue;
        }
        lineStart = false;
        if (c == ',') {
            ++p;
            continue;
        }
        if (c == '}') {
            // An unbalanced closing brace ends the level (only possible at top level).
            break;
        }
        if (c == '{') {
            if (cur < 0 || curClosed) {
                setError(KFbx::eFileCorrupted, "File is corrupted: block without a record at " + offsetText(p));
                return false;
            }
            uint64_t close = 0;
            if (!asciiMatchBrace(p, limit, close)) return false;
            KFbxRec& r = l.recs[size_t(cur)];
            r.hasBlock = true;
            r.blkBegin = p + 1;
            r.blkEnd = close;
            curClosed = true;
            p = close + 1;
            continue;
        }
        uint64_t tb, te, next;
        bool quoted = false;
        if (c == '"') {
            const void* q = std::memchr(b + p + 1, '"', limit - p - 1);
            if (!q) {
                setError(KFbx::eFileCorrupted, "File is corrupted: unterminated string at " + offsetText(p));
                return false;
            }
            tb = p + 1;
            te = uint64_t(static_cast<const uint8_t*>(q) - b);
            next = te + 1;
            quoted = true;
        } else {
            uint64_t q = p;
            uint64_t maxEnd = std::min(limit, p + kMaxBareToken + 1);
            while (q < maxEnd && !isDelim(b[q])) ++q;
            if (q - p > kMaxBareToken) {
                setError(KFbx::eFileCorrupted, "File is corrupted: token longer than " +
                                                   std::to_string(kMaxBareToken) + " bytes at " + offsetText(p));
                return false;
            }
            tb = p;
            te = q;
            next = q;
        }
        // In a file cut short, a bare token running into the end was cut too.
        if (!quoted && truncatedAt != UINT64_MAX && te >= data.size()) break;
        // A token followed by ':' names a new record.
        uint64_t s = next;
        while (s < limit && (b[s] == ' ' || b[s] == '\t')) ++s;
        if (s < limit && b[s] == ':') {
            KFbxRec r;
            r.off = quoted ? tb - 1 : tb;
            r.name = tb;
            uint64_t nl = te - tb;
            if (nl > 0xFFFFFFFFu) nl = 0xFFFFFFFFu;
            r.nameLen = uint32_t(nl);
            r.valBegin = r.valEnd = s + 1;
            r.valueCount = UINT64_MAX;
            l.recs.push_back(r);
            cur = int(l.recs.size() - 1);
            curClosed = false;
            p = s + 1;
            continue;
        }
        if (cur < 0) {
            setError(KFbx::eFileCorrupted, "File is corrupted: value outside any record at " + offsetText(p));
            return false;
        }
        if (!curClosed) l.recs[size_t(cur)].valEnd = next;
        // Values after a block are not part of the record's value list.
        p = next;
        if (!curClosed) {
            // Long numeric value lists: skip digits, signs, points, exponents,
            // separators and blanks in one run, then back up to the start of
            // the token that stopped the run and go on token by token.
            uint64_t q = p;
            uint32_t run = 0;
            while (q < limit && kNumeric.t[b[q]]) {
                run = isDelim(b[q]) ? 0 : run + 1;
                if (run > kMaxBareToken) break;
                ++q;
            }
            if (q > p) {
                uint64_t t = q;
                while (t > p && !isDelim(b[t - 1])) --t;
                uint64_t ve = t;
                while (ve > p && (isBlank(b[ve - 1]) || b[ve - 1] == ',')) --ve;
                if (ve > p) l.recs[size_t(cur)].valEnd = ve;
                uint64_t s2 = t;
                while (s2 > p && (b[s2 - 1] == ' ' || b[s2 - 1] == '\t' || b[s2 - 1] == '\r')) --s2;
                lineStart = s2 > p && b[s2 - 1] == '\n';
                p = t;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Tokens

bool asciiNextToken(const uint8_t* b, uint64_t& pos, uint64_t end, uint64_t& tb, uint64_t& te, bool& quoted) {
    uint64_t p = pos;
    while (p < end && (isBlank(b[p]) || b[p] == ',')) ++p;
    if (p >= end) {
        pos = end;
        return false;
    }
    if (b[p] == '"') {
        const void* q = std::memchr(b + p + 1, '"', end - p - 1);
        uint64_t e = q ? uint64_t(static_cast<const uint8_t*>(q) - b) : end;
        tb = p + 1;
        te = e;
        quoted = true;
        pos = q ? e + 1 : end;
        return true;
    }
    uint64_t q = p;
    while (q < end && !(isBlank(b[q]) || b[q] == ',' || b[q] == '"')) ++q;
    tb = p;
    te = q;
    quoted = false;
    pos = q;
    return true;
}

uint64_t asciiCountTokens(const uint8_t* b, uint64_t pos, uint64_t end) {
    uint64_t n = 0, tb, te;
    bool q;
    while (asciiNextToken(b, pos, end, tb, te, q)) ++n;
    return n;
}

std::string asciiDecodeEntities(std::string_view s) {
    // Most texts hold no entity: copied whole up to the first '&'.
    const void* amp = std::memchr(s.data(), '&', s.size());
    if (!amp) return std::string(s);
    const size_t first = size_t(static_cast<const char*>(amp) - s.data());
    std::string out;
    out.reserve(s.size());
    out.append(s.data(), first);
    for (size_t i = first; i < s.size(); ++i) {
        if (s[i] == '&') {
            std::string_view rest = s.substr(i);
            if (rest.substr(0, 6) == "&quot;") {
                out += '"';
                i += 5;
                continue;
            }
            if (rest.substr(0, 4) == "&lf;") {
                out += '\n';
                i += 3;
                continue;
            }
            if (rest.substr(0, 4) == "&cr;") {
                out += '\r';
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

void asciiEncodeEntities(std::string_view s, std::string& out) {
    for (char c : s) {
        if (c == '"')
            out += "&quot;";
        else if (c == '\n')
            out += "&lf;";
        else if (c == '\r')
            out += "&cr;";
        else
            out += c;
    }
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

inline bool isListSep(char c) { return c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// End of the value starting at p: the next separator, or e.
inline const char* valueEnd(const char* p, const char* e) {
    while (p < e && !isListSep(*p)) ++p;
    return p;
}

// 10^k, exact in double for k <= 22 and in float for k <= 10.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Whether the eight bytes at p are all decimal digits, and their value.
inline bool eightDigits(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // Each byte 0x30..0x39: high nibble 3, and adding 6 does not carry out of it.
    return ((w & 0xF0F0F0F0F0F0F0F0ull) | (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ==
           0x3333333333333333ull;
}
inline uint32_t eightDigitValue(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // First digit in the lowest byte: pairs, then fours, then all eight.
    w -= 0x3030303030303030ull;
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
    return uint32_t((w * 10000 + (w >> 32)) & 0xFFFFFFFFu);
}

// The common short forms, "-123" and "-12.375", read without a library call:
// at most 19 digits, at least one before the point and one after it, and a
// separator or the end right after. The digits are taken as an integer m and
// a count of decimals k; when m and 10^k are both exact in T (m at most
// 2^53 and k at most 22 for double, 2^24 and 10 for float), one division
// gives the correctly rounded value, the same that std::from_chars gives.
// False (nothing consumed) for anything else, which the caller then reads in
// full.
template <class T>
inline bool quickReal(const char*& p, const char* e, T& v) {
    const char* q = p;
    const bool neg = q < e && *q == '-';
    if (neg) ++q;
    uint64_t m = 0;
    int digits = 0, decimals = 0;
    const char* d0 = q;
    while (q < e && unsigned(*q - '0') < 10u && digits < 19) {
        m = m * 10 + unsigned(*q - '0');
        ++q;
        ++digits;
    }
    if (q == d0) return false;
    if (q < e && *q == '.') {
        ++q;
        const char* f0 = q;
        // Long fractions (most values written in full precision): eight
        // digits at a time while they fit.
        while (e - q >= 8 && digits <= 11 && eightDigits(q)) {
            m = m * 100000000u + eightDigitValue(q);
            q += 8;
            digits += 8;
        }
        while (q < e && unsigned(*q - '0') < 10u && digits < 19) {
            m = m * 10 + unsigned(*q - '0');
            ++q;
            ++digits;
        }
        decimals = int(q - f0);
        if (decimals == 0) return false;
    }
    if (q < e && !isListSep(*q)) return false;  // more digits, an exponent, or anything else
    T x;
    if constexpr (std::is_same_v<T, float>) {
        if (m <= (uint64_t(1) << 24) && decimals <= 10) {
            x = float(m) / kPow10f[decimals];
        } else if (m < (uint64_t(1) << 53) && decimals <= 8) {
            // Rounded to double, then to float. Rounding twice gives the
            // correctly rounded float unless the double lands on a point
            // halfway between two floats that the exact value is not on; the
            // exact value differs from such a point by at least 1 / (10^k 2^25)
            // of it (k decimals) or 1 / m, both more than the 2^-53 that
            // rounding to double moves it by.
            x = float(double(m) / kPow10[decimals]);
        } else {
            return false;
        }
    } else {
        if (m > (uint64_t(1) << 53) || decimals > 22) return false;
        x = double(m) / kPow10[decimals];
    }
    v = neg ? -x : x;
    p = q;
    return true;
}

// How many of the eight bytes at p are digits before the first that is not.
inline int leadingDigits(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // A digit's byte, xor '0', is 0..9; adding 0x76 sets the top bit of any
    // byte over 9. A carry out of a byte changes only the bytes after it,
    // which come after a byte that is no digit anyway.
    const uint64_t y = w ^ 0x3030303030303030ull;
    const uint64_t notDigit = (y | (y + 0x7676767676767676ull)) & 0x8080808080808080ull;
    return notDigit ? __builtin_ctzll(notDigit) / 8 : 8;
}

// The value of the n (1 to 7) digits at p, with eight bytes readable there.
inline uint32_t shortDigitValue(const char* p, int n) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // The digits' values, led by zeros to eight: as eightDigitValue from there.
    w = ((w ^ 0x3030303030303030ull) & ((uint64_t(1) << (8 * n)) - 1)) << (8 * (8 - n));
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
    return uint32_t((w * 10000 + (w >> 32)) & 0xFFFFFFFFu);
}

// "-123": at most 18 digits and a separator or the end right after.
inline bool quickInt(const char*& p, const char* e, int64_t& v) {
    const char* q = p;
    const bool neg = q < e && *q == '-';
    if (neg) ++q;
    const char* d0 = q;
    int64_t m = 0;
    if (e - q >= 8) {
        // Most values are short: their digits and the byte after them in one word.
        const int n = leadingDigits(q);
        if (n == 0) return false;
        if (n < 8) {
            q += n;
            if (!isListSep(*q)) return false;
            const uint32_t x = shortDigitValue(d0, n);
            v = neg ? -int64_t(x) : int64_t(x);
            p = q;
            return true;
        }
        m = eightDigitValue(q);
        q += 8;
    }
    while (q < e && unsigned(*q - '0') < 10u && q - d0 < 18) {
        m = m * 10 + (*q - '0');
        ++q;
    }
    if (q == d0 || (q < e && !isListSep(*q))) return false;
    v = neg ? -m : m;
    p = q;
    return true;
}

}  // namespace

// Integer text as atoi/strtoll read it: optional sign, digits, anything after
// ignored; a decimal fraction is truncated. Out-of-range text yields 0.
bool parseInt64(const char* p, const char* e, int64_t& v) {
    if (p < e && *p == '+') ++p;
    if (quickInt(p, e, v)) return true;
    auto r = std::from_chars(p, e, v);
    if (r.ec == std::errc()) {
        if (r.ptr < e && (*r.ptr == '.' || *r.ptr == 'e' || *r.ptr == 'E')) {
            double d = 0;
            auto r2 = std::from_chars(p, e, d);
            if (r2.ec == std::errc() && std::isfinite(d) && d > -9.2e18 && d < 9.2e18) v = int64_t(d);
        }
        return true;
    }
    v = 0;
    return false;
}

bool parseUInt64(const char* p, const char* e, uint64_t& v) {
    if (p < e && *p == '+') ++p;
    if (p < e && *p == '-') {
        int64_t s = 0;
        bool ok = parseInt64(p, e, s);
        v = uint64_t(s);
        return ok;
    }
    auto r = std::from_chars(p, e, v);
    if (r.ec == std::errc()) return true;
    v = 0;
    return false;
}

bool parseDouble(const char* p, const char* e, double& v) {
    if (p < e && *p == '+') ++p;
    // A short form is never a value small enough to be flushed to 0.
    if (quickReal(p, e, v)) return true;
    auto r = std::from_chars(p, e, v);
    if (r.ec == std::errc()) {
        if (v != 0.0 && std::fabs(v) < 0x1p-1021) v = 0.0;  // binary exponent below -1021
        return true;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0, overflow as infinity.
        double probe = 0;
        (void)probe;
        const char* q = p;
        bool neg = q < e && *q == '-';
        // Find the exponent sign to decide between overflow and underflow.
        const char* ex = q;
        while (ex < e && *ex != 'e' && *ex != 'E') ++ex;
        bool underflow = ex + 1 < e && ex[1] == '-';
        v = underflow ? 0.0 : (neg ? -HUGE_VAL : HUGE_VAL);
        return true;
    }
    v = 0;
    return false;
}

// ---------------------------------------------------------------------------
// Numeric value lists (the "a:" record of an array)

namespace {

// One value at p (after an optional '+'), read as the library reads it:
// floating point by std::from_chars (out of range through parseDouble:
// underflow 0, overflow infinity); integers as decimal integers, where a
// fraction or an exponent is read as a double and truncated. p moves past the
// value, which must end at a separator or at e.
template <class T>
inline bool parseValue(const char*& p, const char* e, T& out) {
    if (*p == '+') ++p;
    const char* q;
    if constexpr (std::is_floating_point_v<T>) {
        if (quickReal(p, e, out)) return true;
        T x;
        auto res = std::from_chars(p, e, x);
        q = res.ptr;
        if (res.ec == std::errc::result_out_of_range) {
            const char* t = valueEnd(p, e);
            double dx;
            if (!parseDouble(p, t, dx)) return false;
            x = T(dx);
            q = t;
        } else if (res.ec != std::errc()) {
            return false;
        }
        out = x;
    } else {
        int64_t x;
        if (quickInt(p, e, x)) {
            out = T(x);
            return true;
        }
        auto res = std::from_chars(p, e, x);
        q = res.ptr;
        if (res.ec != std::errc() || (q < e && (*q == '.' || *q == 'e' || *q == 'E'))) {
            const char* t = valueEnd(p, e);
            double dx;
            if (!parseDouble(p, t, dx) || !(dx > -9.2e18 && dx < 9.2e18)) return false;
            x = int64_t(dx);
            q = t;
        }
        out = T(x);
    }
    if (q < e && !isListSep(*q)) return false;
    p = q;
    return true;
}

}  // namespace

namespace {
// Number of bits set in each byte value.
struct BitCounts {
    uint8_t t[256] = {};
    constexpr BitCounts() {
        for (int i = 1; i < 256; ++i) t[i] = uint8_t(t[i >> 1] + (i & 1));
    }
    constexpr uint8_t operator[](unsigned i) const { return t[i]; }
};
constexpr BitCounts kBits;
}  // namespace

uint64_t asciiCountValues(const char* p, const char* e, bool* plain) {
    uint64_t n = 0;
    bool inValue = false;  // the byte before p belongs to a value
    bool odd = false;      // a byte met that no plain number list holds
#if defined(__SSE2__)
    // Sixteen bytes at a time: a mask of the bytes that are no separator; a
    // value starts at each such byte whose predecessor is a separator. Plain
    // bytes: '+' to '9' (signs, ',', '.', '/', digits), blanks, 'e', 'E'.
    const __m128i comma = _mm_set1_epi8(','), blank = _mm_set1_epi8(' '), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), tab = _mm_set1_epi8('\t'), lo = _mm_set1_epi8('+' - 1),
                  hi = _mm_set1_epi8('9' + 1), le = _mm_set1_epi8('e'), ue = _mm_set1_epi8('E');
    __m128i plainAll = _mm_set1_epi8(-1);
    while (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, lf)),
                                            _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
        const __m128i sep = _mm_or_si128(blanks, _mm_cmpeq_epi8(v, comma));
        const unsigned val = ~unsigned(_mm_movemask_epi8(sep)) & 0xFFFFu;
        const unsigned starts = val & ~((val << 1) | unsigned(inValue));
        n += kBits[starts & 0xFFu] + kBits[starts >> 8];
        inValue = (val >> 15) != 0;
        const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi8(v, lo), _mm_cmpgt_epi8(hi, v));
        plainAll = _mm_and_si128(
            plainAll, _mm_or_si128(_mm_or_si128(inRange, blanks), _mm_or_si128(_mm_cmpeq_epi8(v, le), _mm_cmpeq_epi8(v, ue))));
        p += 16;
    }
    odd = _mm_movemask_epi8(plainAll) != 0xFFFF;
#endif
    for (; p < e; ++p) {
        const char c = *p;
        const bool v = !isListSep(c);
        n += v && !inValue;
        inValue = v;
        if (v && !((c >= '+' && c <= '9') || c == 'e' || c == 'E')) odd = true;
    }
    if (plain) *plain = !odd;
    return n;
}

const char* asciiNextValueStart(const char* p, const char* begin, const char* e) {
    if (p <= begin) return begin;
    // Inside a value: on to its end; then past the separators.
    if (!isListSep(p[-1])) p = valueEnd(p, e);
    while (p < e && isListSep(*p)) ++p;
    return p;
}

namespace {
// The n values of a list, each read into slot() and then announced by stored();
// false on anything that is not a number or a separator, or on a count that differs.
template <class T, class Slot, class Stored>
bool parseList(const char* p, const char* e, uint64_t n, Slot&& slot, Stored&& stored) {
    uint64_t i = 0;
    while (p < e) {
        if (isListSep(*p)) {
            ++p;
            continue;
        }
        if (i == n || !parseValue<T>(p, e, slot())) return false;
        ++i;
        stored();
    }
    return i == n;
}
}  // namespace

template <class T>
bool asciiParseValues(const char* p, const char* e, T* out, uint64_t n) {
    T* next = out;
    return parseList<T>(p, e, n, [&]() -> T& { return *next; }, [&] { ++next; });
}

bool asciiParseValuesSpread(const char* p, const char* e, double* out, uint64_t first, uint64_t n, int perEntry,
                            int stride, double fill) {
    const uint64_t per = uint64_t(perEntry);
    double* entry = out + (first / per) * uint64_t(stride);
    uint64_t at = first % per;  // place of the next value in its entry
    return parseList<double>(
        p, e, n, [&]() -> double& { return entry[at]; },
        [&] {
            if (++at < per) return;
            for (int k = perEntry; k < stride; ++k) entry[k] = fill;
            entry += stride;
            at = 0;
        });
}

template bool asciiParseValues<int32_t>(const char*, const char*, int32_t*, uint64_t);
template bool asciiParseValues<int64_t>(const char*, const char*, int64_t*, uint64_t);
template bool asciiParseValues<uint8_t>(const char*, const char*, uint8_t*, uint64_t);
template bool asciiParseValues<float>(const char*, const char*, float*, uint64_t);
template bool asciiParseValues<double>(const char*, const char*, double*, uint64_t);

float narrowFloat(double d) {
    float f = float(d);
    if (f != 0.0f && std::fabs(f) < 0x1p-125f) f = 0.0f;  // binary exponent below -125
    return f;
}

void formatFloat(float v, std::string& out) {
    if (!std::isfinite(v)) {
        formatDouble(double(v), 7, out);
        return;
    }
    // The shortest text that reads back as the same float: an ASCII file
    // keeps every value it was given.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(r.ptr - buf));
}

void formatDouble(double v, int precision, std::string& out) {
    char buf[64];
    if (std::isnan(v)) {
        out += std::signbit(v) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    // Precision 0: the shortest text that reads back as the same double.
    auto r = precision > 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision)
                           : std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(r.ptr - buf));
}

// ---------------------------------------------------------------------------
// Base64 (RFC 4648 alphabet, '=' padding)

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
struct B64Table {
    int8_t t[256];
    constexpr B64Table() : t() {
        for (int i = 0; i < 256; ++i) t[i] = -1;
        for (int i = 0; i < 64; ++i) t[uint8_t(kB64[i])] = int8_t(i);
    }
};
constexpr B64Table kB64Dec;
}  // namespace

std::string base64Encode(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i < n) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0u);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Decodes Base64 text, ignoring characters outside the alphabet (line breaks,
// blanks) and stopping at padding.
void base64Decode(std::string_view text, std::vector<uint8_t>& out) {
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        if (ch == '=') break;
        int v = kB64Dec.t[uint8_t(ch)];
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
}

}  // namespace fbx::detail
