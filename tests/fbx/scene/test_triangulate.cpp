// Triangulation of patches, NURBS surfaces and polygon meshes, checked against surface
// points worked out by hand; deformers, shapes and shape animation carried over.
#include <cmath>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxGeometryConverter.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxPatch.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;
using geomtest::Near;

namespace {

struct TriangulateTest : GeometryFixture {
    // 4 x 4 uniform cubic B-spline patch over the grid (i, j, 0) with control point
    // (1, 1) raised to z = 6.
    KFbxPatch* BumpPatch(bool closedU = false) {
        KFbxPatch* p = KFbxPatch::Create(scene, "patch");
        p->InitControlPoints(4, KFbxPatch::eBSPLINE, 4, KFbxPatch::eBSPLINE);
        p->SetStep(4, 4);
        p->SetClosed(closedU, false);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) p->SetControlPointAt(KFbxVector4(i, j, i == 1 && j == 1 ? 6 : 0), i + 4 * j);
        return p;
    }
    // Bicubic Bezier NURBS (knots 0,0,0,0,1,1,1,1 both ways) over (i, j, 0) with
    // control point (1, 1) raised to z = 9 and weight w11.
    KFbxNurb* BumpNurb(double w11 = 1.0, int step = 2) {
        KFbxNurb* n = KFbxNurb::Create(scene, "nurb");
        n->SetOrder(4, 4);
        n->InitControlPoints(4, KFbxNurb::eOPEN, 4, KFbxNurb::eOPEN);
        n->SetStep(step, step);
        const double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        for (int k = 0; k < 8; ++k) {
            n->GetUKnotVector()[k] = knots[k];
            n->GetVKnotVector()[k] = knots[k];
        }
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const bool bump = i == 1 && j == 1;
                n->SetControlPointAt(KFbxVector4(i, j, bump ? 9 : 0, bump ? w11 : 1.0), i + 4 * j);
            }
        return n;
    }
};

// Cubic B-spline basis function 1 and Bernstein B1 of degree 3.
double BSpline1(double t) { return 0.5 * t * t * t - t * t + 2.0 / 3.0; }
double Bernstein1(double t) { return 3 * t * (1 - t) * (1 - t); }

}  // namespace

TEST_F(TriangulateTest, OpenBSplinePatchMatchesHandWorkedPoints) {
    KFbxPatch* p = BumpPatch();
    KFbxGeometryConverter conv(m);
    KFbxMesh* mesh = conv.TriangulatePatch(p);
    ASSERT_NE(mesh, nullptr) << conv.GetLastErrorString();
    ASSERT_EQ(mesh->GetControlPointsCount(), 25);
    EXPECT_EQ(mesh->GetPolygonCount(), 32);
    EXPECT_EQ(mesh->GetTextureUVCount(), 96);
    EXPECT_TRUE(mesh->CheckIntegrity());
    // x = 1 + t along u (linear precision of the B-spline), z = 6 b1(tu) b1(tv).
    struct Pt {
        int i, j;
    };
    for (Pt s : {Pt{0, 0}, Pt{2, 2}, Pt{4, 4}, Pt{1, 3}}) {
        const double tu = s.i / 4.0, tv = s.j / 4.0;
        const KFbxVector4 q = mesh->GetControlPointAt(s.i + 5 * s.j);
        EXPECT_TRUE(Near(q, 1 + tu, 1 + tv, 6 * BSpline1(tu) * BSpline1(tv), 1e-12)) << s.i << "," << s.j;
        EXPECT_EQ(q[3], 1.0);
    }
    EXPECT_NEAR(mesh->GetControlPointAt(0)[2], 8.0 / 3.0, 1e-12);
    EXPECT_NEAR(mesh->GetControlPointAt(12)[2], 6 * (23.0 / 48) * (23.0 / 48), 1e-12);
    // Normal = dP/dv x dP/du: flat where the bump's slope is zero.
    EXPECT_TRUE(Near(mesh->GetNormals()->GetAt(0), 0, 0, -1, 1e-12));
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(), KFbxLayerElement::eBY_CONTROL_POINT);
    // First cell: (p00, p01, p10) then (p10, p01, p11); UVs at i/(A-1), j/(B-1).
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 0);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 1), 5);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 2), 1);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 6);
    KFbxLayerElementUV* uv = mesh->GetLayer(0)->GetUVs();
    EXPECT_EQ(uv->GetMappingMode(), KFbxLayerElement::eBY_POLYGON_VERTEX);
    EXPECT_EQ(uv->GetReferenceMode(), KFbxLayerElement::eINDEX_TO_DIRECT);
    KFbxVector2 v;
    ASSERT_TRUE(uv->GetPolygonVertexValue(*mesh, 0, 1, v));
    EXPECT_EQ(v, KFbxVector2(0, 0.25));
    ASSERT_TRUE(uv->GetPolygonVertexValue(*mesh, 31, 2, v));
    EXPECT_EQ(v, KFbxVector2(1, 1));
}

TEST_F(TriangulateTest, PatchClosedInUWrapsAround) {
    KFbxGeometryConverter conv(m);
    KFbxMesh* mesh = conv.TriangulatePatch(BumpPatch(true));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 16 * 5);
    EXPECT_EQ(mesh->GetPolygonCount(), 2 * 16 * 4);
    EXPECT_TRUE(mesh->CheckIntegrity());
    // The closing column joins the last sample column to the first; its UVs reach 1.
    const int last = 2 * 15;  // first triangle of the closing cell of row 0
    EXPECT_EQ(mesh->GetPolygonVertex(last, 0), 15);
    EXPECT_EQ(mesh->GetPolygonVertex(last, 2), 0);
    KFbxVector2 v;
    ASSERT_TRUE(mesh->GetLayer(0)->GetUVs()->GetPolygonVertexValue(*mesh, last, 2, v));
    EXPECT_EQ(v[0], 1.0);
    // Closed direction of a wrapped B-spline: span 3 mixes points 3, 0, 1, 2.
    const double x = 3 * (1 / 6.0) + 0 * (2 / 3.0) + 1 * (1 / 6.0) + 2 * 0.0;  // b0..b3 at t = 0
    EXPECT_NEAR(mesh->GetControlPointAt(12)[0], x, 1e-12);
}

TEST_F(TriangulateTest, BezierNurbsMatchesHandWorkedPoints) {
    KFbxGeometryConverter conv(m);
    KFbxMesh* mesh = conv.TriangulateNurb(BumpNurb());
    ASSERT_NE(mesh, nullptr) << conv.GetLastErrorString();
    // One non-degenerate span per direction: s + 1 samples.
    ASSERT_EQ(mesh->GetControlPointsCount(), 9);
    EXPECT_EQ(mesh->GetPolygonCount(), 8);
    const double b = Bernstein1(0.5);  // 0.375
    EXPECT_TRUE(Near(mesh->GetControlPointAt(4), 1.5, 1.5, 9 * b * b, 1e-7));
    EXPECT_TRUE(Near(mesh->GetControlPointAt(0), 0, 0, 0, 1e-7));
    EXPECT_TRUE(Near(mesh->GetControlPointAt(8), 3, 3, 0, 1e-6));  // just inside u = v = 1
}

TEST_F(TriangulateTest, RationalNurbsUsesTheWeights) {
    KFbxGeometryConverter conv(m);
    KFbxMesh* mesh = conv.TriangulateNurb(BumpNurb(2.0));
    ASSERT_NE(mesh, nullptr);
    const double bb = Bernstein1(0.5) * Bernstein1(0.5);
    const double W = 1 + bb;  // all weights 1 except the bump's 2
    EXPECT_NEAR(mesh->GetControlPointAt(4)[2], 9 * 2 * bb / W, 1e-7);
    EXPECT_NEAR(mesh->GetControlPointAt(4)[0], (1.5 + bb) / W, 1e-7);
}

TEST_F(TriangulateTest, UnsamplableDefinitionsAreRefused) {
    KFbxGeometryConverter conv(m);
    KFbxNurb* noStep = BumpNurb(1.0, 0);
    EXPECT_EQ(conv.TriangulateNurb(noStep), nullptr);
    EXPECT_STRNE(conv.GetLastErrorString(), "");
    KFbxNurb* badKnots = BumpNurb();
    for (int k = 0; k < 8; ++k) badKnots->GetUKnotVector()[k] = 0;  // no span at all
    EXPECT_EQ(conv.TriangulateNurb(badKnots), nullptr);
    KFbxPatch* tooFew = KFbxPatch::Create(scene, "p");
    tooFew->InitControlPoints(2, KFbxPatch::eBEZIER, 4, KFbxPatch::eBEZIER);
    tooFew->SetStep(2, 2);
    EXPECT_EQ(conv.TriangulatePatch(tooFew), nullptr);
    KFbxPatch* huge = BumpPatch();
    huge->SetStep(1 << 20, 4);
    EXPECT_EQ(conv.TriangulatePatch(huge), nullptr);
    KFbxPatch* mismatch = BumpPatch();
    mismatch->SetControlPointCount(3);
    EXPECT_EQ(conv.TriangulatePatch(mismatch), nullptr);
}

TEST_F(TriangulateTest, InPlaceKeepsSkinShapesAndShapeAnimation) {
    KFbxNurb* nurb = BumpNurb();
    KFbxNode* node = NodeWith(nurb, "surface");
    KFbxNode* bone = KFbxNode::Create(scene, "bone");
    KFbxSkin* skin = KFbxSkin::Create(scene, "skin");
    skin->SetDeformAccuracy(20);
    nurb->AddDeformer(skin);
    KFbxCluster* c = KFbxCluster::Create(scene, "c");
    c->SetLink(bone);
    c->SetLinkMode(KFbxCluster::eNORMALIZE);
    for (int i = 0; i < 16; ++i) c->AddControlPointIndex(i, 0.5);
    c->AddControlPointIndex(99, 1.0);  // bad data: past the points, ignored
    skin->AddCluster(c);
    KFbxShape* shape = KFbxShape::Create(scene, "lift");
    shape->InitControlPoints(16);
    for (int i = 0; i < 16; ++i) {
        KFbxVector4 p = nurb->GetControlPointAt(i);
        shape->SetControlPointAt(KFbxVector4(p[0], p[1], p[2] + 1, p[3]), i);
    }
    ASSERT_EQ(nurb->AddShape(shape, "lift"), 0);
    KFbxAnimStack* stack = KFbxAnimStack::Create(scene, "Take 001");
    KFbxAnimLayer* layer = KFbxAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    KFbxAnimCurve* curve = nurb->GetShapeChannel(0, layer, true);
    ASSERT_NE(curve, nullptr);
    curve->KeyModifyBegin();
    const int k = curve->KeyAdd(KTime(0));
    curve->KeySetValue(k, 75.0f);
    curve->KeyModifyEnd();

    KFbxGeometryConverter conv(m);
    ASSERT_TRUE(conv.TriangulateInPlace(node)) << conv.GetLastErrorString();
    KFbxMesh* mesh = node->GetNodeAttributeOfClass<KFbxMesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_STREQ(mesh->GetName(), "nurb");

    // Skin: same bone, normalize becomes total one, every vertex fully bound.
    ASSERT_EQ(mesh->GetDeformerCount(KFbxDeformer::eSKIN), 1);
    auto* ns = static_cast<KFbxSkin*>(mesh->GetDeformer(0, KFbxDeformer::eSKIN));
    EXPECT_EQ(ns->GetDeformAccuracy(), 20);
    ASSERT_EQ(ns->GetClusterCount(), 1);
    KFbxCluster* nc = ns->GetCluster(0);
    EXPECT_EQ(nc->GetLink(), bone);
    EXPECT_EQ(nc->GetLinkMode(), KFbxCluster::eTOTAL1);
    ASSERT_EQ(nc->GetControlPointIndicesCount(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(nc->GetControlPointWeights()[i], 1.0, 1e-12) << i;
    EXPECT_TRUE(nc->CheckIndices(mesh->GetControlPointsCount()));

    // Shape: sampled the same way (the lift moves every sample up by one).
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_STREQ(mesh->GetShapeName(0), "lift");
    for (int i = 0; i < 9; ++i) {
        const KFbxVector4 a = mesh->GetControlPointAt(i), b = mesh->GetShape(0)->GetControlPointAt(i);
        EXPECT_NEAR(b[2] - a[2], 1.0, 1e-9) << i;
        EXPECT_NEAR(b[0], a[0], 1e-12);
    }
    // Shape weight animation moved to the mesh.
    KFbxAnimCurve* moved = mesh->GetShapeChannel(0, layer, false);
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->KeyGetCount(), 1);
    EXPECT_EQ(moved->KeyGetValue(0), 75.0f);
}

TEST_F(TriangulateTest, NurbsSurfaceIsTransposedIntoANurb) {
    KFbxNurbsSurface* s = KFbxNurbsSurface::Create(scene, "srf");
    s->SetOrder(2, 2);
    ASSERT_TRUE(s->InitControlPoints(2, KFbxNurb::eOPEN, 3, KFbxNurb::eOPEN));
    const double uk[] = {0, 0, 1, 1}, vk[] = {0, 0, 1, 2, 2};
    for (int i = 0; i < 4; ++i) s->GetUKnotVector()[i] = uk[i];
    for (int i = 0; i < 5; ++i) s->GetVKnotVector()[i] = vk[i];
    s->SetStep(1, 1);
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 2; ++u) s->SetControlPointAt(KFbxVector4(u, v, 10 * u + v, 2.0), u + 2 * v);
    KFbxSkin* skin = KFbxSkin::Create(scene, "skin");
    s->AddDeformer(skin);
    KFbxCluster* c = KFbxCluster::Create(scene, "c");
    c->AddControlPointIndex(1, 1.0);  // (u 1, v 0)
    skin->AddCluster(c);
    KFbxNode* node = NodeWith(s);

    KFbxGeometryConverter conv(m);
    ASSERT_TRUE(conv.ConvertNurbsSurfaceToNurbInPlace(node));
    KFbxNurb* n = node->GetNodeAttributeOfClass<KFbxNurb>();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetUCount(), 3);
    EXPECT_EQ(n->GetVCount(), 2);
    EXPECT_EQ(n->GetUKnotCount(), 5);
    EXPECT_EQ(n->GetUKnotVector()[3], 2.0);
    // Surface point (u, v) is the NURB's (v, u); weights become 1.
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 2; ++u) {
            const KFbxVector4 p = n->GetControlPointAt(v + 3 * u);
            EXPECT_TRUE(Near(p, u, v, 10 * u + v)) << u << "," << v;
            EXPECT_EQ(p[3], 1.0);
        }
    auto* ns = static_cast<KFbxSkin*>(n->GetDeformer(0, KFbxDeformer::eSKIN));
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->GetCluster(0)->GetControlPointIndices()[0], 3);
    // And the whole way to a mesh (bilinear: one span along U here has two knot intervals).
    ASSERT_TRUE(conv.TriangulateInPlace(node));
    KFbxMesh* mesh = node->GetNodeAttributeOfClass<KFbxMesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 3 * 2);
}

TEST_F(TriangulateTest, OtherAttributesStayUnchanged) {
    KFbxGeometryConverter conv(m);
    KFbxNurbsCurve* curve = KFbxNurbsCurve::Create(scene, "curve");
    KFbxNode* node = NodeWith(curve);
    EXPECT_FALSE(conv.TriangulateInPlace(node));
    EXPECT_EQ(node->GetNodeAttribute(), curve);
    KFbxNode* empty = KFbxNode::Create(scene, "empty");
    EXPECT_FALSE(conv.TriangulateInPlace(empty));
    EXPECT_FALSE(conv.TriangulateInPlace(nullptr));
}

TEST_F(TriangulateTest, MeshPolygonsBecomeZigZagTriangles) {
    KFbxMesh* mesh = KFbxMesh::Create(scene, "hex");
    mesh->InitControlPoints(12);  // one more than polygon vertices: normals map by polygon vertex
    mesh->InitMaterialIndices(KFbxLayerElement::eBY_POLYGON);
    mesh->BeginPolygon(3);
    for (int i = 0; i < 6; ++i) mesh->AddPolygonVertex(i);
    mesh->BeginPolygon(1);
    for (int i = 6; i < 11; ++i) mesh->AddPolygonVertex(i);
    // Per-polygon-vertex normals: normal x = polygon-vertex index.
    mesh->InitNormals(11);
    for (int i = 0; i < 11; ++i) mesh->GetNormals()->SetAt(i, KFbxVector4(i, 0, 0));
    mesh->BuildMeshEdgeArray();
    KFbxSkin* skin = KFbxSkin::Create(scene, "skin");
    mesh->AddDeformer(skin);
    KFbxNode* node = NodeWith(mesh);

    KFbxGeometryConverter conv(m);
    ASSERT_TRUE(conv.TriangulateInPlace(node));
    KFbxMesh* t = node->GetNodeAttributeOfClass<KFbxMesh>();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetPolygonCount(), 4 + 3);
    const int hex[4][3] = {{0, 1, 2}, {2, 3, 0}, {0, 3, 5}, {3, 4, 5}};
    const int pent[3][3] = {{6, 7, 8}, {8, 9, 6}, {6, 9, 10}};
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t->GetPolygonVertex(p, k), hex[p][k]) << p;
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t->GetPolygonVertex(4 + p, k), pent[p][k]) << p;
    KFbxLayerElementArrayTemplate<int>* mi = nullptr;
    ASSERT_TRUE(t->GetMaterialIndices(&mi));
    ASSERT_EQ(mi->GetCount(), 7);
    for (int p = 0; p < 7; ++p) EXPECT_EQ(mi->GetAt(p), p < 4 ? 3 : 1) << p;
    // Normals follow their corners (corner k of triangle 2 is hexagon vertex hex[2][k]).
    auto* n = t->GetNormals();
    ASSERT_EQ(n->GetCount(), 21);
    EXPECT_EQ(n->GetAt(2 * 3 + 2)[0], 5);
    EXPECT_EQ(n->GetAt(4 * 3 + 1)[0], 7);
    EXPECT_EQ(t->GetMeshEdgeCount(), 6 + 3 + 5 + 2);  // rebuilt with the diagonals
    EXPECT_TRUE(t->CheckPolygons());
    EXPECT_TRUE(t->CheckLayerElement(*t->GetLayer(0)->GetNormals()));
    EXPECT_EQ(t->GetDeformerCount(KFbxDeformer::eSKIN), 1);
    EXPECT_NE(t->GetDeformer(0), skin);
}

TEST_F(TriangulateTest, ClosedNurbsDirectionStaysInsideItsKnots) {
    // A closed direction's knot vector is shorter than its wrapped spans need: only the
    // spans the knots define are sampled (ASan would report a read past the vector).
    KFbxNurb* n = KFbxNurb::Create(scene, "closed");
    n->SetOrder(4, 2);
    ASSERT_TRUE(n->InitControlPoints(4, KFbxNurb::eCLOSED, 2, KFbxNurb::eOPEN));
    ASSERT_EQ(n->GetUKnotCount(), 9);
    for (int k = 0; k < 9; ++k) n->GetUKnotVector()[k] = k;
    const double vk[] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) n->GetVKnotVector()[k] = vk[k];
    n->SetStep(3, 1);
    for (int i = 0; i < 8; ++i) n->SetControlPointAt(KFbxVector4(i % 4, i / 4, 0, 1), i);
    KFbxGeometryConverter conv(m);
    KFbxMesh* mesh = conv.TriangulateNurb(n);
    ASSERT_NE(mesh, nullptr);
    // Intervals 3 and 4 of the knot vector, three samples each, closed: 6 columns.
    EXPECT_EQ(mesh->GetControlPointsCount(), 6 * 2);
    EXPECT_EQ(mesh->GetPolygonCount(), 2 * 6 * 1);
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
        EXPECT_TRUE(std::isfinite(mesh->GetControlPointAt(i)[0])) << i;
    EXPECT_TRUE(mesh->CheckIntegrity());
}

TEST_F(TriangulateTest, SharedSurfaceStaysWithItsOtherNode) {
    KFbxPatch* p = BumpPatch();
    KFbxNode* a = NodeWith(p, "a");
    KFbxNode* b = KFbxNode::Create(scene, "b");
    scene->GetRootNode()->AddChild(b);
    ASSERT_TRUE(b->AddNodeAttribute(p));
    KFbxGeometryConverter conv(m);
    ASSERT_TRUE(conv.TriangulateInPlace(a));
    EXPECT_NE(a->GetNodeAttributeOfClass<KFbxMesh>(), nullptr);
    EXPECT_EQ(b->GetNodeAttribute(), p);  // still alive and attached
    EXPECT_EQ(p->GetControlPointsCount(), 16);
}

TEST_F(TriangulateTest, HostileDefinitionsNeverReachOutsideTheirArrays) {
    // Random small definitions with odd knots (decreasing, repeated, infinite, NaN),
    // forms and steps: each gives either no mesh or a mesh whose polygons hold.
    unsigned seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    const double odd[] = {0, 1, 2, -1, 1e300, INFINITY, NAN, 0.5};
    KFbxGeometryConverter conv(m);
    for (int iter = 0; iter < 150; ++iter) {
        SCOPED_TRACE(iter);
        KFbxNurb* n = KFbxNurb::Create(scene, "n");
        n->SetOrder(1 + rnd(5), 1 + rnd(5));
        const int uc = 1 + rnd(6), vc = 1 + rnd(6);
        n->InitControlPoints(uc, static_cast<KFbxNurb::ENurbType>(rnd(3)), vc, static_cast<KFbxNurb::ENurbType>(rnd(3)));
        for (int k = 0; k < n->GetUKnotCount(); ++k) n->GetUKnotVector()[k] = rnd(4) ? k * 0.5 : odd[rnd(8)];
        for (int k = 0; k < n->GetVKnotCount(); ++k) n->GetVKnotVector()[k] = rnd(4) ? k * 0.5 : odd[rnd(8)];
        for (int i = 0; i < n->GetControlPointsCount(); ++i)
            n->SetControlPointAt(KFbxVector4(rnd(5), rnd(5), rnd(5), rnd(3) ? 1.0 : 0.0), i);
        n->SetStep(rnd(4), rnd(4));
        if (KFbxMesh* mesh = conv.TriangulateNurb(n)) {
            EXPECT_TRUE(mesh->CheckPolygons());
            mesh->Destroy();
        }
        n->Destroy();

        KFbxPatch* p = KFbxPatch::Create(scene, "p");
        p->InitControlPoints(1 + rnd(7), static_cast<KFbxPatch::EPatchType>(rnd(5)), 1 + rnd(7),
                             static_cast<KFbxPatch::EPatchType>(rnd(5)));
        p->SetClosed(rnd(2), rnd(2));
        p->SetStep(rnd(4), rnd(4));
        if (KFbxMesh* mesh = conv.TriangulatePatch(p)) {
            EXPECT_TRUE(mesh->CheckPolygons());
            mesh->Destroy();
        }
        p->Destroy();
    }
}
