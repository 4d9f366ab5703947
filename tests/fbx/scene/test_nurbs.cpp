// NURBS, NURBS surface, NURBS curve and patch definitions as the readers fill them.
#include "fbx/scene/KFbxBoundary.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxPatch.h"
#include "fbx/scene/KFbxTrimNurbsSurface.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;

using NurbsTest = GeometryFixture;

// Checks the knot count per direction: order + control points, plus 1 when closed, or plus order -
// 1 when periodic. With U order 4 and 5 points that gives 9 open, 10 closed and 12 periodic; V,
// with order 3 and 6 points, gives 9 open and 10 closed.
TEST_F(NurbsTest, KnotVectorLengthsFollowTheForms) {
    struct Case {
        KFbxNurb::ENurbType u, v;
        int uKnots, vKnots;
    } cases[] = {
        {KFbxNurb::eOPEN, KFbxNurb::eOPEN, 4 + 5, 3 + 6},
        {KFbxNurb::eCLOSED, KFbxNurb::eOPEN, 4 + 5 + 1, 3 + 6},
        {KFbxNurb::ePERIODIC, KFbxNurb::eCLOSED, 4 + 5 + 3, 3 + 6 + 1},
    };
    for (const Case& c : cases) {
        KFbxNurb* n = KFbxNurb::Create(scene, "n");
        // Read before any setter runs, so these two are the defaults of a new object.
        EXPECT_EQ(n->GetNurbUType(), KFbxNurb::eOPEN);
        EXPECT_EQ(n->GetSurfaceMode(), 4);
        // The order goes in first because the knot counts checked below depend on it.
        ASSERT_TRUE(n->SetOrder(4, 3));
        ASSERT_TRUE(n->InitControlPoints(5, c.u, 6, c.v));
        EXPECT_EQ(n->GetControlPointsCount(), 30);
        EXPECT_EQ(n->GetUKnotCount(), c.uKnots);
        EXPECT_EQ(n->GetVKnotCount(), c.vKnots);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(n->GetUMultiplicityVector()[i], 1);
        EXPECT_TRUE(n->IsValid());
        // The 5 x 6 grid needs 30 points; one fewer no longer matches it, and IsValid must notice.
        n->SetControlPointCount(29);
        EXPECT_FALSE(n->IsValid());
    }
    KFbxNurb* bad = KFbxNurb::Create(scene, "bad");
    EXPECT_FALSE(bad->SetOrder(0, 4));
    EXPECT_FALSE(bad->SetOrder(4, 99));
    EXPECT_FALSE(bad->InitControlPoints(-1, KFbxNurb::eOPEN, 2, KFbxNurb::eOPEN));
    // Each count fits an int, but their product, 2^40, does not fit in 32 bits, so the call must
    // refuse it. After these refusals the object still has no control points.
    EXPECT_FALSE(bad->InitControlPoints(1 << 20, KFbxNurb::eOPEN, 1 << 20, KFbxNurb::eOPEN));
    EXPECT_EQ(bad->GetControlPointsCount(), 0);
}

TEST_F(NurbsTest, FormTexts) {
    // Starts at a different value from the expected one, so the check below proves that the out
    // parameter was written.
    KFbxNurb::ENurbType t = KFbxNurb::eOPEN;
    EXPECT_TRUE(KFbxNurb::TypeFromText("Periodic", t));
    EXPECT_EQ(t, KFbxNurb::ePERIODIC);
    EXPECT_FALSE(KFbxNurb::TypeFromText("periodic", t));  // the readers reject other texts
    EXPECT_STREQ(KFbxNurb::TypeText(KFbxNurb::eCLOSED), "Closed");
    KFbxNurbsCurve::EType ct = KFbxNurbsCurve::eOPEN;
    EXPECT_TRUE(KFbxNurbsCurve::TypeFromText("Periodic", ct));
    EXPECT_EQ(ct, KFbxNurbsCurve::ePERIODIC);
    EXPECT_EQ(static_cast<int>(KFbxNurbsCurve::eCLOSED), 1);
    struct P {
        const char* text;
        KFbxPatch::EPatchType type;
    };
    // Unlike the two lookups above, this one ignores case and returns the type directly, so it
    // cannot report failure: a text it does not know, such as "Hermite", comes back as eLINEAR.
    for (P p : {P{"Bezier", KFbxPatch::eBEZIER}, P{"bezierquadric", KFbxPatch::eBEZIER_QUADRIC},
                P{"CARDINAL", KFbxPatch::eCARDINAL}, P{"BSpline", KFbxPatch::eBSPLINE}, P{"Linear", KFbxPatch::eLINEAR},
                P{"Hermite", KFbxPatch::eLINEAR}})
        EXPECT_EQ(KFbxPatch::TypeFromText(p.text), p.type) << p.text;
}

TEST_F(NurbsTest, CurvePatchAndTrimDefinitions) {
    KFbxNurbsCurve* c = KFbxNurbsCurve::Create(scene, "c");
    EXPECT_EQ(c->GetAttributeType(), KFbxNodeAttribute::eNURBS_CURVE);
    ASSERT_TRUE(c->SetOrder(3));
    ASSERT_TRUE(c->InitControlPoints(5, KFbxNurbsCurve::ePERIODIC));
    // The periodic rule applies to curves too: 5 points + order 3 + (3 - 1) = 10 knots.
    EXPECT_EQ(c->GetKnotCount(), 5 + 3 + 2);
    KFbxPatch* p = KFbxPatch::Create(scene, "p");
    EXPECT_EQ(p->GetPatchUType(), KFbxPatch::eLINEAR);
    EXPECT_EQ(p->GetAttributeType(), KFbxNodeAttribute::ePATCH);
    ASSERT_TRUE(p->InitControlPoints(4, KFbxPatch::eBEZIER, 7, KFbxPatch::eBEZIER));
    EXPECT_EQ(p->GetControlPointsCount(), 28);
    p->SetUCapped(true, false);
    // The clone must carry the cap flags, the grid size and the 4 x 7 = 28 control points.
    KFbxPatch* copy = static_cast<KFbxPatch*>(p->Clone(scene));
    EXPECT_TRUE(copy->GetUCappedBottom());
    EXPECT_EQ(copy->GetVCount(), 7);
    EXPECT_EQ(copy->GetControlPointsCount(), 28);

    KFbxNurbsSurface* s = KFbxNurbsSurface::Create(scene, "s");
    EXPECT_EQ(s->GetAttributeType(), KFbxNodeAttribute::eNURBS_SURFACE);
    KFbxTrimNurbsSurface* trim = KFbxTrimNurbsSurface::Create(scene, "t");
    KFbxBoundary* b = KFbxBoundary::Create(scene, "b");
    EXPECT_TRUE(trim->SetNurbsSurface(s));
    EXPECT_TRUE(trim->AddBoundary(b));
    // Reuses the curve from the top of the test. The getters must hand back the same objects that
    // were attached, and an index past the last boundary gives null.
    EXPECT_TRUE(b->AddCurve(c));
    EXPECT_EQ(trim->GetNurbsSurface(), s);
    EXPECT_EQ(trim->GetBoundary(0), b);
    EXPECT_EQ(trim->GetBoundary(1), nullptr);
    EXPECT_EQ(b->GetCurve(0), c);
}
