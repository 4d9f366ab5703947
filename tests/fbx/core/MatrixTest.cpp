/*
 * Checks that matrices built from translation, rotation in degrees and scaling map points,
 * decompose and invert consistently. Most cases read the parts back and compare them within a
 * tolerance, because the trigonometry rounds. Where several sets of angles describe one rotation,
 * the matrix is rebuilt from its parts and compared as a whole.
 */
#include "fbx/core/KFbxXMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fbx;

namespace {
// Only the first three components are compared; the fourth is ignored.
void ExpectVec(const KFbxVector4& a, const KFbxVector4& b, double tol = 1e-9) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
}  // namespace

TEST(Matrix, ComposeMapsPoints) {
    // Scaling comes first, then rotation, then translation: (1,0,0) becomes (2,0,0), then (0,2,0),
    // then (1,4,3).
    KFbxXMatrix m(KFbxVector4(1, 2, 3), KFbxVector4(0, 0, 90), KFbxVector4(2, 2, 2));
    ExpectVec(m.MultT(KFbxVector4(1, 0, 0)), KFbxVector4(1, 4, 3));
    EXPECT_TRUE(KFbxXMatrix().IsIdentity(0.0));
    // A*B applies A first.
    KFbxXMatrix t(KFbxVector4(5, 0, 0), KFbxVector4(0, 0, 0), KFbxVector4(1, 1, 1));
    KFbxXMatrix r(KFbxVector4(0, 0, 0), KFbxVector4(0, 0, 90), KFbxVector4(1, 1, 1));
    // The origin moves to (5,0,0) and is then turned to (0,5,0). In the other order the turn
    // leaves the origin in place, so only the move shows.
    ExpectVec((t * r).MultT(KFbxVector4(0, 0, 0)), KFbxVector4(0, 5, 0));
    ExpectVec((r * t).MultT(KFbxVector4(0, 0, 0)), KFbxVector4(5, 0, 0));
}

TEST(Matrix, DecompositionRoundTrips) {
    // The expected angles are separate from the input because at 90 degrees about Y the X and Z
    // turns act about the same line. Only their combination can be recovered, and Z comes back as
    // 0.
    struct Case { KFbxVector4 t, r, s; KFbxVector4 expectR; };
    const Case cases[] = {
        {{0, 0, 0}, {10, 20, 30}, {1, 1, 1}, {10, 20, 30}},
        {{1, -2, 3}, {-45, 10, 170}, {2, 3, 4}, {-45, 10, 170}},
        {{0, 0, 0}, {0, 90, 30}, {1, 1, 1}, {-30, 90, 0}},  // gimbal branch, same rotation
        {{7, 8, 9}, {0, -90, 0}, {1, 2, 1}, {0, -90, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0.5}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        KFbxXMatrix m(c.t, c.r, c.s);
        ExpectVec(m.GetT(), c.t);
        ExpectVec(m.GetS(), c.s, 1e-9);
        ExpectVec(m.GetR(), c.expectR, 1e-6);
        KFbxXMatrix again(m.GetT(), m.GetR(), m.GetS());
        EXPECT_TRUE(again.Compare(m, 1e-9)) << c.r[0] << "," << c.r[1] << "," << c.r[2];
        // The quaternion describes the same rotation.
        KFbxXMatrix q;
        q.SetTQS(m.GetT(), m.GetQ(), m.GetS());
        EXPECT_TRUE(q.Compare(m, 1e-9));
    }
}

TEST(Matrix, NegativeScalingDecomposesIntoARestoringRotation) {
    KFbxXMatrix m(KFbxVector4(0, 0, 0), KFbxVector4(0, 0, 0), KFbxVector4(-1, 1, 1));
    // A mirror on one axis comes back as three negative scales and a half turn: the turn about X
    // flips Y and Z back, which restores (-1,1,1).
    ExpectVec(m.GetS(), KFbxVector4(-1, -1, -1));
    KFbxXMatrix again(m.GetT(), m.GetR(), m.GetS());
    EXPECT_TRUE(again.Compare(m, 1e-9));
    const KFbxVector4 r = m.GetR();
    EXPECT_NEAR(std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]), 180.0, 1e-9);
}

TEST(Matrix, Inverse) {
    KFbxXMatrix m(KFbxVector4(1, 2, 3), KFbxVector4(30, -60, 45), KFbxVector4(2, 0.5, 3));
    EXPECT_TRUE((m * m.Inverse()).IsIdentity(1e-9));
    EXPECT_TRUE((m.Inverse() * m).IsIdentity(1e-9));
    // A zero scale on Y cannot be undone, and Inverse answers with the identity.
    KFbxXMatrix singular(KFbxVector4(1, 2, 3), KFbxVector4(0, 0, 0), KFbxVector4(1, 0, 1));
    EXPECT_TRUE(singular.Inverse().IsIdentity(0.0));
}

TEST(Matrix, SettersKeepTheOtherParts) {
    KFbxXMatrix m(KFbxVector4(1, 2, 3), KFbxVector4(10, 20, 30), KFbxVector4(2, 2, 2));
    m.SetT(KFbxVector4(4, 5, 6));
    ExpectVec(m.GetT(), KFbxVector4(4, 5, 6));
    ExpectVec(m.GetR(), KFbxVector4(10, 20, 30), 1e-6);
    m.SetS(KFbxVector4(1, 3, 1));
    ExpectVec(m.GetS(), KFbxVector4(1, 3, 1));
    ExpectVec(m.GetR(), KFbxVector4(10, 20, 30), 1e-6);
    m.SetR(KFbxVector4(0, 0, 45));
    ExpectVec(m.GetR(), KFbxVector4(0, 0, 45), 1e-6);
    ExpectVec(m.GetT(), KFbxVector4(4, 5, 6));
    m.SetQ(KFbxQuaternion(0, 0, 0, 1));
    ExpectVec(m.GetR(), KFbxVector4(0, 0, 0), 1e-9);
    ExpectVec(m.GetS(), KFbxVector4(1, 3, 1));
    // A quaternion about Z by 90 degrees, in the row-vector convention.
    const double h = std::sqrt(0.5);
    KFbxXMatrix q;
    q.SetTQS(KFbxVector4(0, 0, 0), KFbxQuaternion(0, 0, h, h), KFbxVector4(1, 1, 1));
    // Half of 90 degrees is 45, whose sine and cosine both equal h.
    ExpectVec(q.MultT(KFbxVector4(1, 0, 0)), KFbxVector4(0, 1, 0));
    ExpectVec(q.GetR(), KFbxVector4(0, 0, 90), 1e-6);
}
