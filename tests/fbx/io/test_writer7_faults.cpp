// FBX 7 writer faults, one small document each: the document is written in
// binary and in ASCII, read back, and must compare equal to what was built
// (the comparison covers every object, property, connection, layer element,
// deformer and curve key); each case also checks the detail it is about.
#include "test_reader7_util.h"

#include "fbx/animation/KFCurve.h"
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxReaderFbx7.h"
#include "fbx/scene/KFbxBlendShape.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNurbsCurve.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxPatch.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

using namespace fbx;

namespace {

using r7test::ReadAll;


// Makes a node directly under the scene's root, with the attribute hooked on when one is given.
// The checks look objects up again by name, so a fixture needs names that stay distinct within one
// type.
KFbxNode* AddNode(KFbxScene* s, const char* name, KFbxNodeAttribute* attribute = nullptr) {
    KFbxNode* n = KFbxNode::Create(s, name);
    if (attribute) n->AddNodeAttribute(attribute);
    s->GetRootNode()->AddChild(n);
    return n;
}

// One polygon with corners (0,0,0), (1,0,0) and (0,1,0); point 0 is not set here and keeps what
// InitControlPoints gives it. Several expected values in the checks are derived from these
// corners, so moving one changes them too.
KFbxMesh* Triangle(KFbxScene* s, const char* name) {
    KFbxMesh* mesh = KFbxMesh::Create(s, name);
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[1] = KFbxVector4(1, 0, 0);
    mesh->GetControlPoints()[2] = KFbxVector4(0, 1, 0);
    // File form of a polygon list: the last corner of a polygon is stored as -(index + 1), so -3
    // means corner 2 and the end of the polygon.
    const int list[] = {0, 1, -3};
    mesh->SetPolygonVerticesFromFileList(list, 3);
    return mesh;
}

// Looks through the scene's source objects of type T for an exact name. The first match wins, and
// the result is nullptr when there is none, so callers test it before use. A mesh and an animation
// layer may share a name, because the search sees one type at a time.
template <class T>
T* Member(KFbxScene* s, const char* name) {
    for (int i = 0; i < s->GetSrcObjectCount<T>(); ++i)
        if (std::string(s->GetSrcObject<T>(i)->GetName()) == name) return s->GetSrcObject<T>(i);
    return nullptr;
}

// One row of the table. The build function runs in two settings: alone in a new scene for the
// round trip, and after the other rows in one shared scene for the byte comparison. It must
// therefore add to the scene without expecting it to be empty. A fatal assertion inside either
// function leaves just that function, not the test that called it.
struct Case {
    const char* fault;
    std::function<void(KFbxScene*)> build;
    std::function<void(KFbxScene*)> check;  // on the scene read back
    // Allowed difference on the first round trip: a built cluster stores its
    // matrices absolute, files relative to the link, and the division cannot be
    // exact. What was read is written back bit for bit (checked on the second
    // round trip, always exactly).
    double tolerance = 0.0;
};

// A new row is picked up by both tests that loop over this table. The check functions look at a
// few telling details, since the full comparison of the documents is done by the calling test.
const Case kCases[] = {
    {"NURBS curve, surface and patch bodies are written",
     [](KFbxScene* s) {
         auto* c = KFbxNurbsCurve::Create(s, "Curve");
         c->SetOrder(2);
         c->InitControlPoints(3, KFbxNurbsCurve::eOPEN);
         // Points (0,0), (1,1) and (2,4): no two are alike and they are not on a line, so a lost
         // or reordered point changes the curve.
         for (int i = 0; i < 3; ++i) c->GetControlPoints()[i] = KFbxVector4(i, i * i, 0, 1);
         // The knot count comes from the curve itself, so this loop follows the order and point
         // count set above. The values 0, 1, 2 and so on are evenly spaced and increasing.
         for (int i = 0; i < c->GetKnotCount(); ++i) c->GetKnotVector()[i] = i;
         AddNode(s, "CurveNode", c);
         auto* n = KFbxNurbsSurface::Create(s, "Surface");
         n->SetOrder(2, 2);
         n->InitControlPoints(2, KFbxNurb::eOPEN, 2, KFbxNurb::eOPEN);
         // Four corners of a unit square at height 0.5, the first index running fastest: (0,0),
         // (1,0), (0,1), (1,1).
         for (int i = 0; i < 4; ++i) n->GetControlPoints()[i] = KFbxVector4(i % 2, i / 2, 0.5, 1);
         // The first two knots are 0 and the rest 1, which is the clamped form for order 2. The V
         // direction below gets the same.
         for (int i = 0; i < n->GetUKnotCount(); ++i) n->GetUKnotVector()[i] = i < 2 ? 0 : 1;
         for (int i = 0; i < n->GetVKnotCount(); ++i) n->GetVKnotVector()[i] = i < 2 ? 0 : 1;
         AddNode(s, "SurfaceNode", n);
         auto* p = KFbxPatch::Create(s, "Patch");
         p->InitControlPoints(2, KFbxPatch::eLINEAR, 2, KFbxPatch::eLINEAR);
         // Points (0,0,0), (1,0,1), (2,0,2) and (3,0,3), each different so that their order
         // matters in the comparison.
         for (int i = 0; i < 4; ++i) p->GetControlPoints()[i] = KFbxVector4(i, 0, i, 1);
         AddNode(s, "PatchNode", p);
     },
     [](KFbxScene* r) {
         auto* c = Member<KFbxNurbsCurve>(r, "Curve");
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->GetControlPointsCount(), 3);
         EXPECT_EQ(c->GetOrder(), 2);
         auto* n = Member<KFbxNurbsSurface>(r, "Surface");
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->GetControlPointsCount(), 4);
         ASSERT_NE(Member<KFbxPatch>(r, "Patch"), nullptr);
         // Just the number of points is tested here, 2 x 2 = 4; their values are left to the
         // document comparison.
         EXPECT_EQ(Member<KFbxPatch>(r, "Patch")->GetControlPointsCount(), 4);
     }},
    {"cluster matrices are written as stored, shear and all; an associate-model matrix without its node too",
     [](KFbxScene* s) {
         KFbxMesh* mesh = Triangle(s, "Skinned");
         AddNode(s, "MeshNode", mesh);
         KFbxNode* bone = AddNode(s, "Bone");
         auto* skin = KFbxSkin::Create(s, "Skin");
         mesh->AddDeformer(skin);
         auto* c = KFbxCluster::Create(s, "Cluster");
         skin->AddCluster(c);
         c->SetLink(bone);
         // Control point 0 alone is bound to the bone, with full weight. The case is about the
         // matrices, so the skinning is kept to the minimum.
         c->AddControlPointIndex(0, 1.0);
         KFbxXMatrix link, xf, assoc;
         link.SetT(KFbxVector4(0.1, 0.2, 0.3));
         link.Set(0, 1, 0.37);  // shear: no translation, rotation and scaling give it
         // Off-diagonal entries again, which a matrix rebuilt from translation, rotation and
         // scaling could not be relied on to return. The three matrices get different values in
         // different places, so swapping two of them would show.
         xf.Set(1, 0, -0.21);
         xf.Set(3, 2, 14.0);
         assoc.Set(2, 0, 0.001);
         c->SetTransformLinkMatrix(link);
         c->SetTransformMatrix(xf);
         // The matrix is set while no associate model is given to the cluster, so the writer
         // cannot use the presence of that node to decide whether to write it.
         c->SetTransformAssociateModelMatrix(assoc);
     },
     [](KFbxScene* r) {
         auto* c = Member<KFbxCluster>(r, "Cluster");
         ASSERT_NE(c, nullptr);
         // Compared exactly, although this row lets the document comparison differ by 1e-12: these
         // entries must come back as the very doubles that were set.
         EXPECT_EQ(c->GetStoredTransformLinkMatrix().Get(0, 1), 0.37);
         EXPECT_EQ(c->GetStoredTransformMatrix().Get(1, 0), -0.21);
         EXPECT_TRUE(c->IsTransformAssociateModelSet());
     },
     1e-12},
    {"large raw values are written in ASCII too",
     [](KFbxScene* s) {
         KFbxNode* n = AddNode(s, "Holder");
         KFbxProperty p = KFbxProperty::Create(n, "Payload", DTBlob);
         p.ModifyFlag(KFbxPropertyFlags::eUSER, true);
         // 10001 is no multiple of 2, 3 or 4, so a size rounded up to whole groups during text
         // encoding would not pass the size check below.
         std::vector<unsigned char> bytes(10001);
         // The cast keeps the value modulo 256: index 36 gives 252 and index 37 gives 259 - 256 =
         // 3. As 7 is odd, the pattern runs through all 256 byte values before it repeats,
         // including zero and the control characters.
         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
         p.Set(fbxBlob(bytes.data(), bytes.size()));
     },
     [](KFbxScene* r) {
         KFbxNode* n = r->GetRootNode()->FindChild("Holder", false);
         ASSERT_NE(n, nullptr);
         // Tests the length; whether the bytes themselves survive is for the document comparison
         // to tell.
         EXPECT_EQ(n->FindProperty("Payload").Get<fbxBlob>().Size(), 10001u);
     }},
    {"user enumerations keep their names",
     [](KFbxScene* s) {
         KFbxNode* n = AddNode(s, "Choice");
         KFbxProperty p = KFbxProperty::Create(n, "Mode", DTEnum);
         p.ModifyFlag(KFbxPropertyFlags::eUSER, true);
         for (const char* t : {"Off", "Half", "Full"}) p.AddEnumValue(t);
         // The value is an index into the names added above, counted from 0, so 2 selects "Full".
         p.Set(2);
     },
     [](KFbxScene* r) {
         KFbxProperty p = r->GetRootNode()->FindChild("Choice", false)->FindProperty("Mode");
         // Fatal on purpose: the next line reads entry 2, which exists only with three names
         // present.
         ASSERT_EQ(p.GetEnumCount(), 3);
         EXPECT_STREQ(p.GetEnumValue(2), "Full");
     }},
    {"relative media names are kept while the file name is unchanged",
     [](KFbxScene* s) {
         auto* v = KFbxVideo::Create(s, "Clip");
         // The relative name is not what one would work out between this folder and the test's
         // output folder. A writer that recomputed it would therefore store a different string,
         // and the check would fail.
         v->SetFileName("/no/such/folder/checker_64.png");
         v->SetRelativeFileName("checker_64.png");
         auto* t = KFbxTexture::Create(s, "Checker");
         t->SetFileName("/no/such/folder/checker_64.png");
         t->SetRelativeFileName("checker_64.png");
         t->ConnectSrcObject(v);
     },
     [](KFbxScene* r) {
         ASSERT_NE(Member<KFbxVideo>(r, "Clip"), nullptr);
         EXPECT_STREQ(Member<KFbxVideo>(r, "Clip")->GetRelativeFileName(), "checker_64.png");
         EXPECT_STREQ(Member<KFbxTexture>(r, "Checker")->GetRelativeFileName(), "checker_64.png");
     }},
    {"skin type, blend weights, relative repetition, user data, empty layers and direct texture elements",
     [](KFbxScene* s) {
         KFbxMesh* mesh = Triangle(s, "Detailed");
         KFbxNode* node = AddNode(s, "DetailNode", mesh);
         auto* skin = KFbxSkin::Create(s, "DQ");
         skin->SetSkinningType(KFbxSkin::eBLEND);
         // Parallel lists of point indices and weights: point 0 gets 0.25, point 2 gets 0.75 and
         // point 1 has no entry. The weights must come back in the same order.
         skin->SetBlendWeights({0, 2}, {0.25, 0.75});
         mesh->AddDeformer(skin);
         mesh->CreateLayer();
         mesh->CreateLayer();  // stays empty
         // User data with id 7 and two channels, an integer one named "id" and a double one named
         // "w". The type list and the name list must have the same order.
         auto* ud = KFbxLayerElementUserData::Create(mesh, "Tags", 7, {DTInteger, DTDouble}, {"id", "w"});
         ud->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
         // The mapping is by polygon and the mesh has one polygon, so each channel needs exactly
         // one value: 3.5 for the first and 4.5 for the second. Both are passed as doubles, with
         // the type tag saying so.
         for (int c = 0; c < 2; ++c) {
             const double v = 3.5 + c;
             ud->GetChannel(c)->Add(&v, eDOUBLE1);
         }
         mesh->GetLayer(0)->SetUserData(ud);
         auto* te = KFbxLayerElementTexture::Create(mesh, "");
         // One texture entry for the whole mesh, with direct reference and thus no index array.
         // The check below makes sure the reference mode is not turned into an indexed one on the
         // way.
         te->SetMappingMode(KFbxLayerElement::eALL_SAME);
         te->SetReferenceMode(KFbxLayerElement::eDIRECT);
         mesh->GetLayer(0)->SetTextures(KFbxLayerElement::eDIFFUSE_TEXTURES, te);
         auto* stack = KFbxAnimStack::Create(s, "Take");
         auto* layer = KFbxAnimLayer::Create(s, "Base");
         stack->AddMember(layer);
         // The last argument asks for the curve to be created when the property has none on this
         // layer.
         KFbxAnimCurve* c = KFbxGetCurve(node->LclTranslation(), layer, "X", true);
         int last = 0;
         // KeyAdd returns the index of the new key and KeySet then fills that key, so the time is
         // passed to both. The variable "last" is carried from one KeyAdd to the next as its
         // position hint.
         c->KeySet(c->KeyAdd(KTime(0), &last), KTime(0), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
         c->KeySet(c->KeyAdd(KTime(46186158000LL), &last), KTime(46186158000LL), 2.0f, KFCURVE_INTERPOLATION_LINEAR);
         c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION);
         // The two ends get different modes, so mixing up the pre and post settings would be
         // noticed.
         c->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_NONE);
     },
     [](KFbxScene* r) {
         auto* skin = Member<KFbxSkin>(r, "DQ");
         ASSERT_NE(skin, nullptr);
         EXPECT_EQ(skin->GetSkinningType(), KFbxSkin::eBLEND);
         EXPECT_EQ(skin->GetBlendWeights(), (std::vector<double>{0.25, 0.75}));
         auto* mesh = Member<KFbxMesh>(r, "Detailed");
         // Two layers although the second holds nothing: dropping empty layers would change the
         // layer count of the document.
         ASSERT_EQ(mesh->GetLayerCount(), 2);
         ASSERT_NE(mesh->GetLayer(0)->GetUserData(), nullptr);
         EXPECT_EQ(mesh->GetLayer(0)->GetUserData()->GetId(), 7);
         ASSERT_NE(mesh->GetLayer(0)->GetTextures(KFbxLayerElement::eDIFFUSE_TEXTURES), nullptr);
         EXPECT_EQ(mesh->GetLayer(0)->GetTextures(KFbxLayerElement::eDIFFUSE_TEXTURES)->GetReferenceMode(),
                   KFbxLayerElement::eDIRECT);
         // Index 0 is enough because this fixture makes a single curve, on the X translation.
         KFbxAnimCurve* c = r->GetSrcObject<KFbxAnimCurve>(0);
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION);
         EXPECT_EQ(c->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_NONE);
     }},
    {"an animation stack without span properties keeps its span",
     [](KFbxScene* s) {
         KFbxNode* n = AddNode(s, "Moving");
         auto* stack = KFbxAnimStack::Create(s, "Unset");
         auto* layer = KFbxAnimLayer::Create(s, "L");
         stack->AddMember(layer);
         KFbxAnimCurve* c = KFbxGetCurve(n->LclRotation(), layer, "Y", true);
         int last = 0;
         // The key sits at two seconds while the stack's own span is never set. A span derived
         // from the keys would end there, but the check expects the stop to remain 0.
         c->KeySet(c->KeyAdd(KTime(46186158000LL * 2), &last), KTime(46186158000LL * 2), 5.0f);
     },
     [](KFbxScene* r) {
         auto* st = Member<KFbxAnimStack>(r, "Unset");
         ASSERT_NE(st, nullptr);
         EXPECT_EQ(st->GetLocalTimeSpan().GetStop().Get(), 0);
     }},
    {"a shape of a shape list is written once, as a blend-shape target",
     [](KFbxScene* s) {
         KFbxMesh* mesh = Triangle(s, "Base");
         AddNode(s, "Morph", mesh);
         auto* shape = KFbxShape::Create(s, "Up");
         shape->InitControlPoints(3);
         // The offset has 0 as its fourth component, so the shape's points rise by 1 in Z and keep
         // the fourth component of the mesh's points.
         for (int i = 0; i < 3; ++i) shape->GetControlPoints()[i] = mesh->GetControlPoints()[i] + KFbxVector4(0, 0, 1, 0);
         // A negative result from AddShape means the shape was not taken. The assertion ends this
         // build function only.
         ASSERT_GE(mesh->AddShape(shape, "Up"), 0);
     },
     [](KFbxScene* r) {
         auto* mesh = Member<KFbxMesh>(r, "Base");
         ASSERT_NE(mesh, nullptr);
         ASSERT_EQ(mesh->GetShapeCount(), 1);
         // The mesh is the one geometry expected. The shape belongs to its shape list and must not
         // come back as a second, separate geometry.
         EXPECT_EQ(r->GetSrcObjectCount<KFbxGeometry>(), 1) << "a stray geometry was read back";
     }},
};

// Blend shapes in the form current files use: a blend shape on the mesh, a
// channel with an in-between and a full-weight target, its weight animated.
void BuildBlendShapes(KFbxScene* s) {
    KFbxMesh* mesh = Triangle(s, "Face");
    AddNode(s, "Head", mesh);
    auto* blend = KFbxBlendShape::Create(s, "Expressions");
    mesh->AddDeformer(blend);
    auto* ch = KFbxBlendShapeChannel::Create(s, "Smile");
    blend->AddBlendShapeChannel(ch);
    for (const char* name : {"SmileHalf", "SmileFull"}) {
        auto* t = KFbxShape::Create(s, name);
        t->InitControlPoints(3);
        // The lift also gives the full weight of the target: 0.5 becomes 50 and 1.0 becomes 100.
        // Targets are added in rising weight, so index 0 is the in-between and index 1 the full
        // shape.
        const double lift = std::string(name) == "SmileHalf" ? 0.5 : 1.0;
        for (int i = 0; i < 3; ++i) t->GetControlPoints()[i] = mesh->GetControlPoints()[i] + KFbxVector4(0, lift, 0, 0);
        ch->AddTargetShape(t, lift * 100);
    }
    // The full-weight target is also entered in the mesh's own shape list, because that is how the
    // imported mesh is expected to present it. The built document has to have the same form to
    // compare equal.
    mesh->AddShape(ch->GetTargetShape(1), "SmileFull");
    auto* stack = KFbxAnimStack::Create(s, "Talk");
    auto* layer = KFbxAnimLayer::Create(s, "Base");
    stack->AddMember(layer);
    // No component name is given, as the weight is a single number. The curve goes from 0 at the
    // start to 100 after one second.
    KFbxAnimCurve* c = KFbxGetCurve(ch->DeformPercent(), layer, nullptr, true);
    int last = 0;
    c->KeySet(c->KeyAdd(KTime(0), &last), KTime(0), 0.0f, KFCURVE_INTERPOLATION_LINEAR);
    c->KeySet(c->KeyAdd(KTime(46186158000LL), &last), KTime(46186158000LL), 100.0f, KFCURVE_INTERPOLATION_LINEAR);
}

TEST(Writer7Faults, BlendShapesKeepTheirChannelsAndInBetweens) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "binary");
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "Built");
        BuildBlendShapes(s);
        const std::string path = r7test::TempDir() + (ascii ? "/blend.ascii.fbx" : "/blend.fbx");
        std::string error;
        ASSERT_TRUE(r7test::ExportFixedTime(m, s, path, ascii, &error)) << error;
        // Reading goes through a second manager, so the scene read back shares no object with the
        // built one and both can be compared side by side.
        KFbxSdkManager* m2 = KFbxSdkManager::Create();
        KFbxScene* r = r7test::Import(m2, path, &error);
        ASSERT_NE(r, nullptr) << error;
        const auto d = CompareDocuments(*s, *r);
        EXPECT_TRUE(d.empty()) << FormatDifferences(d);
        // The geometry presents the full-weight shape; the channel keeps both.
        auto* mesh = Member<KFbxMesh>(r, "Face");
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetShapeCount(), 1);
        EXPECT_STREQ(mesh->GetShape(0)->GetName(), "SmileFull");
        // Point 2 of the triangle has Y = 1 and the full shape lifts it by 1.0, which gives 2.0.
        // The in-between would give 1.5, so this also tells which target was chosen.
        EXPECT_DOUBLE_EQ(mesh->GetShape(0)->GetControlPoints()[2][1], 2.0);
        auto* ch = Member<KFbxBlendShapeChannel>(r, "Smile");
        ASSERT_NE(ch, nullptr);
        ASSERT_EQ(ch->GetTargetShapeCount(), 2);
        EXPECT_STREQ(ch->GetTargetShape(0)->GetName(), "SmileHalf");
        EXPECT_EQ(ch->GetTargetShapeFullWeights(), (std::vector<double>{50, 100}));
        // The shape's weight curve is the channel's "DeformPercent" curve.
        auto* stack = Member<KFbxAnimStack>(r, "Talk");
        ASSERT_TRUE(stack && stack->GetLayer(0));
        KFbxAnimCurve* w = mesh->GetShapeChannel(0, stack->GetLayer(0));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->KeyGetCount(), 2);
        // Halfway between the keys (0 s, 0) and (1 s, 100) linear interpolation gives 50. This
        // depends on the interpolation mode surviving as well as the key values.
        EXPECT_FLOAT_EQ(w->Evaluate(KTime(46186158000LL / 2)), 50.0f);
        // Scenes and objects of both managers are gone after these two calls. The record check
        // that follows needs nothing but the path.
        m2->Destroy();
        m->Destroy();

        // On the record layer: deformer and shape objects, no "Shape" record
        // inside the mesh.
        KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpen(path.c_str()));
        ASSERT_TRUE(f.FieldReadBegin("Objects"));
        ASSERT_TRUE(f.FieldReadBlockBegin());
        std::vector<std::string> kinds;
        for (int i = 0; i < f.FieldListCount(); ++i) {
            if (!f.FieldReadBeginAt(i)) continue;
            // Values of a record are read in sequence: id, then name, then subtype. The first two
            // are read and dropped here only to reach the third.
            f.FieldReadLL();
            f.FieldReadS();
            const std::string sub = f.FieldReadS();
            kinds.push_back(std::string(f.FieldListName(i)) + "/" + sub);
            // The block is opened for mesh records alone, and once opened it must be closed again
            // before FieldReadEnd leaves the record.
            if (sub == "Mesh" && f.FieldReadBlockBegin()) {
                EXPECT_EQ(f.FieldGetInstanceCount("Shape"), 0);
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "Geometry/Shape"), 2);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "Deformer/BlendShape"), 1);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "Deformer/BlendShapeChannel"), 1);
    }
}

// Shapes kept only in the mesh's shape list (no deformer), one of them with a
// weight curve on the mesh's weight property for it.
void BuildShapeList(KFbxScene* s) {
    KFbxMesh* mesh = Triangle(s, "Face");
    AddNode(s, "Head", mesh);
    for (const char* name : {"Blink", "Frown"}) {
        // The shape object is called "BlinkTarget" while its entry in the mesh's list is called
        // "Blink". With two different names the test can tell which of them was written and
        // restored.
        auto* t = KFbxShape::Create(s, (std::string(name) + "Target").c_str());
        t->InitControlPoints(3);
        const double lift = std::string(name) == "Blink" ? 0.25 : -0.75;
        for (int i = 0; i < 3; ++i) t->GetControlPoints()[i] = mesh->GetControlPoints()[i];
        // Only point 1 moves, to (1, 0, 0.25) for "Blink" and (1, 0, -0.75) for "Frown". The other
        // two points stay equal to the mesh's points.
        t->GetControlPoints()[1] += KFbxVector4(0, 0, lift, 0);
        ASSERT_GE(mesh->AddShape(t, name), 0);
    }
    auto* stack = KFbxAnimStack::Create(s, "Talk");
    auto* layer = KFbxAnimLayer::Create(s, "Base");
    stack->AddMember(layer);
    // Index 1 is "Frown", the second shape added. "Blink" gets no curve, so the test also covers a
    // shape without animation.
    KFbxAnimCurve* c = mesh->GetShapeChannel(1, layer, true);
    ASSERT_NE(c, nullptr);
    int last = 0;
    c->KeySet(c->KeyAdd(KTime(0), &last), KTime(0), 10.0f, KFCURVE_INTERPOLATION_LINEAR);
    c->KeySet(c->KeyAdd(KTime(46186158000LL), &last), KTime(46186158000LL), 80.0f, KFCURVE_INTERPOLATION_LINEAR);
}

TEST(Writer7Faults, ShapeListIsWrittenAsBlendShapes) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "binary");
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "Built");
        BuildShapeList(s);
        const std::string path = r7test::TempDir() + (ascii ? "/shapelist.ascii.fbx" : "/shapelist.fbx");
        std::string error;
        ASSERT_TRUE(r7test::ExportFixedTime(m, s, path, ascii, &error)) << error;
        // The written document is left as it was: no deformer, the curve still
        // on the mesh's weight property, the shapes under their own names.
        auto* built = Member<KFbxMesh>(s, "Face");
        ASSERT_NE(built, nullptr);
        // The file will hold a blend shape and channels, yet exporting must not leave such objects
        // behind in the scene it was given. This and the next checks look at the source scene
        // after the write.
        EXPECT_EQ(built->GetDeformerCount(), 0);
        EXPECT_EQ(s->GetSrcObjectCount<KFbxBlendShapeChannel>(), 0);
        EXPECT_EQ(built->FindProperty("Frown").GetSrcObjectCount<KFbxAnimCurveNode>(), 1);
        EXPECT_STREQ(built->GetShape(0)->GetName(), "BlinkTarget");
        {
            auto* stack = Member<KFbxAnimStack>(s, "Talk");
            ASSERT_TRUE(stack && stack->GetLayer(0));
            KFbxAnimCurve* w = built->GetShapeChannel(1, stack->GetLayer(0));
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->KeyGetCount(), 2);
        }

        // Records: a blend shape on the mesh, a channel per shape on it, a
        // shape geometry per channel, the curve node on "DeformPercent", and
        // no "Shape" record inside the mesh.
        {
            KFbx f;
            f.SetFbx7Support(true);
            ASSERT_TRUE(f.ProjectOpen(path.c_str()));
            ASSERT_TRUE(f.FieldReadBegin("Objects"));
            ASSERT_TRUE(f.FieldReadBlockBegin());
            // Maps each object id to "type/subtype". Connections hold nothing but ids, so the
            // objects have to be read first for the links below to be readable.
            std::map<int64_t, std::string> kind;
            for (int i = 0; i < f.FieldListCount(); ++i) {
                if (!f.FieldReadBeginAt(i)) continue;
                const int64_t id = f.FieldReadLL();
                f.FieldReadS();
                const std::string sub = f.FieldReadS();
                kind[id] = std::string(f.FieldListName(i)) + "/" + sub;
                if (sub == "Mesh" && f.FieldReadBlockBegin()) {
                    EXPECT_EQ(f.FieldGetInstanceCount("Shape"), 0);
                    f.FieldReadBlockEnd();
                }
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
            f.FieldReadEnd();
            ASSERT_TRUE(f.FieldReadBegin("Connections"));
            ASSERT_TRUE(f.FieldReadBlockBegin());
            std::vector<std::string> links;
            for (int i = 0; i < f.FieldListCount(); ++i) {
                if (!f.FieldReadBeginAt(i)) continue;
                const std::string type = f.FieldReadS();
                // The two reads happen from left to right, source before destination, which is the
                // order in the record.
                const int64_t src = f.FieldReadLL(), dst = f.FieldReadLL();
                std::string link = kind[src] + " -> " + kind[dst];
                // An "OP" connection ends on a property of the destination, whose name follows the
                // two ids. It is appended after a dot, so links to an object and links to its
                // property are counted separately.
                if (type == "OP") link += " ." + f.FieldReadS();
                links.push_back(link);
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
            f.FieldReadEnd();
            f.ProjectClose();
            // Counts links that match the whole text exactly, including the property part.
            auto count = [&](const std::string& l) { return std::count(links.begin(), links.end(), l); };
            EXPECT_EQ(count("Deformer/BlendShape -> Geometry/Mesh"), 1);
            // Two shapes give two channels with one target each, under a single blend shape. Only
            // "Frown" is animated, hence one curve node and one curve in the last two counts.
            EXPECT_EQ(count("Deformer/BlendShapeChannel -> Deformer/BlendShape"), 2);
            EXPECT_EQ(count("Geometry/Shape -> Deformer/BlendShapeChannel"), 2);
            EXPECT_EQ(count("AnimationCurveNode/ -> Deformer/BlendShapeChannel .DeformPercent"), 1);
            EXPECT_EQ(count("AnimationCurve/ -> AnimationCurveNode/ .d|DeformPercent"), 1);
        }

        // Read back: the same shapes, points and weight keys.
        KFbxSdkManager* m2 = KFbxSdkManager::Create();
        KFbxScene* r = r7test::Import(m2, path, &error);
        ASSERT_NE(r, nullptr) << error;
        // The built scene has a plain shape list while the file describes the shapes by deformer
        // records. The comparison has to find no difference all the same.
        const auto d = CompareDocuments(*s, *r);
        EXPECT_TRUE(d.empty()) << FormatDifferences(d);
        auto* mesh = Member<KFbxMesh>(r, "Face");
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetShapeCount(), 2);
        EXPECT_STREQ(mesh->GetShapeName(0), "Blink");
        EXPECT_STREQ(mesh->GetShapeName(1), "Frown");
        EXPECT_DOUBLE_EQ(mesh->GetShape(0)->GetControlPoints()[1][2], 0.25);
        EXPECT_DOUBLE_EQ(mesh->GetShape(1)->GetControlPoints()[1][2], -0.75);
        // Point 2 was not moved, so it keeps the mesh's Y = 1.0. This shows that the unmoved
        // points are restored as well.
        EXPECT_DOUBLE_EQ(mesh->GetShape(1)->GetControlPoints()[2][1], 1.0);
        auto* stack = Member<KFbxAnimStack>(r, "Talk");
        ASSERT_TRUE(stack && stack->GetLayer(0));
        // Without the create argument the lookup just reports what exists, so nullptr shows that
        // no curve was invented for "Blink".
        EXPECT_EQ(mesh->GetShapeChannel(0, stack->GetLayer(0)), nullptr);
        KFbxAnimCurve* w = mesh->GetShapeChannel(1, stack->GetLayer(0));
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->KeyGetCount(), 2);
        EXPECT_FLOAT_EQ(w->KeyGetValue(0), 10.0f);
        EXPECT_FLOAT_EQ(w->KeyGetValue(1), 80.0f);
        EXPECT_EQ(w->KeyGetTime(1), KTime(46186158000LL));
        m2->Destroy();
        m->Destroy();
    }
}

// Each row goes through two round trips per encoding: built scene to file to second scene, then
// that scene to another file and a third scene. The first shows that nothing is lost, the second
// that what was read is stable.
TEST(Writer7Faults, EachFixtureRoundTripsInBothEncodings) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fault);
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(ascii ? "ASCII" : "binary");
            KFbxSdkManager* m = KFbxSdkManager::Create();
            KFbxScene* s = KFbxScene::Create(m, "Built");
            c.build(s);
            const std::string path = r7test::TempDir() + (ascii ? "/fault.ascii.fbx" : "/fault.fbx");
            std::string error;
            ASSERT_TRUE(r7test::ExportFixedTime(m, s, path, ascii, &error)) << error;
            KFbxSdkManager* m2 = KFbxSdkManager::Create();
            KFbxScene* r = r7test::Import(m2, path, &error);
            ASSERT_NE(r, nullptr) << error;
            KFbxCompareOptions first;
            // The tolerance of the row applies to the first comparison only; the later one uses
            // the default options.
            first.tolerance = c.tolerance;
            const auto d = CompareDocuments(*s, *r, first);
            EXPECT_TRUE(d.empty()) << FormatDifferences(d);
            // Runs after the comparison, so a failure shows both the general differences and the
            // detail. A fatal failure in the check returns here, and the second round trip still
            // takes place.
            c.check(r);
            // What was read goes back out exactly.
            const std::string again = path + ".again.fbx";
            ASSERT_TRUE(r7test::ExportFixedTime(m2, r, again, ascii, &error)) << error;
            KFbxSdkManager* m3 = KFbxSdkManager::Create();
            KFbxScene* r2 = r7test::Import(m3, again, &error);
            ASSERT_NE(r2, nullptr) << error;
            const auto d2 = CompareDocuments(*r, *r2);
            EXPECT_TRUE(d2.empty()) << FormatDifferences(d2);
            m3->Destroy();
            m2->Destroy();
            m->Destroy();
        }
    }
}

// Two writes of one document give the same bytes when the creation time is
// the same; ids are numbered from 1000000 in write order, never addresses.
TEST(Writer7Faults, TwoWritesGiveTheSameBytes) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "binary");
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "Twice");
        // All fixtures go into one scene, so the byte comparison covers their object types
        // together and the numbering below has a longer list to walk.
        for (const Case& c : kCases) c.build(s);
        const std::string path = r7test::TempDir() + (ascii ? "/twice.ascii.fbx" : "/twice.fbx");
        ASSERT_TRUE(r7test::ExportFixedTime(m, s, path, ascii, nullptr));
        const std::string first = ReadAll(path);
        // The second write goes to the same path and replaces the first file, which is why the
        // bytes were read into memory before it.
        ASSERT_TRUE(r7test::ExportFixedTime(m, s, path, ascii, nullptr));
        EXPECT_TRUE(first == ReadAll(path));
        m->Destroy();

        KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpen(path.c_str()));
        ASSERT_TRUE(f.FieldReadBegin("Objects"));
        ASSERT_TRUE(f.FieldReadBlockBegin());
        int64_t expect = 1000001;  // 1000000 is the document
        for (int i = 0; i < f.FieldListCount(); ++i) {
            // Entries without a block are passed over before the counter moves, so they do not use
            // up a number.
            if (!f.FieldListHasBlock(i) || !f.FieldReadBeginAt(i)) continue;
            // The counter steps on after each comparison: the first object must have 1000001, the
            // next 1000002, with no gaps. On failure the record's type is printed.
            EXPECT_EQ(f.FieldReadLL(), expect++) << f.FieldListName(i);
            f.FieldReadEnd();
        }
        // At least ten objects must have been counted, so the loop cannot pass by finding an empty
        // list.
        EXPECT_GT(expect, 1000010);
    }
}

// Files the writer did not make: a stack's own span wins over its take's, and
// a model without any connection is put under the root node with a warning.
TEST(Writer7Faults, StackSpanAndLooseModelsOnRead) {
    // Time values are whole ticks and this many make one second. Both divisions below come out
    // exact: a thirtieth is 1539538600 ticks and ten thirds are 153953860000.
    const long long sec = 46186158000LL;
    r7test::Doc d;
    d.objects = [&](KFbx& f) {
        r7test::Object(f, "AnimationStack", 10, "Clip", "", [&] {
            r7test::Props(f, [&] {
                r7test::P(f, "LocalStart", "KTime", "Time", "", sec / 30);
                r7test::P(f, "LocalStop", "KTime", "Time", "", sec * 10 / 3);
            });
        });
        // No properties at all, so the take with the same name is the only place where this
        // stack's span is given.
        r7test::Object(f, "AnimationStack", 11, "Bare", "", [] {});
        // The document defines no connections, so this model has no parent in the file.
        r7test::Object(f, "Model", 20, "Loose", "Null", [&] { f.FieldWriteI("Version", 232); });
    };
    d.extra = [&](KFbx& f) {
        r7test::Block(f, "Takes", [&] {
            f.FieldWriteS("Current", "Clip");
            // Both takes carry the names of the stacks and run from 0 to one second. That differs
            // from the span of "Clip" at both ends, so the checks can tell which source was used.
            for (const char* name : {"Clip", "Bare"}) {
                f.FieldWriteBegin("Take");
                f.FieldWriteS(name);
                f.FieldWriteBlockBegin();
                f.FieldWriteBegin("LocalTime");
                f.FieldWriteLL(0);
                f.FieldWriteLL(sec);
                f.FieldWriteEnd();
                f.FieldWriteBegin("ReferenceTime");
                f.FieldWriteLL(0);
                f.FieldWriteLL(sec);
                f.FieldWriteEnd();
                f.FieldWriteBlockEnd();
                f.FieldWriteEnd();
            }
        });
    };
    const std::string path = r7test::Write("stack_span.fbx", d);
    ASSERT_FALSE(path.empty());
    KFbxSdkManager* m = KFbxSdkManager::Create();
    // The importer is handled directly because the shared Import helper destroys it before
    // returning, and the reader's report is needed further down.
    KFbxImporter* imp = KFbxImporter::Create(m, "");
    KFbxScene* s = KFbxScene::Create(m, "");
    ASSERT_TRUE(imp->Initialize(path.c_str()) && imp->Import(s)) << imp->GetLastErrorString();
    auto* clip = Member<KFbxAnimStack>(s, "Clip");
    auto* bare = Member<KFbxAnimStack>(s, "Bare");
    ASSERT_TRUE(clip && bare);
    EXPECT_EQ(clip->GetLocalTimeSpan().GetStart().Get(), sec / 30);
    EXPECT_EQ(clip->GetLocalTimeSpan().GetStop().Get(), sec * 10 / 3);
    EXPECT_EQ(bare->GetLocalTimeSpan().GetStop().Get(), sec) << "a stack without its own span takes the take's";
    ASSERT_EQ(s->GetRootNode()->GetChildCount(), 1);
    EXPECT_STREQ(s->GetRootNode()->GetChild(0)->GetName(), "Loose");
    // The report belongs to the FBX 7 reader class, so the cast also confirms that this reader
    // handled the file.
    const auto* reader = dynamic_cast<const KFbxReaderFbx7*>(imp->GetReader());
    ASSERT_NE(reader, nullptr);
    bool warned = false;
    // Looks for part of the message in any of the warnings, so other warnings and the rest of the
    // wording do not matter.
    for (const std::string& w : reader->GetReadReport().warnings)
        warned = warned || w.find("attached to the root node") != std::string::npos;
    EXPECT_TRUE(warned);
    m->Destroy();
}

}  // namespace
