/*
 * Converts rotations between Euler angles in degrees, row-vector 3x3 matrices and quaternions, and
 * multiplies, scales and blends the quaternions. The functions keep no state and can be called in
 * any order. Angles are indexed by axis, so r[0] is the X angle in each rotation order. The
 * conversions from matrix and quaternion expect a pure rotation and unit length; they neither
 * check nor normalise their input.
 */
#include "fbx/evaluation/KFbxAnimMath.h"

#include <cmath>

namespace fbx::detail {
namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Axis indices of each order, in application order.
const int kOrderAxes[7][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};

}  // namespace

Mat3 AxisRotation(int axis, double degrees) {
    const double a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    Mat3 r = Mat3::Identity();
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Row-vector form: p * R rotates u toward v.
    r.m[u][u] = c;
    r.m[u][v] = s;
    r.m[v][u] = -s;
    r.m[v][v] = c;
    return r;
}

Mat3 EulerToMatrix(int order, const double r[3]) {
    // An order outside 0 to 6 is treated as XYZ; MatrixToEuler does the same, so the two stay
    // inverse.
    if (order < 0 || order > 6) order = 0;
    const int* ax = kOrderAxes[order];
    return AxisRotation(ax[0], r[ax[0]]) * AxisRotation(ax[1], r[ax[1]]) * AxisRotation(ax[2], r[ax[2]]);
}

// The middle angle comes from an arcsine and lies within -90 to 90 degrees, so the angles may
// differ from those that built the matrix: 120 around the middle axis returns as 60 with half
// turns around the other two.
void MatrixToEuler(int order, const Mat3& m, double r[3]) {
    if (order < 0 || order > 6) order = 0;
    const int i = kOrderAxes[order][0], j = kOrderAxes[order][1], k = kOrderAxes[order][2];
    // Work on the column form C = M^T = R_k * R_j * R_i.
    auto C = [&](int row, int col) { return m.m[col][row]; };
    // Orders that step cyclically through the axes (XYZ, YZX, ZXY) are even; the others flip the
    // sign of the sine terms.
    const bool even = (j == (i + 1) % 3);
    const double s = even ? 1.0 : -1.0;
    double sb = -s * C(k, i);
    // Rounding can push the sine just past 1, where asin gives NaN.
    if (sb > 1.0) sb = 1.0;
    if (sb < -1.0) sb = -1.0;
    const double beta = std::asin(sb);
    double alpha, gamma;
    if (std::fabs(sb) < 1.0 - 1e-12) {
        alpha = std::atan2(s * C(k, j), C(k, k));
        gamma = std::atan2(s * C(j, i), C(i, i));
    } else {
        // With the middle angle at 90 degrees either way, the outer axes coincide and only a
        // combined angle is known; the first axis takes it all.
        alpha = std::atan2(-s * C(j, k), C(j, j));
        gamma = 0.0;
    }
    r[i] = alpha * kRadToDeg;
    r[j] = beta * kRadToDeg;
    r[k] = gamma * kRadToDeg;
}

Quat MatrixToQuat(const Mat3& mr) {
    // Column form.
    auto C = [&](int row, int col) { return mr.m[col][row]; };
    Quat q;
    const double tr = C(0, 0) + C(1, 1) + C(2, 2);
    // Each branch divides by four times a component that is at least about one half, so s stays
    // clear of zero. A half turn around X has trace -1 and takes the next branch: s = 4, x = 1, w
    // = 0.
    if (tr > 0) {
        double s = std::sqrt(tr + 1.0) * 2;
        q.w = 0.25 * s;
        q.x = (C(2, 1) - C(1, 2)) / s;
        q.y = (C(0, 2) - C(2, 0)) / s;
        q.z = (C(1, 0) - C(0, 1)) / s;
    } else if (C(0, 0) > C(1, 1) && C(0, 0) > C(2, 2)) {
        double s = std::sqrt(1.0 + C(0, 0) - C(1, 1) - C(2, 2)) * 2;
        q.w = (C(2, 1) - C(1, 2)) / s;
        q.x = 0.25 * s;
        q.y = (C(0, 1) + C(1, 0)) / s;
        q.z = (C(0, 2) + C(2, 0)) / s;
    } else if (C(1, 1) > C(2, 2)) {
        double s = std::sqrt(1.0 + C(1, 1) - C(0, 0) - C(2, 2)) * 2;
        q.w = (C(0, 2) - C(2, 0)) / s;
        q.x = (C(0, 1) + C(1, 0)) / s;
        q.y = 0.25 * s;
        q.z = (C(1, 2) + C(2, 1)) / s;
    } else {
        double s = std::sqrt(1.0 + C(2, 2) - C(0, 0) - C(1, 1)) * 2;
        q.w = (C(1, 0) - C(0, 1)) / s;
        q.x = (C(0, 2) + C(2, 0)) / s;
        q.y = (C(1, 2) + C(2, 1)) / s;
        q.z = 0.25 * s;
    }
    return q;
}

Mat3 QuatToMatrix(const Quat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Mat3 c{};
    c.m[0][0] = 1 - 2 * (y * y + z * z);
    c.m[0][1] = 2 * (x * y - z * w);
    c.m[0][2] = 2 * (x * z + y * w);
    c.m[1][0] = 2 * (x * y + z * w);
    c.m[1][1] = 1 - 2 * (x * x + z * z);
    c.m[1][2] = 2 * (y * z - x * w);
    c.m[2][0] = 2 * (x * z - y * w);
    c.m[2][1] = 2 * (y * z + x * w);
    c.m[2][2] = 1 - 2 * (x * x + y * y);
    return c.Transposed();  // to the row-vector form
}

// The order is the reverse of Mat3 products: QuatMul(a, b) matches the matrix of b times the
// matrix of a.
Quat QuatMul(const Quat& a, const Quat& b) {
    Quat r;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    return r;
}

Quat QuatPow(const Quat& q, double w) {
    double c = q.w;
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    // This is half the rotation angle: for 90 degrees theta is 45, and w = 0.5 gives a quaternion
    // of 22.5, a turn of 45.
    const double theta = std::acos(c);
    if (std::fabs(theta) <= 1e-10) return q;
    const double k = std::sin(w * theta) / std::sin(theta);
    Quat r;
    r.x = q.x * k;
    r.y = q.y * k;
    r.z = q.z * k;
    r.w = std::cos(w * theta);
    return r;
}

Quat QuatSlerp(const Quat& a, const Quat& b, double w) {
    const double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    double fa = 1.0 - w, fb = w;
    // A dot product near -1 means b is about -a. Negating fb makes the terms add up; at w = 0.5
    // they would otherwise cancel to zero.
    if (d + 1.0 > 1e-6) {
        const double e = std::fabs(d);
        // Nearly equal inputs keep the linear weights, as sin(theta) would be too close to zero to
        // divide by.
        if (1.0 - e > 1e-6) {
            const double theta = std::acos(e);
            const double st = std::sin(theta);
            fa = std::sin((1.0 - w) * theta) / st;
            fb = std::sin(w * theta) / st;
        }
        // q and -q are the same rotation; flipping b takes the shorter arc.
        if (d < 0) fb = -fb;
    } else {
        // Opposite rotations: any path is as short; keep the linear factors.
        fb = -fb;
    }
    Quat r;
    r.x = fa * a.x + fb * b.x;
    r.y = fa * a.y + fb * b.y;
    r.z = fa * a.z + fb * b.z;
    r.w = fa * a.w + fb * b.w;
    const double n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (n > 0) {
        r.x /= n; r.y /= n; r.z /= n; r.w /= n;
    }
    return r;
}

}  // namespace fbx::detail
