/*
 * Checks matrix, quaternion and vector arithmetic against hand-computed results and against each
 * other. Points are row vectors placed on the left of a matrix, and in both matrix and quaternion
 * products the left factor acts first. Most tests make a round trip: build a transform from known
 * parts, take it apart or invert it, multiply it back together and compare. Rotations are compared
 * up to sign, and tolerances are kept near double rounding error, or at zero where two routes must
 * agree exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "koru/Matrixd.h"
#include "koru/Quat.h"

using koru::Matrixd;
using koru::Quat;
using koru::Vec3d;

namespace {

// A tolerance of 0 demands equal values in all 16 elements.
void expectMatrixNear(const Matrixd& a, const Matrixd& b, double tol, const char* what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << what << " at (" << i << "," << j << ")";
}

void expectVecNear(const Vec3d& a, const Vec3d& b, double tol) {
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

// Same rotation (q and -q are the same rotation).
void expectSameRotation(const Quat& a, const Quat& b, double tol) {
    // The product of two Vec4 values is their dot product. For unit quaternions of the same
    // rotation it is 1 or -1, and fabs() folds the two together.
    double d = std::fabs(a.asVec4() * b.asVec4());
    EXPECT_NEAR(d, 1.0, tol) << "(" << a.x() << "," << a.y() << "," << a.z() << "," << a.w() << ") vs (" << b.x()
                             << "," << b.y() << "," << b.z() << "," << b.w() << ")";
}

TEST(Matrixd, RowVectorConventionAndMultiplicationOrder) {
    Matrixd t = Matrixd::translate(1, 2, 3);
    // With row vectors the translation sits in the last row, not in the last column.
    EXPECT_EQ(t(3, 0), 1);
    EXPECT_EQ(t(3, 1), 2);
    EXPECT_EQ(t(3, 2), 3);
    // A * B applies A first: scale then translate.
    Vec3d p = Vec3d(1, 1, 1) * (Matrixd::scale(2, 3, 4) * t);
    // Scale first: 1*2+1, 1*3+2, 1*4+3.
    expectVecNear(p, {3, 5, 7}, 1e-15);
    // Translate first, then scale.
    p = Vec3d(1, 1, 1) * (t * Matrixd::scale(2, 3, 4));
    // Translation first: (1+1)*2, (1+2)*3, (1+3)*4.
    expectVecNear(p, {4, 9, 16}, 1e-15);

    // preMult puts the factor inside (applied first), postMult outside.
    Matrixd m = t;
    m.preMultScale({2, 3, 4});
    expectMatrixNear(m, Matrixd::scale(2, 3, 4) * t, 0, "preMultScale");
    m = t;
    m.postMultScale({2, 3, 4});
    expectMatrixNear(m, t * Matrixd::scale(2, 3, 4), 0, "postMultScale");
    Quat q(0.3, Vec3d(0, 1, 0));
    m = t;
    m.preMultRotate(q);
    expectMatrixNear(m, Matrixd::rotate(q) * t, 0, "preMultRotate");
    m = Matrixd::scale(2, 2, 2);
    m.preMultTranslate({1, 0, 0});
    // translate() is static, so the values held in t play no part in this expression.
    expectMatrixNear(m, t.translate(1, 0, 0) * Matrixd::scale(2, 2, 2), 0, "preMultTranslate");
}

TEST(Matrixd, RotationFollowsRightHandRule) {
    // 90 degrees about Z turns X into Y.
    Vec3d p = Vec3d(1, 0, 0) * Matrixd::rotate(M_PI / 2, 0, 0, 1);
    // M_PI / 2 is rounded, so its cosine is about 6e-17 and not zero; an exact comparison would
    // fail.
    expectVecNear(p, {0, 1, 0}, 1e-15);
    p = Vec3d(0, 1, 0) * Matrixd::rotate(M_PI / 2, 1, 0, 0);
    expectVecNear(p, {0, 0, 1}, 1e-15);
    // Column form gives the transposed (inverse) rotation.
    p = Matrixd::rotate(M_PI / 2, 0, 0, 1) * Vec3d(1, 0, 0);
    expectVecNear(p, {0, -1, 0}, 1e-15);
}

// The parts of one transform, applied in the order scale, rotation, translation.
struct DecomposeCase {
    const char* name;
    Vec3d translation;
    Quat rotation;
    Vec3d scale;
};

class MatrixDecompose : public ::testing::TestWithParam<DecomposeCase> {};

TEST_P(MatrixDecompose, ScaleRotateTranslateRoundTrips) {
    const DecomposeCase& c = GetParam();
    Matrixd m = Matrixd::scale(c.scale) * Matrixd::rotate(c.rotation) * Matrixd::translate(c.translation);
    Vec3d t, s;
    Quat r, so;
    // Receives the scale orientation: the rotation into the axes along which the scale acts.
    ASSERT_TRUE(m.decompose(t, r, s, so));
    expectVecNear(t, c.translation, 1e-12);
    expectVecNear(s, c.scale, 1e-12);
    expectSameRotation(r, c.rotation, 1e-12);
    EXPECT_TRUE(so.zeroRotation()) << "no shear, so no scale orientation";
    // Turns the scale axes into place, scales, turns back, then rotates and translates. This order
    // must match the one decompose() uses, or the parts would not give m again.
    Matrixd rebuilt = Matrixd::rotate(so.inverse()) * Matrixd::scale(s) * Matrixd::rotate(so) * Matrixd::rotate(r) *
                      Matrixd::translate(t);
    expectMatrixNear(rebuilt, m, 1e-12, c.name);
    expectSameRotation(m.getRotate(), c.rotation, 1e-12);
}

// A mirror can be split in several ways: scale (-1, 1, 1) equals scale (1, 1, -1) followed by a
// half turn about Y. The mirror rows therefore also pin down that the minus sign stays on the axis
// it came from.
INSTANTIATE_TEST_SUITE_P(
    Table, MatrixDecompose,
    ::testing::Values(DecomposeCase{"identity", {0, 0, 0}, Quat(), {1, 1, 1}},
                      DecomposeCase{"translation", {1, -2, 3.5}, Quat(), {1, 1, 1}},
                      DecomposeCase{"rotationX", {0, 0, 0}, Quat(0.7, Vec3d(1, 0, 0)), {1, 1, 1}},
                      DecomposeCase{"rotationAny", {4, 5, 6}, Quat(2.1, Vec3d(1, 2, 3)), {1, 1, 1}},
                      DecomposeCase{"halfTurn", {0, 0, 0}, Quat(M_PI, Vec3d(0, 1, 0)), {1, 1, 1}},
                      DecomposeCase{"uniformScale", {1, 1, 1}, Quat(1.0, Vec3d(0, 0, 1)), {3, 3, 3}},
                      DecomposeCase{"nonUniformScale", {-7, 0, 2}, Quat(0.4, Vec3d(1, 1, 0)), {0.5, 2, 7}},
                      DecomposeCase{"mirrorX", {0, 0, 0}, Quat(), {-1, 1, 1}},
                      DecomposeCase{"mirrorZScaled", {1, 2, 3}, Quat(), {2, 3, -4}},
                      DecomposeCase{"mirrorYRotated", {0, 1, 0}, Quat(0.9, Vec3d(0, 0, 1)), {1, -2, 1}}),
    [](const ::testing::TestParamInfo<DecomposeCase>& info) { return std::string(info.param.name); });

TEST(Matrixd, DecomposeWithShearUsesScaleOrientation) {
    // Rotating before a non-uniform scale gives a shear-like matrix.
    Matrixd m = Matrixd::rotate(0.6, 0, 0, 1) * Matrixd::scale(1, 3, 1) * Matrixd::rotate(0.3, 1, 0, 0) *
                Matrixd::translate(2, 0, 0);
    Vec3d t, s;
    Quat r, so;
    ASSERT_TRUE(m.decompose(t, r, s, so));
    // The stretch runs along an axis turned by 0.6 from Y, which a scale along the plain axes
    // cannot express.
    EXPECT_FALSE(so.zeroRotation());
    Matrixd rebuilt = Matrixd::rotate(so.inverse()) * Matrixd::scale(s) * Matrixd::rotate(so) * Matrixd::rotate(r) *
                      Matrixd::translate(t);
    expectMatrixNear(rebuilt, m, 1e-12, "shear");
}

TEST(Matrixd, DecomposeOfSingularMatrixStillReconstructs) {
    // A zero Y scale flattens that axis, so its direction cannot be read back from the matrix.
    Matrixd m = Matrixd::scale(2, 0, 1) * Matrixd::rotate(0.5, 0, 1, 0);
    Vec3d t, s;
    Quat r, so;
    ASSERT_TRUE(m.decompose(t, r, s, so));
    Matrixd rebuilt = Matrixd::rotate(so.inverse()) * Matrixd::scale(s) * Matrixd::rotate(so) * Matrixd::rotate(r) *
                      Matrixd::translate(t);
    expectMatrixNear(rebuilt, m, 1e-12, "singular");
    // Even so the rotation must be a unit quaternion, not one shrunk by the lost axis.
    EXPECT_NEAR(r.length(), 1.0, 1e-12);
}

TEST(Matrixd, DecomposeRejectsNonFinite) {
    Matrixd m;
    m(1, 1) = std::nan("");
    Vec3d t, s;
    Quat r, so;
    EXPECT_FALSE(m.decompose(t, r, s, so));
    // A default Vec3d is zero, so the ones show that decompose() writes a neutral scale even when
    // it fails.
    EXPECT_EQ(s, Vec3d(1, 1, 1));
}

TEST(Matrixd, InverseRoundTrips) {
    // The last matrix has a zero in its first diagonal place, so elimination without row swaps
    // would divide by zero.
    const Matrixd cases[] = {
        Matrixd::translate(1, 2, 3),
        Matrixd::scale(2, -3, 0.25) * Matrixd::rotate(1.1, 1, 1, 0) * Matrixd::translate(-4, 0, 9),
        Matrixd(2, 1, 0, 0.5, 0, 3, 1, 0, 1, 0, 4, 0.25, 5, 6, 7, 2),  // general, projective column
        Matrixd(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0),        // needs pivoting
    };
    for (const Matrixd& m : cases) {
        Matrixd inv;
        ASSERT_TRUE(inv.invert(m));
        expectMatrixNear(m * inv, Matrixd::identity(), 1e-12, "m * inv");
        expectMatrixNear(inv * m, Matrixd::identity(), 1e-12, "inv * m");
        expectMatrixNear(Matrixd::inverse(m), inv, 0, "static inverse");
        // The determinant of an inverse is the reciprocal of the original one.
        EXPECT_NEAR(m.determinant() * inv.determinant(), 1.0, 1e-12);
    }
}

TEST(Matrixd, SingularInverseIsReportedNotFaked) {
    Matrixd singular = Matrixd::scale(1, 0, 1);
    Matrixd target = Matrixd::translate(5, 5, 5);
    // invert() can report failure by its result, so it leaves the target as it was.
    EXPECT_FALSE(target.invert(singular));
    expectMatrixNear(target, Matrixd::translate(5, 5, 5), 0, "unchanged");
    // The static form has no flag to return and signals failure with a matrix of NaN instead.
    Matrixd inv = Matrixd::inverse(singular);
    EXPECT_FALSE(inv.valid());
    EXPECT_TRUE(inv.isNaN());
    EXPECT_DOUBLE_EQ(singular.determinant(), 0.0);
}

TEST(Quat, CompositionMatchesMatrixProduct) {
    Quat a(0.8, Vec3d(1, 0, 0));
    Quat b(-1.3, Vec3d(0, 1, 1));
    Quat c(2.0, Vec3d(3, -1, 2));
    expectMatrixNear(Matrixd::rotate(a * b), Matrixd::rotate(a) * Matrixd::rotate(b), 1e-14, "a*b");
    expectMatrixNear(Matrixd::rotate(a * b * c), Matrixd::rotate(a) * Matrixd::rotate(b) * Matrixd::rotate(c), 1e-14,
                     "a*b*c");
    // a * b applies a first: rotating a vector agrees with the matrices.
    Vec3d v(0.3, -2, 5);
    // The left factor acts first, the reverse of the usual quaternion convention, which keeps
    // quaternion products in the same order as matrix products.
    expectVecNear((a * b) * v, b * (a * v), 1e-13);
    expectVecNear((a * b) * v, v * Matrixd::rotate(a) * Matrixd::rotate(b), 1e-13);
    // Three-axis construction applies the first axis first.
    Quat xyz(0.1, Vec3d(1, 0, 0), 0.2, Vec3d(0, 1, 0), 0.3, Vec3d(0, 0, 1));
    expectSameRotation(xyz, Quat(0.1, Vec3d(1, 0, 0)) * Quat(0.2, Vec3d(0, 1, 0)) * Quat(0.3, Vec3d(0, 0, 1)), 1e-15);
}

TEST(Quat, MatrixRoundTripAndAxisAngle) {
    // The three half turns have w = 0, so a conversion that divides by w would break; each has a
    // different largest component to fall back on.
    const Quat samples[] = {Quat(), Quat(0.5, Vec3d(0, 0, 1)), Quat(3.0, Vec3d(1, 1, 1)), Quat(M_PI, Vec3d(1, 0, 0)),
                            Quat(M_PI, Vec3d(0, 1, 0)), Quat(M_PI, Vec3d(0, 0, 1)), Quat(6.0, Vec3d(-2, 1, 0.5))};
    for (const Quat& q : samples) {
        Quat back;
        back.set(Matrixd::rotate(q));
        expectSameRotation(back, q, 1e-12);
        Vec3d v(1, 2, 3);
        expectVecNear(q * v, v * Matrixd::rotate(q), 1e-13);
    }
    double angle;
    Vec3d axis;
    // The axis has length 2, yet a unit axis and an unchanged angle must come back.
    Quat(1.25, Vec3d(0, 0, 2)).getRotate(angle, axis);
    EXPECT_NEAR(angle, 1.25, 1e-15);
    expectVecNear(axis, {0, 0, 1}, 1e-15);
    Quat().getRotate(angle, axis);
    // Without a rotation no axis is preferred, so only the angle is checked.
    EXPECT_EQ(angle, 0);
}

TEST(Quat, MakeRotateBetweenVectors) {
    // For opposite vectors the cross product vanishes and many axes would do, so the test checks
    // where the vector lands and not which quaternion was chosen.
    const std::pair<Vec3d, Vec3d> cases[] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {-3, 0.5, 2}},
                                             {{0, 0, 1}, {0, 0, -1}}, {{1, 0, 0}, {1, 0, 0}}};
    for (const auto& [from, to] : cases) {
        Quat q;
        q.makeRotate(from, to);
        // normalize() works in place, so the const pair is copied first. makeRotate() gets the
        // unnormalised vectors, which shows that their length does not matter.
        Vec3d f = from, t = to;
        f.normalize();
        t.normalize();
        expectVecNear(q * f, t, 1e-12);
        EXPECT_NEAR(q.length(), 1.0, 1e-12);
    }
    // A zero vector has no direction to turn from, and a zero axis none to turn about; both must
    // give no rotation.
    Quat zero;
    zero.makeRotate(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    EXPECT_TRUE(zero.zeroRotation());
    Quat degenerate(1.0, Vec3d(0, 0, 0));
    EXPECT_TRUE(degenerate.zeroRotation());
}

TEST(Quat, SlerpEndpointsMidpointAndShortestArc) {
    Quat a(0.0, Vec3d(0, 0, 1));
    Quat b(M_PI / 2, Vec3d(0, 0, 1));
    Quat r;
    r.slerp(0.0, a, b);
    expectSameRotation(r, a, 1e-15);
    r.slerp(1.0, a, b);
    expectSameRotation(r, b, 1e-15);
    r.slerp(0.5, a, b);
    expectSameRotation(r, Quat(M_PI / 4, Vec3d(0, 0, 1)), 1e-14);
    // -b is the same rotation: the path must not go the long way round.
    r.slerp(0.5, a, -b);
    expectSameRotation(r, Quat(M_PI / 4, Vec3d(0, 0, 1)), 1e-14);
    // Nearly equal ends stay normalised.
    r.slerp(0.5, a, Quat(1e-10, Vec3d(0, 0, 1)));
    // With almost no angle between the ends, dividing by its sine would be unstable, and a plain
    // blend would need to keep unit length.
    EXPECT_NEAR(r.length(), 1.0, 1e-15);
}

TEST(Quat, InverseUndoesRotation) {
    Quat q(1.7, Vec3d(0.2, -1, 0.4));
    Vec3d v(3, -1, 2);
    expectVecNear(q.inverse() * (q * v), v, 1e-13);
    expectSameRotation(q * q.inverse(), Quat(), 1e-15);
}

TEST(Vec, ArithmeticAndConversions) {
    static_assert(std::is_convertible_v<koru::Vec3f, koru::Vec3d>, "float widens implicitly");
    static_assert(!std::is_convertible_v<koru::Vec3d, koru::Vec3f>, "double narrows only explicitly");
    Vec3d x(1, 0, 0), y(0, 1, 0);
    // For vectors ^ is the cross product and * the dot product, which is why the product by
    // component has a function of its own.
    EXPECT_EQ(x ^ y, Vec3d(0, 0, 1));
    EXPECT_EQ(y ^ x, Vec3d(0, 0, -1));
    EXPECT_EQ(Vec3d(1, 2, 3) * Vec3d(4, 5, 6), 32.0);
    Vec3d v(3, 0, 4);
    // normalize() returns the length from before scaling. A zero vector returns 0 and stays
    // unchanged, where a division would produce NaN.
    EXPECT_EQ(v.normalize(), 5.0);
    EXPECT_EQ(v, Vec3d(0.6, 0, 0.8));
    Vec3d zero;
    EXPECT_EQ(zero.normalize(), 0.0);
    EXPECT_EQ(zero, Vec3d(0, 0, 0));
    EXPECT_EQ(koru::componentMultiply(koru::Vec4f(1, 2, 3, 4), koru::Vec4f(2, 2, 2, 0.5f)), koru::Vec4f(2, 4, 6, 2));
    EXPECT_EQ(koru::Vec3f(koru::Vec3d(0.5, 1.5, 2.5)), koru::Vec3f(0.5f, 1.5f, 2.5f));
    // Ordered by x first; the tie at 1 leaves the decision to y.
    EXPECT_TRUE(koru::Vec2d(1, 2) < koru::Vec2d(1, 3));
}

} // namespace
