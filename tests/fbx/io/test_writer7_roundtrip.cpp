// FBX 7 writer: a scene built with the document model is exported (binary and
// ASCII), read back with the importer and compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriterFbx7.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxCameraSwitcher.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"
#include "test_reader7_util.h"

namespace {

namespace fs = std::filesystem;
using namespace fbx;

// Exports scenes through the FBX 7 writer and checks the files either by importing them into a new
// scene or by walking their records with KFbx. The Writer7 fixture gives each test a temporary
// folder, a manager and a settings object, and its Export and Import wrap the exporter and
// importer and keep the last error text. BuildScene and CheckReadBack form a pair: the values set
// in the first are the ones asserted in the second, so they have to change together. Options set
// on `ios` stay in force for later exports of the same test until they are set back.
const KTime kOneSecond(46186158000LL);

class Writer7 : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string. `dir`
        // takes the finished name only after the call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "koru-writer7-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        mgr = KFbxSdkManager::Create();
        ASSERT_NE(mgr, nullptr);
        ios = KFbxIOSettings::Create(mgr, "IOSRoot");
        // Export creates its exporter from the manager alone, so this is how options that a test
        // changes on `ios` reach the writer.
        mgr->SetIOSettings(ios);
    }
    void TearDown() override {
        mgr->Destroy();
        // The overloads taking an error_code report a failure instead of throwing, so trouble
        // while cleaning up doesn't end the test run with an exception.
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (fs::path(dir) / name).string(); }

    // The test scene: hierarchy, attribute, mesh with layer elements, a Phong
    // material with a texture, a skin with one cluster and a curve.
    KFbxScene* BuildScene() {
        KFbxScene* s = KFbxScene::Create(mgr, "Scene");
        auto* info = KFbxDocumentInfo::Create(mgr, "SceneInfo");
        info->mTitle = "Writer test";
        info->mAuthor = "Koru";
        s->SetDocumentInfo(info);

        KFbxNode* parent = KFbxNode::Create(s, "Parent");
        parent->LclTranslation().Set(fbxDouble3(1, 2, 3));
        parent->AddNodeAttribute(KFbxNull::Create(s, "ParentNull"));
        s->GetRootNode()->AddChild(parent);
        KFbxNode* child = KFbxNode::Create(s, "Child");
        child->LclRotation().Set(fbxDouble3(10, 20, 30));
        parent->AddChild(child);

        KFbxNode* meshNode = KFbxNode::Create(s, "MeshNode");
        s->GetRootNode()->AddChild(meshNode);
        KFbxMesh* mesh = KFbxMesh::Create(s, "Quad");
        mesh->InitControlPoints(4);
        KFbxVector4* cp = mesh->GetControlPoints();
        cp[0] = KFbxVector4(0, 0, 0);
        cp[1] = KFbxVector4(1, 0, 0);
        cp[2] = KFbxVector4(1, 1, 0);
        cp[3] = KFbxVector4(0, 1, 0.5);
        // A negative entry closes a polygon and stands for -(index + 1): -3 is point 2 and -4 is
        // point 3. The list therefore makes two triangles, 0 1 2 and 0 2 3.
        const int list[] = {0, 1, -3, 0, 2, -4};
        mesh->SetPolygonVerticesFromFileList(list, 6);
        meshNode->AddNodeAttribute(mesh);
        mesh->CreateLayer();
        KFbxLayer* layer = mesh->GetLayer(0);
        auto* normals = KFbxLayerElementNormal::Create(mesh, "");
        // One normal for each of the four points, stored directly. The UVs below take the other
        // path, with a value per polygon corner found through an index, so both ways of storing an
        // element are written.
        normals->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
        normals->SetReferenceMode(KFbxLayerElement::eDIRECT);
        for (int i = 0; i < 4; ++i) normals->GetDirectArray().Add(KFbxVector4(0, 0, 1));
        layer->SetNormals(normals);
        auto* uvs = KFbxLayerElementUV::Create(mesh, "UVSet");
        uvs->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
        uvs->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
        for (auto uv : {KFbxVector2(0, 0), KFbxVector2(1, 0), KFbxVector2(1, 1), KFbxVector2(0, 1)})
            uvs->GetDirectArray().Add(uv);
        // Six corners share four coordinates. The last corner has index 3, which is point 3 of the
        // second triangle and the entry CheckReadBack looks at.
        for (int i : {0, 1, 2, 0, 2, 3}) uvs->GetIndexArray().Add(i);
        layer->SetUVs(uvs);
        auto* mats = KFbxLayerElementMaterial::Create(mesh, "");
        mats->SetMappingMode(KFbxLayerElement::eALL_SAME);
        mats->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
        // With one mapping for the whole mesh a single index is enough. Its 0 means the node's
        // first material, the one added to meshNode below.
        mats->GetIndexArray().Add(0);
        layer->SetMaterials(mats);
        for (int type : {int(KFbxLayerElement::eDIFFUSE_TEXTURES), int(KFbxLayerElement::eBUMP_TEXTURES)}) {
            auto* te = KFbxLayerElementTexture::Create(mesh, "");
            te->SetMappingMode(KFbxLayerElement::eALL_SAME);
            // The two channels get different blend modes, so writing one channel's element in
            // place of the other would be noticed on reading back.
            te->SetBlendMode(type == KFbxLayerElement::eBUMP_TEXTURES ? KFbxLayerElementTexture::eMODULATE
                                                                      : KFbxLayerElementTexture::eTRANSLUCENT);
            te->SetAlpha(0.75);
            te->GetIndexArray().Add(0);
            layer->SetTextures(type, te);
        }

        KFbxSurfacePhong* phong = KFbxSurfacePhong::Create(s, "Red");
        phong->GetDiffuseColor().Set(fbxDouble3(1, 0, 0));
        phong->GetShininess().Set(42.0);
        meshNode->AddMaterial(phong);
        KFbxTexture* tex = KFbxTexture::Create(s, "Tex");
        // No such image is created. The texture carries only a name, and the read-back compares
        // only that name.
        tex->SetFileName(Path("tex.png").c_str());
        tex->SetRelativeFileName("tex.png");
        phong->ConnectChannelTexture("DiffuseColor", tex);

        KFbxSkin* skin = KFbxSkin::Create(s, "Skin");
        mesh->AddDeformer(skin);
        KFbxCluster* cluster = KFbxCluster::Create(s, "Cluster");
        skin->AddCluster(cluster);
        cluster->SetLink(child);
        cluster->SetLinkMode(KFbxCluster::eNORMALIZE);
        cluster->AddControlPointIndex(0, 0.5);
        cluster->AddControlPointIndex(2, 1.0);
        // The four cluster matrices below have different translations, so a matrix stored under
        // another one's name can't pass the checks.
        KFbxXMatrix link;
        link.SetT(KFbxVector4(4, 5, 6));
        cluster->SetTransformLinkMatrix(link);
        KFbxXMatrix xf;
        xf.SetTRS(KFbxVector4(1, 2, 3), KFbxVector4(0, 0, 90), KFbxVector4(1, 1, 1));
        cluster->SetTransformMatrix(xf);
        cluster->SetAssociateModel(parent);
        KFbxXMatrix assoc;
        assoc.SetT(KFbxVector4(-1, 0, 7));
        cluster->SetTransformAssociateModelMatrix(assoc);
        KFbxXMatrix parentM;
        parentM.SetT(KFbxVector4(0, -9, 0));
        cluster->SetTransformParentMatrix(parentM);

        auto* stack = KFbxAnimStack::Create(s, "Take 001");
        auto* animLayer = KFbxAnimLayer::Create(s, "Layer0");
        stack->AddMember(animLayer);
        // The last argument asks for the curve to be created, as the property has none yet.
        // CheckReadBack makes the same lookup without it, and so finds only what came from the
        // file.
        KFbxAnimCurve* curve = KFbxGetCurve(child->LclTranslation(), animLayer, "X", true);
        if (curve) {
            int last = 0;
            // KeyAdd gives the index of the new key, and KeySet then fills that key with its time,
            // value and interpolation. The keys at 0 and at one second are also what the take's
            // time span is later compared with.
            int k0 = curve->KeyAdd(KTime(0), &last);
            curve->KeySet(k0, KTime(0), 0.0f, KFCURVE_INTERPOLATION_LINEAR);
            int k1 = curve->KeyAdd(kOneSecond, &last);
            curve->KeySet(k1, kOneSecond, 5.0f, KFCURVE_INTERPOLATION_LINEAR);
        }
        return s;
    }

    // Format number 1 selects ASCII and 0 binary. The scene is exported only if Initialize
    // succeeded, and the error text is copied before the exporter that holds it is destroyed.
    bool Export(KFbxScene* s, const std::string& path, bool ascii) {
        KFbxExporter* e = KFbxExporter::Create(mgr, "");
        const bool init = e->Initialize(path.c_str(), ascii ? 1 : 0);
        const bool ok = init && e->Export(s);
        lastError = e->GetLastErrorString();
        e->Destroy();
        return ok;
    }

    // Reads into a new scene of the same manager. The take infos are copied by value because the
    // importer is destroyed before returning. A failed import gives null, with the reason in
    // `lastError`; the scene created for it then stays with the manager until TearDown.
    KFbxScene* Import(const std::string& path) {
        KFbxImporter* imp = KFbxImporter::Create(mgr, "");
        KFbxScene* s = KFbxScene::Create(mgr, "ReadBack");
        const bool ok = imp->Initialize(path.c_str()) && imp->Import(s);
        takes.clear();
        for (int i = 0; i < imp->GetTakeCount(); ++i) takes.push_back(*imp->GetTakeInfo(i));
        lastError = imp->GetLastErrorString();
        imp->Destroy();
        return ok ? s : nullptr;
    }

    std::string dir;
    std::string lastError;
    // Holds the takes of the latest Import call only, since each call clears the list first.
    std::vector<KFbxTakeInfo> takes;
    KFbxSdkManager* mgr = nullptr;
    KFbxIOSettings* ios = nullptr;
};

using r7test::ReadAll;

void ExpectVec(const fbxDouble3& v, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(v.mData[0], x);
    EXPECT_DOUBLE_EQ(v.mData[1], y);
    EXPECT_DOUBLE_EQ(v.mData[2], z);
}

// The written scene read back: every part the writer covers, in both encodings.
void CheckReadBack(KFbxScene* r) {
    // The ASSERT checks guard the lines after them: each pointer or count is confirmed before it
    // is followed, so a missing object ends this function with a message instead of a crash.
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->GetDocumentInfo(), nullptr);
    EXPECT_EQ(r->GetDocumentInfo()->mTitle, "Writer test");
    EXPECT_EQ(r->GetDocumentInfo()->mAuthor, "Koru");
    KFbxNode* root = r->GetRootNode();
    // "Parent" and "MeshNode" hang below the root; "Child" must be found one level further down,
    // under "Parent".
    ASSERT_EQ(root->GetChildCount(), 2);
    KFbxNode* parent = root->FindChild("Parent", false);
    ASSERT_NE(parent, nullptr);
    ExpectVec(parent->LclTranslation().Get(), 1, 2, 3);
    ASSERT_NE(parent->GetNodeAttribute(), nullptr);
    EXPECT_EQ(parent->GetNodeAttribute()->GetAttributeType(), KFbxNodeAttribute::eNULL);
    ASSERT_EQ(parent->GetChildCount(), 1);
    KFbxNode* child = parent->GetChild(0);
    EXPECT_STREQ(child->GetName(), "Child");
    ExpectVec(child->LclRotation().Get(), 10, 20, 30);
    // The curve built for this property runs from 0 to 5 on X, but the property's own value was
    // never set. It has to stay at zero, apart from the animation.
    ExpectVec(child->LclTranslation().Get(), 0, 0, 0);

    KFbxNode* meshNode = root->FindChild("MeshNode", false);
    ASSERT_NE(meshNode, nullptr);
    KFbxMesh* mesh = meshNode->GetNodeAttributeOfClass<KFbxMesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "Quad");
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[3][2], 0.5);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(0), 3);
    // Second triangle, third corner: stored as -4 in the list, it must come back as the plain
    // index 3.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
    ASSERT_GE(mesh->GetLayerCount(), 1);
    KFbxLayer* layer = mesh->GetLayer(0);
    ASSERT_NE(layer->GetNormals(), nullptr);
    EXPECT_EQ(layer->GetNormals()->GetMappingMode(), KFbxLayerElement::eBY_CONTROL_POINT);
    EXPECT_EQ(layer->GetNormals()->GetDirectArray().GetCount(), 4);
    EXPECT_DOUBLE_EQ(layer->GetNormals()->GetDirectArray().GetAt(2)[2], 1.0);
    ASSERT_NE(layer->GetUVs(), nullptr);
    EXPECT_EQ(layer->GetUVs()->GetName(), "UVSet");
    EXPECT_EQ(layer->GetUVs()->GetReferenceMode(), KFbxLayerElement::eINDEX_TO_DIRECT);
    ASSERT_EQ(layer->GetUVs()->GetIndexArray().GetCount(), 6);
    EXPECT_EQ(layer->GetUVs()->GetIndexArray().GetAt(5), 3);
    EXPECT_DOUBLE_EQ(layer->GetUVs()->GetDirectArray().GetAt(2)[1], 1.0);
    ASSERT_NE(layer->GetMaterials(), nullptr);
    EXPECT_EQ(layer->GetMaterials()->GetMappingMode(), KFbxLayerElement::eALL_SAME);
    ASSERT_EQ(layer->GetMaterials()->GetIndexArray().GetCount(), 1);
    EXPECT_EQ(layer->GetMaterials()->GetIndexArray().GetAt(0), 0);

    for (int type : {int(KFbxLayerElement::eDIFFUSE_TEXTURES), int(KFbxLayerElement::eBUMP_TEXTURES)}) {
        SCOPED_TRACE(type);
        KFbxLayerElementTexture* te = layer->GetTextures(type);
        ASSERT_NE(te, nullptr);
        EXPECT_EQ(te->GetMappingMode(), KFbxLayerElement::eALL_SAME);
        EXPECT_DOUBLE_EQ(te->GetAlpha(), 0.75);
        EXPECT_EQ(te->GetBlendMode(), type == KFbxLayerElement::eBUMP_TEXTURES ? KFbxLayerElementTexture::eMODULATE
                                                                                : KFbxLayerElementTexture::eTRANSLUCENT);
    }
    ASSERT_EQ(meshNode->GetMaterialCount(), 1);
    KFbxSurfaceMaterial* mat = meshNode->GetMaterial(0);
    ASSERT_TRUE(mat->Is<KFbxSurfacePhong>());
    auto* phong = static_cast<KFbxSurfacePhong*>(mat);
    EXPECT_STREQ(phong->GetName(), "Red");
    ExpectVec(phong->GetDiffuseColor().Get(), 1, 0, 0);
    EXPECT_DOUBLE_EQ(phong->GetShininess().Get(), 42.0);
    KFbxTexture* tex = phong->GetChannelTexture("DiffuseColor");
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(tex->GetName(), "Tex");
    // The folder part is left out of the comparison; only the file name has to survive.
    EXPECT_EQ(fs::path(tex->GetFileName()).filename(), "tex.png");

    // The argument 1 picks the skin deformers, which is what makes the cast on the next line
    // valid.
    ASSERT_EQ(mesh->GetDeformerCount(1), 1);
    auto* skin = static_cast<KFbxSkin*>(mesh->GetDeformer(0, 1));
    ASSERT_EQ(skin->GetClusterCount(), 1);
    KFbxCluster* cl = skin->GetCluster(0);
    EXPECT_EQ(cl->GetLink(), child);
    EXPECT_EQ(cl->GetLinkMode(), KFbxCluster::eNORMALIZE);
    ASSERT_EQ(cl->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(cl->GetControlPointIndices()[1], 2);
    EXPECT_DOUBLE_EQ(cl->GetControlPointWeights()[0], 0.5);
    EXPECT_DOUBLE_EQ(cl->GetTransformLinkMatrix().GetT()[1], 5.0);
    KFbxXMatrix xf;
    xf.SetTRS(KFbxVector4(1, 2, 3), KFbxVector4(0, 0, 90), KFbxVector4(1, 1, 1));
    // Covers the 4 by 4 matrix with one counter: i = 6 is row 1, column 2. A tolerance is used
    // because the 90 degree rotation goes through floating-point trigonometry.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(cl->GetTransformMatrix().Get(i / 4, i % 4), xf.Get(i / 4, i % 4), 1e-9) << i;
    EXPECT_NEAR(cl->GetTransformAssociateModelMatrix().GetT()[2], 7.0, 1e-9);
    EXPECT_NEAR(cl->GetTransformParentMatrix().GetT()[1], -9.0, 1e-9);

    ASSERT_EQ(r->GetMemberCount<KFbxAnimStack>(), 1);
    KFbxAnimStack* stack = r->GetMember<KFbxAnimStack>(0);
    EXPECT_STREQ(stack->GetName(), "Take 001");
    ASSERT_EQ(stack->GetLayerCount(), 1);
    KFbxAnimCurve* curve = KFbxGetCurve(child->LclTranslation(), stack->GetLayer(0), "X");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->KeyGetCount(), 2);
    // Times are compared as raw integer ticks, so not even the smallest rounding of a key's time
    // is accepted.
    EXPECT_EQ(curve->KeyGetTime(1).Get(), kOneSecond.Get());
    EXPECT_FLOAT_EQ(curve->KeyGetValue(1), 5.0f);
    EXPECT_EQ(curve->KeyGetInterpolation(0), unsigned(KFCURVE_INTERPOLATION_LINEAR));
}

TEST_F(Writer7, BinaryAndAsciiRoundTrip) {
    KFbxScene* s = BuildScene();
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        const std::string path = Path(ascii ? "ascii.fbx" : "binary.fbx");
        ASSERT_TRUE(Export(s, path, ascii)) << lastError;
        const std::string bytes = ReadAll(path);
        if (ascii) {
            // The ASCII form opens with a comment line, which starts with a semicolon, while the
            // binary form opens with a fixed 18-character signature.
            EXPECT_EQ(bytes.compare(0, 2, "; "), 0);
            EXPECT_NE(bytes.find("; Object connections"), std::string::npos);
        } else {
            EXPECT_EQ(bytes.compare(0, 18, "Kaydara FBX Binary"), 0);
        }
        KFbxScene* r = Import(path);
        ASSERT_NE(r, nullptr) << lastError;
        CheckReadBack(r);
        // The take list comes from "Takes": the key span of the stack.
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(takes[0].mName, "Take 001");
        EXPECT_EQ(takes[0].mLocalTimeSpan.GetStart().Get(), 0);
        EXPECT_EQ(takes[0].mLocalTimeSpan.GetStop().Get(), kOneSecond.Get());

        // A scene that was read writes back the same content.
        const std::string again = Path(ascii ? "again_a.fbx" : "again_b.fbx");
        // The second export uses the other encoding: what was read from binary is written as ASCII
        // and the other way round. Passing the same CheckReadBack again shows that the content
        // doesn't depend on the form it came from.
        ASSERT_TRUE(Export(r, again, !ascii)) << lastError;
        KFbxScene* r2 = Import(again);
        ASSERT_NE(r2, nullptr) << lastError;
        CheckReadBack(r2);
    }
}

// The binary output opens with the identity (CRC) check on and announces 7100.
TEST_F(Writer7, BinaryPassesIdentityCheck) {
    KFbxScene* s = BuildScene();
    const std::string path = Path("id.fbx");
    ASSERT_TRUE(Export(s, path, false)) << lastError;
    KFbx f;
    f.SetFbx7Support(true);
    KFbxFileHeaderInfo info;
    ASSERT_TRUE(f.ProjectOpen(path.c_str(), &info, true, true)) << f.GetLastErrorString();
    EXPECT_EQ(f.GetFileVersionNumber(), 7100);
    // Files of version 7100 use 32-bit offsets in their record headers; the 64-bit form belongs to
    // later versions of the format.
    EXPECT_FALSE(f.Is64BitRecordHeaders());
    EXPECT_FALSE(info.mCreator.empty());
    f.ProjectClose();
}

// Top-level layout and a few records the reader does not check.
TEST_F(Writer7, RecordLayout) {
    KFbxScene* s = BuildScene();
    // A curve node without keys gives no curve record; a stack named Default no take.
    KFbxAnimStack::Create(s, "Default");
    // This curve has no keys and must be missing from the "AnimationCurve" count below, which
    // stays at 1 for the X curve of "Child".
    KFbxAnimCurve::Create(s, "EmptyCurve");
    const std::string path = Path("layout.fbx");
    ASSERT_TRUE(Export(s, path, false)) << lastError;
    KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen(path.c_str()));
    std::vector<std::string> top;
    // Collects the names of the top-level records in file order, so the comparison fails on a
    // missing or additional section as well as on a changed order.
    for (int i = 0; i < f.FieldListCount(); ++i) top.emplace_back(f.FieldListName(i));
    const std::vector<std::string> want = {"FBXHeaderExtension", "FileId", "CreationTime", "Creator",
                                           "GlobalSettings", "Documents", "References", "Definitions",
                                           "Objects", "Connections", "Takes"};
    EXPECT_EQ(top, want);

    ASSERT_TRUE(f.FieldReadBegin("Definitions"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    EXPECT_EQ(f.FieldReadI("Version", 0), 100);
    int total = 0, curves = -1;
    // Each successful FieldReadBegin moves on to the next "ObjectType", and the loop ends when
    // none is left. The FieldReadEnd at the bottom is needed even for a record without a block.
    while (f.FieldReadBegin("ObjectType")) {
        const std::string type = f.FieldReadS();
        if (f.FieldReadBlockBegin()) {
            const int c = f.FieldReadI("Count", 0);
            total += c;
            if (type == "AnimationCurve") curves = c;
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    // The "Count" of the whole section has to equal the sum of the counts of its types, so an
    // object counted in one place but not in the other is caught.
    EXPECT_EQ(f.FieldReadI("Count", -1), total);
    EXPECT_EQ(curves, 1);
    f.FieldReadBlockEnd();
    f.FieldReadEnd();

    ASSERT_TRUE(f.FieldReadBegin("Takes"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    // The scene has two stacks, "Take 001" and "Default", but only the first may appear as a take.
    EXPECT_EQ(f.FieldGetInstanceCount("Take"), 1);
    ASSERT_TRUE(f.FieldReadBegin("Take"));
    EXPECT_EQ(f.FieldReadS(), std::string("Take 001"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    EXPECT_FALSE(f.FieldReadBegin("FileName"));
    ASSERT_TRUE(f.FieldReadBegin("LocalTime"));
    // Two reads in a row take the record's two values in order: the start, 0, and then the stop,
    // one second.
    EXPECT_EQ(f.FieldReadLL(), 0);
    EXPECT_EQ(f.FieldReadLL(), kOneSecond.Get());
    f.FieldReadEnd();
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    f.ProjectClose();
}

// Options that leave groups out: animation (no takes, no animation objects)
// and models (no node attributes or geometry, and no connections to them).
TEST_F(Writer7, OptionsLeaveGroupsOut) {
    // `option` is switched off for one export, `absent` lists the record types that must then be
    // missing from "Objects", and `takes` says whether the "Takes" section is still expected.
    struct Case {
        const char* option;
        std::vector<const char*> absent;
        bool takes;
    };
    const Case cases[] = {
        {"Export|AdvOptGrp|Fbx|Animation", {"AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve"}, false},
        {"Export|AdvOptGrp|Fbx|Model", {"NodeAttribute", "Geometry"}, true},
    };
    KFbxScene* s = BuildScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ios->SetBoolProp(c.option, false);
        const std::string path = Path("option.fbx");
        ASSERT_TRUE(Export(s, path, false)) << lastError;
        // Switched back on right after the export, so the next case starts with its own option as
        // the only one turned off.
        ios->SetBoolProp(c.option, true);
        KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpen(path.c_str()));
        // Opening the record is itself the test. Where it is expected, it has to be ended again
        // before "Objects" can be opened at the same level.
        EXPECT_EQ(f.FieldReadBegin("Takes"), c.takes);
        if (c.takes) f.FieldReadEnd();
        // Starts with 0, the id that connections use for the root node, since the root has no
        // record of its own in "Objects".
        std::set<int64_t> ids{0};
        ASSERT_TRUE(f.FieldReadBegin("Objects"));
        ASSERT_TRUE(f.FieldReadBlockBegin());
        for (const char* type : c.absent) EXPECT_EQ(f.FieldGetInstanceCount(type), 0) << type;
        // "Parent", "Child" and "MeshNode" must remain in both cases: leaving out models drops the
        // node attributes and geometry, not the nodes.
        EXPECT_EQ(f.FieldGetInstanceCount("Model"), 3);
        for (int i = 0; i < f.FieldListCount(); ++i) {
            f.FieldReadBeginAt(i);
            // The first value of each object record is its id, which the connections further down
            // refer to.
            ids.insert(f.FieldReadLL());
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
        f.FieldReadEnd();
        // Every connection joins written objects (or the root node).
        ASSERT_TRUE(f.FieldReadBegin("Connections"));
        ASSERT_TRUE(f.FieldReadBlockBegin());
        int count = 0;
        while (f.FieldReadBegin("C")) {
            const std::string kind = f.FieldReadS();
            const int64_t src = f.FieldReadLL();
            // When the source side is a property, its name stands between the two ids. It has to
            // be read here, or the next read would meet the name instead of the destination id.
            if (kind == "PO" || kind == "PP") f.FieldReadS();
            const int64_t dst = f.FieldReadLL();
            EXPECT_TRUE(ids.count(src) && ids.count(dst)) << kind << " " << src << " -> " << dst;
            ++count;
            f.FieldReadEnd();
        }
        // Guards against an empty pass: without connections the loop above would check nothing and
        // still succeed.
        EXPECT_GT(count, 5);
        f.FieldReadBlockEnd();
        f.FieldReadEnd();
        f.ProjectClose();
    }
}

// Embedding: the video's bytes go into "Content" once per media file; the
// read-back extracts them into the .fbm folder.
TEST_F(Writer7, EmbeddedMediaOnce) {
    KFbxScene* s = KFbxScene::Create(mgr, "S");
    const std::string media = Path("img.bin");
    // Over one 512 KiB piece, so that ASCII files carry several values.
    std::string payload(600 * 1024, '\0');
    // The product is cut to one byte, and since 7 is odd the pattern runs through all 256 byte
    // values, zero included, before it repeats. The payload is 614400 bytes: one full piece of
    // 524288 and a rest of 90112.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
    std::ofstream(media, std::ios::binary) << payload;
    // Both videos name the same file, so its bytes are expected with the first one only.
    for (const char* n : {"V1", "V2"}) {
        KFbxVideo* v = KFbxVideo::Create(s, n);
        v->SetFileName(media.c_str());
    }
    KFbxVideo* missing = KFbxVideo::Create(s, "V3");
    // The file for this third video doesn't exist. The export must succeed all the same and leave
    // the content of this video without data.
    missing->SetFileName(Path("absent.png").c_str());
    ios->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        const std::string path = Path(ascii ? "emb_a.fbx" : "emb_b.fbx");
        ASSERT_TRUE(Export(s, path, ascii)) << lastError;
        KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpen(path.c_str()));
        ASSERT_TRUE(f.FieldReadBegin("Objects"));
        ASSERT_TRUE(f.FieldReadBlockBegin());
        std::vector<std::size_t> sizes;
        while (f.FieldReadBegin("Video")) {
            if (f.FieldReadBlockBegin()) {
                if (f.FieldReadBegin("Content")) {
                    std::size_t total = 0;
                    // The blob may be split over several values, so the sizes are added up until
                    // the record has none left.
                    while (f.FieldGetValuesLeft() > 0) {
                        std::size_t n = 0;
                        f.FieldReadR(n);
                        total += n;
                    }
                    sizes.push_back(total);
                    f.FieldReadEnd();
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        // The list has an entry for each "Content" record found, so the two zeros mean that "V2"
        // and "V3" do have the record, but with no bytes in it.
        EXPECT_EQ(sizes, (std::vector<std::size_t>{payload.size(), 0, 0}));
        f.ProjectClose();

        KFbxScene* r = Import(path);
        ASSERT_NE(r, nullptr) << lastError;
        KFbxVideo* v1 = r->FindMember<KFbxVideo>("V1");
        ASSERT_NE(v1, nullptr);
        const std::string extracted = v1->GetFileName();
        // The path must differ from the source file's. Otherwise the comparison below would read
        // the original image data and say nothing about what was embedded.
        EXPECT_NE(extracted, media);
        const std::string got = ReadAll(extracted);
        EXPECT_EQ(got.size(), payload.size()) << extracted;
        EXPECT_TRUE(got == payload) << "extracted bytes differ: " << extracted;
    }
}

// An unwritable target fails with the exporter's error and leaves an existing file alone.
TEST_F(Writer7, UnwritablePathFails) {
    KFbxScene* s = BuildScene();
    const std::string folder = Path("folder.fbx");
    fs::create_directories(folder);
    std::ofstream(folder + "/keep.txt") << "keep";
    // Two different obstacles: a path whose parent folders don't exist, and a name already taken
    // by a folder. Both have to end in the same "not created" error.
    for (const std::string& target : {Path("no/such/folder/out.fbx"), folder}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(Export(s, target, false));
        EXPECT_NE(lastError.find("not created"), std::string::npos) << lastError;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ReadAll(folder + "/keep.txt"), "keep");
    // The failed export must not have made the missing parent folders along the way.
    EXPECT_FALSE(fs::exists(Path("no")));
}

// A folder without write rights: the export fails and the file there stays as it was.
TEST_F(Writer7, ReadOnlyFolderKeepsExistingFile) {
    KFbxScene* s = BuildScene();
    const std::string sub = Path("ro");
    fs::create_directories(sub);
    const std::string target = sub + "/out.fbx";
    // Written while the folder still allows it, as the rights are taken away on the next line.
    std::ofstream(target) << "old content";
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
    // Some accounts, such as root, can write in spite of the folder's mode. The export would then
    // succeed, so the test is skipped there instead of failing.
    if (::access(sub.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore folder permissions";
    // The file itself keeps its own rights, so the expected failure comes from the folder, where
    // no new entry can be made.
    EXPECT_FALSE(Export(s, target, false));
    EXPECT_NE(lastError.find("not created"), std::string::npos) << lastError;
    EXPECT_EQ(ReadAll(target), "old content");
}

// Defaults are left out of objects; the class templates carry them back.
TEST_F(Writer7, DefaultsComeFromTemplates) {
    KFbxScene* s = KFbxScene::Create(mgr, "S");
    KFbxNode* plain = KFbxNode::Create(s, "Plain");
    s->GetRootNode()->AddChild(plain);
    // This material is left exactly as created, while "ShinyMat" differs in one value. Comparing
    // their two records shows what the writer leaves out.
    KFbxSurfacePhong* plainMat = KFbxSurfacePhong::Create(s, "PlainMat");
    plain->AddMaterial(plainMat);
    KFbxSurfacePhong* shinyMat = KFbxSurfacePhong::Create(s, "ShinyMat");
    shinyMat->GetShininess().Set(7.0);
    plain->AddMaterial(shinyMat);
    KFbxNode* moved = KFbxNode::Create(s, "Moved");
    moved->LclScaling().Set(fbxDouble3(2, 2, 2));
    s->GetRootNode()->AddChild(moved);
    const std::string path = Path("defaults.fbx");
    ASSERT_TRUE(Export(s, path, true)) << lastError;
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("PropertyTemplate: \"KFbxSurfacePhong\""), std::string::npos);
    // The material holding only class defaults has no Properties70 in its record.
    auto recordOf = [&](const char* name) {
        // Cuts the text from the object's name up to the first closing brace indented by exactly
        // four spaces, which ends an object record. Braces of inner blocks are indented further
        // and don't match. An unknown name gives an empty string.
        const std::size_t at = text.find(name);
        if (at == std::string::npos) return std::string();
        return text.substr(at, text.find("\n    }", at) - at);
    };
    const std::string plainRec = recordOf("Material::PlainMat");
    ASSERT_FALSE(plainRec.empty());
    EXPECT_EQ(plainRec.find("Properties70"), std::string::npos) << plainRec;
    EXPECT_NE(recordOf("Material::ShinyMat").find("\"ShininessExponent\""), std::string::npos);

    KFbxScene* r = Import(path);
    ASSERT_NE(r, nullptr) << lastError;
    KFbxNode* p = r->GetRootNode()->FindChild("Plain", false);
    KFbxNode* m = r->GetRootNode()->FindChild("Moved", false);
    ASSERT_TRUE(p && m);
    ExpectVec(p->LclScaling().Get(), 1, 1, 1);
    ExpectVec(m->LclScaling().Get(), 2, 2, 2);
    ASSERT_EQ(p->GetMaterialCount(), 2);
    auto* readPlain = static_cast<KFbxSurfacePhong*>(p->GetMaterial(0));
    auto* readShiny = static_cast<KFbxSurfacePhong*>(p->GetMaterial(1));
    EXPECT_STREQ(readPlain->GetName(), "PlainMat");
    // The expected defaults are taken from the material in memory, not from fixed numbers, so the
    // test still holds if the class defaults change.
    const fbxDouble3 d0 = plainMat->GetDiffuseColor().Get(), d1 = readPlain->GetDiffuseColor().Get();
    ExpectVec(d1, d0.mData[0], d0.mData[1], d0.mData[2]);
    EXPECT_DOUBLE_EQ(readPlain->GetShininess().Get(), plainMat->GetShininess().Get());
    EXPECT_DOUBLE_EQ(readShiny->GetShininess().Get(), 7.0);
}

// Shapes (offsets from the geometry), poses and a camera attribute.
TEST_F(Writer7, ShapesPosesAndCamera) {
    KFbxScene* s = KFbxScene::Create(mgr, "S");
    KFbxNode* node = KFbxNode::Create(s, "Tri");
    s->GetRootNode()->AddChild(node);
    KFbxMesh* mesh = KFbxMesh::Create(s, "TriMesh");
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[1] = KFbxVector4(1, 0, 0);
    mesh->GetControlPoints()[2] = KFbxVector4(0, 1, 0);
    const int list[] = {0, 1, -3};
    mesh->SetPolygonVerticesFromFileList(list, 3);
    node->AddNodeAttribute(mesh);
    KFbxShape* smile = KFbxShape::Create(s, "Smile");
    smile->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) smile->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    // Only this point differs from the mesh. As an offset from the mesh point (0, 1, 0) it is (0,
    // 1, 0.25), and the reader has to add the two to get (0, 2, 0.25) again.
    smile->GetControlPoints()[2] = KFbxVector4(0, 2, 0.25);
    ASSERT_GE(mesh->AddShape(smile, "Smile"), 0);
    // A shape equal to the mesh has no offsets to store. It must still come back as a second shape
    // whose points are those of the mesh.
    KFbxShape* flat = KFbxShape::Create(s, "Flat");  // differs nowhere
    flat->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) flat->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    ASSERT_GE(mesh->AddShape(flat, "Flat"), 0);

    KFbxNode* camNode = KFbxNode::Create(s, "CamNode");
    s->GetRootNode()->AddChild(camNode);
    KFbxCamera* cam = KFbxCamera::Create(s, "Cam");
    cam->FieldOfView().Set(33.0);
    camNode->AddNodeAttribute(cam);
    KFbxNode* switchNode = KFbxNode::Create(s, "Switcher");
    s->GetRootNode()->AddChild(switchNode);
    KFbxCameraSwitcher* sw = KFbxCameraSwitcher::Create(s, "Sw");
    sw->CameraIndex().Set(2);
    switchNode->AddNodeAttribute(sw);

    KFbxPose* pose = KFbxPose::Create(s, "BindPose");
    pose->SetIsBindPose(true);
    KFbxXMatrix m;
    m.SetT(KFbxVector4(3, 0, 0));
    ASSERT_GE(pose->Add(node, m), 0);
    KFbxPose* rest = KFbxPose::Create(s, "RestPose");
    rest->SetIsBindPose(false);
    // The third argument marks the matrix as local. The bind pose above leaves it out, and the
    // flag is checked on the rest pose after reading.
    ASSERT_GE(rest->Add(camNode, m, true), 0);

    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        const std::string path = Path(ascii ? "shapes_a.fbx" : "shapes_b.fbx");
        ASSERT_TRUE(Export(s, path, ascii)) << lastError;
        KFbxScene* r = Import(path);
        ASSERT_NE(r, nullptr) << lastError;
        KFbxNode* tri = r->GetRootNode()->FindChild("Tri", false);
        ASSERT_NE(tri, nullptr);
        KFbxMesh* rm = tri->GetNodeAttributeOfClass<KFbxMesh>();
        ASSERT_NE(rm, nullptr);
        ASSERT_EQ(rm->GetShapeCount(), 2);
        EXPECT_STREQ(rm->GetShapeName(0), "Smile");
        KFbxShape* rs = rm->GetShape(0);
        ASSERT_EQ(rs->GetControlPointsCount(), 3);
        EXPECT_DOUBLE_EQ(rs->GetControlPoints()[2][1], 2.0);
        EXPECT_DOUBLE_EQ(rs->GetControlPoints()[2][2], 0.25);
        // This point was not moved by the shape, so its 1.0 can only come from the mesh's own
        // point being filled in.
        EXPECT_DOUBLE_EQ(rs->GetControlPoints()[1][0], 1.0);
        EXPECT_DOUBLE_EQ(rm->GetShape(1)->GetControlPoints()[2][1], 1.0);

        KFbxNode* cn = r->GetRootNode()->FindChild("CamNode", false);
        ASSERT_NE(cn, nullptr);
        ASSERT_NE(cn->GetCamera(), nullptr);
        EXPECT_DOUBLE_EQ(cn->GetCamera()->FieldOfView().Get(), 33.0);
        KFbxNode* sn = r->GetRootNode()->FindChild("Switcher", false);
        ASSERT_NE(sn, nullptr);
        ASSERT_NE(sn->GetNodeAttribute(), nullptr);
        ASSERT_EQ(sn->GetNodeAttribute()->GetAttributeType(), KFbxNodeAttribute::eCAMERA_SWITCHER);
        EXPECT_EQ(static_cast<KFbxCameraSwitcher*>(sn->GetNodeAttribute())->CameraIndex().Get(), 2);

        ASSERT_EQ(r->GetMemberCount<KFbxPose>(), 2);
        // The poses are told apart by their bind flag and not by their position, so the order in
        // which they are read doesn't matter.
        for (int i = 0; i < 2; ++i) {
            KFbxPose* rp = r->GetMember<KFbxPose>(i);
            ASSERT_EQ(rp->GetCount(), 1);
            EXPECT_EQ(rp->GetNode(0), rp->IsBindPose() ? tri : cn);
            EXPECT_DOUBLE_EQ(rp->GetMatrix(0).GetT()[0], 3.0);
            if (!rp->IsBindPose()) {
                EXPECT_TRUE(rp->IsLocalMatrix(0));
            }
        }
    }
}

// Layer numbering: every layer keeps its number (an empty one is a "Layer"
// without elements), a UV-only layer is one "Layer" with one "LayerElement";
// a cluster of link mode 0 has no "Mode".
TEST_F(Writer7, LayersAndClusterMode) {
    KFbxScene* s = KFbxScene::Create(mgr, "S");
    KFbxNode* node = KFbxNode::Create(s, "N");
    s->GetRootNode()->AddChild(node);
    KFbxMesh* mesh = KFbxMesh::Create(s, "M");
    mesh->InitControlPoints(3);
    const int list[] = {0, 1, -3};
    mesh->SetPolygonVerticesFromFileList(list, 3);
    mesh->GetControlPoints()[1] = KFbxVector4(1, 2, 3);
    KFbxXMatrix pivot;
    pivot.SetT(KFbxVector4(10, 0, 0));
    mesh->SetPivot(pivot);  // points are written through the pivot
    node->AddNodeAttribute(mesh);
    // Layer 0 gets normals and layer 2 gets UVs, while layer 1 stays empty on purpose. Dropping it
    // would turn layer 2 into layer 1.
    for (int i = 0; i < 3; ++i) mesh->CreateLayer();
    auto* normals = KFbxLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
    for (int i = 0; i < 3; ++i) normals->GetDirectArray().Add(KFbxVector4(1, 0, 0));
    mesh->GetLayer(0)->SetNormals(normals);
    auto* uv = KFbxLayerElementUV::Create(mesh, "Second");
    uv->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
    for (int i = 0; i < 3; ++i) uv->GetDirectArray().Add(KFbxVector2(0.25 * i, 0.5));
    mesh->GetLayer(2)->SetUVs(uv);
    KFbxSkin* skin = KFbxSkin::Create(s, "Skin");
    mesh->AddDeformer(skin);
    KFbxCluster* cl = KFbxCluster::Create(s, "C");
    cl->SetLinkMode(KFbxCluster::eNORMALIZE);
    skin->AddCluster(cl);
    KFbxCluster* additive = KFbxCluster::Create(s, "Add");
    additive->SetLinkMode(KFbxCluster::eADDITIVE);
    skin->AddCluster(additive);

    const std::string path = Path("layers.fbx");
    ASSERT_TRUE(Export(s, path, false)) << lastError;
    KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen(path.c_str()));
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    std::vector<std::string> modes;
    std::vector<std::vector<std::string>> layers;
    for (int i = 0; i < f.FieldListCount(); ++i) {
        const std::string rec(f.FieldListName(i));
        // Other objects are passed over before they are opened, so there is nothing to end for
        // them.
        if (rec != "Deformer" && rec != "Geometry") continue;
        f.FieldReadBeginAt(i);
        // The values of an object record are read in order: id, name, subtype. The first two are
        // read only to reach the third.
        f.FieldReadLL();
        f.FieldReadS();
        const std::string sub = f.FieldReadS();
        if (f.FieldReadBlockBegin()) {
            // The skin is a "Deformer" record too, but its subtype is different, so only the two
            // clusters add an entry. The fallback text makes a missing "Mode" visible in the list.
            if (sub == "Cluster") modes.push_back(f.FieldReadS("Mode", "<none>"));
            while (sub == "Mesh" && f.FieldReadBegin("Layer")) {
                // The number stored with the layer must match its position, counted by the layers
                // collected so far.
                EXPECT_EQ(f.FieldReadI(), int(layers.size()));
                std::vector<std::string> kinds;
                if (f.FieldReadBlockBegin()) {
                    while (f.FieldReadBegin("LayerElement")) {
                        if (f.FieldReadBlockBegin()) {
                            kinds.push_back(std::string(f.FieldReadS("Type", "")) + "#" +
                                            std::to_string(f.FieldReadI("TypedIndex", -1)));
                            f.FieldReadBlockEnd();
                        }
                        f.FieldReadEnd();
                    }
                    f.FieldReadBlockEnd();
                }
                layers.push_back(kinds);
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    EXPECT_EQ(modes, (std::vector<std::string>{"<none>", "Additive"}));
    // The number after # counts within one kind of element, not over layers: the UVs sit in layer
    // 2 but are the first of their kind, so they get 0. The empty list in the middle is layer 1.
    const std::vector<std::vector<std::string>> want = {{"LayerElementNormal#0"}, {}, {"LayerElementUV#0"}};
    EXPECT_EQ(layers, want);
    f.ProjectClose();

    KFbxScene* r = Import(path);
    ASSERT_NE(r, nullptr) << lastError;
    KFbxMesh* rm = r->GetRootNode()->FindChild("N", false)->GetNodeAttributeOfClass<KFbxMesh>();
    ASSERT_NE(rm, nullptr);
    ASSERT_EQ(rm->GetControlPointsCount(), 3);
    // The point (1, 2, 3) went through the pivot's translation of (10, 0, 0), so it is stored as
    // (11, 2, 3): X has moved and Z has not.
    EXPECT_DOUBLE_EQ(rm->GetControlPoints()[1][0], 11.0);
    EXPECT_DOUBLE_EQ(rm->GetControlPoints()[1][2], 3.0);
    ASSERT_EQ(rm->GetLayerCount(), 3);
    EXPECT_EQ(rm->GetLayer(1)->GetUVs(), nullptr);
    ASSERT_NE(rm->GetLayer(2)->GetUVs(), nullptr);
    EXPECT_EQ(rm->GetLayer(2)->GetUVs()->GetName(), "Second");
    // Entry 2 was set to 0.25 * 2, which is 0.5.
    EXPECT_DOUBLE_EQ(rm->GetLayer(2)->GetUVs()->GetDirectArray().GetAt(2)[0], 0.5);
}

// Calls out of order and unsupported modes answer with the writer's error codes.
TEST_F(Writer7, WrongCallsAndOptions) {
    KFbxExporter* e = KFbxExporter::Create(mgr, "");
    KFbxScene* s = KFbxScene::Create(mgr, "S");
    {
        KFbxWriterFbx7 w(*mgr, *e, 0, eFbx7Binary);
        // No file is open at this point either, yet the code below is the one for a null document.
        // That check therefore has to come before the one for an open file, which the next call
        // reaches with a real scene.
        EXPECT_FALSE(w.Write(nullptr));
        EXPECT_EQ(w.GetLastErrorCode(), KFbxWriter::eEmbeddedOutOfSpace);
        EXPECT_FALSE(w.Write(s));
        EXPECT_EQ(w.GetLastErrorCode(), KFbxWriter::eFileNotOpened);
        EXPECT_FALSE(w.FileClose());
        // An empty path must be refused and leave the writer closed, so that the same writer can
        // still create a file in the next step.
        EXPECT_FALSE(w.FileCreate(""));
        EXPECT_FALSE(w.IsFileOpen());
        ASSERT_TRUE(w.FileCreate(Path("direct.fbx").c_str())) << w.GetLastErrorString();
        EXPECT_TRUE(w.IsFileOpen());
        ASSERT_TRUE(w.Write(s)) << w.GetLastErrorString();
        EXPECT_TRUE(w.FileClose());
        EXPECT_FALSE(w.IsFileOpen());
        EXPECT_TRUE(fs::is_regular_file(Path("direct.fbx")));
    }
    {
        KFbxWriterFbx7 w(*mgr, *e, 2, eFbx7Encrypted);
        // The encrypted mode is turned down when the file is to be created, not later in Write, so
        // no file may appear on disk.
        EXPECT_FALSE(w.FileCreate(Path("locked.fbx").c_str()));
        EXPECT_EQ(w.GetLastErrorCode(), KFbxWriter::eDocumentNotSupported);
        EXPECT_FALSE(fs::exists(Path("locked.fbx")));
    }
    {
        // Set to false first, so that the true found after SetWriteOptions can only have been put
        // there by that call. The lookup also uses false as its fallback.
        ios->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", false);
        KFbxWriterFbx7 w(*mgr, *e, 0, eFbx7Binary);
        w.SetIOSettings(ios);
        w.SetWriteOptions();
        EXPECT_TRUE(ios->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", false));
        EXPECT_EQ(ios->GetStringProp("Export|AdvOptGrp|Fbx|Embedded_Skipped_Properties|#1", ""), "DescAbsoluteURL");
    }
    e->Destroy();
}

// User properties of several types, animatable or not, come back with their
// values and flags (animatable user properties also carry a range).
TEST_F(Writer7, UserPropertiesRoundTrip) {
    KFbxScene* s = KFbxScene::Create(mgr, "S");
    KFbxNode* n = KFbxNode::Create(s, "U");
    s->GetRootNode()->AddChild(n);
    const uint32_t au = KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eUSER;
    const uint32_t u = KFbxPropertyFlags::eUSER;
    // Creates the property on `n` and adds the given flags to it. The property is returned so that
    // the caller can set its value, and limits or enum entries where needed.
    auto make = [&](const char* name, const KFbxDataType& dt, uint32_t flags) {
        KFbxProperty p = KFbxProperty::Create(n, name, dt, name);
        p.ModifyFlags(flags, true);
        return p;
    };
    KFbxProperty pd = make("MyDouble", DTDouble, au);
    pd.SetMinLimit(-10.0);
    pd.SetMaxLimit(10.0);
    pd.Set(5.5);
    make("MyInt", DTInteger, u).Set(7);
    make("MyText", DTString, u).Set(std::string("hi there"));
    make("MyBool", DTBool, au).Set(true);
    make("MyVector", DTDouble3, au).Set(fbxDouble3(1.5, -2, 3));
    KFbxProperty pe = make("MyEnum", DTEnum, au);
    // The entries are numbered in the order they are added, so the value 2 set below means "Two".
    // Reading back checks both the number and the names.
    pe.AddEnumValue("Zero");
    pe.AddEnumValue("One");
    pe.AddEnumValue("Two");
    pe.Set(2);
    make("MyTime", DTTime, u).Set(KTime(12345));

    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        const std::string path = Path(ascii ? "user_a.fbx" : "user_b.fbx");
        ASSERT_TRUE(Export(s, path, ascii)) << lastError;
        KFbxScene* r = Import(path);
        ASSERT_NE(r, nullptr) << lastError;
        KFbxNode* rn = r->GetRootNode()->FindChild("U", false);
        ASSERT_NE(rn, nullptr);
        struct Check {
            const char* name;
            uint32_t flags;
        };
        for (const Check& c : {Check{"MyDouble", au}, Check{"MyInt", u}, Check{"MyText", u}, Check{"MyBool", au},
                               Check{"MyVector", au}, Check{"MyEnum", au}, Check{"MyTime", u}}) {
            SCOPED_TRACE(c.name);
            KFbxProperty p = rn->FindProperty(c.name);
            ASSERT_TRUE(p.IsValid());
            // The mask keeps three flags. "Animated" is in no expected value, so it must be clear
            // for every property, and those made with `u` must not come back as animatable.
            EXPECT_EQ(p.GetFlags() & (au | KFbxPropertyFlags::eANIMATED), c.flags);
            // The type is compared by name with that of the source property, so a value that
            // survived under another type would still fail.
            EXPECT_EQ(std::string(p.GetPropertyDataType().GetName()),
                      std::string(n->FindProperty(c.name).GetPropertyDataType().GetName()));
        }
        EXPECT_DOUBLE_EQ(rn->FindProperty("MyDouble").Get<double>(), 5.5);
        EXPECT_EQ(rn->FindProperty("MyInt").Get<int>(), 7);
        EXPECT_EQ(rn->FindProperty("MyText").Get<std::string>(), "hi there");
        EXPECT_TRUE(rn->FindProperty("MyBool").Get<bool>());
        const fbxDouble3 v = rn->FindProperty("MyVector").Get<fbxDouble3>();
        ExpectVec(v, 1.5, -2, 3);
        KFbxProperty re = rn->FindProperty("MyEnum");
        EXPECT_EQ(re.Get<int>(), 2);
        EXPECT_EQ(re.GetEnumCount(), 3);
        EXPECT_STREQ(re.GetEnumValue(1), "One");
        // Compared as raw ticks. 12345 ticks are far less than a millisecond, so a time stored
        // with coarser rounding would not pass.
        EXPECT_EQ(rn->FindProperty("MyTime").Get<KTime>().Get(), 12345);
    }
}

}  // namespace
