/*
 * Holds a pair of doubles with component-wise arithmetic, length and comparison; a default-built
 * value is (0, 0).
 */
#pragma once
// Two doubles (texture coordinates).
#include <cmath>

namespace fbx {

class KFbxVector2 {
public:
    constexpr KFbxVector2() = default;
    constexpr KFbxVector2(double x, double y) : mData{x, y} {}
    // The index is not checked: i must be 0 or 1.
    double& operator[](int i) { return mData[i]; }
    const double& operator[](int i) const { return mData[i]; }
    void Set(double x, double y) { mData[0] = x; mData[1] = y; }
    KFbxVector2 operator+(const KFbxVector2& o) const { return {mData[0] + o.mData[0], mData[1] + o.mData[1]}; }
    KFbxVector2 operator-(const KFbxVector2& o) const { return {mData[0] - o.mData[0], mData[1] - o.mData[1]}; }
    KFbxVector2 operator*(double s) const { return {mData[0] * s, mData[1] * s}; }
    double Length() const { return std::sqrt(mData[0] * mData[0] + mData[1] * mData[1]); }
    // Exact comparison with no tolerance: 0.1 + 0.2 does not equal 0.3, and a NaN component makes
    // a value unequal even to itself.
    friend bool operator==(const KFbxVector2& a, const KFbxVector2& b) { return a.mData[0] == b.mData[0] && a.mData[1] == b.mData[1]; }
    friend bool operator!=(const KFbxVector2& a, const KFbxVector2& b) { return !(a == b); }

    double mData[2] = {0.0, 0.0};
};

}  // namespace fbx
