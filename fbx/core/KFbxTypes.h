#pragma once
// Basic value types of the document model: base type codes, the plain value
// records that properties hold, and the traits that map a C++ type to a base type.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fbx {

using KString = std::string;
using fbxString = std::string;
using kLongLong = std::int64_t;
using kULongLong = std::uint64_t;

// Base types of data types; the values are those written in FBX files and used by the
// conversion rules.
enum EFbxType {
    eUNIDENTIFIED = 0,
    eBYTE1 = 1,
    eUBYTE1 = 2,
    eSHORT1 = 3,
    eUSHORT1 = 4,
    eUINTEGER1 = 5,
    eLONGLONG1 = 6,
    eULONGLONG1 = 7,
    eHALFFLOAT = 8,
    eBOOL1 = 9,
    eINTEGER1 = 10,
    eFLOAT1 = 11,
    eDOUBLE1 = 12,
    eDOUBLE2 = 13,
    eDOUBLE3 = 14,
    eDOUBLE4 = 15,
    eDOUBLE44 = 16,
    eENUM = 17,
    eSTRING = 18,
    eTIME = 19,
    eREFERENCE = 20,
    eBLOB = 21,
    eDISTANCE = 22,
    eDATETIME = 23,
    eMAX_TYPES = 24
};

template <int N>
struct fbxDoubleN {
    double mData[N] = {};
    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }
    friend bool operator==(const fbxDoubleN& a, const fbxDoubleN& b) {
        for (int i = 0; i < N; ++i)
            if (!(a.mData[i] == b.mData[i])) return false;
        return true;
    }
    friend bool operator!=(const fbxDoubleN& a, const fbxDoubleN& b) { return !(a == b); }
};

struct fbxDouble2 : fbxDoubleN<2> {
    constexpr fbxDouble2() = default;
    constexpr fbxDouble2(double x, double y) : fbxDoubleN<2>{{x, y}} {}
};
struct fbxDouble3 : fbxDoubleN<3> {
    constexpr fbxDouble3() = default;
    constexpr fbxDouble3(double x, double y, double z) : fbxDoubleN<3>{{x, y, z}} {}
};
struct fbxDouble4 : fbxDoubleN<4> {
    constexpr fbxDouble4() = default;
    constexpr fbxDouble4(double x, double y, double z, double w) : fbxDoubleN<4>{{x, y, z, w}} {}
};
// 4x4 matrix as 16 doubles, row after row.
struct fbxDouble44 {
    double mData[4][4] = {};
    double* operator[](int r) { return mData[r]; }
    const double* operator[](int r) const { return mData[r]; }
    friend bool operator==(const fbxDouble44& a, const fbxDouble44& b) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!(a.mData[r][c] == b.mData[r][c])) return false;
        return true;
    }
    friend bool operator!=(const fbxDouble44& a, const fbxDouble44& b) { return !(a == b); }
};

// IEEE 754 binary16, kept as its bit pattern.
struct fbxHalfFloat {
    std::uint16_t mBits = 0;
    fbxHalfFloat() = default;
    explicit fbxHalfFloat(float f);
    float ToFloat() const;
    static fbxHalfFloat FromBits(std::uint16_t b) {
        fbxHalfFloat h;
        h.mBits = b;
        return h;
    }
    friend bool operator==(fbxHalfFloat a, fbxHalfFloat b) { return a.mBits == b.mBits; }
};
// The conversion rules of half floats, exposed for the readers and for tests.
std::uint16_t FbxFloatToHalfBits(float f);
float FbxHalfBitsToFloat(std::uint16_t h);

// Byte buffer with its size.
struct fbxBlob {
    std::vector<unsigned char> mData;
    fbxBlob() = default;
    fbxBlob(const void* data, std::size_t size)
        : mData(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size) {}
    std::size_t Size() const { return mData.size(); }
    const void* Data() const { return mData.data(); }
    friend bool operator==(const fbxBlob& a, const fbxBlob& b) { return a.mData == b.mData; }
};

// Float value with a unit text.
struct fbxDistance {
    float mValue = 0.0f;
    std::string mUnit;
    fbxDistance() = default;
    fbxDistance(float v, std::string unit) : mValue(v), mUnit(std::move(unit)) {}
    friend bool operator==(const fbxDistance& a, const fbxDistance& b) {
        return a.mValue == b.mValue && a.mUnit == b.mUnit;
    }
};

// Calendar date and time of day (not interpreted by this system).
struct fbxDateTime {
    std::int16_t mYear = 0;
    std::uint8_t mMonth = 0, mDay = 0, mHour = 0, mMinute = 0, mSecond = 0;
    std::uint16_t mMillisecond = 0;
    friend bool operator==(const fbxDateTime& a, const fbxDateTime& b) {
        return a.mYear == b.mYear && a.mMonth == b.mMonth && a.mDay == b.mDay && a.mHour == b.mHour &&
               a.mMinute == b.mMinute && a.mSecond == b.mSecond && a.mMillisecond == b.mMillisecond;
    }
};

using fbxBool = bool;
using fbxChar = std::int8_t;
using fbxUChar = std::uint8_t;
using fbxShort = std::int16_t;
using fbxUShort = std::uint16_t;
using fbxUInt = std::uint32_t;
using fbxLongLong = std::int64_t;
using fbxULongLong = std::uint64_t;
using fbxInteger = int;
using fbxEnum = int;  // enum values are read and written as integers
using fbxFloat = float;
using fbxDouble = double;

namespace detail {
class Value;
}

// Maps a C++ value type to a base type. Each specialisation provides
//   static constexpr EFbxType kType;
//   static void ToValue(const T&, detail::Value&);     // store a T into a Value of kType
//   static T FromValue(const detail::Value&);          // read a Value that has type kType
// Other layers add specialisations for their own value types (see KFbxValue.h).
template <class T>
struct KFbxTypeTraits;

}  // namespace fbx
