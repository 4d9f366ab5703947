/*
 * Builds, applies and interpolates rotations stored as (x, y, z, w). Construction scales its
 * result to unit length and falls back to the identity for unusable input, while products and
 * vector rotation do not normalise and so rely on unit operands. Composition is left to right,
 * obtained by swapping the operands of the Hamilton product.
 */
#include "koru/Quat.h"

#include <algorithm>
#include <cmath>

#include "koru/Matrixd.h"

namespace koru {

namespace {

// Hamilton product p (x) q.
Quat hamilton(const Quat& p, const Quat& q) {
    return Quat(p.w() * q.x() + p.x() * q.w() + p.y() * q.z() - p.z() * q.y(),
                p.w() * q.y() - p.x() * q.z() + p.y() * q.w() + p.z() * q.x(),
                p.w() * q.z() + p.x() * q.y() - p.y() * q.x() + p.z() * q.w(),
                p.w() * q.w() - p.x() * q.x() - p.y() * q.y() - p.z() * q.z());
}

} // namespace

void Quat::set(const Matrixd& m) { *this = m.getRotate(); }

void Quat::get(Matrixd& m) const { m.makeRotate(*this); }

void Quat::makeRotate(double angle, double x, double y, double z) {
    double len = std::sqrt(x * x + y * y + z * z);
    // Written as a negated test so that a NaN length fails it as well as a tiny one.
    if (!(len > 1e-300) || !std::isfinite(len) || !std::isfinite(angle)) {
        set(0, 0, 0, 1);
        return;
    }
    // Dividing by len here normalises the axis in the same step. For an angle of pi about (0, 0,
    // 2), s is 0.5 and the result is (0, 0, 1, 0) up to rounding.
    double s = std::sin(0.5 * angle) / len;
    set(x * s, y * s, z * s, std::cos(0.5 * angle));
}

void Quat::makeRotate(double angle1, const Vec3d& axis1, double angle2, const Vec3d& axis2, double angle3,
                      const Vec3d& axis3) {
    *this = Quat(angle1, axis1) * Quat(angle2, axis2) * Quat(angle3, axis3);
}

void Quat::makeRotate(const Vec3d& from, const Vec3d& to) {
    Vec3d f = from, t = to;
    if (f.normalize() == 0.0 || t.normalize() == 0.0) {
        set(0, 0, 0, 1);
        return;
    }
    double d = f * t;
    if (d >= 1.0 - 1e-12) {
        set(0, 0, 0, 1);
        return;
    }
    // Here both the cross product and 1 + d approach zero, so the general formula below would have
    // no usable direction.
    if (d <= -1.0 + 1e-12) {
        // Opposite directions: half turn about any axis perpendicular to f.
        Vec3d axis = f ^ Vec3d(1, 0, 0);
        // A near-zero product means f lies along the x axis, so the y axis is used instead.
        if (axis.length2() < 1e-12) axis = f ^ Vec3d(0, 1, 0);
        axis.normalize();
        set(axis[0], axis[1], axis[2], 0);
        return;
    }
    // The vector (f ^ t, 1 + d) points along the half-angle quaternion, so scaling it to unit
    // length avoids any trigonometry. From x to y it is (0, 0, 1, 1), which becomes (0, 0, 0.707,
    // 0.707), a quarter turn about z.
    Vec3d c = f ^ t;
    set(c[0], c[1], c[2], 1.0 + d);
    double n = length();
    *this = *this / n;
}

void Quat::getRotate(double& angle, Vec3d& axis) const {
    double x, y, z;
    getRotate(angle, x, y, z);
    axis.set(x, y, z);
}

void Quat::getRotate(double& angle, double& x, double& y, double& z) const {
    double n = length();
    if (n == 0.0 || !std::isfinite(n)) {
        angle = 0;
        x = 0;
        y = 0;
        z = 1;
        return;
    }
    double qx = _v[0] / n, qy = _v[1] / n, qz = _v[2] / n, qw = _v[3] / n;
    double s = std::sqrt(qx * qx + qy * qy + qz * qz);
    if (s < 1e-15) {
        angle = 0;
        x = 0;
        y = 0;
        z = 1;
        return;
    }
    // As s is not negative, atan2 gives 0 to pi and the doubled angle 0 to 2pi.
    angle = 2.0 * std::atan2(s, qw);
    x = qx / s;
    y = qy / s;
    z = qz / s;
}

double Quat::length() const { return std::sqrt(length2()); }

Quat Quat::inverse() const {
    double l2 = length2();
    if (l2 == 0.0) return Quat(0, 0, 0, 0);
    return conj() / l2;
}

Quat Quat::operator*(const Quat& rhs) const { return hamilton(rhs, *this); }

// Expands q v q^-1 into two cross products; this holds only for a unit quaternion.
Vec3d Quat::operator*(const Vec3d& v) const {
    Vec3d u(_v[0], _v[1], _v[2]);
    Vec3d t = (u ^ v) * 2.0;
    return v + t * _v[3] + (u ^ t);
}

Vec3f Quat::operator*(const Vec3f& v) const { return Vec3f(*this * Vec3d(v)); }

void Quat::slerp(double t, const Quat& from, const Quat& to) {
    Quat q2 = to;
    double cosOmega = from.asVec4() * to.asVec4();
    // q and -q are the same rotation, so flipping one end picks the shorter arc.
    if (cosOmega < 0.0) {
        cosOmega = -cosOmega;
        q2 = -to;
    }
    double a, b;
    // Close to 1 the sine of omega nears zero and the division would lose its precision.
    if (1.0 - cosOmega > 1e-9) {
        double omega = std::acos(std::min(1.0, cosOmega));
        double sinOmega = std::sin(omega);
        a = std::sin((1.0 - t) * omega) / sinOmega;
        b = std::sin(t * omega) / sinOmega;
        *this = from * a + q2 * b;
    } else {
        // Nearly the same rotation: linear blend, renormalised.
        *this = from * (1.0 - t) + q2 * t;
        double n = length();
        if (n > 0.0) *this = *this / n;
    }
}

} // namespace koru
