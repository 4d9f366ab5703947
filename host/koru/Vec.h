/*
 * Fixed-size arithmetic vectors of two, three and four components, written as value types that
 * hold their components inline in _v and allocate nothing. The three templates repeat the same
 * pattern: operators with a result return a new vector, the compound forms change the object and
 * return it, and length2, length and normalize build on the dot product. The free functions at the
 * end add scalar-first products and component-wise operations, relying only on operator[],
 * num_components and the zeroing default constructor.
 */
#pragma once

#include <cmath>
#include <type_traits>

namespace koru {

// Small fixed-size vectors. `a * b` between vectors is the dot product and
// `a ^ b` the cross product (3-vectors); `componentMultiply` multiplies
// component-wise. A float vector converts implicitly to a double vector;
// the other way needs an explicit conversion.

template <class T>
class Vec2T {
public:
    using value_type = T;
    // Compile-time bound for the loops in componentMultiply and componentDivide, so it must equal
    // the size of _v.
    enum { num_components = 2 };
    T _v[2];

    constexpr Vec2T() : _v{0, 0} {}
    constexpr Vec2T(T x, T y) : _v{x, y} {}
    // The explicit condition is false only when T is double and U is not, so Vec2f passes silently
    // where Vec2d is expected, while Vec2d to Vec2f must be spelled out because T(...) can lose
    // precision.
    template <class U>
    constexpr explicit(!std::is_same_v<T, double> || std::is_same_v<U, double>) Vec2T(const Vec2T<U>& o)
        : _v{T(o._v[0]), T(o._v[1])} {}

    // The index is not checked: i must be 0 or 1. The non-const form returns a reference, so v[0]
    // = 3 writes into the vector.
    T& operator[](int i) { return _v[i]; }
    T operator[](int i) const { return _v[i]; }
    T& x() { return _v[0]; }
    T& y() { return _v[1]; }
    T x() const { return _v[0]; }
    T y() const { return _v[1]; }
    void set(T x, T y) { _v[0] = x; _v[1] = y; }
    T* ptr() { return _v; }
    const T* ptr() const { return _v; }

    // Exact comparison without a tolerance. A vector with a NaN component is unequal even to
    // itself.
    bool operator==(const Vec2T& o) const { return _v[0] == o._v[0] && _v[1] == o._v[1]; }
    bool operator!=(const Vec2T& o) const { return !(*this == o); }
    // Lexicographic order: y counts only when x is equal, so (1, 5) < (2, 0) and (1, 5) < (1, 6).
    // Sorted containers need components without NaN, since NaN compares false both ways.
    bool operator<(const Vec2T& o) const {
        if (_v[0] != o._v[0]) return _v[0] < o._v[0];
        return _v[1] < o._v[1];
    }
    // The argument type selects the meaning of `*`: a vector gives this scalar, a T gives the
    // scaled vector below.
    T operator*(const Vec2T& o) const { return _v[0] * o._v[0] + _v[1] * o._v[1]; }
    Vec2T operator*(T s) const { return {_v[0] * s, _v[1] * s}; }
    // The divisor is not tested; with floating-point components a zero s yields infinities or NaN.
    Vec2T operator/(T s) const { return {_v[0] / s, _v[1] / s}; }
    Vec2T operator+(const Vec2T& o) const { return {_v[0] + o._v[0], _v[1] + o._v[1]}; }
    Vec2T operator-(const Vec2T& o) const { return {_v[0] - o._v[0], _v[1] - o._v[1]}; }
    Vec2T operator-() const { return {-_v[0], -_v[1]}; }
    // s is taken by value, so v *= v[0] scales both components by the old v[0] although the first
    // write changes it.
    Vec2T& operator*=(T s) { _v[0] *= s; _v[1] *= s; return *this; }
    Vec2T& operator/=(T s) { _v[0] /= s; _v[1] /= s; return *this; }
    Vec2T& operator+=(const Vec2T& o) { _v[0] += o._v[0]; _v[1] += o._v[1]; return *this; }
    Vec2T& operator-=(const Vec2T& o) { _v[0] -= o._v[0]; _v[1] -= o._v[1]; return *this; }
    // Squared length through the dot product, without a square root: (3, 4) gives 25. It is enough
    // for comparing lengths.
    T length2() const { return *this * *this; }
    T length() const { return std::sqrt(length2()); }
    // Normalises in place (a zero vector stays zero); returns the old length.
    T normalize() {
        // The length is taken before any component changes. The test n > 0 also fails for NaN, so
        // such a vector is left as it is. Example: (3, 4) returns 5 and becomes (0.6, 0.8).
        T n = length();
        if (n > 0) { _v[0] /= n; _v[1] /= n; }
        return n;
    }
    // Infinite components are not reported, only NaN.
    bool isNaN() const { return std::isnan(_v[0]) || std::isnan(_v[1]); }
};

template <class T>
class Vec3T {
public:
    using value_type = T;
    enum { num_components = 3 };
    T _v[3];

    constexpr Vec3T() : _v{0, 0, 0} {}
    constexpr Vec3T(T x, T y, T z) : _v{x, y, z} {}
    // Appends z to a 2-vector of the same component type: (1, 2) and 3 give (1, 2, 3).
    constexpr Vec3T(const Vec2T<T>& v, T z) : _v{v[0], v[1], z} {}
    template <class U>
    constexpr explicit(!std::is_same_v<T, double> || std::is_same_v<U, double>) Vec3T(const Vec3T<U>& o)
        : _v{T(o._v[0]), T(o._v[1]), T(o._v[2])} {}

    T& operator[](int i) { return _v[i]; }
    T operator[](int i) const { return _v[i]; }
    T& x() { return _v[0]; }
    T& y() { return _v[1]; }
    T& z() { return _v[2]; }
    T x() const { return _v[0]; }
    T y() const { return _v[1]; }
    T z() const { return _v[2]; }
    void set(T x, T y, T z) { _v[0] = x; _v[1] = y; _v[2] = z; }
    T* ptr() { return _v; }
    const T* ptr() const { return _v; }

    bool operator==(const Vec3T& o) const { return _v[0] == o._v[0] && _v[1] == o._v[1] && _v[2] == o._v[2]; }
    bool operator!=(const Vec3T& o) const { return !(*this == o); }
    // The first differing component decides. Equal vectors fall through to false, which a strict
    // ordering needs.
    bool operator<(const Vec3T& o) const {
        for (int i = 0; i < 3; ++i)
            if (_v[i] != o._v[i]) return _v[i] < o._v[i];
        return false;
    }
    T operator*(const Vec3T& o) const { return _v[0] * o._v[0] + _v[1] * o._v[1] + _v[2] * o._v[2]; }
    // Order matters: (1, 0, 0) ^ (0, 1, 0) is (0, 0, 1), and swapping the operands negates it. In
    // C++ `^` binds more weakly than `+`, `*` and `==`, so a ^ b + c means a ^ (b + c); put
    // parentheses around the product.
    Vec3T operator^(const Vec3T& o) const {
        return {_v[1] * o._v[2] - _v[2] * o._v[1], _v[2] * o._v[0] - _v[0] * o._v[2], _v[0] * o._v[1] - _v[1] * o._v[0]};
    }
    Vec3T operator*(T s) const { return {_v[0] * s, _v[1] * s, _v[2] * s}; }
    Vec3T operator/(T s) const { return {_v[0] / s, _v[1] / s, _v[2] / s}; }
    Vec3T operator+(const Vec3T& o) const { return {_v[0] + o._v[0], _v[1] + o._v[1], _v[2] + o._v[2]}; }
    Vec3T operator-(const Vec3T& o) const { return {_v[0] - o._v[0], _v[1] - o._v[1], _v[2] - o._v[2]}; }
    Vec3T operator-() const { return {-_v[0], -_v[1], -_v[2]}; }
    Vec3T& operator*=(T s) { for (T& c : _v) c *= s; return *this; }
    // The by-value s matters here: v /= v[0] keeps dividing by the original v[0] after the first
    // pass has turned it into 1.
    Vec3T& operator/=(T s) { for (T& c : _v) c /= s; return *this; }
    Vec3T& operator+=(const Vec3T& o) { for (int i = 0; i < 3; ++i) _v[i] += o._v[i]; return *this; }
    Vec3T& operator-=(const Vec3T& o) { for (int i = 0; i < 3; ++i) _v[i] -= o._v[i]; return *this; }
    T length2() const { return *this * *this; }
    T length() const { return std::sqrt(length2()); }
    // Same contract as Vec2T::normalize: zero and NaN lengths leave the components alone, and the
    // old length is returned so that callers can detect the zero case.
    T normalize() {
        T n = length();
        if (n > 0) { for (T& c : _v) c /= n; }
        return n;
    }
    bool isNaN() const { return std::isnan(_v[0]) || std::isnan(_v[1]) || std::isnan(_v[2]); }
};

// Four components with two sets of accessor names, x/y/z/w and r/g/b/a, over the same storage. The
// fourth component takes part in comparison, dot product and length like the others.
template <class T>
class Vec4T {
public:
    using value_type = T;
    enum { num_components = 4 };
    T _v[4];

    constexpr Vec4T() : _v{0, 0, 0, 0} {}
    constexpr Vec4T(T x, T y, T z, T w) : _v{x, y, z, w} {}
    constexpr Vec4T(const Vec3T<T>& v, T w) : _v{v[0], v[1], v[2], w} {}
    template <class U>
    constexpr explicit(!std::is_same_v<T, double> || std::is_same_v<U, double>) Vec4T(const Vec4T<U>& o)
        : _v{T(o._v[0]), T(o._v[1]), T(o._v[2]), T(o._v[3])} {}

    T& operator[](int i) { return _v[i]; }
    T operator[](int i) const { return _v[i]; }
    T& x() { return _v[0]; }
    T& y() { return _v[1]; }
    T& z() { return _v[2]; }
    T& w() { return _v[3]; }
    T x() const { return _v[0]; }
    T y() const { return _v[1]; }
    T z() const { return _v[2]; }
    T w() const { return _v[3]; }
    // The colour names alias the coordinates: writing a() changes w().
    T& r() { return _v[0]; }
    T& g() { return _v[1]; }
    T& b() { return _v[2]; }
    T& a() { return _v[3]; }
    T r() const { return _v[0]; }
    T g() const { return _v[1]; }
    T b() const { return _v[2]; }
    T a() const { return _v[3]; }
    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
    Vec3T<T> xyz() const { return {_v[0], _v[1], _v[2]}; }
    void set(T x, T y, T z, T w) { _v[0] = x; _v[1] = y; _v[2] = z; _v[3] = w; }
    T* ptr() { return _v; }
    const T* ptr() const { return _v; }

    bool operator==(const Vec4T& o) const {
        return _v[0] == o._v[0] && _v[1] == o._v[1] && _v[2] == o._v[2] && _v[3] == o._v[3];
    }
    bool operator!=(const Vec4T& o) const { return !(*this == o); }
    bool operator<(const Vec4T& o) const {
        for (int i = 0; i < 4; ++i)
            if (_v[i] != o._v[i]) return _v[i] < o._v[i];
        return false;
    }
    T operator*(const Vec4T& o) const {
        return _v[0] * o._v[0] + _v[1] * o._v[1] + _v[2] * o._v[2] + _v[3] * o._v[3];
    }
    Vec4T operator*(T s) const { return {_v[0] * s, _v[1] * s, _v[2] * s, _v[3] * s}; }
    Vec4T operator/(T s) const { return {_v[0] / s, _v[1] / s, _v[2] / s, _v[3] / s}; }
    Vec4T operator+(const Vec4T& o) const { return {_v[0] + o._v[0], _v[1] + o._v[1], _v[2] + o._v[2], _v[3] + o._v[3]}; }
    Vec4T operator-(const Vec4T& o) const { return {_v[0] - o._v[0], _v[1] - o._v[1], _v[2] - o._v[2], _v[3] - o._v[3]}; }
    Vec4T operator-() const { return {-_v[0], -_v[1], -_v[2], -_v[3]}; }
    Vec4T& operator*=(T s) { for (T& c : _v) c *= s; return *this; }
    Vec4T& operator/=(T s) { for (T& c : _v) c /= s; return *this; }
    Vec4T& operator+=(const Vec4T& o) { for (int i = 0; i < 4; ++i) _v[i] += o._v[i]; return *this; }
    Vec4T& operator-=(const Vec4T& o) { for (int i = 0; i < 4; ++i) _v[i] -= o._v[i]; return *this; }
    T length2() const { return *this * *this; }
    T length() const { return std::sqrt(length2()); }
    // w is included in the length and is scaled too: (3, 0, 0, 4) returns 5 and becomes (0.6, 0,
    // 0, 0.8). To normalise only the first three components, go through xyz().
    T normalize() {
        T n = length();
        if (n > 0) { for (T& c : _v) c /= n; }
        return n;
    }
    bool isNaN() const { return std::isnan(_v[0]) || std::isnan(_v[1]) || std::isnan(_v[2]) || std::isnan(_v[3]); }
};

// T is deduced from both arguments, so the scalar type must match exactly: 2.0f * v compiles for a
// Vec2f, 2.0 * v does not. The member form v * 2.0 converts the scalar instead.
template <class T> inline Vec2T<T> operator*(T s, const Vec2T<T>& v) { return v * s; }
template <class T> inline Vec3T<T> operator*(T s, const Vec3T<T>& v) { return v * s; }
template <class T> inline Vec4T<T> operator*(T s, const Vec4T<T>& v) { return v * s; }

// Both arguments must have the same vector type, as V is deduced from each. Example: (1, 2, 3) and
// (4, 5, 6) give (4, 10, 18).
template <class V> inline V componentMultiply(const V& a, const V& b) {
    V r;
    for (int i = 0; i < V::num_components; ++i) r[i] = a[i] * b[i];
    return r;
}
// Divisors are not tested; a zero in b affects only the matching component of the result.
template <class V> inline V componentDivide(const V& a, const V& b) {
    V r;
    for (int i = 0; i < V::num_components; ++i) r[i] = a[i] / b[i];
    return r;
}

using Vec2f = Vec2T<float>;
using Vec3f = Vec3T<float>;
using Vec4f = Vec4T<float>;
using Vec2d = Vec2T<double>;
using Vec3d = Vec3T<double>;
using Vec4d = Vec4T<double>;
using Vec2 = Vec2f;
using Vec3 = Vec3f;
using Vec4 = Vec4f;

} // namespace koru
