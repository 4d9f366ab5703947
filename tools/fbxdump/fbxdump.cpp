// fbxdump: prints the record tree of an FBX file (binary or ASCII).
//
//   fbxdump FILE [--json] [--stats] [--depth N] [--arrays full|summary]
//
// The formats are described in docs/fbxdump.md.

#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fbx/fieldfile/KFbx.h"

#include "../common/ByteSize.h"

namespace {

// Walks the records of an FBX file depth first and prints them as indented text or JSON, or counts
// them and prints totals. main turns the arguments into Options, opens the file and starts
// dumpLevel, which calls itself for nested blocks and hands values to dumpValue; the put functions
// turn values into text. Finished text gathers in the shared string out, which flushOut empties in
// pieces. The reader is a cursor, so a record must be begun, its values read, its block entered
// and left, and the record ended, in that order. A failed record stops the walk on every level
// above it.
struct Options {
    const char* path = nullptr;
    bool json = false;
    bool stats = false;
    int depth = -1;  // -1: no limit
    bool arraysFull = false;
    bool arraysSet = false;
    uint64_t maxMemory = 0;  // 0: the default for the file's size
};

// Totals of one walk. Records hidden by --depth are counted too, because dumpLevel still walks
// them. arrayBytes is the size after reading, compressedBytes the stored size of arrays whose enc
// is 1.
struct Stats {
    uint64_t records = 0, values = 0, arrays = 0, arrayBytes = 0, compressedBytes = 0;
    int maxDepth = 0;
};

std::string out;  // output is gathered and written in large pieces

// Below 1 MiB (1 << 20 bytes) the text stays in memory, so small appends don't each cost a write.
// main must call this once with force, or the last piece would be lost.
void flushOut(bool force = false) {
    if (force || out.size() > (1u << 20)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time and gives four characters. Bytes missing at the end count as zero
// and their characters become '='. For the single byte 0x4D, v is 0x4D0000, the indexes are 19 and
// 16, and the result is "TQ==". With n = 0 the result is empty.
std::string base64(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0u) | (i + 2 < n ? p[i + 2] : 0u);
        // v has at most 24 bits, so this shift leaves 6 bits and needs no mask.
        s += kB64[v >> 18];
        s += kB64[(v >> 12) & 63];
        s += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
        s += i + 2 < n ? kB64[v & 63] : '=';
    }
    return s;
}

// Appends a code point as UTF-8.
void putCodePoint(std::string& s, uint32_t c) {
    // putString passes bytes from 0x80 to 0xFF here, which take the two-byte form: 0xE9 becomes
    // 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 63));
        s += char(0x80 | (c & 63));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 63));
        s += char(0x80 | ((c >> 6) & 63));
        s += char(0x80 | (c & 63));
    }
}

// Length of the valid UTF-8 sequence at p (0 when invalid).
size_t utf8Len(const unsigned char* p, size_t n) {
    // Reads the first byte without looking at n, so n must be at least 1; putString's loop
    // condition ensures that.
    unsigned char c = p[0];
    size_t len;
    uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start an overlong form of an ASCII character. Leaving them out here
    // is why the check at the end doesn't need a case for two bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this must come before the loop, which
    // reads up to p[len - 1].
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above the Unicode range. E0 80 80 decodes to
    // 0, below 0x800, and ED A0 80 decodes to 0xD800, a surrogate; both return 0.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

// JSON string: UTF-8 kept where valid, each invalid byte as the code point of
// the same number.
void putString(std::string& s, const std::string& text) {
    s += '"';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            s += buf;
            ++i;
        } else {
            // A bad byte costs one step, so the text after it is still decoded normally. 0xE9
            // followed by a plain letter has length 0 here and is written as C3 A9, which keeps
            // the output valid UTF-8.
            size_t len = utf8Len(p + i, n - i);
            if (len == 0) {
                putCodePoint(s, c);
                ++i;
            } else {
                s.append(reinterpret_cast<const char*>(p + i), len);
                i += len;
            }
        }
    }
    s += '"';
}

// JSON has no literal for nan or infinity, so JSON callers pass quoteNonFinite and get a string
// instead. Text output gets the bare word.
void putNumber(std::string& s, double v, bool quoteNonFinite) {
    if (std::isnan(v)) {
        s += quoteNonFinite ? "\"nan\"" : "nan";
        return;
    }
    if (std::isinf(v)) {
        s += v < 0 ? (quoteNonFinite ? "\"-inf\"" : "-inf") : (quoteNonFinite ? "\"inf\"" : "inf");
        return;
    }
    // The shortest form of a double is far below 64 characters, which is why the error code of
    // to_chars isn't looked at.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
    s.append(buf, size_t(r.ptr - buf));
}

void putNumber(std::string& s, float v, bool quoteNonFinite) {
    if (!std::isfinite(v)) {
        putNumber(s, double(v), quoteNonFinite);
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, size_t(r.ptr - buf));
}

void putInt(std::string& s, int64_t v) { s += std::to_string(v); }

// Writes one of three forms. For 1, 2, 3, 4, 5 the text summary is "[5] {1, 2, 3, 4, ...}", the
// JSON summary is {"count": 5}, and the full form lists the five numbers, in text with the count
// in front. The element type is tested with if constexpr because passing an integer to putNumber
// would be ambiguous between float and double and would not compile.
template <class T>
void putArray(std::string& s, const std::vector<T>& v, const Options& o) {
    bool summary = !o.arraysFull;
    if (summary && !o.json) {
        s += '[';
        s += std::to_string(v.size());
        s += "] {";
        size_t show = std::min<size_t>(v.size(), 4);
        for (size_t i = 0; i < show; ++i) {
            if (i) s += ", ";
            if constexpr (std::is_floating_point_v<T>)
                putNumber(s, v[i], false);
            else
                putInt(s, int64_t(v[i]));
        }
        if (v.size() > show) s += ", ...";
        s += '}';
        return;
    }
    if (summary) {  // JSON summary
        s += "{\"count\": " + std::to_string(v.size()) + "}";
        return;
    }
    s += o.json ? "[" : "[" + std::to_string(v.size()) + "] {";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ", ";
        if constexpr (std::is_floating_point_v<T>)
            putNumber(s, v[i], o.json);
        else
            putInt(s, int64_t(v[i]));
        if ((i & 1023) == 1023) flushOut();
    }
    s += o.json ? "]" : "}";
}

// True when the whole text parses as a number, so "1.5x" is not one. A number out of double's
// range, such as "1e999", makes from_chars report an error and is treated as a word.
bool isNumberText(const std::string& t) {
    if (t.empty()) return false;
    double v;
    const char* b = t.data();
    // from_chars doesn't accept a leading '+', so it is stepped over.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// True when `t` already follows JSON's number grammar (no '+', no leading
// zeros, digits on both sides of the point, no "inf"/"nan"), so it can be
// copied into a JSON document unchanged.
bool isJsonNumber(const std::string& t) {
    size_t i = 0, n = t.size();
    // Moves the shared index i past a run of digits and returns the length of the run; 0 means a
    // required digit is missing.
    auto digits = [&] {
        size_t b = i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        return i - b;
    };
    if (i < n && t[i] == '-') ++i;
    size_t start = i, d = digits();
    // "0" passes with d = 1, while "04" has d = 2 and starts with 0, so it fails.
    if (d == 0 || (d > 1 && t[start] == '0')) return false;
    if (i < n && t[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Leftover text, as in "1.5x", means the grammar did not cover the whole string.
    return i == n;
}

// One value: appended to `s` in the selected form. `arrayConsumed` is set
// when an ASCII array value stands for the record's block.
void dumpValue(fbx::KFbx& f, std::string& s, const Options& o, Stats& st, bool& arrayConsumed) {
    ++st.values;
    auto open = [&](char code) {
        if (o.json) {
            s += "{\"";
            s += code;
            s += "\": ";
        } else {
            s += code;
            s += ' ';
        }
    };
    auto close = [&] {
        if (o.json) s += '}';
    };
    // For an ASCII file the letter is chosen here from the look of the text: S for quoted text, N
    // for a number, W for another word, a for an array. In a binary file the letter is the code
    // the reader reports.
    if (!f.IsBinary()) {
        if (f.FieldReadGetType() == 'a') {
            uint64_t count;
            int enc;
            uint64_t stored;
            // Asked before the read, so that the count is still at hand for the fallback below
            // when the array turns out to be malformed.
            f.FieldPeekArrayInfo(count, enc, stored);
            static std::vector<double> v;  // reused: no fresh pages per array
            if (f.FieldReadArray(v)) {
                ++st.arrays;
                st.arrayBytes += v.size() * sizeof(double);
                arrayConsumed = true;
                if (!o.stats) {
                    open('a');
                    putArray(s, v, o);
                    close();
                }
                return;
            }
            // Not a well-formed array: shown as the word it is.
            if (!o.stats) {
                open('W');
                s += o.json ? "\"*" + std::to_string(count) + "\"" : "*" + std::to_string(count);
                close();
            }
            return;
        }
        std::string text;
        bool quoted = false;
        f.FieldReadText(text, quoted);
        // The text has been read by now, so the cursor has moved on even though nothing is
        // printed.
        if (o.stats) return;
        if (quoted) {
            open('S');
            putString(s, text);
        } else if (isNumberText(text)) {
            open('N');
            // Text that JSON accepts is copied digit for digit, which keeps the file's own
            // precision. The rest goes through a double.
            if (o.json && !isJsonNumber(text)) {
                // "04", "+1", ".5", "inf": written in JSON's form of the same value.
                double v = 0;
                // text[0] exists, since isNumberText refuses empty text.
                const char* b = text.data() + (text[0] == '+');
                std::from_chars(b, text.data() + text.size(), v);
                putNumber(s, v, true);
            } else {
                s += text;
            }
        } else {
            open('W');
            if (o.json)
                putString(s, text);
            else
                s += text;
        }
        close();
        return;
    }
    char code = f.FieldReadGetType();
    switch (code) {
        case 'C': {
            // The cast makes byte 0xFF print as 255 instead of -1 where char is signed.
            int v = uint8_t(f.FieldReadC());
            if (!o.stats) {
                open('C');
                putInt(s, v);
                close();
            }
            return;
        }
        case 'Z':
        case 'Y':
        case 'I':
        case 'L': {
            int64_t v = f.FieldReadLL();
            if (!o.stats) {
                open(code);
                putInt(s, v);
                close();
            }
            return;
        }
        case 'F': {
            float v = f.FieldReadF();
            if (!o.stats) {
                open('F');
                putNumber(s, v, o.json);
                close();
            }
            return;
        }
        case 'D': {
            double v = f.FieldReadD();
            if (!o.stats) {
                open('D');
                putNumber(s, v, o.json);
                close();
            }
            return;
        }
        case 'S': {
            std::string v = f.FieldReadS();
            if (!o.stats) {
                open('S');
                putString(s, v);
                close();
            }
            return;
        }
        case 'R': {
            size_t n = 0;
            const void* p = f.FieldReadR(n);
            if (!o.stats) {
                open('R');
                // JSON carries raw bytes in full as base64 whatever --arrays says. The text form
                // does so only with --arrays full and otherwise prints a size such as <16 bytes>.
                if (o.json || o.arraysFull)
                    s += "\"" + base64(static_cast<const uint8_t*>(p), n) + "\"";
                else
                    s += "<" + std::to_string(n) + " bytes>";
                close();
            }
            return;
        }
        default:
            break;
    }
    // Codes not handled above are treated as arrays. The peek comes before the read because the
    // encoding and stored size are needed for the totals.
    uint64_t count = 0, stored = 0;
    int enc = 0;
    f.FieldPeekArrayInfo(count, enc, stored);
    ++st.arrays;
    if (enc == 1) st.compressedBytes += stored;
    bool ok = true;
    // Shared by the typed cases below. Three doubles add 24 to arrayBytes. sizeof doesn't evaluate
    // v[0], so an empty vector is fine.
    auto emit = [&](auto& v) {
        st.arrayBytes += v.size() * sizeof(v[0]);
        if (!o.stats) {
            open(code);
            putArray(s, v, o);
            close();
        }
    };
    switch (code) {
        case 'b':
        case 'c': {
            static std::vector<uint8_t> v;  // reused: no fresh pages per array
            ok = code == 'b' ? f.FieldReadArrayBool(v) : f.FieldReadArrayByte(v);
            emit(v);
            break;
        }
        case 'i': {
            static std::vector<int32_t> v;  // reused: no fresh pages per array
            ok = f.FieldReadArray(v);
            emit(v);
            break;
        }
        case 'l': {
            static std::vector<int64_t> v;  // reused: no fresh pages per array
            ok = f.FieldReadArray(v);
            emit(v);
            break;
        }
        case 'f': {
            static std::vector<float> v;  // reused: no fresh pages per array
            ok = f.FieldReadArray(v);
            emit(v);
            break;
        }
        case 'd': {
            static std::vector<double> v;  // reused: no fresh pages per array
            ok = f.FieldReadArray(v);
            emit(v);
            break;
        }
        default: {  // 'h': no typed reader
            // The value counts as an array but adds nothing to arrayBytes, as it isn't unpacked
            // into a vector.
            f.FieldReadD();  // skips the one value
            if (!o.stats) {
                open('h');
                s += o.json ? "{\"count\": " + std::to_string(count) + "}" : "[" + std::to_string(count) + "]";
                close();
            }
            break;
        }
    }
    (void)ok;
}

// Dumps the records of the current level; false when a block failed to parse.
bool dumpLevel(fbx::KFbx& f, const Options& o, Stats& st, int depth) {
    // depth starts at 0, so a file with top-level records alone reports a maximum depth of 1.
    if (depth + 1 > st.maxDepth) st.maxDepth = depth + 1;
    int n = f.FieldListCount();
    bool firstRec = true;
    std::string& s = out;
    for (int i = 0; i < n; ++i) {
        ++st.records;
        if (!f.FieldReadBeginAt(i)) return false;
        std::string name(f.FieldListName(i));
        // With --depth 1 only depth 0 is shown, and --depth 0 shows no record. The default of -1
        // switches the limit off.
        bool show = !o.stats && (o.depth < 0 || depth < o.depth);
        if (show) {
            if (o.json) {
                s += firstRec ? "\n" : ",\n";
                s.append(size_t(depth) * 2 + 2, ' ');
                s += "{\"name\": ";
                putString(s, name);
                s += ", \"values\": [";
            } else {
                s.append(size_t(depth) * 4, ' ');
                s += name;
                s += ':';
            }
        }
        firstRec = false;
        int vc = f.FieldGetValueCount();
        bool arrayConsumed = false;
        std::string vals;
        // The second condition ends the loop when the reader has no values left, even if fewer
        // than vc were read.
        for (int k = 0; k < vc && f.FieldGetValuesLeft() > 0; ++k) {
            // The value is built in a string of its own, so the separator can go in front of it
            // and a hidden record's value can be dropped.
            std::string one;
            dumpValue(f, one, o, st, arrayConsumed);
            if (show) {
                if (o.json) {
                    if (k) s += ", ";
                } else {
                    s += k ? ", " : " ";
                }
                s += one;
            }
            flushOut();
        }
        if (show && o.json) s += ']';
        // An ASCII array's block was already read together with its value, so it must not be
        // entered again as child records.
        bool descend = f.FieldListHasBlock(i) && !arrayConsumed;
        if (descend) {
            if (!f.FieldReadBlockBegin()) return false;
            // Children beyond --depth are walked (for errors and totals) but not shown.
            bool showChildren = show && (o.depth < 0 || depth + 1 < o.depth);
            // With --depth 1, a top-level record that has a block ends in " {...}" in text and
            // gets "truncated": true in JSON.
            if (show && !showChildren) s += o.json ? ", \"truncated\": true" : " {...}";
            if (showChildren) s += o.json ? ", \"children\": [" : " {\n";
            Options inner = o;
            // stats makes dumpValue read and count without formatting, and turns show off. The
            // flag is passed down, so the levels below stay silent as well.
            if (!showChildren) inner.stats = true, inner.json = false;
            bool ok = dumpLevel(f, showChildren ? o : inner, st, depth + 1);
            // The block is left before the result is looked at, so begin and end stay paired when
            // a child failed.
            f.FieldReadBlockEnd();
            if (!ok) return false;
            if (showChildren) {
                if (o.json) {
                    s += "]";
                } else {
                    s.append(size_t(depth) * 4, ' ');
                    s += "}";
                }
            }
        }
        if (show) s += o.json ? "}" : "\n";
        f.FieldReadEnd();
        flushOut();
        // -1 stands for no error. dumpValue returns nothing, so this is where a failed value read
        // is noticed, before the next record is begun.
        if (f.GetLastErrorCode() != -1) return false;
    }
    return true;
}

// Returns 2, so that callers can write return usage(); status 1 is kept for files that can't be
// read.
int usage() {
    std::fprintf(stderr,
                 "usage: fbxdump FILE [--json] [--stats] [--depth N] [--arrays full|summary] [--max-memory BYTES[K|M|G]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") {
            o.json = true;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--depth" && i + 1 < argc) {
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            // Text after the digits, as in "3x", is refused. So are negative numbers, which keeps
            // -1 free to mean no limit.
            if (!end || *end || v < 0) return usage();
            o.depth = int(v);
        } else if (a == "--max-memory" && i + 1 < argc) {
            if (!korutools::ParseByteSize(argv[++i], o.maxMemory)) return usage();
        } else if (a == "--arrays" && i + 1 < argc) {
            std::string m = argv[++i];
            if (m == "full")
                o.arraysFull = true;
            else if (m == "summary")
                o.arraysFull = false;
            else
                return usage();
            o.arraysSet = true;
        } else if (!a.empty() && a[0] == '-') {
            // An option whose argument is missing also ends here, because its own branch requires
            // i + 1 < argc.
            return usage();
        } else if (!o.path) {
            o.path = argv[i];
        } else {
            return usage();
        }
    }
    if (!o.path) return usage();
    // JSON defaults to full arrays and text to summaries. This waits until the loop is over, so
    // --json and --arrays may come in either order.
    if (o.json && !o.arraysSet) o.arraysFull = true;

    auto t0 = std::chrono::steady_clock::now();
    fbx::KFbx f;
    f.SetFbx7Support(true);
    f.SetAcceptAnyVersion(true);
    f.SetMemoryBudget(o.maxMemory);  // 0: the default for the file's size
    Stats st;
    bool ok = f.ProjectOpen(o.path, nullptr, /*strict*/ false);
    if (ok) {
        if (o.json) {
            out += "{\"encoding\": \"";
            out += f.IsBinary() ? "binary" : "ascii";
            out += "\", \"version\": " + std::to_string(f.GetFileVersionNumber()) + ", \"records\": [";
        }
        ok = dumpLevel(f, o, st, 0);
        if (o.json) out += "\n]}\n";
    }
    // Taken before the totals are formatted; the time covers opening the file and the walk,
    // including the writes made on the way.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (o.stats && ok) {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "records: %llu\nvalues: %llu\narrays: %llu\narray_bytes: %llu\ncompressed_bytes: %llu\n"
                      "max_depth: %d\nelapsed_ms: %.3f\n",
                      (unsigned long long)st.records, (unsigned long long)st.values, (unsigned long long)st.arrays,
                      (unsigned long long)st.arrayBytes, (unsigned long long)st.compressedBytes, st.maxDepth, ms);
        out += buf;
    }
    // Comes before the error check, so records read ahead of a failure still reach stdout.
    flushOut(true);
    if (!ok || f.GetLastErrorCode() != -1) {
        std::fprintf(stderr, "fbxdump: %s: %s\n", o.path, f.GetLastErrorString());
        return 1;
    }
    return 0;
}
