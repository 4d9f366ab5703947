// Content the conversion cannot use as it stands: hierarchies too deep to
// walk recursively, polygons with very many corners, end to end through the
// read procedure.
#include "import_fixture.h"

#include "fbx/scene/KFbxNull.h"
#include "koruDB/Options.h"
#include "plugin/ReaderWriterFBX.h"

using namespace importtest;

using HostileInput = ImportFixture;

TEST_F(HostileInput, HierarchyDeeperThanTheLimitIsRefusedWithAClearError)
{
    fbx::KFbxNode* parent = root();
    for (int i = 0; i < 100000; ++i) parent = addNode(parent, "deep");
    // The skin-link walk and the depth count do not recurse.
    pluginfbx::FbxNodeSet found;
    pluginfbx::collectSkinLinkNodes(root(), found);
    EXPECT_TRUE(found.empty());
    EXPECT_GT(pluginfbx::nodeTreeDepth(root(), pluginfbx::kMaxNodeDepth), pluginfbx::kMaxNodeDepth);

    const ReadResult r = convert();
    EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_FALSE(r.validNode());
    EXPECT_NE(r.message().find(std::to_string(pluginfbx::kMaxNodeDepth)), std::string::npos) << r.message();
}

TEST_F(HostileInput, HierarchyAtTheLimitConverts)
{
    fbx::KFbxNode* parent = root();
    for (int i = 0; i < pluginfbx::kMaxNodeDepth; ++i) parent = addNode(parent, ("n" + std::to_string(i)).c_str());
    EXPECT_EQ(pluginfbx::nodeTreeDepth(root(), pluginfbx::kMaxNodeDepth), pluginfbx::kMaxNodeDepth);
    const ReadResult r = convert();
    ASSERT_EQ(r.status(), ReadResult::FILE_LOADED) << r.message();
    const koru::Node* n = r.getNode();
    int depth = 0;
    while (n->asGroup() && n->asGroup()->getNumChildren() == 1) {
        n = n->asGroup()->getChild(0);
        ++depth;
    }
    EXPECT_EQ(depth, pluginfbx::kMaxNodeDepth);
}

TEST_F(HostileInput, PolygonWithAHundredThousandCornersIsFannedOrTessellated)
{
    for (bool tess : {false, true}) {
        SCOPED_TRACE(tess ? "tessellated" : "fanned");
        TearDown();
        SetUp();
        tessellate = tess;
        addNode(root(), "Disc", ngon("DiscMesh", 100000));
        const ReadResult r = convert();
        ASSERT_EQ(r.status(), ReadResult::FILE_LOADED) << r.message();
        const koru::Geometry* g = geometryOf(findGeode(r.getNode()));
        ASSERT_NE(g, nullptr);
        if (tess) {
            // The tessellator drops the zero-area slivers that single
            // precision makes of nearly collinear corners.
            EXPECT_LE(g->getNumTriangles(), 99998u);
            EXPECT_GT(g->getNumTriangles(), 99900u);
        } else {
            EXPECT_EQ(g->getNumTriangles(), 99998u);
        }
        EXPECT_EQ(g->getVertexCount(), tess ? 100000u : 3u * 99998u);
    }
}

// Through the read procedure: the deep file gives status 5 (the plug-in's
// bare error), never a crash.
TEST(HostileFile, DeepHierarchyFileGivesAnErrorResult)
{
    TempDir tmp;
    const std::string file = tmp.path + "/deep.fbx";
    {
        fbx::KFbxSdkManager* manager = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(manager, "");
        fbx::KFbxNode* parent = scene->GetRootNode();
        for (int i = 0; i < pluginfbx::kMaxNodeDepth + 5; ++i) {
            fbx::KFbxNode* n = fbx::KFbxNode::Create(scene, "d");
            parent->AddChild(n);
            parent = n;
        }
        fbx::KFbxExporter* exporter = fbx::KFbxExporter::Create(manager, "");
        const bool written = exporter->Initialize(file.c_str(), 0) && exporter->Export(scene);
        manager->Destroy();
        ASSERT_TRUE(written);
    }
    koru::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX();
    NotifyCapture notes;
    const ReadResult r = rw->readNode(file, nullptr);
    EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_FALSE(r.validNode());
}
