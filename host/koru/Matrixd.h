#pragma once

#include "koru/Export.h"
#include "koru/Quat.h"
#include "koru/Vec.h"

namespace koru {

// 4x4 double matrix for row vectors: a point p is transformed as p * M, the
// translation sits in row 3 (elements (3,0), (3,1), (3,2)), and A * B applies
// A first, then B.
//
// preMult(X) makes this X * this (X applies first, inside what is already
// there); postMult(X) makes this this * X (X applies last).
class KORU_EXPORT Matrixd {
public:
    using value_type = double;

    Matrixd() { makeIdentity(); }
    explicit Matrixd(const double* ptr16) { set(ptr16); }
    explicit Matrixd(const float* ptr16) { set(ptr16); }
    Matrixd(double a00, double a01, double a02, double a03, double a10, double a11, double a12, double a13,
            double a20, double a21, double a22, double a23, double a30, double a31, double a32, double a33);
    explicit Matrixd(const Quat& q) { makeRotate(q); }

    double& operator()(int row, int col) { return _mat[row][col]; }
    double operator()(int row, int col) const { return _mat[row][col]; }
    double* ptr() { return &_mat[0][0]; }
    const double* ptr() const { return &_mat[0][0]; }
    void set(const double* ptr16);
    void set(const float* ptr16);
    void set(double a00, double a01, double a02, double a03, double a10, double a11, double a12, double a13,
             double a20, double a21, double a22, double a23, double a30, double a31, double a32, double a33);

    bool operator==(const Matrixd& m) const { return compare(m) == 0; }
    bool operator!=(const Matrixd& m) const { return compare(m) != 0; }
    bool operator<(const Matrixd& m) const { return compare(m) < 0; }
    // Element-wise lexicographic comparison: -1, 0 or 1.
    int compare(const Matrixd& m) const;
    bool isIdentity() const;
    // False when any element is NaN or infinite.
    bool valid() const;
    bool isNaN() const;

    void makeIdentity();
    void makeScale(const Vec3d& s) { makeScale(s[0], s[1], s[2]); }
    void makeScale(double x, double y, double z);
    void makeTranslate(const Vec3d& t) { makeTranslate(t[0], t[1], t[2]); }
    void makeTranslate(double x, double y, double z);
    // Rotation by angle (radians) about the axis.
    void makeRotate(double angle, const Vec3d& axis) { makeRotate(Quat(angle, axis)); }
    void makeRotate(double angle, double x, double y, double z) { makeRotate(Quat(angle, Vec3d(x, y, z))); }
    void makeRotate(const Vec3d& from, const Vec3d& to);
    void makeRotate(double angle1, const Vec3d& axis1, double angle2, const Vec3d& axis2, double angle3, const Vec3d& axis3) {
        makeRotate(Quat(angle1, axis1, angle2, axis2, angle3, axis3));
    }
    // Rotation of the quaternion (normalised first; a zero quaternion gives the identity).
    void makeRotate(const Quat& q);

    static Matrixd identity() { return Matrixd(); }
    static Matrixd scale(const Vec3d& s) { Matrixd m; m.makeScale(s); return m; }
    static Matrixd scale(double x, double y, double z) { Matrixd m; m.makeScale(x, y, z); return m; }
    static Matrixd translate(const Vec3d& t) { Matrixd m; m.makeTranslate(t); return m; }
    static Matrixd translate(double x, double y, double z) { Matrixd m; m.makeTranslate(x, y, z); return m; }
    static Matrixd rotate(const Quat& q) { return Matrixd(q); }
    static Matrixd rotate(double angle, const Vec3d& axis) { Matrixd m; m.makeRotate(angle, axis); return m; }
    static Matrixd rotate(double angle, double x, double y, double z) { Matrixd m; m.makeRotate(angle, x, y, z); return m; }
    static Matrixd rotate(const Vec3d& from, const Vec3d& to) { Matrixd m; m.makeRotate(from, to); return m; }
    // Inverse of m; a singular (or non-finite) m gives a matrix of NaN, so that
    // the failure shows (valid() is false) instead of passing as a result.
    static Matrixd inverse(const Matrixd& m);
    static Matrixd transpose(const Matrixd& m);

    // Sets this to the inverse of m and returns true; returns false and leaves
    // this unchanged when m is singular or not finite.
    bool invert(const Matrixd& m);
    // Inverts this matrix in place; false (unchanged) when singular.
    bool invert() { return invert(Matrixd(*this)); }
    double determinant() const;
    // Determinant of the upper 3x3 part.
    double determinant3x3() const;

    void mult(const Matrixd& a, const Matrixd& b);
    void preMult(const Matrixd& other);
    void postMult(const Matrixd& other);
    Matrixd operator*(const Matrixd& m) const { Matrixd r; r.mult(*this, m); return r; }
    Matrixd& operator*=(const Matrixd& m) { postMult(m); return *this; }

    // this = Translate(v) * this, and likewise for rotation and scale.
    void preMultTranslate(const Vec3d& v);
    void preMultRotate(const Quat& q);
    void preMultScale(const Vec3d& v);
    // this = this * Translate(v), and likewise.
    void postMultTranslate(const Vec3d& v);
    void postMultRotate(const Quat& q);
    void postMultScale(const Vec3d& v);

    void setTrans(double x, double y, double z) { _mat[3][0] = x; _mat[3][1] = y; _mat[3][2] = z; }
    void setTrans(const Vec3d& v) { setTrans(v[0], v[1], v[2]); }
    Vec3d getTrans() const { return {_mat[3][0], _mat[3][1], _mat[3][2]}; }
    // Lengths of the three basis rows (the scale if there is no shear).
    Vec3d getScale() const;
    // Rotation part, with scale and reflection taken out by decompose().
    Quat getRotate() const;

    // Splits the matrix into translation, rotation, scale and scale
    // orientation so that
    //   M == rotate(so.inverse()) * scale(s) * rotate(so) * rotate(r) * translate(t)
    // for any affine M (last column (0, 0, 0, 1)). Without shear, so is the
    // identity. A reflection (negative determinant) shows as one negative
    // scale component, chosen so that the rotation stays as small as possible:
    // scale(-1, 1, 1) decomposes to that scale and no rotation. Returns false
    // (all outputs set to identity values) when M is not finite.
    bool decompose(Vec3d& translation, Quat& rotation, Vec3d& scale, Quat& so) const;
    bool decompose(Vec3f& translation, Quat& rotation, Vec3f& scale, Quat& so) const;

    // p * M (row vector, translation applied with w = 1).
    Vec3d preMult(const Vec3d& v) const;
    Vec3f preMult(const Vec3f& v) const { return Vec3f(preMult(Vec3d(v))); }
    Vec4d preMult(const Vec4d& v) const;
    // M * p (column vector).
    Vec3d postMult(const Vec3d& v) const;
    Vec4d postMult(const Vec4d& v) const;
    // v * upper 3x3 of M (direction, no translation).
    static Vec3d transform3x3(const Vec3d& v, const Matrixd& m);
    static Vec3f transform3x3(const Vec3f& v, const Matrixd& m) { return Vec3f(transform3x3(Vec3d(v), m)); }

private:
    double _mat[4][4];
};

using Matrix = Matrixd;

inline Vec3d operator*(const Vec3d& v, const Matrixd& m) { return m.preMult(v); }
inline Vec3f operator*(const Vec3f& v, const Matrixd& m) { return m.preMult(v); }
inline Vec4d operator*(const Vec4d& v, const Matrixd& m) { return m.preMult(v); }
inline Vec3d operator*(const Matrixd& m, const Vec3d& v) { return m.postMult(v); }
inline Vec4d operator*(const Matrixd& m, const Vec4d& v) { return m.postMult(v); }

} // namespace koru
