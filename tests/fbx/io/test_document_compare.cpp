// Document comparison: two scenes built the same way compare equal, and each
// kind of change made to one of them is reported where it was made.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSurfacePhong.h"

namespace {

using namespace fbx;

// A small scene: two nodes, a mesh with normals, a material, a skin cluster
// and one animated channel. Everything is reachable by name for the changes.
KFbxScene* Build(KFbxSdkManager* m) {
    // The tests treat two results of this function as equal, so it must make the same objects in
    // the same order with fixed numbers. A clock or random value stored here could show up as a
    // difference.
    KFbxScene* s = KFbxScene::Create(m, "Scene");
    KFbxNode* a = KFbxNode::Create(s, "A");
    a->AddNodeAttribute(KFbxNull::Create(s, "ANull"));
    s->GetRootNode()->AddChild(a);
    KFbxNode* b = KFbxNode::Create(s, "B");
    s->GetRootNode()->AddChild(b);
    KFbxMesh* mesh = KFbxMesh::Create(s, "Mesh");
    // Points are compared as a flat run of four numbers each, so y of point 2 is number 2 * 4 + 1
    // = 9, the index the control point case looks for.
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[1] = KFbxVector4(1, 0, 0);
    mesh->GetControlPoints()[2] = KFbxVector4(0, 1, 0);
    // The last corner of a polygon is stored as its bitwise complement. -3 is ~2, so this is one
    // triangle over points 0, 1 and 2.
    const int list[] = {0, 1, -3};
    mesh->SetPolygonVerticesFromFileList(list, 3);
    b->AddNodeAttribute(mesh);
    mesh->CreateLayer();
    auto* normals = KFbxLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
    // Mapping by control point needs one normal for each of the three points.
    for (int i = 0; i < 3; ++i) normals->GetDirectArray().Add(KFbxVector4(0, 0, 1));
    mesh->GetLayer(0)->SetNormals(normals);
    auto* phong = KFbxSurfacePhong::Create(s, "Red");
    b->AddMaterial(phong);
    auto* skin = KFbxSkin::Create(s, "Skin");
    mesh->AddDeformer(skin);
    auto* cluster = KFbxCluster::Create(s, "Cluster");
    skin->AddCluster(cluster);
    cluster->SetLink(a);
    // Only point 1 is weighted, which leaves point 2 free for the cluster weight case to add.
    cluster->AddControlPointIndex(1, 0.5);
    auto* stack = KFbxAnimStack::Create(s, "Take");
    auto* layer = KFbxAnimLayer::Create(s, "Layer");
    stack->AddMember(layer);
    KFbxAnimCurve* c = KFbxGetCurve(a->LclTranslation(), layer, "X", true);
    int last = 0;
    // A single linear key at time 0 with value 1 is the starting point for the curve cases.
    c->KeySet(c->KeyAdd(KTime(0), &last), KTime(0), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    return s;
}

// Returns the first object of type T with this name, or null. Callers use the result unchecked, so
// a name passed here has to be one that Build creates.
template <class T>
T* Find(KFbxScene* s, const char* name) {
    for (int i = 0; i < s->GetSrcObjectCount<T>(); ++i)
        if (std::string(s->GetSrcObject<T>(i)->GetName()) == name) return s->GetSrcObject<T>(i);
    return nullptr;
}

// Build asks for a curve on one channel only, X of A's translation, so index 0 is enough to find
// it.
KFbxAnimCurve* FirstCurve(KFbxScene* s) { return s->GetSrcObject<KFbxAnimCurve>(0); }

// Each scene has a manager of its own, so both can use the same object names without meeting.
// Scenes are not destroyed one by one; they go with their manager.
class DocumentCompare : public ::testing::Test {
protected:
    void SetUp() override {
        ma = KFbxSdkManager::Create();
        mb = KFbxSdkManager::Create();
        a = Build(ma);
        b = Build(mb);
    }
    void TearDown() override {
        ma->Destroy();
        mb->Destroy();
    }
    KFbxSdkManager *ma = nullptr, *mb = nullptr;
    KFbxScene *a = nullptr, *b = nullptr;
};

TEST_F(DocumentCompare, SameBuildComparesEqual) {
    const auto d = CompareDocuments(*a, *b);
    EXPECT_TRUE(d.empty()) << FormatDifferences(d);
}

// One edit and the texts it should produce. The edited scene is passed second to CompareDocuments,
// so "A:" is the old value and "B:" the new one.
struct Change {
    const char* what;
    std::function<void(KFbxScene*)> apply;
    const char* whereHas;  // text expected in the first difference's place
    const char* whatHas;   // text expected in what it says
};

TEST_F(DocumentCompare, EachChangeIsReportedWhereItWasMade) {
    const Change changes[] = {
        {"property value", [](KFbxScene* s) { Find<KFbxNode>(s, "A")->LclTranslation().Set(fbxDouble3(0, 2, 0)); },
         "KFbxNode \"A\": property \"Lcl Translation\"", "B: (0,2,0)"},
        {"object name", [](KFbxScene* s) { Find<KFbxNode>(s, "B")->SetName("C"); }, "KFbxNode \"", "only in"},
        {"user property", [](KFbxScene* s) {
             KFbxProperty::Create(Find<KFbxNode>(s, "A"), "Extra", DTDouble).ModifyFlag(KFbxPropertyFlags::eUSER, true);
         }, "property \"Extra\"", "only in B"},
        {"property flag", [](KFbxScene* s) {
             Find<KFbxNode>(s, "A")->Visibility().ModifyFlag(KFbxPropertyFlags::eHIDDEN, true);
         }, "property \"Visibility\" flags", "B:"},
        {"child order", [](KFbxScene* s) {
             // Taking the first child off and adding it again turns the order A, B into B, A, so
             // the unchanged side shows node "A" at the first differing place.
             KFbxNode* root = s->GetRootNode();
             KFbxNode* first = root->GetChild(0);
             root->RemoveChild(first);
             root->AddChild(first);
         }, "RootNode\": sources [", "A: KFbxNode \"A\""},
        {"control point", [](KFbxScene* s) { Find<KFbxMesh>(s, "Mesh")->GetControlPoints()[2][1] = 2; },
         "control points[9]", "B: 2"},
        {"layer element array", [](KFbxScene* s) {
             // Normal 1 starts at flat index 1 * 4 + 0 = 4, and its x goes from 0 to 1.
             Find<KFbxMesh>(s, "Mesh")->GetLayer(0)->GetNormals()->GetDirectArray().SetAt(1, KFbxVector4(1, 0, 0));
         }, "layer 0 element 1 direct[4]", "B: 1"},
        {"mapping mode", [](KFbxScene* s) {
             Find<KFbxMesh>(s, "Mesh")->GetLayer(0)->GetNormals()->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
         }, "layer 0 element 1 mapping", "A: 1, B: 2"},
        {"cluster weight", [](KFbxScene* s) { Find<KFbxCluster>(s, "Cluster")->AddControlPointIndex(2, 1.0); },
         "KFbxCluster \"Cluster\": indices", "count"},
        {"cluster matrix", [](KFbxScene* s) {
             // Translation is in the last row of the matrix, so its z is flat index 3 * 4 + 2 =
             // 14.
             KFbxXMatrix m;
             m.SetT(KFbxVector4(0, 0, 3));
             Find<KFbxCluster>(s, "Cluster")->SetTransformLinkMatrix(m);
         }, "transform link[14]", "B: 3"},
        {"curve key value", [](KFbxScene* s) { FirstCurve(s)->KeySetValue(0, 4.0f); }, "key 0 value", "B: 4"},
        {"curve extrapolation", [](KFbxScene* s) { FirstCurve(s)->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION); },
         "post-extrapolation", "B:"},
        {"curve key count", [](KFbxScene* s) {
             // The new time differs from that of the existing key at 0, so a second key appears
             // and the count goes from 1 to 2.
             int last = 0;
             FirstCurve(s)->KeyAdd(KTime(46186158000LL), &last);
         }, "key count", "A: 1, B: 2"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        KFbxSdkManager* m = KFbxSdkManager::Create();
        // Every case edits a freshly built scene, so changes do not pile up and scene a stays the
        // untouched reference.
        KFbxScene* changed = Build(m);
        c.apply(changed);
        const auto d = CompareDocuments(*a, *changed);
        ASSERT_FALSE(d.empty());
        // One change may cause several differences. It is enough that one matches, but the same
        // difference has to hold both the place and the text.
        bool found = false;
        for (const KFbxDifference& x : d)
            if ((x.where.find(c.whereHas) != std::string::npos) && x.what.find(c.whatHas) != std::string::npos)
                found = true;
        EXPECT_TRUE(found) << FormatDifferences(d);
        m->Destroy();
    }
}

TEST_F(DocumentCompare, ToleranceAndLimit) {
    // The gap of 1e-9 is reported with the default options and disappears under a tolerance of
    // 1e-6.
    Find<KFbxNode>(b, "A")->LclScaling().Set(fbxDouble3(1 + 1e-9, 1, 1));
    EXPECT_EQ(CompareDocuments(*a, *b).size(), 1u);
    KFbxCompareOptions loose;
    loose.tolerance = 1e-6;
    EXPECT_TRUE(CompareDocuments(*a, *b, loose).empty());

    // The scaling edit is still in place, so the full count is 3: A's scaling, A's rotation and
    // B's rotation. A property counts once even when its three components all differ.
    for (const char* n : {"A", "B"}) Find<KFbxNode>(b, n)->LclRotation().Set(fbxDouble3(5, 5, 5));
    KFbxCompareOptions one;
    one.maxDifferences = 1;
    EXPECT_EQ(CompareDocuments(*a, *b, one).size(), 1u);
    EXPECT_EQ(CompareDocuments(*a, *b).size(), 3u);
}

}  // namespace
