/*
 * Builds affine matrices from translation, rotation and scaling, and takes them apart again.
 * Compose joins the parts; SetTRS and SetTQS feed it a rotation made from Euler angles or a
 * quaternion. In the other direction GetS measures the rows, PureRotation divides that scaling
 * out, and GetR and GetQ read the rotation from what is left. The single-part setters run both
 * directions in turn, so the two halves must keep the same sign and axis conventions.
 */
#include "fbx/core/KFbxXMatrix.h"

#include <cmath>

namespace fbx {
namespace {
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
}  // namespace

KFbxXMatrix::KFbxXMatrix(const fbxDouble44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mData[r][c] = m.mData[r][c];
}

fbxDouble44 KFbxXMatrix::ToDouble44() const {
    fbxDouble44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.mData[r][c] = mData[r][c];
    return m;
}

void KFbxXMatrix::SetIdentity() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) mData[r][c] = r == c ? 1.0 : 0.0;
}

// Product of the X, Y and Z turns for row vectors. With r = (0, 0, 90) row 0 becomes (0, 1, 0) and
// row 1 (-1, 0, 0), so the x axis turns onto y. The fourth row and column keep the constructor's
// identity values.
KFbxXMatrix KFbxXMatrix::RotationFromEuler(const KFbxVector4& r) {
    const double cx = std::cos(kDegToRad * r[0]), sx = std::sin(kDegToRad * r[0]);
    const double cy = std::cos(kDegToRad * r[1]), sy = std::sin(kDegToRad * r[1]);
    const double cz = std::cos(kDegToRad * r[2]), sz = std::sin(kDegToRad * r[2]);
    KFbxXMatrix m;
    m.mData[0][0] = cz * cy;
    m.mData[0][1] = sz * cy;
    m.mData[0][2] = -sy;
    m.mData[1][0] = sx * sy * cz - sz * cx;
    m.mData[1][1] = sz * sx * sy + cx * cz;
    m.mData[1][2] = sx * cy;
    m.mData[2][0] = cz * sy * cx + sz * sx;
    m.mData[2][1] = sz * sy * cx - sx * cz;
    m.mData[2][2] = cx * cy;
    return m;
}

KFbxXMatrix KFbxXMatrix::RotationFromQuaternion(const KFbxQuaternion& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double n = x * x + y * y + z * z + w * w;
    // Dividing by the squared length makes the quaternion's length irrelevant: (0, 0, 2, 2) has n
    // = 8 and s = 0.25 and gives the same 90 degree turn about z as its unit form. A zero
    // quaternion gets s = 0, hence the identity.
    const double s = n == 0.0 ? 0.0 : 2.0 / n;
    KFbxXMatrix m;
    m.mData[0][0] = 1 - s * (y * y + z * z);
    m.mData[0][1] = s * (x * y + z * w);
    m.mData[0][2] = s * (x * z - y * w);
    m.mData[1][0] = s * (x * y - z * w);
    m.mData[1][1] = 1 - s * (x * x + z * z);
    m.mData[1][2] = s * (y * z + x * w);
    m.mData[2][0] = s * (x * z + y * w);
    m.mData[2][1] = s * (y * z - x * w);
    m.mData[2][2] = 1 - s * (x * x + y * y);
    return m;
}

// Multiplying row r by s[r] scales along the axes before the rotation, so a point is scaled, then
// rotated, then translated.
static void Compose(KFbxXMatrix& out, const KFbxXMatrix& rot, const KFbxVector4& t, const KFbxVector4& s) {
    out = rot;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.mData[r][c] *= s[r];
    for (int r = 0; r < 3; ++r) out.mData[r][3] = 0.0;
    out.mData[3][0] = t[0];
    out.mData[3][1] = t[1];
    out.mData[3][2] = t[2];
    out.mData[3][3] = 1.0;
}

void KFbxXMatrix::SetTRS(const KFbxVector4& t, const KFbxVector4& r, const KFbxVector4& s) {
    Compose(*this, RotationFromEuler(r), t, s);
}

void KFbxXMatrix::SetTQS(const KFbxVector4& t, const KFbxQuaternion& q, const KFbxVector4& s) {
    Compose(*this, RotationFromQuaternion(q), t, s);
}

KFbxVector4 KFbxXMatrix::GetT() const { return {mData[3][0], mData[3][1], mData[3][2], 1.0}; }

double KFbxXMatrix::Determinant3x3() const {
    const auto& m = mData;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

KFbxVector4 KFbxXMatrix::GetS() const {
    double s[3];
    for (int r = 0; r < 3; ++r)
        s[r] = std::sqrt(mData[r][0] * mData[r][0] + mData[r][1] * mData[r][1] + mData[r][2] * mData[r][2]);
    // Row lengths cannot show a reflection, so a negative determinant flips all three signs.
    // Scaling (-1, 1, 1) without rotation reads back as (-1, -1, -1), and dividing by that leaves
    // a rotation with determinant +1.
    if (Determinant3x3() < 0) {
        s[0] = -s[0];
        s[1] = -s[1];
        s[2] = -s[2];
    }
    return {s[0], s[1], s[2], 1.0};
}

// The rotation part with the scaling divided out (rows of zero length stay zero).
static void PureRotation(const KFbxXMatrix& m, double out[3][3]) {
    const KFbxVector4 s = m.GetS();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = s[r] != 0.0 ? m.mData[r][c] / s[r] : 0.0;
}

KFbxVector4 KFbxXMatrix::GetR() const {
    double m[3][3];
    PureRotation(*this, m);
    double x, y, z;
    // m[0][2] is -sin(y). Near y = 90 or -90 the X and Z turns share an axis, so z is set to 0 and
    // x takes the combined angle: (30, 90, 20) reads back as (10, 90, 0). Catching these cases
    // first also keeps values rounded past 1 away from asin.
    if (m[0][2] >= 0.999999) {
        x = kRadToDeg * std::atan2(-m[2][1], -m[2][0]);
        y = -90.0;
        z = 0.0;
    } else if (m[0][2] <= -0.999999) {
        x = kRadToDeg * std::atan2(m[1][0], m[1][1]);
        y = 90.0;
        z = 0.0;
    } else {
        x = kRadToDeg * std::atan2(m[1][2], m[2][2]);
        y = -kRadToDeg * std::asin(m[0][2]);
        z = kRadToDeg * std::atan2(m[0][1], m[0][0]);
    }
    return {x, y, z, 1.0};
}

KFbxQuaternion KFbxXMatrix::GetQ() const {
    double m[3][3];
    PureRotation(*this, m);
    // Inverse of the quaternion table (row-vector convention).
    const double trace = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    // For a unit quaternion the trace is 4w² - 1, which makes s equal 4w here. The other branches
    // start from the largest diagonal element instead, keeping the divisor away from 0 when w is
    // small: a half turn about x has trace -1 and gets s = 4, x = 1.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        w = 0.25 * s;
        x = (m[1][2] - m[2][1]) / s;
        y = (m[2][0] - m[0][2]) / s;
        z = (m[0][1] - m[1][0]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        w = (m[1][2] - m[2][1]) / s;
        x = 0.25 * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        w = (m[2][0] - m[0][2]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25 * s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        w = (m[0][1] - m[1][0]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25 * s;
    }
    return {x, y, z, w};
}

// The arguments are read from the old matrix before SetTRS overwrites it.
void KFbxXMatrix::SetT(const KFbxVector4& t) { SetTRS(t, GetR(), GetS()); }
void KFbxXMatrix::SetR(const KFbxVector4& r) { SetTRS(GetT(), r, GetS()); }
void KFbxXMatrix::SetQ(const KFbxQuaternion& q) { SetTQS(GetT(), q, GetS()); }
void KFbxXMatrix::SetS(const KFbxVector4& s) { SetTRS(GetT(), GetR(), s); }

KFbxXMatrix KFbxXMatrix::operator*(const KFbxXMatrix& o) const {
    // Summing into a separate matrix lets operator*= work even when a matrix is multiplied by
    // itself.
    KFbxXMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0.0;
            for (int k = 0; k < 4; ++k) v += mData[i][k] * o.mData[k][j];
            r.mData[i][j] = v;
        }
    return r;
}

KFbxXMatrix KFbxXMatrix::Inverse() const {
    const double det = Determinant3x3();
    KFbxXMatrix r;
    // r is still the identity here. The limit is absolute and a uniform scale enters the
    // determinant cubed, so a scale of 0.0004 (6.4e-11) already counts as singular.
    if (det >= -1e-10 && det <= 1e-10) return r;
    const auto& m = mData;
    const double inv = 1.0 / det;
    r.mData[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    r.mData[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    r.mData[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    r.mData[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    r.mData[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    r.mData[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    r.mData[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    r.mData[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    r.mData[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    for (int c = 0; c < 3; ++c) {
        // Needs the finished 3x3 part: the inverse translation is the negated old translation
        // times the inverted 3x3.
        r.mData[3][c] = -(m[3][0] * r.mData[0][c] + m[3][1] * r.mData[1][c] + m[3][2] * r.mData[2][c]);
        r.mData[c][3] = 0.0;
    }
    r.mData[3][3] = 1.0;
    return r;
}

KFbxXMatrix KFbxXMatrix::Transpose() const {
    KFbxXMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.mData[i][j] = mData[j][i];
    return r;
}

KFbxVector4 KFbxXMatrix::MultT(const KFbxVector4& p) const {
    KFbxVector4 out;
    // p[3] is not read, so the translation is added whatever w is; use MultR for directions.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * mData[0][c] + p[1] * mData[1][c] + p[2] * mData[2][c] + mData[3][c];
    out[3] = 1.0;
    return out;
}

KFbxVector4 KFbxXMatrix::MultR(const KFbxVector4& v) const {
    KFbxVector4 out;
    for (int c = 0; c < 3; ++c) out[c] = v[0] * mData[0][c] + v[1] * mData[1][c] + v[2] * mData[2][c];
    out[3] = 0.0;
    return out;
}

// The negated <= makes a NaN difference a mismatch, so a matrix holding NaN does not equal itself.
bool KFbxXMatrix::Compare(const KFbxXMatrix& o, double tolerance) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(mData[r][c] - o.mData[r][c]) <= tolerance)) return false;
    return true;
}

}  // namespace fbx
