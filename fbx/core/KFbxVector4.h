/*
 * Holds four doubles and offers two families of operations on them. The arithmetic operators work
 * on all four components, w included, while dot product, cross product, length and normalizing
 * look at x, y and z alone. Comparison covers w as well, so two positions that differ just in w
 * are unequal. Converting from three doubles fills in w = 1, and converting back to three drops w.
 */
#pragma once
// Four doubles (positions with w = 1, directions, Euler angles, scalings).
#include "fbx/core/KFbxTypes.h"

#include <cmath>

namespace fbx {

class KFbxVector4 {
public:
    constexpr KFbxVector4() = default;
    constexpr KFbxVector4(double x, double y, double z, double w = 1.0) : mData{x, y, z, w} {}
    KFbxVector4(const fbxDouble3& v) : mData{v[0], v[1], v[2], 1.0} {}
    KFbxVector4(const fbxDouble4& v) : mData{v[0], v[1], v[2], v[3]} {}

    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    void Set(double x, double y, double z, double w = 1.0) { mData[0] = x; mData[1] = y; mData[2] = z; mData[3] = w; }
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }
    operator fbxDouble3() const { return fbxDouble3(mData[0], mData[1], mData[2]); }
    operator fbxDouble4() const { return fbxDouble4(mData[0], mData[1], mData[2], mData[3]); }

    // Component-wise arithmetic on all four components.
    KFbxVector4 operator+(const KFbxVector4& o) const { return {mData[0] + o[0], mData[1] + o[1], mData[2] + o[2], mData[3] + o[3]}; }
    // w is subtracted too: the difference of two positions with w = 1 has w = 0, while their sum
    // has w = 2.
    KFbxVector4 operator-(const KFbxVector4& o) const { return {mData[0] - o[0], mData[1] - o[1], mData[2] - o[2], mData[3] - o[3]}; }
    KFbxVector4 operator*(double s) const { return {mData[0] * s, mData[1] * s, mData[2] * s, mData[3] * s}; }
    // Negates w as well, so (1, 2, 3, 1) becomes (-1, -2, -3, -1).
    KFbxVector4 operator-() const { return {-mData[0], -mData[1], -mData[2], -mData[3]}; }
    KFbxVector4& operator+=(const KFbxVector4& o) { return *this = *this + o; }
    KFbxVector4& operator-=(const KFbxVector4& o) { return *this = *this - o; }
    KFbxVector4& operator*=(double s) { return *this = *this * s; }
    // Three-component operations (w is ignored; results have w = 1 for CrossProduct).
    double DotProduct(const KFbxVector4& o) const { return mData[0] * o[0] + mData[1] * o[1] + mData[2] * o[2]; }
    // (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1); swapping the operands flips the sign of x,
    // y and z.
    KFbxVector4 CrossProduct(const KFbxVector4& o) const {
        return {mData[1] * o[2] - mData[2] * o[1], mData[2] * o[0] - mData[0] * o[2], mData[0] * o[1] - mData[1] * o[0], 1.0};
    }
    double Length() const { return std::sqrt(DotProduct(*this)); }
    // Scales x, y, z to length 1 (unchanged when the length is 0); returns the old length.
    double Normalize() {
        const double l = Length();
        // w stays as it was: (3, 0, 4, 1) becomes (0.6, 0, 0.8, 1).
        if (l > 0) { mData[0] /= l; mData[1] /= l; mData[2] /= l; }
        return l;
    }
    friend bool operator==(const KFbxVector4& a, const KFbxVector4& b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }
    friend bool operator!=(const KFbxVector4& a, const KFbxVector4& b) { return !(a == b); }

    double mData[4] = {0.0, 0.0, 0.0, 1.0};
};

}  // namespace fbx
