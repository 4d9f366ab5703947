// The document writer hands the export setting on the bytes held at once to
// the record layer: meshes whose points and normals are stored with a stride
// (four doubles, written as three) write the same bytes whatever the limit and
// thread count; their large arrays are packed a piece at a time and their
// polygon lists made a piece at a time, so nothing is held: no copy of the
// normals, no polygon list built whole.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fbx;

namespace {

constexpr int kTriangles = 50000;

// Two triangle-strip meshes with normals by polygon vertex.
KFbxScene* StripScene(KFbxSdkManager* m) {
    KFbxScene* scene = KFbxScene::Create(m, "S");
    for (int k = 0; k < 2; ++k) {
        KFbxNode* node = KFbxNode::Create(scene, "MeshNode");
        scene->GetRootNode()->AddChild(node);
        KFbxMesh* mesh = KFbxMesh::Create(scene, "Mesh");
        const int points = kTriangles + 2;
        mesh->InitControlPoints(points);
        for (int i = 0; i < points; ++i) mesh->GetControlPoints()[i] = KFbxVector4(i * (k + 1), i % 7, i % 13 * 0.5);
        std::vector<int> list;
        for (int t = 0; t < kTriangles; ++t) list.insert(list.end(), {t, t + 1, -(t + 2) - 1});
        mesh->SetPolygonVerticesFromFileList(list.data(), int(list.size()));
        node->AddNodeAttribute(mesh);
        mesh->CreateLayer();
        auto* normals = KFbxLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
        auto& na = normals->GetDirectArray();
        na.ResizeForOverwrite(kTriangles * 3);
        for (int i = 0; i < kTriangles * 3; ++i) na.Data()[i] = KFbxVector4(i % 3, (i % 5) * 0.2, k, 1);
        mesh->GetLayer(0)->SetNormals(normals);
    }
    return scene;
}

struct Written {
    std::vector<uint8_t> bytes;
    uint64_t held = 0;
};

Written Write(KFbxSdkManager* m, KFbxScene* scene, int threads, int heldMB) {
    KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
    ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Threads", threads);
    ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Held_MB", heldMB);
    KFbx f;
    f.SetFbx7Support(true);
    KFbxFileHeaderInfo hi;
    hi.mCreationTimeStampPresent = true;
    hi.mYear = 2020;
    hi.mMonth = hi.mDay = 1;
    Written w;
    EXPECT_TRUE(f.ProjectCreateMemory(&w.bytes, false, 7100, true));
    detail::Fbx7DocumentWriter writer(f, *m, ios, "held.fbx", &hi);
    EXPECT_TRUE(writer.Write(*scene) && f.ProjectClose()) << writer.GetErrorText() << " " << f.GetLastErrorString();
    w.held = f.GetCompressHeldPeak();
    ios->Destroy();
    return w;
}

TEST(Writer7Held, LimitReachesTheRecordLayerAndKeepsTheBytes) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = StripScene(m);
    // One thread.
    const Written one = Write(m, scene, 1, 256);
    ASSERT_GT(one.bytes.size(), 1000u);
    EXPECT_EQ(one.held, 0u);
    const struct {
        int threads, heldMB;
    } cases[] = {{4, 1}, {8, 1}, {4, 0}, {3, 256}};
    for (const auto& c : cases) {
        const Written w = Write(m, scene, c.threads, c.heldMB);
        EXPECT_TRUE(w.bytes == one.bytes) << c.threads << " threads, " << c.heldMB << " MB";
        EXPECT_EQ(w.held, 0u) << c.threads << " threads, " << c.heldMB << " MB";
    }
    m->Destroy();
}

}  // namespace
