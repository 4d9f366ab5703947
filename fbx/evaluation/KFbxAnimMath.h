#pragma once
// Rotation helpers of the animation evaluator: Euler angles in any rotation
// order, 3x3 rotation matrices in the row-vector convention of KFbxXMatrix
// (p' = p * M, the left factor of a product acting first) and quaternions.

namespace fbx::detail {

struct Mat3 {
    double m[3][3];
    static Mat3 Identity() { return Diagonal(1, 1, 1); }
    static Mat3 Diagonal(double x, double y, double z) {
        Mat3 r{};
        r.m[0][0] = x;
        r.m[1][1] = y;
        r.m[2][2] = z;
        return r;
    }
    // this first, then o
    Mat3 operator*(const Mat3& o) const {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
    Mat3 Transposed() const {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
        return r;
    }
};

// Rotation orders: 0 XYZ, 1 XZY, 2 YZX, 3 YXZ, 4 ZXY, 5 ZYX, 6 spheric (as XYZ);
// the first-named axis is applied first. Angles in degrees.
Mat3 AxisRotation(int axis, double degrees);
Mat3 EulerToMatrix(int order, const double r[3]);
void MatrixToEuler(int order, const Mat3& m, double r[3]);

// Quaternion (x, y, z, w) of a rotation matrix and back; q1 * q2 rotates by
// q2 first, then q1.
struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};
Quat MatrixToQuat(const Mat3& m);
Mat3 QuatToMatrix(const Quat& q);
Quat QuatMul(const Quat& a, const Quat& b);
Quat QuatPow(const Quat& q, double w);  // same axis, angle times w
Quat QuatSlerp(const Quat& a, const Quat& b, double w);

}  // namespace fbx::detail
