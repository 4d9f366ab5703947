#pragma once

#include "koru/Export.h"
#include "koru/Vec.h"

namespace koru {

class Matrixd;

// Rotation quaternion (x, y, z, w), w the scalar part.
//
// Composition follows the row-vector convention of Matrixd: `a * b` is the
// rotation that applies a first and then b, so that
// Matrixd::rotate(a * b) == Matrixd::rotate(a) * Matrixd::rotate(b).
// `q * v` rotates the vector v by q.
class KORU_EXPORT Quat {
public:
    double _v[4];

    constexpr Quat() : _v{0, 0, 0, 1} {}
    constexpr Quat(double x, double y, double z, double w) : _v{x, y, z, w} {}
    explicit Quat(const Vec4d& v) : _v{v[0], v[1], v[2], v[3]} {}
    Quat(double angle, const Vec3d& axis) { makeRotate(angle, axis); }
    Quat(double angle1, const Vec3d& axis1, double angle2, const Vec3d& axis2, double angle3, const Vec3d& axis3) {
        makeRotate(angle1, axis1, angle2, axis2, angle3, axis3);
    }

    double& operator[](int i) { return _v[i]; }
    double operator[](int i) const { return _v[i]; }
    double& x() { return _v[0]; }
    double& y() { return _v[1]; }
    double& z() { return _v[2]; }
    double& w() { return _v[3]; }
    double x() const { return _v[0]; }
    double y() const { return _v[1]; }
    double z() const { return _v[2]; }
    double w() const { return _v[3]; }
    Vec4d asVec4() const { return {_v[0], _v[1], _v[2], _v[3]}; }
    Vec3d asVec3() const { return {_v[0], _v[1], _v[2]}; }
    void set(double x, double y, double z, double w) { _v[0] = x; _v[1] = y; _v[2] = z; _v[3] = w; }
    // Rotation part of a matrix (see Matrixd::getRotate).
    void set(const Matrixd& m);
    void get(Matrixd& m) const;

    bool operator==(const Quat& q) const { return _v[0] == q._v[0] && _v[1] == q._v[1] && _v[2] == q._v[2] && _v[3] == q._v[3]; }
    bool operator!=(const Quat& q) const { return !(*this == q); }
    bool operator<(const Quat& q) const {
        for (int i = 0; i < 4; ++i)
            if (_v[i] != q._v[i]) return _v[i] < q._v[i];
        return false;
    }
    bool zeroRotation() const { return _v[0] == 0 && _v[1] == 0 && _v[2] == 0 && _v[3] == 1; }

    // Rotation by angle (radians) about axis (need not be unit; a zero axis gives the identity).
    void makeRotate(double angle, double x, double y, double z);
    void makeRotate(double angle, const Vec3d& axis) { makeRotate(angle, axis[0], axis[1], axis[2]); }
    // Rotation about axis1, then axis2, then axis3.
    void makeRotate(double angle1, const Vec3d& axis1, double angle2, const Vec3d& axis2, double angle3, const Vec3d& axis3);
    // Shortest rotation that turns the direction `from` into the direction `to`.
    void makeRotate(const Vec3d& from, const Vec3d& to);
    // Angle (radians, 0..2pi) and unit axis; the identity gives angle 0 and axis (0, 0, 1).
    void getRotate(double& angle, Vec3d& axis) const;
    void getRotate(double& angle, double& x, double& y, double& z) const;

    double length() const;
    double length2() const { return _v[0] * _v[0] + _v[1] * _v[1] + _v[2] * _v[2] + _v[3] * _v[3]; }
    Quat conj() const { return {-_v[0], -_v[1], -_v[2], _v[3]}; }
    // Inverse (conjugate over squared length); a zero quaternion stays zero.
    Quat inverse() const;

    Quat operator*(double s) const { return {_v[0] * s, _v[1] * s, _v[2] * s, _v[3] * s}; }
    Quat operator/(double s) const { return {_v[0] / s, _v[1] / s, _v[2] / s, _v[3] / s}; }
    Quat operator+(const Quat& q) const { return {_v[0] + q._v[0], _v[1] + q._v[1], _v[2] + q._v[2], _v[3] + q._v[3]}; }
    Quat operator-(const Quat& q) const { return {_v[0] - q._v[0], _v[1] - q._v[1], _v[2] - q._v[2], _v[3] - q._v[3]}; }
    Quat operator-() const { return {-_v[0], -_v[1], -_v[2], -_v[3]}; }
    // This rotation followed by rhs.
    Quat operator*(const Quat& rhs) const;
    Quat& operator*=(const Quat& rhs) { return *this = *this * rhs; }
    // This rotation followed by the inverse of rhs.
    Quat operator/(const Quat& rhs) const { return *this * rhs.inverse(); }

    Vec3d operator*(const Vec3d& v) const;
    Vec3f operator*(const Vec3f& v) const;

    // Spherical linear interpolation from `from` (t = 0) to `to` (t = 1) along
    // the shorter arc; the result is stored in this quaternion.
    void slerp(double t, const Quat& from, const Quat& to);
};

} // namespace koru
