// NURBS geometry whose order was never set (as in a file without an order
// record): setting up control points must not make a negative knot-vector
// length (which used to throw std::length_error out of the reader), and the
// geometry stays recognisably invalid.
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;

using NurbsUnsetOrderTest = GeometryFixture;

TEST_F(NurbsUnsetOrderTest, KnotCountsNeverGoNegative) {
    // Order 0, periodic, no control points: order + count + (order - 1) = -1.
    EXPECT_EQ(KFbxNurb::KnotCount(0, 0, KFbxNurb::ePERIODIC), 0);
    EXPECT_EQ(KFbxNurb::KnotCount(0, 3, KFbxNurb::ePERIODIC), 2);
    EXPECT_EQ(KFbxNurb::KnotCount(4, 5, KFbxNurb::ePERIODIC), 12);

    for (KFbxNurb::ENurbType t : {KFbxNurb::ePERIODIC, KFbxNurb::eCLOSED, KFbxNurb::eOPEN}) {
        KFbxNurb* n = KFbxNurb::Create(scene, "n");
        bool ok = false;
        EXPECT_NO_THROW(ok = n->InitControlPoints(0, t, 0, t));
        EXPECT_TRUE(ok);
        EXPECT_GE(n->GetUKnotCount(), 0);
        EXPECT_GE(n->GetVKnotCount(), 0);
        EXPECT_FALSE(n->IsValid());

        KFbxNurbsSurface* s = KFbxNurbsSurface::Create(scene, "s");
        EXPECT_NO_THROW(ok = s->InitControlPoints(0, t, 0, t));
        EXPECT_TRUE(ok);
        EXPECT_GE(s->GetUKnotCount(), 0);
        EXPECT_GE(s->GetVKnotCount(), 0);
    }
    for (KFbxNurbsCurve::EType t : {KFbxNurbsCurve::ePERIODIC, KFbxNurbsCurve::eCLOSED, KFbxNurbsCurve::eOPEN}) {
        KFbxNurbsCurve* c = KFbxNurbsCurve::Create(scene, "c");
        bool ok = false;
        EXPECT_NO_THROW(ok = c->InitControlPoints(0, t));
        EXPECT_TRUE(ok);
        EXPECT_EQ(c->GetKnotCount(), t == KFbxNurbsCurve::eCLOSED ? 1 : 0);
    }
}
