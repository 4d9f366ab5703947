/*
 * Does the arithmetic of a row-vector 4x4 matrix: building, multiplying, inverting, transforming
 * vectors and splitting into simple parts. Matrix forms of preMult() and postMult() go through
 * mult(), whose local buffer lets an operand be the matrix being written. invert() also works
 * aside and assigns only on success, and inverse() turns its failure into NaN. decompose() chains
 * the local helpers: jacobiEigen() finds the stretch axes, det3() detects a mirror and
 * quatFromRowMatrix() converts the two rotations. That last helper and makeRotate(const Quat&)
 * must keep the same transposed convention.
 */
#include "koru/Matrixd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace koru {

namespace {

using M3 = double[3][3];

// Quaternion of a row-vector rotation matrix (upper 3x3 orthonormal, det +1).
Quat quatFromRowMatrix(const M3& m) {
    // The column-convention matrix is the transpose: R(i, j) = m[j][i].
    auto R = [&](int i, int j) { return m[j][i]; };
    // For a unit quaternion the trace is 4w^2 - 1, so a positive trace means |w| > 0.5 and
    // dividing by s = 4w is well conditioned. A quarter turn about z has trace 1: s = 2.828, w =
    // 0.7071 and z = (1 - (-1)) / 2.828 = 0.7071.
    double trace = R(0, 0) + R(1, 1) + R(2, 2);
    double x, y, z, w;
    if (trace > 0.0) {
        double s = 2.0 * std::sqrt(trace + 1.0);
        w = 0.25 * s;
        x = (R(2, 1) - R(1, 2)) / s;
        y = (R(0, 2) - R(2, 0)) / s;
        z = (R(1, 0) - R(0, 1)) / s;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        // With w small, the largest diagonal entry picks the largest of x, y and z as divisor
        // instead; here s = 4|x|. A half turn about x, diag(1, -1, -1), gives s = 4, x = 1 and w =
        // 0. The next two branches do the same for y and z.
        double s = 2.0 * std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2));
        w = (R(2, 1) - R(1, 2)) / s;
        x = 0.25 * s;
        y = (R(0, 1) + R(1, 0)) / s;
        z = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
        double s = 2.0 * std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2));
        w = (R(0, 2) - R(2, 0)) / s;
        x = (R(0, 1) + R(1, 0)) / s;
        y = 0.25 * s;
        z = (R(1, 2) + R(2, 1)) / s;
    } else {
        double s = 2.0 * std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1));
        w = (R(1, 0) - R(0, 1)) / s;
        x = (R(0, 2) + R(2, 0)) / s;
        y = (R(1, 2) + R(2, 1)) / s;
        z = 0.25 * s;
    }
    Quat q(x, y, z, w);
    // Takes out the rounding left in the matrix entries, so the result has unit length.
    double n = q.length();
    if (n > 0.0) q = q / n;
    // Keep w non-negative so that equal rotations give equal quaternions.
    if (q.w() < 0.0) q = -q;
    return q;
}

// Expansion along the first row. The sign tells a rotation (+1) from a mirrored frame (-1), which
// is what decompose() uses it for.
double det3(const M3& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Eigen-decomposition of a symmetric 3x3 matrix by cyclic Jacobi rotations:
// a = v * diag(eig) * v^T, with v a rotation (det +1). Off-diagonal entries
// negligible against the matrix norm are treated as zero, so that an
// (almost) diagonal matrix keeps v = identity.
void jacobiEigen(const M3& in, double eig[3], M3& v) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a[i][j] = in[i][j];
            v[i][j] = i == j ? 1.0 : 0.0;
        }
    double norm = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) norm = std::max(norm, std::fabs(a[i][j]));
    // The threshold is relative to the largest entry, so scaling the whole matrix does not change
    // which entries count as zero. For a zero matrix it is 0 and the first sweep stops at once,
    // with v = identity.
    const double tiny = norm * 1e-14;
    // The cap bounds the work if rounding keeps the off-diagonal sum just above the threshold.
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (off <= tiny) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // Skipping here also keeps a zero a[p][q] out of the division below.
                if (std::fabs(a[p][q]) <= tiny) {
                    a[p][q] = a[q][p] = 0.0;
                    continue;
                }
                double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                // t is the tangent of the rotation angle that zeroes a[p][q]. Taking the smaller
                // root keeps the angle within 45 degrees, so axes are not swapped needlessly. For
                // a[p][p] = a[q][q] = 2 and a[p][q] = 1, theta = 0, t = 1 and c = s = 0.7071,
                // which leaves 1 and 3 on the diagonal.
                double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                double c = 1.0 / std::sqrt(t * t + 1.0);
                double s = t * c;
                // Columns first, then rows: together they form J^T * a * J, which keeps a
                // symmetric and its eigenvalues unchanged.
                for (int k = 0; k < 3; ++k) {
                    double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // Collects the same rotation in v, whose columns end up as the eigenvectors.
                for (int k = 0; k < 3; ++k) {
                    double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    // The eigenvalues are not sorted: eig[i] belongs to column i of v. decompose() relies on this
    // to keep each scale on its own axis.
    for (int i = 0; i < 3; ++i) eig[i] = a[i][i];
}

Vec3d row(const M3& m, int i) { return {m[i][0], m[i][1], m[i][2]}; }

// Expects a unit vector. Crossing with x is avoided once |v[0]| reaches 0.9, where the product
// would get short; then |v[1]| is at most about 0.44, so y is far enough from parallel.
Vec3d anyPerpendicular(const Vec3d& v) {
    Vec3d p = std::fabs(v[0]) < 0.9 ? (v ^ Vec3d(1, 0, 0)) : (v ^ Vec3d(0, 1, 0));
    p.normalize();
    return p;
}

} // namespace

Matrixd::Matrixd(double a00, double a01, double a02, double a03, double a10, double a11, double a12, double a13,
                 double a20, double a21, double a22, double a23, double a30, double a31, double a32, double a33) {
    set(a00, a01, a02, a03, a10, a11, a12, a13, a20, a21, a22, a23, a30, a31, a32, a33);
}

// Reads 16 values row by row, so the translation comes from p[12], p[13] and p[14].
void Matrixd::set(const double* p) {
    for (int i = 0; i < 16; ++i) (&_mat[0][0])[i] = p[i];
}

void Matrixd::set(const float* p) {
    for (int i = 0; i < 16; ++i) (&_mat[0][0])[i] = p[i];
}

void Matrixd::set(double a00, double a01, double a02, double a03, double a10, double a11, double a12, double a13,
                  double a20, double a21, double a22, double a23, double a30, double a31, double a32, double a33) {
    const double v[16] = {a00, a01, a02, a03, a10, a11, a12, a13, a20, a21, a22, a23, a30, a31, a32, a33};
    set(v);
}

// The first differing element in row order decides, with no tolerance; 0.0 and -0.0 count as
// equal.
int Matrixd::compare(const Matrixd& m) const {
    const double* a = ptr();
    const double* b = m.ptr();
    for (int i = 0; i < 16; ++i) {
        if (a[i] < b[i]) return -1;
        if (b[i] < a[i]) return 1;
    }
    return 0;
}

// Exact test: a matrix that is off by rounding alone is not the identity.
bool Matrixd::isIdentity() const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (_mat[i][j] != (i == j ? 1.0 : 0.0)) return false;
    return true;
}

bool Matrixd::valid() const {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(ptr()[i])) return false;
    return true;
}

// Narrower than !valid(): a matrix with infinities but no NaN gives false here.
bool Matrixd::isNaN() const {
    for (int i = 0; i < 16; ++i)
        if (std::isnan(ptr()[i])) return true;
    return false;
}

void Matrixd::makeIdentity() {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) _mat[i][j] = i == j ? 1.0 : 0.0;
}

void Matrixd::makeScale(double x, double y, double z) {
    makeIdentity();
    _mat[0][0] = x;
    _mat[1][1] = y;
    _mat[2][2] = z;
}

void Matrixd::makeTranslate(double x, double y, double z) {
    // Needed first, because setTrans() writes only three elements of row 3.
    makeIdentity();
    setTrans(x, y, z);
}

void Matrixd::makeRotate(const Vec3d& from, const Vec3d& to) {
    Quat q;
    q.makeRotate(from, to);
    makeRotate(q);
}

void Matrixd::makeRotate(const Quat& quat) {
    makeIdentity();
    double n = quat.length();
    // The negated test also catches a NaN length. The identity set above is then the result.
    if (!(n > 0.0) || !std::isfinite(n)) return;
    double x = quat.x() / n, y = quat.y() / n, z = quat.z() / n, w = quat.w() / n;
    // Column-convention rotation R, stored transposed for row vectors.
    double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                      {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                      {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    // A quarter turn about z has R[1][0] = 1, stored at _mat[0][1], so the row vector (1, 0, 0)
    // maps to (0, 1, 0).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) _mat[i][j] = R[j][i];
}

Matrixd Matrixd::inverse(const Matrixd& m) {
    Matrixd r;
    if (!r.invert(m)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < 16; ++i) r.ptr()[i] = nan;
    }
    return r;
}

Matrixd Matrixd::transpose(const Matrixd& m) {
    Matrixd r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r._mat[i][j] = m._mat[j][i];
    return r;
}

bool Matrixd::invert(const Matrixd& m) {
    // Rejects NaN early; the pivot search and the zero test below cannot recognise it.
    if (!m.valid()) return false;
    // Gauss-Jordan elimination with partial pivoting on [m | I].
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m._mat[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        // Takes the largest remaining entry of the column as pivot. This limits rounding growth
        // and handles a zero on the diagonal of an invertible matrix, such as one that swaps two
        // axes.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // Only an exact zero counts as singular; a nearly singular matrix goes on to the validity
        // check at the end.
        if (a[pivot][col] == 0.0) return false;
        if (pivot != col)
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[col][j]);
        double inv = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j) a[col][j] *= inv;
        // Clears the column above and below the pivot, so the left half becomes the identity and
        // the right half the inverse, with no back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double f = a[r][col];
            if (f == 0.0) continue;
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
        }
    }
    Matrixd result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) result._mat[i][j] = a[i][j + 4];
    // Catches overflow from tiny pivots: a scale of 1e-320 has a reciprocal beyond the range of
    // double. As this is assigned only afterwards, failure leaves it unchanged, and m may be this
    // matrix itself.
    if (!result.valid()) return false;
    *this = result;
    return true;
}

double Matrixd::determinant3x3() const {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = _mat[i][j];
    return det3(a);
}

// Expands along row 0. For c = 1 the minor takes columns 0, 2 and 3 of rows 1 to 3 and the sign is
// -1.
double Matrixd::determinant() const {
    double det = 0.0;
    for (int c = 0; c < 4; ++c) {
        double minor[3][3];
        for (int i = 1; i < 4; ++i) {
            int mc = 0;
            for (int j = 0; j < 4; ++j) {
                if (j == c) continue;
                minor[i - 1][mc++] = _mat[i][j];
            }
        }
        double cof = det3(minor) * ((c % 2) ? -1.0 : 1.0);
        det += _mat[0][c] * cof;
    }
    return det;
}

void Matrixd::mult(const Matrixd& a, const Matrixd& b) {
    // Buffered because a or b may be this matrix, as in preMult() and postMult(); writing in place
    // would feed new elements into later sums.
    double r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a._mat[i][0] * b._mat[0][j] + a._mat[i][1] * b._mat[1][j] + a._mat[i][2] * b._mat[2][j] +
                      a._mat[i][3] * b._mat[3][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) _mat[i][j] = r[i][j];
}

void Matrixd::preMult(const Matrixd& other) { mult(other, *this); }

void Matrixd::postMult(const Matrixd& other) { mult(*this, other); }

// Order matters for these helpers: on a matrix that scales by 2, preMultTranslate((1, 0, 0)) gives
// a translation of 2, since the shift is scaled too, while postMultTranslate() gives 1.
void Matrixd::preMultTranslate(const Vec3d& v) { preMult(translate(v)); }
void Matrixd::preMultRotate(const Quat& q) { preMult(rotate(q)); }
void Matrixd::preMultScale(const Vec3d& v) { preMult(scale(v)); }
void Matrixd::postMultTranslate(const Vec3d& v) { postMult(translate(v)); }
void Matrixd::postMultRotate(const Quat& q) { postMult(rotate(q)); }
void Matrixd::postMultScale(const Vec3d& v) { postMult(scale(v)); }

// Lengths carry no sign, so a mirror does not show here; decompose() reports it as a negative
// component.
Vec3d Matrixd::getScale() const {
    return {Vec3d(_mat[0][0], _mat[0][1], _mat[0][2]).length(), Vec3d(_mat[1][0], _mat[1][1], _mat[1][2]).length(),
            Vec3d(_mat[2][0], _mat[2][1], _mat[2][2]).length()};
}

Quat Matrixd::getRotate() const {
    Vec3d t, s;
    Quat r, so;
    decompose(t, r, s, so);
    return r;
}

bool Matrixd::decompose(Vec3d& translation, Quat& rotation, Vec3d& scaleOut, Quat& so) const {
    // Outputs get their identity values before the validity test, so the early return leaves them
    // defined.
    translation.set(0, 0, 0);
    rotation = Quat();
    scaleOut.set(1, 1, 1);
    so = Quat();
    if (!valid()) return false;
    translation = getTrans();

    // Upper 3x3 A (row vectors: v * A). Polar decomposition A = S * Q with S
    // symmetric (the stretch) and Q orthogonal, through the eigenvectors of
    // A * A^T = S^2 = V * D^2 * V^T.
    M3 A;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) A[i][j] = _mat[i][j];
    M3 AAt;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) AAt[i][j] = A[i][0] * A[j][0] + A[i][1] * A[j][1] + A[i][2] * A[j][2];
    double eig[3];
    M3 V;
    jacobiEigen(AAt, eig, V);
    double s[3];
    double smax = 0.0;
    for (int i = 0; i < 3; ++i) {
        // Rounding can push a zero eigenvalue slightly below 0, where sqrt would give NaN.
        // scale(2, 3, 4) has eigenvalues 4, 9 and 16, hence stretches 2, 3 and 4.
        s[i] = std::sqrt(std::max(0.0, eig[i]));
        smax = std::max(smax, s[i]);
    }

    // B = V^T * A = D * W with W = V^T * Q orthogonal: the rows of W are the
    // rows of B divided by the stretches; rows of zero stretch are completed
    // to a right-handed frame.
    M3 B;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) B[i][j] = V[0][i] * A[0][j] + V[1][i] * A[1][j] + V[2][i] * A[2][j];
    Vec3d w[3];
    bool ok[3];
    int nOk = 0;
    for (int i = 0; i < 3; ++i) {
        // Relative to the largest stretch: a row shorter than this is mostly rounding noise and
        // has no usable direction.
        ok[i] = smax > 0.0 && s[i] > smax * 1e-12;
        if (ok[i]) {
            w[i] = row(B, i) / s[i];
            w[i].normalize();
            ++nOk;
        }
    }
    // The 3x3 part is all zero and V is the identity, so these rows lead to no rotation.
    if (nOk == 0) {
        w[0].set(1, 0, 0);
        w[1].set(0, 1, 0);
        w[2].set(0, 0, 1);
    } else if (nOk == 1) {
        int i = ok[0] ? 0 : (ok[1] ? 1 : 2);
        // Cyclic indices keep (i, j, k) in right-handed order, so w[i] ^ w[j] gives w[k] with the
        // proper sign.
        int j = (i + 1) % 3, k = (i + 2) % 3;
        w[j] = anyPerpendicular(w[i]);
        w[k] = w[i] ^ w[j];
    } else if (nOk == 2) {
        int k = !ok[0] ? 0 : (!ok[1] ? 1 : 2);
        int i = (k + 1) % 3, j = (k + 2) % 3;
        // A completed frame is right-handed, so a flattened matrix is not taken for a reflection
        // below.
        w[k] = w[i] ^ w[j];
        w[k].normalize();
    }

    // Q = V * W.
    M3 Q;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Q[i][j] = V[i][0] * w[0][j] + V[i][1] * w[1][j] + V[i][2] * w[2][j];

    double d[3] = {s[0], s[1], s[2]};
    if (det3(Q) < 0.0) {
        // A reflection: move it into one scale component. With the mirror
        // F = I - 2 v_k v_k^T along eigenvector k, S * F = V * D' * V^T
        // (D' has s_k negated) and F * Q is a rotation; pick the k that leaves
        // the smallest rotation (largest trace of F * Q).
        int best = 0;
        double bestVal = std::numeric_limits<double>::max();
        for (int k = 0; k < 3; ++k) {
            // val is v_k^T * Q * v_k, and the trace of F * Q is trace(Q) - 2 * val, so the
            // smallest val wins. For scale(-1, 1, 1) the values are -1, 1 and 1: k = 0 is picked,
            // F * Q becomes the identity and d[0] becomes -1.
            double val = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) val += V[i][k] * Q[i][j] * V[j][k];
            if (val < bestVal) {
                bestVal = val;
                best = k;
            }
        }
        M3 FQ;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double proj = 0.0;
                for (int l = 0; l < 3; ++l) proj += V[l][best] * Q[l][j];
                FQ[i][j] = Q[i][j] - 2.0 * V[i][best] * proj;
            }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) Q[i][j] = FQ[i][j];
        // Must go with the change to Q: negating the stretch along the same eigenvector keeps S *
        // Q equal to A.
        d[best] = -d[best];
    }

    rotation = quatFromRowMatrix(Q);
    scaleOut.set(d[0], d[1], d[2]);
    // rotate(so.inverse()) == V, so rotate(so) == V^T.
    M3 Vt;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Vt[i][j] = V[j][i];
    so = quatFromRowMatrix(Vt);
    // Snaps a rotation that differs from none only by rounding to the exact identity.
    if (std::fabs(so.w()) >= 1.0 - 1e-15) so = Quat();
    return true;
}

// Computes in double and narrows only the results; on failure the identity values are passed on
// along with false.
bool Matrixd::decompose(Vec3f& translation, Quat& rotation, Vec3f& scaleOut, Quat& so) const {
    Vec3d t, s;
    bool ok = decompose(t, rotation, s, so);
    translation = Vec3f(t);
    scaleOut = Vec3f(s);
    return ok;
}

Vec3d Matrixd::preMult(const Vec3d& v) const {
    double x = v[0] * _mat[0][0] + v[1] * _mat[1][0] + v[2] * _mat[2][0] + _mat[3][0];
    double y = v[0] * _mat[0][1] + v[1] * _mat[1][1] + v[2] * _mat[2][1] + _mat[3][1];
    double z = v[0] * _mat[0][2] + v[1] * _mat[1][2] + v[2] * _mat[2][2] + _mat[3][2];
    double w = v[0] * _mat[0][3] + v[1] * _mat[1][3] + v[2] * _mat[2][3] + _mat[3][3];
    // Perspective divide. An affine matrix gives w = 1 and skips it; w = 0 has no finite point, so
    // the undivided x, y and z are returned.
    if (w != 1.0 && w != 0.0) return {x / w, y / w, z / w};
    return {x, y, z};
}

// No divide here: w is returned as computed, and v[3] = 0 leaves the translation out.
Vec4d Matrixd::preMult(const Vec4d& v) const {
    Vec4d r;
    for (int j = 0; j < 4; ++j) r[j] = v[0] * _mat[0][j] + v[1] * _mat[1][j] + v[2] * _mat[2][j] + v[3] * _mat[3][j];
    return r;
}

// Same as preMult() with the transposed matrix, so the offset is read from column 3 rather than
// from row 3, where setTrans() puts it.
Vec3d Matrixd::postMult(const Vec3d& v) const {
    double x = _mat[0][0] * v[0] + _mat[0][1] * v[1] + _mat[0][2] * v[2] + _mat[0][3];
    double y = _mat[1][0] * v[0] + _mat[1][1] * v[1] + _mat[1][2] * v[2] + _mat[1][3];
    double z = _mat[2][0] * v[0] + _mat[2][1] * v[1] + _mat[2][2] * v[2] + _mat[2][3];
    double w = _mat[3][0] * v[0] + _mat[3][1] * v[1] + _mat[3][2] * v[2] + _mat[3][3];
    if (w != 1.0 && w != 0.0) return {x / w, y / w, z / w};
    return {x, y, z};
}

Vec4d Matrixd::postMult(const Vec4d& v) const {
    Vec4d r;
    for (int i = 0; i < 4; ++i) r[i] = _mat[i][0] * v[0] + _mat[i][1] * v[1] + _mat[i][2] * v[2] + _mat[i][3] * v[3];
    return r;
}

// Ignores row 3 and column 3, so there is no divide either. The result is not normalised: a
// direction grows with the matrix's scale.
Vec3d Matrixd::transform3x3(const Vec3d& v, const Matrixd& m) {
    return {v[0] * m._mat[0][0] + v[1] * m._mat[1][0] + v[2] * m._mat[2][0],
            v[0] * m._mat[0][1] + v[1] * m._mat[1][1] + v[2] * m._mat[2][1],
            v[0] * m._mat[0][2] + v[1] * m._mat[1][2] + v[2] * m._mat[2][2]};
}

} // namespace koru
