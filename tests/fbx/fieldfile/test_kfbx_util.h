/*
 * Turns a tree of TRec records into the bytes of a complete binary file, and reads an opened file
 * back through the KFbx cursor calls. Values are encoded when they are made and records only copy
 * those bytes, so the same Enc has to be used for the values, the records and the header around
 * them. The builder writes the file header, then the records depth first, then a closing null
 * record, and adds a footer when a creation time is given. On the reading side walkLevel produces
 * text for comparing two files, while walkQuiet makes a similar pass that keeps only a record
 * count.
 */
#pragma once
// Helpers for the field-file tests: a hand builder of binary FBX bytes and a
// canonical text walk of any opened file.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fbx/fieldfile/KFbx.h"

namespace kfbxtest {

// ---- binary builder -------------------------------------------------------

struct TVal {
    std::vector<uint8_t> bytes;  // type code + payload in file byte order
};

struct TRec {
    std::string name;
    std::vector<TVal> vals;
    std::vector<TRec> kids;
    bool block = false;  // write a block (with null record) even when kids is empty
    bool omitNull = false;  // block without its closing null record (writer quirk)
    bool zeroEnd = false;   // end offset written as 0 (writer quirk)
};

// be selects big-endian output and wide selects 64-bit record header fields. Nothing derives wide
// from the version number given to buildBinary, so the caller keeps the two in step.
struct Enc {
    bool be = false;
    bool wide = false;
    template <class T>
    void put(std::vector<uint8_t>& b, T v) const {
        // The field width is sizeof(T), which is why callers cast to the exact file type first.
        // The copy is in host order and be reverses it, so this expects a little-endian host:
        // uint32_t 1 gives 01 00 00 00, or 00 00 00 01 with be set.
        uint8_t tmp[sizeof(T)];
        std::memcpy(tmp, &v, sizeof(T));
        if (be)
            for (size_t i = 0; i < sizeof(T); ++i) b.push_back(tmp[sizeof(T) - 1 - i]);
        else
            b.insert(b.end(), tmp, tmp + sizeof(T));
    }
};

inline TVal vInt(const Enc& e, char code, int64_t v) {
    TVal t;
    t.bytes.push_back(uint8_t(code));
    switch (code) {
        case 'C':
        case 'Z':
            t.bytes.push_back(uint8_t(v));
            break;
        case 'Y':
            e.put(t.bytes, int16_t(v));
            break;
        case 'I':
            e.put(t.bytes, int32_t(v));
            break;
        default:
            e.put(t.bytes, int64_t(v));
            break;
    }
    return t;
}
inline TVal vF(const Enc& e, float v) {
    TVal t{{'F'}};
    e.put(t.bytes, v);
    return t;
}
inline TVal vD(const Enc& e, double v) {
    TVal t{{'D'}};
    e.put(t.bytes, v);
    return t;
}
inline TVal vStr(const Enc& e, char code, const std::string& s) {
    TVal t{{uint8_t(code)}};
    // The prefix counts bytes and no terminator is written, so zero bytes inside the text survive.
    // The raw 16-byte FileId value in buildBinary depends on that.
    e.put(t.bytes, uint32_t(s.size()));
    t.bytes.insert(t.bytes.end(), s.begin(), s.end());
    return t;
}
template <class T>
TVal vArr(const Enc& e, char code, const std::vector<T>& v) {
    TVal t{{uint8_t(code)}};
    // An array header is the element count, the encoding and the data length in bytes. Encoding 0
    // means plain elements, and its four zero bytes read the same in either byte order. Three
    // doubles give count 3 and length 24.
    e.put(t.bytes, uint32_t(v.size()));
    t.bytes.push_back(0);
    t.bytes.push_back(0);
    t.bytes.push_back(0);
    t.bytes.push_back(0);
    e.put(t.bytes, uint32_t(v.size() * sizeof(T)));
    for (T x : v) e.put(t.bytes, x);
    return t;
}
// Array with explicit header fields and data bytes (for hostile cases).
inline TVal vArrRaw(const Enc& e, char code, uint32_t count, uint8_t enc, const std::vector<uint8_t>& data,
                    int64_t lenOverride = -1) {
    TVal t{{uint8_t(code)}};
    e.put(t.bytes, count);
    t.bytes.push_back(enc);
    t.bytes.push_back(0);
    t.bytes.push_back(0);
    t.bytes.push_back(0);
    // A negative override writes the real data size. Zero or more is written as given while the
    // data still follows whole, so 0 declares an empty payload in front of data.size() bytes.
    e.put(t.bytes, uint32_t(lenOverride >= 0 ? uint64_t(lenOverride) : data.size()));
    t.bytes.insert(t.bytes.end(), data.begin(), data.end());
    return t;
}

// Takes the end offset, value count, value byte length and name length. The size is 3 * 4 + 1 = 13
// bytes, or 3 * 8 + 1 = 25 when wide, which is also the size of a null record.
inline void putHeader(const Enc& e, std::vector<uint8_t>& b, uint64_t E, uint64_t N, uint64_t L, uint8_t nl) {
    if (e.wide) {
        e.put(b, E);
        e.put(b, N);
        e.put(b, L);
    } else {
        e.put(b, uint32_t(E));
        e.put(b, uint32_t(N));
        e.put(b, uint32_t(L));
    }
    b.push_back(nl);
}

inline void putRecord(const Enc& e, std::vector<uint8_t>& b, const TRec& r) {
    // Kept as an index and not a pointer, because b can move its storage while the children are
    // appended.
    size_t start = b.size();
    // Covers the value bytes only; the name and the child records are not part of this length.
    uint64_t L = 0;
    for (auto& v : r.vals) L += v.bytes.size();
    // The end offset is a 0 placeholder, since it is known only once the children are written. The
    // name length has one byte, so names must stay within 255 bytes.
    putHeader(e, b, 0, r.vals.size(), L, uint8_t(r.name.size()));
    b.insert(b.end(), r.name.begin(), r.name.end());
    for (auto& v : r.vals) b.insert(b.end(), v.bytes.begin(), v.bytes.end());
    if (r.block || !r.kids.empty()) {
        for (auto& k : r.kids) putRecord(e, b, k);
        // A null record is a header of zeros, and it marks the end of the block's children.
        if (!r.omitNull) b.insert(b.end(), e.wide ? 25 : 13, 0);
    }
    if (!r.zeroEnd) {
        std::vector<uint8_t> hdr;
        // The same header is built again with the real end and copied over the placeholder. The
        // end counts from the start of b, so b must already hold the file header: a narrow record
        // "A" with no values that starts at 27 ends at 27 + 13 + 1 = 41.
        putHeader(e, hdr, b.size(), r.vals.size(), L, uint8_t(r.name.size()));
        std::memcpy(b.data() + start, hdr.data(), hdr.size());
    }
}

inline std::vector<uint8_t> binaryHeader(const Enc& e, uint32_t version) {
    const char magic[] = "Kaydara FBX Binary  ";
    std::vector<uint8_t> b(magic, magic + 20);
    b.push_back(0);
    b.push_back(0x1A);
    // The flag comes before the version because the version is already in the chosen byte order.
    // The whole header is 20 + 3 + 4 = 27 bytes.
    b.push_back(e.be ? 1 : 0);
    e.put(b, version);
    return b;
}

// Identity constants of real files: the mixing that binds "FileId",
// "CreationTime" and the footer code.
inline void mix(uint8_t out[16], const uint8_t in[16], const uint8_t text[16]) {
    // Each output byte is XORed into the next, so a change in one input byte alters its own output
    // and those after it. With inputs 0x58 and 0x30 the first output is 0x58 ^ 0x30 ^ 0x40 = 0x28.
    uint8_t prev = 0x40;
    for (int i = 0; i < 16; ++i) prev = out[i] = uint8_t(in[i] ^ text[i] ^ prev);
}
inline const uint8_t* fixedId() {
    static const uint8_t v[16] = {0x58, 0xab, 0xa9, 0xf0, 0x6c, 0xa2, 0xd8, 0x3f,
                                  0x4d, 0x47, 0x49, 0xa3, 0xb4, 0xb2, 0xe7, 0x3d};
    return v;
}
inline const uint8_t* idKey() {
    static const uint8_t v[16] = {0xe2, 0x4f, 0x7b, 0x5f, 0xcd, 0xe4, 0xc8, 0x6d,
                                  0xdb, 0xd8, 0xfb, 0xd7, 0x40, 0x58, 0xc6, 0x78};
    return v;
}
inline const uint8_t* footerSignature() {
    static const uint8_t v[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                  0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
    return v;
}
// "YYYY-MM-DD hh:mm:ss:mmm" -> second, month, hour, day, ms/10, year, minute
inline void timeDigits(const std::string& t, uint8_t out[16]) {
    // "2024-03-05 14:07:09:123" becomes "0903140512202407". The text needs at least 22 characters,
    // because the copy below takes a fixed 16 bytes.
    std::string s = t.substr(17, 2) + t.substr(5, 2) + t.substr(11, 2) + t.substr(8, 2) + t.substr(20, 2) +
                    t.substr(0, 4) + t.substr(14, 2);
    std::memcpy(out, s.data(), 16);
}

// Appends the top-level null record, footer code, padding, footer block and
// signature (the layout of files written by this system).
inline void putFooter(const Enc& e, std::vector<uint8_t>& b, const uint8_t code[16], uint32_t version) {
    b.insert(b.end(), e.wide ? 25 : 13, 0);
    b.insert(b.end(), code, code + 16);
    // The padding is 1 to 16 bytes and not 0: size 59 gets 5, and a size already divisible by 16
    // gets a full 16.
    size_t pad = 16 - b.size() % 16;
    b.insert(b.end(), pad, 0);
    e.put(b, uint32_t(0));
    e.put(b, version);
    b.insert(b.end(), 120, 0);
    b.insert(b.end(), footerSignature(), footerSignature() + 16);
}

// Builds a complete binary file: header, records, and (when `creationTime`
// is not empty) the identity records and a matching footer.
inline std::vector<uint8_t> buildBinary(const Enc& e, uint32_t version, std::vector<TRec> top,
                                        const std::string& creationTime = "") {
    std::vector<uint8_t> b = binaryHeader(e, version);
    uint8_t digits[16], id[16], a[16], code[16] = {};
    // The footer code is reached in three mixes: fixed id with the digits, that id with the key,
    // and the result with the digits again. FileId, CreationTime and footer agree only because
    // they share one creationTime.
    if (!creationTime.empty()) {
        timeDigits(creationTime, digits);
        mix(id, fixedId(), digits);
        mix(a, id, idKey());
        mix(code, a, digits);
        TRec fid{"FileId", {vStr(e, 'R', std::string(reinterpret_cast<char*>(id), 16))}, {}};
        TRec ct{"CreationTime", {vStr(e, 'S', creationTime)}, {}};
        // The identity records follow the first given record, or stand alone when there is none:
        // {X, Y} becomes X, FileId, CreationTime, Y.
        top.insert(top.begin() + (top.empty() ? 0 : 1), {fid, ct});
    }
    for (auto& r : top) putRecord(e, b, r);
    if (!creationTime.empty())
        putFooter(e, b, code, version);
    else
        b.insert(b.end(), e.wide ? 25 : 13, 0);
    return b;
}

// ---- canonical walk ---------------------------------------------------------

// Text of every record, value and array of the current level and below; the
// same for a binary file and its ASCII or big-endian twin where the values
// agree. Arrays are read as doubles.
inline void walkLevel(fbx::KFbx& f, std::string& s, int depth) {
    // The count is asked for again after each recursion, so it must refer to this level again by
    // then. That is why a block that was begun is ended before the record is.
    for (int i = 0; i < f.FieldListCount(); ++i) {
        f.FieldReadBeginAt(i);
        s.append(size_t(depth) * 2, ' ');
        s += std::string(f.FieldListName(i)) + ":";
        bool arrayBlock = false;
        while (f.FieldGetValuesLeft() > 0) {
            char t = f.FieldReadGetType();
            // In a binary file the lower-case codes stand for arrays; 'a' is taken as an array in
            // either kind of file.
            if (t == 'a' || (f.IsBinary() && std::strchr("bcilfd", t))) {
                std::vector<double> v;
                if (t == 'i' || t == 'c' || t == 'b' || t == 'l') {
                    // Whole numbers are read as 64-bit first and turned into doubles afterwards,
                    // so those beyond 2^53 may print rounded.
                    std::vector<int64_t> iv;
                    if (t == 'i' || t == 'l') f.FieldReadArray(iv);
                    else {
                        std::vector<uint8_t> bv;
                        t == 'b' ? f.FieldReadArrayBool(bv) : f.FieldReadArrayByte(bv);
                        iv.assign(bv.begin(), bv.end());
                    }
                    v.assign(iv.begin(), iv.end());
                } else {
                    f.FieldReadArray(v);
                }
                s += " [";
                for (double x : v) s += " " + std::to_string(x);
                s += " ]";
                // An 'a' array counts as having used up the record's block, so the descent below
                // is skipped for it.
                arrayBlock = t == 'a';
            } else if (f.IsBinary() && std::strchr("ZYIL", t)) {
                s += " " + std::to_string(f.FieldReadLL());
            } else if (f.IsBinary() && (t == 'F' || t == 'D')) {
                s += " " + std::to_string(f.FieldReadD());
            } else if (f.IsBinary() && t == 'C') {
                s += std::string(" '") + f.FieldReadC() + "'";
            } else if (f.IsBinary() && t == 'R') {
                size_t n;
                const void* p = f.FieldReadR(n);
                // Raw data may contain zero bytes, so the string is built with the explicit length
                // n.
                s += " R" + std::to_string(n) + ":" + std::string(static_cast<const char*>(p), n);
            } else {
                s += " \"" + f.FieldReadS() + "\"";
            }
        }
        s += "\n";
        if (!arrayBlock && f.FieldReadBlockBegin()) {
            walkLevel(f, s, depth + 1);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
}

// Reads every record, value and array without building text; returns the
// number of records.
inline size_t walkQuiet(fbx::KFbx& f) {
    size_t n = 0;
    std::vector<double> d;
    for (int i = 0; i < f.FieldListCount(); ++i) {
        ++n;
        f.FieldReadBeginAt(i);
        bool arrayBlock = false;
        while (f.FieldGetValuesLeft() > 0) {
            char t = f.FieldReadGetType();
            if (t == 'a' || (f.IsBinary() && std::strchr("bcilfd", t))) {
                if (t == 'b' || t == 'c') {
                    std::vector<uint8_t> b;
                    // Both byte-sized kinds go through one call here, with the type code telling
                    // it which to expect.
                    f.FieldReadArrayByte(b, t);
                } else if (t == 'i' || t == 'l') {
                    std::vector<int64_t> l;
                    f.FieldReadArray(l);
                } else {
                    f.FieldReadArray(d);
                }
                arrayBlock = t == 'a';
            } else if (t == 'S' || t == 'R') {
                std::string s = f.FieldReadS();
                (void)s;
            } else {
                // Other codes, 'C' included, are read as a double and dropped; the read is made to
                // get past the value.
                f.FieldReadD();
            }
        }
        if (!arrayBlock && f.FieldReadBlockBegin()) {
            // Nested records are added in, so one record with two childless children counts as 3.
            n += walkQuiet(f);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    return n;
}

inline std::string walk(fbx::KFbx& f) {
    std::string s;
    walkLevel(f, s, 0);
    return s;
}

}  // namespace kfbxtest
