// Skins, clusters and shapes of a geometry.
#include <cmath>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;

using DeformerTest = GeometryFixture;

namespace {
// Compares all sixteen entries by absolute difference, translation row included. A tolerance of 0
// therefore demands equal entries, which the check of the stored matrix uses.
bool SameMatrix(const KFbxXMatrix& a, const KFbxXMatrix& b, double tol = 1e-9) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.Get(r, c) - b.Get(r, c)) > tol) return false;
    return true;
}
}  // namespace

// Follows one cluster from empty to filled. Indices and weights are two parallel arrays that share
// one count, so every change has to keep them the same length.
TEST_F(DeformerTest, ClusterDefaultsAndData) {
    KFbxCluster* c = KFbxCluster::Create(scene, "c");
    EXPECT_EQ(c->GetLinkMode(), KFbxCluster::eADDITIVE);
    EXPECT_EQ(c->GetSubDeformerType(), KFbxSubDeformer::eCLUSTER);
    EXPECT_STREQ(c->GetTypeName(), "Cluster");
    EXPECT_EQ(c->GetControlPointIndicesCount(), 0);
    // An empty cluster hands out null pointers, so a caller must look at the count before reading
    // through them.
    EXPECT_EQ(c->GetControlPointIndices(), nullptr);
    EXPECT_EQ(c->GetControlPointWeights(), nullptr);
    EXPECT_FALSE(c->IsTransformParentSet());
    EXPECT_STREQ(c->FindProperty("SrcModel").GetPropertyDataType().GetName(), "object");
    EXPECT_STREQ(c->FindProperty("SrcModelReference").GetPropertyDataType().GetName(), "object");

    // Sets the length of both arrays at once, and the new entries are zero: three times index 0
    // with weight 0.0.
    ASSERT_TRUE(c->SetControlPointIWCount(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c->GetControlPointIndices()[i], 0);
        EXPECT_EQ(c->GetControlPointWeights()[i], 0.0);
    }
    // A negative index is dropped without a return value to tell so; only the unchanged count of 3
    // shows it.
    c->AddControlPointIndex(-1, 0.5);
    EXPECT_EQ(c->GetControlPointIndicesCount(), 3);
    c->AddControlPointIndex(7, 0.25);
    c->AddControlPointIndex(7, 0.25);  // duplicates are kept
    // Three zero entries plus index 7 twice make five, so the last pair sits in slot 4. Duplicates
    // are not merged into a single weight of 0.5.
    EXPECT_EQ(c->GetControlPointIndicesCount(), 5);
    EXPECT_EQ(c->GetControlPointIndices()[4], 7);
    EXPECT_EQ(c->GetControlPointWeights()[4], 0.25);
    // The argument is a number of points, not a highest index: the indices held are 0, 0, 0, 7 and
    // 7, so 8 points are enough and 7 are not.
    EXPECT_TRUE(c->CheckIndices(8));
    EXPECT_FALSE(c->CheckIndices(7));  // index 7 past a geometry of 7 points
    EXPECT_FALSE(c->SetControlPointIWCount(-1));

    c->SetUserData("id", "data");
    EXPECT_EQ(c->GetUserDataID(), "id");
    EXPECT_EQ(c->GetUserData(), "data");

    struct M {
        const char* text;
        KFbxCluster::ELinkMode mode;
    };
    // Reading the text ignores case: "TOTAL1" gives eTOTAL1, although the text written for that
    // mode is "Total1".
    for (M t : {M{"Additive", KFbxCluster::eADDITIVE}, M{"TOTAL1", KFbxCluster::eTOTAL1},
                M{"additive", KFbxCluster::eADDITIVE}, M{"Normalize", KFbxCluster::eNORMALIZE}, M{"", KFbxCluster::eNORMALIZE}})
        EXPECT_EQ(KFbxCluster::LinkModeFromText(t.text), t.mode) << t.text;
    EXPECT_STREQ(KFbxCluster::LinkModeText(KFbxCluster::eNORMALIZE), "");
    EXPECT_STREQ(KFbxCluster::LinkModeText(KFbxCluster::eTOTAL1), "Total1");
}

// A cluster refers to two kinds of node with different rules for a second call: the link keeps its
// first node, the associate model takes the latest.
TEST_F(DeformerTest, LinkAndAssociateModel) {
    KFbxCluster* c = KFbxCluster::Create(scene, "c");
    KFbxNode* bone1 = KFbxNode::Create(scene, "bone1");
    KFbxNode* bone2 = KFbxNode::Create(scene, "bone2");
    KFbxNode* model = KFbxNode::Create(scene, "model");
    c->SetLink(bone1);
    c->SetLink(bone2);
    EXPECT_EQ(c->GetLink(), bone1);  // the first node source stays the link
    // The name does follow the last SetLink call, so after two calls it differs from the name of
    // the node that GetLink returns. Code that needs the node should go by GetLink.
    EXPECT_EQ(c->GetLinkName(), "bone2");
    c->SetAssociateModel(model);
    // Replaces model, and bone2 may serve as link candidate and associate model at the same time.
    c->SetAssociateModel(bone2);
    EXPECT_EQ(c->GetAssociateModel(), bone2);  // replaced
    EXPECT_EQ(c->GetAssociateModelName(), "bone2");
    // Reset drops both relations, so the getters return null again as on a new cluster, while the
    // nodes themselves are not destroyed by this test.
    c->Reset();
    EXPECT_EQ(c->GetLink(), nullptr);
    EXPECT_EQ(c->GetAssociateModel(), nullptr);
    EXPECT_EQ(c->GetLinkMode(), KFbxCluster::eADDITIVE);
}

// The matrix getters return a form without shear, while the matrix that was set stays available
// through the stored getter. Translation, rotation, scale and mirroring have to pass through
// unchanged.
TEST_F(DeformerTest, MatricesDropShear) {
    KFbxCluster* c = KFbxCluster::Create(scene, "c");
    // Built from translation, rotation and scale alone, so there is no shear to remove and the
    // same matrix must come back, up to rounding.
    KFbxXMatrix trs(KFbxVector4(1, 2, 3), KFbxVector4(10, 20, 30), KFbxVector4(2, 3, 4));
    c->SetTransformMatrix(trs);
    EXPECT_TRUE(SameMatrix(c->GetTransformMatrix(), trs, 1e-9));
    // Shear: the second basis row leans towards the first.
    KFbxXMatrix sheared;
    // Starting from the identity, the second row becomes (0.5, 1, 0). Its dot product with the
    // first row (1, 0, 0) is 0.5, where orthogonal rows would give 0.
    sheared.Set(1, 0, 0.5);
    sheared.Set(3, 0, 7);
    // The 7 set in row 3 is the translation; it is there to show that removing the shear touches
    // the upper three rows alone.
    c->SetTransformLinkMatrix(sheared);
    const KFbxXMatrix back = c->GetTransformLinkMatrix();
    EXPECT_FALSE(SameMatrix(back, sheared, 1e-6));
    // Rows are orthogonal again; translation and the row lengths are kept.
    double dot = 0;
    for (int j = 0; j < 3; ++j) dot += back.Get(0, j) * back.Get(1, j);
    EXPECT_NEAR(dot, 0, 1e-12);
    // The second row keeps its length sqrt(0.25 + 1), about 1.118, although its direction changes.
    // Its third component is 0, so two terms are enough for the length.
    EXPECT_NEAR(std::hypot(back.Get(1, 0), back.Get(1, 1)), std::hypot(0.5, 1.0), 1e-12);
    EXPECT_EQ(back.Get(3, 0), 7);
    EXPECT_TRUE(SameMatrix(c->GetStoredTransformLinkMatrix(), sheared, 0));
    // A mirror (negative determinant) survives.
    KFbxXMatrix mirror(KFbxVector4(0, 0, 0), KFbxVector4(0, 0, 0), KFbxVector4(-1, 1, 1));
    // Scaling x by -1 gives determinant -1. Orthogonalising must not turn that into a pure
    // rotation, or mirrored models would flip.
    c->SetTransformParentMatrix(mirror);
    // A new cluster answers false here, as ClusterDefaultsAndData checks; setting the matrix is
    // what turns it on.
    EXPECT_TRUE(c->IsTransformParentSet());
    EXPECT_TRUE(SameMatrix(c->GetTransformParentMatrix(), mirror, 1e-12));
}

// Covers the chain geometry, skin, cluster: attaching, checking indices, removing, copying and
// destroying. The order matters, because c1 is taken out before the copy and before the
// destruction, and both later counts rely on that.
TEST_F(DeformerTest, SkinOwnsItsClustersAndCopies) {
    KFbxMesh* mesh = TwoTriangles();
    KFbxSkin* skin = KFbxSkin::Create(scene, "skin");
    EXPECT_EQ(skin->GetDeformAccuracy(), 50.0);
    EXPECT_STREQ(skin->GetTypeName(), "Skin");
    // AddDeformer returns the position of the deformer, 0 for the first one; the same position
    // works in GetDeformer with or without a type filter.
    ASSERT_EQ(mesh->AddDeformer(skin), 0);
    EXPECT_EQ(mesh->GetDeformerCount(), 1);
    EXPECT_EQ(mesh->GetDeformerCount(KFbxDeformer::eSKIN), 1);
    EXPECT_EQ(mesh->GetDeformerCount(KFbxDeformer::eVERTEX_CACHE), 0);
    EXPECT_EQ(mesh->GetDeformer(0, KFbxDeformer::eSKIN), skin);
    // A position past the end gives null and leaves the reason in the geometry's last error.
    EXPECT_EQ(mesh->GetDeformer(1), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eINDEX_OUT_OF_RANGE);

    KFbxNode* bone = KFbxNode::Create(scene, "bone");
    KFbxCluster* c0 = KFbxCluster::Create(scene, "c0");
    KFbxCluster* c1 = KFbxCluster::Create(scene, "c1");
    c0->SetLink(bone);
    c0->AddControlPointIndex(2, 0.75);
    c0->SetLinkMode(KFbxCluster::eTOTAL1);
    EXPECT_TRUE(skin->AddCluster(c0));
    EXPECT_TRUE(skin->AddCluster(c1));
    EXPECT_EQ(skin->GetClusterCount(), 2);
    EXPECT_EQ(skin->GetCluster(1), c1);
    EXPECT_EQ(skin->GetCluster(2), nullptr);
    // The argument is the number of control points. c0 uses index 2, which fits into 4, and c1 is
    // still empty and so cannot fail.
    EXPECT_TRUE(skin->CheckClusters(4));
    // Index 4 is the first one past a geometry of 4 points, so this one cluster makes the check of
    // the entire skin fail.
    c1->AddControlPointIndex(4, 1.0);
    EXPECT_FALSE(skin->CheckClusters(4));
    // Returns the cluster it took out, or null when the skin does not hold it, so removing twice
    // is harmless.
    EXPECT_EQ(skin->RemoveCluster(c1), c1);
    EXPECT_EQ(skin->RemoveCluster(c1), nullptr);

    skin->SetDeformAccuracy(12.5);
    KFbxSkin* copy = KFbxSkin::Create(scene, "copy");
    // Copying a skin makes new clusters but keeps pointing at the same bone: cc is another object
    // than c0, yet GetLink returns bone. Mode, indices and weights come along with the cluster.
    copy->Copy(*skin);
    EXPECT_EQ(copy->GetDeformAccuracy(), 12.5);
    ASSERT_EQ(copy->GetClusterCount(), 1);
    KFbxCluster* cc = copy->GetCluster(0);
    EXPECT_NE(cc, c0);
    EXPECT_EQ(cc->GetLink(), bone);
    EXPECT_EQ(cc->GetLinkMode(), KFbxCluster::eTOTAL1);
    ASSERT_EQ(cc->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(cc->GetControlPointWeights()[0], 0.75);

    // Destroying the geometry destroys its skin, and the skin its clusters.
    const int before = m->GetObjectCount();
    // The count falls by exactly three, so the bone, the copied skin and the copy's own cluster
    // all outlive the mesh.
    mesh->Destroy();
    EXPECT_EQ(m->GetObjectCount(), before - 3);  // mesh, skin, c0 (c1 was removed)
    // Reading c1 is valid only because it was removed from the skin beforehand; c0 must not be
    // used after the Destroy above.
    EXPECT_EQ(c1->GetControlPointIndicesCount(), 1);
}

// Takes shapes through adding, naming, weight animation and removal. The failed calls come first
// and must leave nothing behind: s2 is refused once for its name and can still be added later.
TEST_F(DeformerTest, ShapesNamesErrorsAndWeights) {
    KFbxMesh* mesh = TwoTriangles();
    // Both shapes are made in the manager and not in the scene, so the later IsMember check shows
    // that adding a shape brings it into the geometry's document.
    KFbxShape* s1 = KFbxShape::Create(m, "s1");
    KFbxShape* s2 = KFbxShape::Create(m, "s2");
    EXPECT_EQ(s1->GetAttributeType(), KFbxNodeAttribute::eSHAPE);
    EXPECT_EQ(mesh->AddShape(nullptr, "x"), -1);
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eNULL_PARAMETER);
    // Blanks and tabs are trimmed from a name before it is judged, so this one ends up empty and
    // is refused.
    EXPECT_EQ(mesh->AddShape(s1, "  \t "), -1);
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eSHAPE_INVALID_NAME);
    EXPECT_EQ(mesh->AddShape(s1, "  smile  "), 0);
    EXPECT_STREQ(mesh->GetShapeName(0), "smile");
    // The clash is found against the trimmed name "smile", not against the text with blanks that
    // was passed in.
    EXPECT_EQ(mesh->AddShape(s2, "smile"), -1);
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eSHAPE_NAME_CLASH);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Shape name is already used.");
    // The name "other" is free, but the same shape object may be in the list only once.
    EXPECT_EQ(mesh->AddShape(s1, "other"), -1);
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eSHAPE_ALREADY_ADDED);
    // Gets position 1, so the refused calls before it used up no position.
    EXPECT_EQ(mesh->AddShape(s2, "frown"), 1);
    EXPECT_EQ(mesh->GetShapeCount(), 2);
    EXPECT_EQ(mesh->GetShape(1), s2);
    EXPECT_EQ(mesh->GetShapeName(5), nullptr);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Parameter out of range.");
    EXPECT_TRUE(scene->IsMember(s1));  // joined the geometry's document

    // Adding the shape created a weight property on the geometry, named after the trimmed shape
    // name. It starts at 0 and is animatable, as the channel calls below require.
    KFbxProperty w = mesh->FindProperty("smile");
    ASSERT_TRUE(w.IsValid());
    EXPECT_STREQ(w.GetPropertyDataType().GetName(), "Number");
    EXPECT_EQ(w.Get<double>(), 0.0);
    EXPECT_TRUE(w.GetFlag(KFbxPropertyFlags::eANIMATABLE));

    // Weight curves.
    KFbxAnimStack* stack = KFbxAnimStack::Create(scene, "Take 001");
    KFbxAnimLayer* layer = KFbxAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    // With false the call only looks, and there is no curve yet; the next call with true creates
    // it, and the lookup by name then returns that same curve.
    EXPECT_EQ(mesh->GetShapeChannel(0, layer, false), nullptr);
    KFbxAnimCurve* curve = mesh->GetShapeChannel(0, layer, true);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(mesh->GetShapeChannel("smile", layer, false), curve);
    // Passing true creates a missing curve, not a missing shape: an unknown name still gives null
    // and an error.
    EXPECT_EQ(mesh->GetShapeChannel("nope", layer, true), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eSHAPE_NO_CURVE_FOUND);
    EXPECT_EQ(mesh->GetShapeChannel(0, nullptr, true), nullptr);
    EXPECT_EQ(mesh->GetShapeChannel(9, layer, true), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eINDEX_OUT_OF_RANGE);
    // An unknown stack name does not make the legacy lookup fail; it still ends at the curve in
    // the only stack of this scene.
    EXPECT_EQ(mesh->GetShapeChannelLegacy(0, false, "no such stack"), curve->GetKFCurve());

    // Legacy names.
    EXPECT_EQ(mesh->GetLegacyShapeName(1), "frown");
    // For a mesh the legacy channel name is the shape's own name plus " (Shape)"; the curve test
    // with KFbxNurb shows the numbered form.
    EXPECT_EQ(mesh->GetLegacyShapeChannelName(1), "frown (Shape)");

    // A destroyed shape leaves the list; clearing keeps the shapes alive.
    s1->Destroy();
    // "frown" moves from position 1 to 0, so positions held by a caller are stale after a shape
    // has been destroyed.
    EXPECT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_STREQ(mesh->GetShapeName(0), "frown");
    mesh->ClearShape();
    EXPECT_EQ(mesh->GetShapeCount(), 0);
    // s2 can still be asked, which shows that ClearShape cut the connection without destroying the
    // shape.
    EXPECT_EQ(s2->GetBaseGeometry(), nullptr);
}

// Copying a geometry must be deep: deformers, their clusters and the shapes become new objects, so
// baking the pivot into the copy cannot move the source's shape.
TEST_F(DeformerTest, GeometryCopyClonesDeformersShapesAndPivot) {
    KFbxMesh* src = TwoTriangles("src");
    KFbxSkin* skin = KFbxSkin::Create(scene, "skin");
    src->AddDeformer(skin);
    KFbxCluster* c = KFbxCluster::Create(scene, "c");
    c->AddControlPointIndex(1, 1.0);
    skin->AddCluster(c);
    KFbxShape* s = KFbxShape::Create(scene, "s");
    // Four points match the four of the quad, so each shape point belongs to the mesh point of the
    // same position.
    s->InitControlPoints(4);
    s->SetControlPointAt(KFbxVector4(0, 0, 1), 0);
    src->AddShape(s, "up");
    KFbxXMatrix pivot;
    pivot.SetT(KFbxVector4(0, 0, 5));
    src->SetPivot(pivot);

    KFbxMesh* dst = KFbxMesh::Create(scene, "dst");
    dst->Copy(*src);
    ASSERT_EQ(dst->GetDeformerCount(), 1);
    // The cast relies on the skin being the only deformer that was added to the source.
    auto* ds = static_cast<KFbxSkin*>(dst->GetDeformer(0));
    EXPECT_NE(ds, skin);
    ASSERT_EQ(ds->GetClusterCount(), 1);
    EXPECT_EQ(ds->GetCluster(0)->GetControlPointIndices()[0], 1);
    ASSERT_EQ(dst->GetShapeCount(), 1);
    EXPECT_NE(dst->GetShape(0), s);
    EXPECT_TRUE(geomtest::Near(dst->GetShape(0)->GetControlPointAt(0), 0, 0, 1));
    EXPECT_TRUE(dst->HasPivot());

    // Bakes the pivot into the points of the mesh and of its shapes alike. With a shift of 5 along
    // z, mesh point 2 goes from (1, 1, 0) to (1, 1, 5) and shape point 0 from (0, 0, 1) to (0, 0,
    // 6). If only the mesh moved, the shapes would no longer fit it.
    dst->ApplyPivot();
    EXPECT_TRUE(geomtest::Near(dst->GetControlPointAt(2), 1, 1, 5));
    EXPECT_TRUE(geomtest::Near(dst->GetShape(0)->GetControlPointAt(0), 0, 0, 6));
}

TEST_F(DeformerTest, LegacyShapeChannelsMergeIntoTheWeightCurveNode) {
    // A KFbxNurb is used because its legacy names differ from the shape names. On a mesh both are
    // the same, so there is nothing to merge, as the last check confirms.
    KFbxGeometry* g = KFbxNurb::Create(scene, "nurb");
    KFbxShape* s = KFbxShape::Create(scene, "s");
    ASSERT_EQ(g->AddShape(s, "bump"), 0);
    // The legacy name comes from the position, counted from one and written with two digits:
    // position 0 gives "Shape 01".
    EXPECT_EQ(g->GetLegacyShapeName(0), "Shape 01");
    EXPECT_EQ(g->GetLegacyShapeChannelName(0), "Shape 01 (Shape)");
    KFbxAnimStack* stack = KFbxAnimStack::Create(scene, "Take 001");
    KFbxAnimLayer* layer = KFbxAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    // Creates the weight's own curve first, so the merge below has to add to a channel that is
    // already filled.
    ASSERT_NE(g->GetShapeChannel(0, layer, true), nullptr);
    // The older file animated "Shape 01 (Shape)".
    KFbxProperty legacy = KFbxProperty::Create(g, "Shape 01 (Shape)", DTNumber, "");
    // Sets up by hand what an older file would bring: an animatable property under the legacy
    // name. The KFbxGetCurve call with true then creates its curve node and curve.
    legacy.ModifyFlag(KFbxPropertyFlags::eANIMATABLE, true);
    KFbxAnimCurve* old = KFbxGetCurve(legacy, layer, nullptr, true);
    ASSERT_NE(old, nullptr);
    KFbxAnimCurveNode* legacyNode = KFbxGetCurveNode(legacy, layer, false);
    ASSERT_NE(legacyNode, nullptr);

    // Returns the number of channels merged, here the one shape.
    EXPECT_EQ(g->MergeLegacyShapeChannels(layer), 1);
    KFbxAnimCurveNode* own = KFbxGetCurveNode(g->FindProperty("bump"), layer, false);
    ASSERT_NE(own, nullptr);
    // Channel 0 now holds its own curve at 0 and the old one at 1. The pointer is the same as
    // before, so the curve was moved over with its keys and not duplicated.
    ASSERT_EQ(own->GetCurveCount(0), 2);
    EXPECT_EQ(own->GetCurve(0, 1), old);
    // The legacy property has lost its curve node, so the same animation is not reachable from two
    // properties.
    EXPECT_EQ(KFbxGetCurveNode(legacy, layer, false), nullptr);
    EXPECT_EQ(TwoTriangles()->MergeLegacyShapeChannels(layer), 0);  // meshes keep their names
}
