// The document writer hands the polygon list to the record layer to be made a
// piece at a time (from the deflating threads too): written so, at any level
// and thread count, compressed or not, it holds the entries of the whole list,
// with polygons of many sizes across the pieces' bounds and an empty one.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fbx;

namespace {

// The list as the file stores it, read back from written bytes.
std::vector<int32_t> ListIn(const std::vector<uint8_t>& bytes) {
    KFbx f;
    f.SetFbx7Support(true);
    std::vector<int32_t> list;
    if (!f.ProjectOpenMemory(bytes.data(), bytes.size(), "list.fbx")) return list;
    if (f.FieldReadBegin("Objects") && f.FieldReadBlockBegin() && f.FieldReadBegin("Geometry") &&
        f.FieldReadBlockBegin() && f.FieldReadBegin("PolygonVertexIndex"))
        f.FieldReadArray(list);
    return list;
}

TEST(Writer7PolygonList, PiecesOfTheListHoldTheWholeList) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "S");
    KFbxNode* node = KFbxNode::Create(scene, "MeshNode");
    scene->GetRootNode()->AddChild(node);
    KFbxMesh* mesh = KFbxMesh::Create(scene, "Mesh");
    constexpr int kPoints = 5000;
    mesh->InitControlPoints(kPoints);
    // Polygons of 1 to 9 vertices, about 450,000 entries: past the first pieces
    // and their boundaries inside polygons.
    std::vector<int> file;
    for (int p = 0; file.size() < 450000; ++p) {
        const int size = 1 + (p * 7) % 9;
        for (int k = 0; k < size; ++k) {
            const int v = (p * 31 + k * 17) % kPoints;
            file.push_back(k == size - 1 ? -v - 1 : v);
        }
    }
    mesh->SetPolygonVerticesFromFileList(file.data(), int(file.size()));
    // An empty polygon, then one more after it.
    mesh->BeginPolygon();
    mesh->EndPolygon();
    mesh->BeginPolygon();
    mesh->AddPolygonVertex(3);
    mesh->AddPolygonVertex(4);
    mesh->EndPolygon();
    node->AddNodeAttribute(mesh);
    std::vector<int32_t> want(file.begin(), file.end());
    want.push_back(3);
    want.push_back(-4 - 1);

    const struct Case {
        int level, threads;
        bool compress;
    } cases[] = {{1, 1, true}, {1, 4, true}, {3, 4, true}, {1, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.threads << " threads"
                                        << (c.compress ? "" : ", stored as it is"));
        KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
        ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Threads", c.threads);
        ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", c.level);
        ios->SetBoolProp("Export|AdvOptGrp|Fbx|Compress_Arrays", c.compress);
        KFbx f;
        f.SetFbx7Support(true);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(f.ProjectCreateMemory(&bytes, false, 7100, true));
        detail::Fbx7DocumentWriter writer(f, *m, ios, "list.fbx", nullptr);
        ASSERT_TRUE(writer.Write(*scene) && f.ProjectClose()) << writer.GetErrorText() << " " << f.GetLastErrorString();
        ios->Destroy();
        const std::vector<int32_t> got = ListIn(bytes);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
    m->Destroy();
}

}  // namespace
