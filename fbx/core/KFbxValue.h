/*
 * Defines a tagged value and the traits that move C++ types in and out of it. Scalars, date-times
 * and vectors of up to four doubles sit in a union inside the object, while matrices and non-empty
 * text, blobs and units use a heap block. A trait's ToValue sets both the type and the data;
 * FromValue only reads, so a value of another type has to go through ConvertTo to kType first.
 */
#pragma once
// A property value stored in the representation of one base type, with the
// conversions between base types.
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxTypes.h"

#include <memory>
#include <type_traits>
#include <string>

namespace fbx::detail {

class Value {
public:
    Value() = default;
    explicit Value(EFbxType t) { Reset(t); }
    // The members take their defaults first, so the assignment starts from a valid empty value.
    Value(const Value& o) { *this = o; }
    Value(Value&& o) noexcept = default;
    Value& operator=(const Value& o);
    // Moving hands over the heap block but leaves the source's type as it was. A moved-from value
    // must be assigned or Reset before it is read, since a matrix would have no storage behind it.
    Value& operator=(Value&& o) noexcept = default;

    EFbxType Type() const { return mType; }
    // Becomes the zero value of type t.
    void Reset(EFbxType t);

    // Typed access; the caller makes sure the type matches (the setters change the type).
    void SetBool(bool b) { Reset(eBOOL1); mS.b = b; }
    // The value is cut to the width of t, so 300 as eUBYTE1 is stored as 44.
    void SetInt(EFbxType t, std::int64_t v);     // any integer kind, enum included, wrapping
    void SetUInt64(std::uint64_t v) { Reset(eULONGLONG1); mS.u = v; }
    void SetFloat(float f) { Reset(eFLOAT1); mS.f = f; }
    void SetDouble(double d) { Reset(eDOUBLE1); mS.d[0] = d; }
    void SetHalfBits(std::uint16_t h) { Reset(eHALFFLOAT); mS.h = h; }
    // Reads as many doubles as t has components: 2, 3, 4 or 16. The source must hold at least that
    // many.
    void SetDoubles(EFbxType t, const double* v);  // double2..double4x4
    void SetString(std::string s);
    void SetTime(std::int64_t ticks) { Reset(eTIME); mS.i64 = ticks; }
    void SetBlob(const void* data, std::size_t size);
    void SetDistance(float v, std::string unit);
    void SetDateTime(const fbxDateTime& dt) { Reset(eDATETIME); mS.dt = dt; }

    // The scalar getters read their union member without checking the type, so a mismatch returns
    // the bytes of another representation. The string, blob and unit getters do check, and return
    // an empty object instead.
    bool GetBool() const { return mS.b; }
    std::int64_t GetI64() const { return mS.i64; }  // long long, time
    std::uint64_t GetU64() const { return mS.u; }
    std::int32_t GetI32() const { return mS.i32; }  // integer, enum
    std::uint32_t GetU32() const { return mS.u32; }
    std::int8_t GetI8() const { return mS.i8; }
    std::uint8_t GetU8() const { return mS.u8; }
    std::int16_t GetI16() const { return mS.i16; }
    std::uint16_t GetU16() const { return mS.u16; }
    std::uint16_t GetHalfBits() const { return mS.h; }
    float GetFloat() const { return mS.f; }
    double GetDouble() const { return mS.d[0]; }
    // The pointer leads into this value and stays usable only until the value is changed, moved or
    // destroyed.
    const double* GetDoubles() const { return mType == eDOUBLE44 ? mBig->m : mS.d; }
    const std::string& GetString() const;
    const std::vector<unsigned char>& GetBlob() const;
    // The number shares its union member with eFLOAT1; the unit text lies in the heap block.
    float GetDistanceValue() const { return mS.f; }
    const std::string& GetDistanceUnit() const;
    const fbxDateTime& GetDateTime() const { return mS.dt; }

    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

    // Converts this value to base type `to` into `out`. Returns false (out holds the zero
    // value of `to`) when the pair is not convertible.
    bool ConvertTo(EFbxType to, Value& out) const;

private:
    // One block serves every type that does not fit the union, and only the member belonging to
    // the current type is filled. Keeping it outside spares ordinary scalars the cost of 16
    // doubles, a string and a vector.
    struct Big {
        double m[16] = {};
        std::string str;
        std::vector<unsigned char> blob;
    };
    // Allocates the block on first use. Callers run Reset beforehand, so a block that already
    // exists is empty.
    Big& EnsureBig();

    EFbxType mType = eUNIDENTIFIED;
    // Members must stay trivially copyable, because the union is cleared with memset, filled with
    // memcpy and compared with memcmp. The braces on mS are needed: fbxDateTime has member
    // initialisers, which leaves the union without a usable default constructor.
    union Scalar {
        bool b;
        std::int8_t i8;
        std::uint8_t u8;
        std::int16_t i16;
        std::uint16_t u16;
        std::uint16_t h;
        std::int32_t i32;
        std::uint32_t u32;
        std::int64_t i64;
        std::uint64_t u;
        float f;
        double d[4];
        fbxDateTime dt;
    } mS{};
    // Set whenever the type is eDOUBLE44, apart from a moved-from value. For strings, blobs and
    // distances null means empty, and Reset drops the block for the other types.
    std::unique_ptr<Big> mBig;
};

// Number of value bytes of a base type as copied to and from blobs (0 when the type has
// no fixed size).
std::size_t FbxBaseTypeSize(EFbxType t);

}  // namespace fbx::detail

namespace fbx {

#define KFBX_INTEGER_TRAITS(T, CODE, GET)                                              \
    template <>                                                                        \
    struct KFbxTypeTraits<T> {                                                         \
        static constexpr EFbxType kType = CODE;                                        \
        static void ToValue(const T& v, detail::Value& out) { out.SetInt(CODE, static_cast<std::int64_t>(v)); } \
        static T FromValue(const detail::Value& v) { return static_cast<T>(v.GET()); } \
    };
// fbxEnum is an alias of int, so enum values passed through the traits are stored as eINTEGER1,
// not eENUM.
KFBX_INTEGER_TRAITS(std::int8_t, eBYTE1, GetI8)
KFBX_INTEGER_TRAITS(std::uint8_t, eUBYTE1, GetU8)
KFBX_INTEGER_TRAITS(std::int16_t, eSHORT1, GetI16)
KFBX_INTEGER_TRAITS(std::uint16_t, eUSHORT1, GetU16)
KFBX_INTEGER_TRAITS(std::uint32_t, eUINTEGER1, GetU32)
KFBX_INTEGER_TRAITS(std::int64_t, eLONGLONG1, GetI64)
KFBX_INTEGER_TRAITS(int, eINTEGER1, GetI32)
#undef KFBX_INTEGER_TRAITS

namespace detail {
// Placeholder types for the two specialisations below. Where long long is the same type as
// int64_t, specialising it again would be a redefinition, so the placeholder is specialised
// instead. There are two because both cases can occur together and would otherwise collide.
struct NotLongLong {};
struct NotULongLong {};
}  // namespace detail
// `long long` and `int64_t` are distinct types on some platforms: map both.
template <>
struct KFbxTypeTraits<std::conditional_t<std::is_same_v<long long, std::int64_t>, detail::NotLongLong, long long>> {
    static constexpr EFbxType kType = eLONGLONG1;
    static void ToValue(long long v, detail::Value& out) { out.SetInt(eLONGLONG1, static_cast<std::int64_t>(v)); }
    static long long FromValue(const detail::Value& v) { return static_cast<long long>(v.GetI64()); }
};
// Follows the same scheme for the unsigned type, which may coincide with uint64_t.
template <>
struct KFbxTypeTraits<
    std::conditional_t<std::is_same_v<unsigned long long, std::uint64_t>, detail::NotULongLong, unsigned long long>> {
    static constexpr EFbxType kType = eULONGLONG1;
    static void ToValue(unsigned long long v, detail::Value& out) { out.SetUInt64(static_cast<std::uint64_t>(v)); }
    static unsigned long long FromValue(const detail::Value& v) { return static_cast<unsigned long long>(v.GetU64()); }
};
// Stands apart from the macro, whose ToValue casts to a signed 64-bit integer; here the value
// stays unsigned throughout.
template <>
struct KFbxTypeTraits<std::uint64_t> {
    static constexpr EFbxType kType = eULONGLONG1;
    static void ToValue(std::uint64_t v, detail::Value& out) { out.SetUInt64(v); }
    static std::uint64_t FromValue(const detail::Value& v) { return v.GetU64(); }
};
template <>
struct KFbxTypeTraits<bool> {
    static constexpr EFbxType kType = eBOOL1;
    static void ToValue(bool v, detail::Value& out) { out.SetBool(v); }
    static bool FromValue(const detail::Value& v) { return v.GetBool(); }
};
template <>
struct KFbxTypeTraits<float> {
    static constexpr EFbxType kType = eFLOAT1;
    static void ToValue(float v, detail::Value& out) { out.SetFloat(v); }
    static float FromValue(const detail::Value& v) { return v.GetFloat(); }
};
template <>
struct KFbxTypeTraits<double> {
    static constexpr EFbxType kType = eDOUBLE1;
    static void ToValue(double v, detail::Value& out) { out.SetDouble(v); }
    static double FromValue(const detail::Value& v) { return v.GetDouble(); }
};
template <>
struct KFbxTypeTraits<fbxHalfFloat> {
    static constexpr EFbxType kType = eHALFFLOAT;
    // Passes the bit pattern through unchanged, so no rounding or NaN rewriting takes place.
    static void ToValue(fbxHalfFloat v, detail::Value& out) { out.SetHalfBits(v.mBits); }
    static fbxHalfFloat FromValue(const detail::Value& v) { return fbxHalfFloat::FromBits(v.GetHalfBits()); }
};
template <>
struct KFbxTypeTraits<fbxDouble2> {
    static constexpr EFbxType kType = eDOUBLE2;
    static void ToValue(const fbxDouble2& v, detail::Value& out) { out.SetDoubles(eDOUBLE2, v.mData); }
    static fbxDouble2 FromValue(const detail::Value& v) {
        const double* d = v.GetDoubles();
        return fbxDouble2(d[0], d[1]);
    }
};
template <>
struct KFbxTypeTraits<fbxDouble3> {
    static constexpr EFbxType kType = eDOUBLE3;
    static void ToValue(const fbxDouble3& v, detail::Value& out) { out.SetDoubles(eDOUBLE3, v.mData); }
    static fbxDouble3 FromValue(const detail::Value& v) {
        const double* d = v.GetDoubles();
        return fbxDouble3(d[0], d[1], d[2]);
    }
};
template <>
struct KFbxTypeTraits<fbxDouble4> {
    static constexpr EFbxType kType = eDOUBLE4;
    static void ToValue(const fbxDouble4& v, detail::Value& out) { out.SetDoubles(eDOUBLE4, v.mData); }
    static fbxDouble4 FromValue(const detail::Value& v) {
        const double* d = v.GetDoubles();
        return fbxDouble4(d[0], d[1], d[2], d[3]);
    }
};
template <>
struct KFbxTypeTraits<fbxDouble44> {
    static constexpr EFbxType kType = eDOUBLE44;
    // The elements are contiguous, row after row, so the address of the first one serves as an
    // array of 16 doubles.
    static void ToValue(const fbxDouble44& v, detail::Value& out) { out.SetDoubles(eDOUBLE44, &v.mData[0][0]); }
    static fbxDouble44 FromValue(const detail::Value& v) {
        fbxDouble44 m;
        // The value must have type eDOUBLE44: this copies 128 bytes, and for other types
        // GetDoubles points at the union, which has only four doubles.
        std::memcpy(&m.mData[0][0], v.GetDoubles(), sizeof m.mData);
        return m;
    }
};
template <>
struct KFbxTypeTraits<std::string> {
    static constexpr EFbxType kType = eSTRING;
    static void ToValue(const std::string& v, detail::Value& out) { out.SetString(v); }
    static std::string FromValue(const detail::Value& v) { return v.GetString(); }
};
template <>
struct KFbxTypeTraits<KTime> {
    static constexpr EFbxType kType = eTIME;
    static void ToValue(const KTime& v, detail::Value& out) { out.SetTime(v.Get()); }
    // Times are carried as the raw 64-bit count that Get returns, with no conversion on the way in
    // or out.
    static KTime FromValue(const detail::Value& v) { return KTime(v.GetI64()); }
};
template <>
struct KFbxTypeTraits<fbxBlob> {
    static constexpr EFbxType kType = eBLOB;
    static void ToValue(const fbxBlob& v, detail::Value& out) { out.SetBlob(v.mData.data(), v.mData.size()); }
    static fbxBlob FromValue(const detail::Value& v) {
        fbxBlob b;
        // Copies the bytes, so the returned blob stays independent of the value.
        b.mData = v.GetBlob();
        return b;
    }
};
template <>
struct KFbxTypeTraits<fbxDistance> {
    static constexpr EFbxType kType = eDISTANCE;
    static void ToValue(const fbxDistance& v, detail::Value& out) { out.SetDistance(v.mValue, v.mUnit); }
    static fbxDistance FromValue(const detail::Value& v) { return fbxDistance(v.GetDistanceValue(), v.GetDistanceUnit()); }
};
template <>
struct KFbxTypeTraits<fbxDateTime> {
    static constexpr EFbxType kType = eDATETIME;
    static void ToValue(const fbxDateTime& v, detail::Value& out) { out.SetDateTime(v); }
    static fbxDateTime FromValue(const detail::Value& v) { return v.GetDateTime(); }
};

}  // namespace fbx
