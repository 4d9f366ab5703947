/*
 * Implements the storage and conversions of property values, together with the bit-level half
 * float rules. ConvertTo selects a branch by the pair of types: numbers travel through a Num
 * filled by ReadNumber and narrowed by WriteNumber, text goes through ToString and FromString, and
 * fixed-size values are copied to and from blobs as raw bytes. The setters start with Reset, which
 * clears the scalar union and prepares or drops the heap block, so a value never keeps data from
 * its former type.
 */
#include "fbx/time/KNumberText.h"
#include "fbx/core/KFbxValue.h"

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fbx {

// Half floats: the narrowing truncates the fraction (no rounding) and flushes values of
// magnitude 2^16 and above to infinity, as the files of this format expect.
std::uint16_t FbxFloatToHalfBits(float value) {
    std::uint32_t f;
    std::memcpy(&f, &value, 4);
    const std::uint32_t s = (f >> 16) & 0x8000u;
    const std::uint32_t e = (f >> 23) & 0xFFu;
    const std::uint32_t m = f & 0x7FFFFFu;
    // Exponent 143 stands for 2^16. A NaN keeps its sign but loses its payload: the fraction
    // becomes all ones, giving 0x7FFF or 0xFFFF.
    if (e >= 143) {
        const bool nan = e == 255 && m != 0;
        return static_cast<std::uint16_t>(s | 0x7C00u | (nan ? 0x3FFu : 0u));
    }
    // Moves the exponent bias from 127 to 15 (hence 112) and keeps the top 10 fraction bits. For
    // 1.5, e is 127 and m is 0x400000, which gives 0x3C00 | 0x200 = 0x3E00.
    if (e >= 113) return static_cast<std::uint16_t>(s | ((e - 112) << 10) | (m >> 13));
    // Below 2^-14 the result is a subnormal half, so the implicit leading bit is made explicit and
    // shifted into the fraction. For 2^-24, e is 103, the shift is 23 and the fraction is 1;
    // anything smaller becomes a signed zero.
    const std::uint32_t shift = 126 - e;
    if (shift >= 24) return static_cast<std::uint16_t>(s);
    return static_cast<std::uint16_t>(s | ((m + 0x800000u) >> shift));
}

float FbxHalfBitsToFloat(std::uint16_t h) {
    const std::uint32_t s = (std::uint32_t(h) & 0x8000u) << 16;
    const std::uint32_t e = (h >> 10) & 0x1Fu;
    std::uint32_t m = h & 0x3FFu;
    std::uint32_t f;
    if (e == 31) {
        // Any NaN fraction widens to all ones, so the payload is not preserved in this direction
        // either.
        f = s | 0x7F800000u | (m ? 0x7FFFFFu : 0u);
    } else if (e == 0) {
        if (m == 0) {
            f = s;
        } else {
            // Subnormal half: normalise into a binary32 value.
            int exp = 113;
            // Shifts until the leading one reaches bit 10, lowering the exponent each time. For h
            // = 1 that takes ten steps, so exp ends at 103 and the result is 2^-24. The loop ends
            // because m is not zero here.
            while (!(m & 0x400u)) {
                m <<= 1;
                --exp;
            }
            // Drops the leading one, which binary32 leaves implicit.
            m &= 0x3FFu;
            f = s | (std::uint32_t(exp) << 23) | (m << 13);
        }
    } else {
        f = s | ((e + 112) << 23) | (m << 13);
    }
    float out;
    std::memcpy(&out, &f, 4);
    return out;
}

fbxHalfFloat::fbxHalfFloat(float f) : mBits(FbxFloatToHalfBits(f)) {}
float fbxHalfFloat::ToFloat() const { return FbxHalfBitsToFloat(mBits); }

}  // namespace fbx

namespace fbx::detail {
namespace {

bool IsIntegerKind(EFbxType t) {
    switch (t) {
    case eBYTE1: case eUBYTE1: case eSHORT1: case eUSHORT1: case eUINTEGER1:
    case eLONGLONG1: case eULONGLONG1: case eINTEGER1: case eENUM:
        return true;
    default:
        return false;
    }
}
// Bool is left out on purpose of the checks: ConvertTo adds it only for number and bool pairs, so
// a bool does not spread into a vector.
bool IsNumber(EFbxType t) { return IsIntegerKind(t) || t == eFLOAT1 || t == eDOUBLE1 || t == eHALFFLOAT; }
bool IsVector(EFbxType t) { return t == eDOUBLE2 || t == eDOUBLE3 || t == eDOUBLE4 || t == eDOUBLE44; }
int VectorSize(EFbxType t) {
    switch (t) {
    case eDOUBLE2: return 2;
    case eDOUBLE3: return 3;
    case eDOUBLE4: return 4;
    case eDOUBLE44: return 16;
    default: return 0;
    }
}

// Floating point to a 64-bit integer: truncation toward zero, saturating outside the
// range (the plain cast would be undefined there) and 0 for NaN.
std::int64_t SafeTrunc(double d) {
    if (std::isnan(d)) return 0;
    // As a double this constant rounds up to 2^63, the first value the cast could not hold, so the
    // comparison has to include equality.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}
std::uint64_t SafeTruncU(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 18446744073709551615.0) return UINT64_MAX;
    // Negative input is truncated as signed and then wrapped: -1.0 becomes 2^64 - 1, while -0.5
    // becomes 0.
    if (d < 0) return static_cast<std::uint64_t>(SafeTrunc(d));
    return static_cast<std::uint64_t>(d);
}
float SafeNarrow(double d) {
    // Casting a double beyond the float range is undefined, so such values become infinities
    // first. NaN fails both comparisons and passes through the cast.
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

// A number read from a value of any numeric kind.
struct Num {
    // Tells which one of i, u and d holds the number. Unsigned 64-bit values have their own field
    // because those above INT64_MAX would turn negative in i.
    enum Kind { kSigned, kUnsigned, kFloat } kind = kSigned;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};

// The unsigned and floating cases return early because the shared ending marks the number as
// signed. Returns false for types that are not numeric or bool; ConvertTo checks the type
// beforehand and so ignores the result.
bool ReadNumber(const Value& v, Num& n) {
    switch (v.Type()) {
    case eBYTE1: n.i = v.GetI8(); break;
    case eUBYTE1: n.i = v.GetU8(); break;
    case eSHORT1: n.i = v.GetI16(); break;
    case eUSHORT1: n.i = v.GetU16(); break;
    case eUINTEGER1: n.i = v.GetU32(); break;
    case eLONGLONG1: n.i = v.GetI64(); break;
    case eULONGLONG1: n.kind = Num::kUnsigned; n.u = v.GetU64(); return true;
    case eINTEGER1: case eENUM: n.i = v.GetI32(); break;
    case eBOOL1: n.i = v.GetBool() ? 1 : 0; break;
    case eFLOAT1: n.kind = Num::kFloat; n.d = v.GetFloat(); return true;
    case eDOUBLE1: n.kind = Num::kFloat; n.d = v.GetDouble(); return true;
    case eHALFFLOAT: n.kind = Num::kFloat; n.d = FbxHalfBitsToFloat(v.GetHalfBits()); return true;
    default: return false;
    }
    n.kind = Num::kSigned;
    return true;
}

void WriteNumber(const Num& n, EFbxType to, Value& out) {
    if (to == eFLOAT1 || to == eDOUBLE1 || to == eHALFFLOAT) {
        // Half floats are narrowed in two steps, double to float and then float to half, so the
        // range check of SafeNarrow applies before the bits are cut.
        double d = n.kind == Num::kFloat ? n.d : n.kind == Num::kSigned ? double(n.i) : double(n.u);
        if (to == eDOUBLE1) out.SetDouble(d);
        else if (to == eFLOAT1) out.SetFloat(SafeNarrow(d));
        else out.SetHalfBits(FbxFloatToHalfBits(SafeNarrow(d)));
        return;
    }
    if (to == eBOOL1) {
        out.SetBool(n.kind == Num::kFloat ? n.d != 0.0 : n.kind == Num::kSigned ? n.i != 0 : n.u != 0);
        return;
    }
    if (to == eULONGLONG1) {
        out.SetUInt64(n.kind == Num::kFloat ? SafeTruncU(n.d) : n.kind == Num::kSigned ? std::uint64_t(n.i) : n.u);
        return;
    }
    // Floating input saturates only at 64 bits; SetInt then wraps to the target width. For
    // example, 300.7 to eUBYTE1 is truncated to 300 and stored as 44.
    std::int64_t i = n.kind == Num::kFloat ? SafeTrunc(n.d) : n.kind == Num::kSigned ? n.i : std::int64_t(n.u);
    out.SetInt(to, i);
}

std::string FormatDouble(double d) {
    return text::FormatFixed(d, 6);
}

// Parses a decimal integer the way atoi does (leading blanks, optional sign, digits), but
// saturates instead of overflowing.
std::int64_t ParseInt(const std::string& s) {
    errno = 0;
    // Text without leading digits gives 0, and trailing characters are ignored, so "12abc" reads
    // as 12.
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    return v;
}

bool FromString(const std::string& s, EFbxType to, Value& out) {
    switch (to) {
    // Only the exact text "true" counts as true. Other text, "1" included, gives false but still
    // counts as a successful conversion.
    case eBOOL1: out.SetBool(s == "true"); return true;
    case eBYTE1: case eUBYTE1: case eSHORT1: case eUSHORT1: case eUINTEGER1: case eINTEGER1: case eENUM: {
        // atoi semantics: the int result, wrapped to the narrower kinds.
        std::int64_t v = ParseInt(s);
        // Clamping to int comes before the wrap in SetInt: "70000" fits an int and becomes 4464 as
        // eSHORT1, while "99999999999" becomes 2147483647 as eINTEGER1.
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        out.SetInt(to, v);
        return true;
    }
    case eLONGLONG1: out.SetInt(eLONGLONG1, ParseInt(s)); return true;
    case eULONGLONG1: out.SetUInt64(std::strtoull(s.c_str(), nullptr, 10)); return true;
    case eDOUBLE1: out.SetDouble(text::ToDouble(s)); return true;
    case eFLOAT1: out.SetFloat(SafeNarrow(text::ToDouble(s))); return true;
    case eHALFFLOAT: out.SetHalfBits(FbxFloatToHalfBits(SafeNarrow(text::ToDouble(s)))); return true;
    case eSTRING: out.SetString(s); return true;
    case eBLOB: out.SetBlob(s.data(), s.size()); return true;
    // Vectors, times, distances and date-times end here: ToString can write them, but their text
    // is not parsed back.
    default: return false;
    }
}

// Returns false and leaves `s` untouched for types without a text form, namely matrices,
// references and unidentified values.
bool ToString(const Value& v, std::string& s) {
    char buf[128];
    switch (v.Type()) {
    case eBYTE1: case eSHORT1: case eINTEGER1: case eENUM: case eUBYTE1: case eUSHORT1:
        std::snprintf(buf, sizeof buf, "%d",
                      v.Type() == eBYTE1 ? int(v.GetI8()) : v.Type() == eUBYTE1 ? int(v.GetU8())
                      : v.Type() == eSHORT1 ? int(v.GetI16()) : v.Type() == eUSHORT1 ? int(v.GetU16())
                      : int(v.GetI32()));
        s = buf;
        return true;
    case eUINTEGER1: std::snprintf(buf, sizeof buf, "%u", unsigned(v.GetU32())); s = buf; return true;
    case eLONGLONG1: std::snprintf(buf, sizeof buf, "%" PRId64, v.GetI64()); s = buf; return true;
    case eULONGLONG1: std::snprintf(buf, sizeof buf, "%" PRIu64, v.GetU64()); s = buf; return true;
    case eFLOAT1: s = FormatDouble(v.GetFloat()); return true;
    case eDOUBLE1: s = FormatDouble(v.GetDouble()); return true;
    case eHALFFLOAT: s = FormatDouble(FbxHalfBitsToFloat(v.GetHalfBits())); return true;
    case eBOOL1: s = v.GetBool() ? "true" : "false"; return true;
    case eDOUBLE2: case eDOUBLE3: case eDOUBLE4: {
        s.clear();
        for (int i = 0; i < VectorSize(v.Type()); ++i) {
            // Components are joined by a bare comma with no space.
            if (i) s += ',';
            s += FormatDouble(v.GetDoubles()[i]);
        }
        return true;
    }
    case eTIME: s = KTime(v.GetI64()).GetTimeString(); return true;
    case eDISTANCE: s = FormatDouble(v.GetDistanceValue()) + " " + v.GetDistanceUnit(); return true;
    case eSTRING: s = v.GetString(); return true;
    case eBLOB: s.assign(v.GetBlob().begin(), v.GetBlob().end()); return true;
    case eDATETIME: {
        const fbxDateTime& d = v.GetDateTime();
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", int(d.mYear), unsigned(d.mMonth),
                      unsigned(d.mDay), unsigned(d.mHour), unsigned(d.mMinute), unsigned(d.mSecond),
                      unsigned(d.mMillisecond));
        s = buf;
        return true;
    }
    default: return false;
    }
}

// The bytes a fixed-size value is made of, for the blob conversions.
const void* RawBytes(const Value& v, const void* scalar) {
    // Vectors and matrices are reached through GetDoubles because a matrix lies in the heap block,
    // not in the union. The caller passes the union's address as `scalar`, since that member is
    // private to Value.
    if (v.Type() == eDOUBLE44 || IsVector(v.Type())) return v.GetDoubles();
    return scalar;
}

}  // namespace

std::size_t FbxBaseTypeSize(EFbxType t) {
    switch (t) {
    case eBYTE1: case eUBYTE1: case eBOOL1: return 1;
    case eSHORT1: case eUSHORT1: case eHALFFLOAT: return 2;
    case eUINTEGER1: case eINTEGER1: case eENUM: case eFLOAT1: return 4;
    case eLONGLONG1: case eULONGLONG1: case eDOUBLE1: case eTIME: return 8;
    case eDOUBLE2: return 16;
    case eDOUBLE3: return 24;
    case eDOUBLE4: return 32;
    case eDOUBLE44: return 128;
    // Strings, blobs, distances and date-times report 0, which ConvertTo takes as having no raw
    // byte form.
    default: return 0;
    }
}

Value& Value::operator=(const Value& o) {
    if (this == &o) return *this;
    mType = o.mType;
    mS = o.mS;
    // The heap block is cloned, so two values never share text, bytes or matrix elements.
    if (o.mBig) mBig = std::make_unique<Big>(*o.mBig);
    else mBig.reset();
    return *this;
}

void Value::Reset(EFbxType t) {
    mType = t;
    mS = Scalar{};
    // Scalar{} initialises only the first union member, so the remaining bytes are cleared here.
    // This makes the new value zero whichever member is read for type t.
    std::memset(static_cast<void*>(&mS), 0, sizeof mS);
    // A matrix needs its storage at once; a string, blob or unit only once it holds
    // something (an empty one reads the same without it, and most are empty).
    if (t == eDOUBLE44) {
        if (mBig) *mBig = Big{};
        else mBig = std::make_unique<Big>();
    } else if (t == eSTRING || t == eBLOB || t == eDISTANCE) {
        if (mBig) *mBig = Big{};
    } else {
        mBig.reset();
    }
}

Value::Big& Value::EnsureBig() {
    if (!mBig) mBig = std::make_unique<Big>();
    return *mBig;
}

void Value::SetInt(EFbxType t, std::int64_t v) {
    Reset(t);
    switch (t) {
    case eBYTE1: mS.i8 = static_cast<std::int8_t>(v); break;
    case eUBYTE1: mS.u8 = static_cast<std::uint8_t>(v); break;
    case eSHORT1: mS.i16 = static_cast<std::int16_t>(v); break;
    case eUSHORT1: mS.u16 = static_cast<std::uint16_t>(v); break;
    case eUINTEGER1: mS.u32 = static_cast<std::uint32_t>(v); break;
    case eINTEGER1: case eENUM: mS.i32 = static_cast<std::int32_t>(v); break;
    case eULONGLONG1: mS.u = static_cast<std::uint64_t>(v); break;
    case eTIME: case eLONGLONG1: mS.i64 = v; break;
    default: mS.i64 = v; break;
    }
}

void Value::SetDoubles(EFbxType t, const double* v) {
    Reset(t);
    const int n = VectorSize(t);
    // Reset has already allocated the matrix storage, so mBig is not null in that case. `v` must
    // not point into this value, because Reset clears the elements before they are copied.
    double* dst = t == eDOUBLE44 ? mBig->m : mS.d;
    for (int i = 0; i < n; ++i) dst[i] = v[i];
}

void Value::SetString(std::string s) {
    Reset(eSTRING);
    // `s` is a separate object, so even a copy of this value's own text survives the Reset above.
    if (!s.empty()) EnsureBig().str = std::move(s);
}

void Value::SetBlob(const void* data, std::size_t size) {
    Reset(eBLOB);
    const auto* p = static_cast<const unsigned char*>(data);
    // The source must lie outside this value's own blob, which Reset has just emptied. With size 0
    // nothing is read, so `data` may be null.
    if (size) EnsureBig().blob.assign(p, p + size);
}

void Value::SetDistance(float v, std::string unit) {
    Reset(eDISTANCE);
    mS.f = v;
    if (!unit.empty()) EnsureBig().str = std::move(unit);
}

// Shared empty objects let the getters below return a reference even when there is no heap block
// or the type does not match.
static const std::string kEmptyString;
static const std::vector<unsigned char> kEmptyBlob;

const std::string& Value::GetString() const { return mBig && mType == eSTRING ? mBig->str : kEmptyString; }
const std::string& Value::GetDistanceUnit() const { return mBig && mType == eDISTANCE ? mBig->str : kEmptyString; }
const std::vector<unsigned char>& Value::GetBlob() const { return mBig && mType == eBLOB ? mBig->blob : kEmptyBlob; }

bool operator==(const Value& a, const Value& b) {
    // Types are compared first, so an eINTEGER1 and an eENUM with the same number are unequal.
    if (a.mType != b.mType) return false;
    switch (a.mType) {
    case eUNIDENTIFIED: case eREFERENCE: return true;
    case eBOOL1: return a.GetBool() == b.GetBool();
    case eSTRING: return a.GetString() == b.GetString();
    case eBLOB: return a.GetBlob() == b.GetBlob();
    case eDISTANCE: return a.GetDistanceValue() == b.GetDistanceValue() && a.GetDistanceUnit() == b.GetDistanceUnit();
    case eDATETIME: return a.GetDateTime() == b.GetDateTime();
    case eFLOAT1: return a.GetFloat() == b.GetFloat();
    // Elements are compared as numbers: 0.0 equals -0.0, and a value holding a NaN is not equal
    // even to itself.
    case eDOUBLE1: case eDOUBLE2: case eDOUBLE3: case eDOUBLE4: case eDOUBLE44: {
        const int n = a.mType == eDOUBLE1 ? 1 : VectorSize(a.mType);
        for (int i = 0; i < n; ++i)
            if (!(a.GetDoubles()[i] == b.GetDoubles()[i])) return false;
        return true;
    }
    default: {
        // Covers integers, times and half floats, comparing just the bytes the type uses. Half
        // floats are therefore compared by bits: equal NaN patterns match, but 0 and -0 differ.
        const std::size_t n = FbxBaseTypeSize(a.mType);
        return std::memcmp(&a.mS, &b.mS, n) == 0;
    }
    }
}

// `out` must be a different object unless the types are equal, because some branches reset it
// while still reading this value. The order of the branches matters: both string branches precede
// the blob ones, so text and blobs exchange their characters although strings have no fixed size.
bool Value::ConvertTo(EFbxType to, Value& out) const {
    const EFbxType from = mType;
    if (from == to) {
        out = *this;
        return true;
    }
    Num n;
    // Numbers (bool included as 0 or 1) to numbers and to bool.
    if ((IsNumber(from) || from == eBOOL1) && (IsNumber(to) || to == eBOOL1)) {
        ReadNumber(*this, n);
        WriteNumber(n, to, out);
        return true;
    }
    // The number is repeated in each component, so 2 becomes (2, 2) or (2, 2, 2). A number to
    // eDOUBLE4 has no such rule.
    if (IsNumber(from) && (to == eDOUBLE2 || to == eDOUBLE3)) {
        ReadNumber(*this, n);
        const double d = n.kind == Num::kFloat ? n.d : n.kind == Num::kSigned ? double(n.i) : double(n.u);
        const double v[3] = {d, d, d};
        out.SetDoubles(to, v);
        return true;
    }
    // Takes the first component, or the top left element of a matrix. Only eDOUBLE1 is served; a
    // vector to eFLOAT1 fails at the end.
    if (IsVector(from) && to == eDOUBLE1) {
        out.SetDouble(GetDoubles()[0]);
        return true;
    }
    if ((from == eDOUBLE3 && to == eDOUBLE4) || (from == eDOUBLE4 && to == eDOUBLE3)) {
        // The fourth component is 0 when widening and is dropped when narrowing, because
        // SetDoubles reads only three elements for eDOUBLE3.
        const double v[4] = {GetDoubles()[0], GetDoubles()[1], GetDoubles()[2], 0.0};
        out.SetDoubles(to, v);
        return true;
    }
    if (to == eSTRING) {
        std::string s;
        if (ToString(*this, s)) {
            out.SetString(std::move(s));
            return true;
        }
        out.Reset(to);
        return false;
    }
    if (from == eSTRING) {
        if (FromString(GetString(), to, out)) return true;
        out.Reset(to);
        return false;
    }
    if (to == eBLOB) {
        const std::size_t size = FbxBaseTypeSize(from);
        if (size == 0) {
            out.Reset(to);
            return false;
        }
        // The bytes are copied in the machine's own memory order, so the blob depends on its
        // endianness.
        out.SetBlob(RawBytes(*this, &mS), size);
        return true;
    }
    if (from == eBLOB) {
        const std::size_t size = FbxBaseTypeSize(to);
        const auto& b = GetBlob();
        // Resetting first means the failure return below already leaves the zero value of `to`.
        out.Reset(to);
        // A blob that is too short fails, while surplus bytes are ignored: for eINTEGER1, 3 bytes
        // fail and 5 bytes use the first four.
        if (size == 0 || b.size() < size) return false;
        if (to == eBOOL1) {
            out.SetBool(b[0] != 0);  // a bool holds only 0 or 1
        } else if (IsVector(to)) {
            // The array has room for the largest case, a matrix of 128 bytes, and gives the
            // doubles proper alignment, which the blob does not promise.
            double v[16];
            std::memcpy(v, b.data(), size);
            out.SetDoubles(to, v);
        } else {
            // Works for every remaining scalar type because union members all start at the same
            // address.
            std::memcpy(static_cast<void*>(&out.mS), b.data(), size);
        }
        return true;
    }
    out.Reset(to);
    return false;
}

}  // namespace fbx::detail
