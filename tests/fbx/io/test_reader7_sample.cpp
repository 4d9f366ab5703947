// The shipped sample (samples/cube.fbx, made by tools/fbxsample) reads into the scene
// it describes.
#include "test_reader7_util.h"

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"

#include "fbx/io/KFbxExporter.h"

#include <gtest/gtest.h>

#include <map>

using namespace fbx;

// Checks the sample scene from two sides: once through the importer, once at the level of raw
// records. The first test imports the file and walks from the group node down to the cube's mesh,
// material, texture and rotation curve, stopping at the first missing link because later steps
// dereference it. The second opens the file as plain fields and checks the name prefixes, then
// imports it, exports it again and runs the same check on the result.
TEST(Reader7Sample, CubeSample) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    std::string err;
    KFbxScene* s = r7test::Import(m, std::string(KORU_SOURCE_DIR) + "/samples/cube.fbx", &err);
    ASSERT_TRUE(s) << err;
    KFbxNode* group = s->GetRootNode()->FindChild("Group", false);
    ASSERT_TRUE(group);
    KFbxNode* cube = group->FindChild("Cube", false);
    ASSERT_TRUE(cube);
    KFbxMesh* mesh = cube->GetNodeAttributeOfClass<KFbxMesh>();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetControlPointsCount(), 8);
    EXPECT_EQ(mesh->GetPolygonCount(), 6);
    ASSERT_TRUE(mesh->GetLayer(0) && mesh->GetLayer(0)->GetNormals() && mesh->GetLayer(0)->GetUVs());
    EXPECT_TRUE(mesh->CheckIntegrity());
    ASSERT_EQ(cube->GetMaterialCount(), 1);
    auto* phong = static_cast<KFbxSurfacePhong*>(cube->GetMaterial(0));
    ASSERT_TRUE(phong->Is<KFbxSurfacePhong>());
    // Compared exactly, with no tolerance, so the stored doubles must come back unchanged.
    EXPECT_EQ(phong->GetDiffuseColor().Get(), fbxDouble3(0.8, 0.1, 0.1));
    ASSERT_TRUE(phong->GetChannelTexture("DiffuseColor"));
    EXPECT_STREQ(phong->GetChannelTexture("DiffuseColor")->GetFileName(), "checker.png");
    KFbxAnimStack* stack = s->FindMember<KFbxAnimStack>("Take 001");
    ASSERT_TRUE(stack && stack->GetLayer(0));
    KFbxAnimCurve* curve = KFbxGetCurve(cube->LclRotation(), stack->GetLayer(0), "Y");
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->KeyGetCount(), 3);
    // Half of kOneSecond is 0.5 s into the take; EXPECT_FLOAT_EQ allows only a few units of
    // rounding around 45.
    EXPECT_FLOAT_EQ(curve->Evaluate(KTime(KTime::kOneSecond / 2)), 45.0f);
    m->Destroy();
}

// Every object record of the shipped sample, and of a file the document writer
// makes from it, names its object with the prefix FBX files use for its type
// (strict readers refuse "AnimationStack::" and the like).
TEST(Reader7Sample, ObjectNamesCarryTheFileClassPrefixes) {
    const std::map<std::string, std::string> prefix = {
        {"AnimationStack", "AnimStack::"}, {"AnimationLayer", "AnimLayer::"},
        {"AnimationCurveNode", "AnimCurveNode::"}, {"AnimationCurve", "AnimCurve::"},
        {"Model", "Model::"}, {"Geometry", "Geometry::"}, {"NodeAttribute", "NodeAttribute::"},
        {"Material", "Material::"}, {"Texture", "Texture::"}, {"Video", "Video::"},
    };
    // A failed ASSERT inside the lambda returns from the lambda alone, so the test body carries on
    // after a failed check.
    auto check = [&](const std::string& path) {
        SCOPED_TRACE(path);
        KFbx f;
        f.SetFbx7Support(true);
        ASSERT_TRUE(f.ProjectOpen(path.c_str()));
        ASSERT_TRUE(f.FieldReadBegin("Objects"));
        ASSERT_TRUE(f.FieldReadBlockBegin());
        int checked = 0;
        for (int i = 0; i < f.FieldListCount(); ++i) {
            const std::string type(f.FieldListName(i));
            auto it = prefix.find(type);
            // The type test comes first, so an unlisted record is never opened and needs no
            // matching FieldReadEnd.
            if (it == prefix.end() || !f.FieldReadBeginAt(i)) continue;
            // Values are read in order: the id is read and dropped so that the next read yields
            // the name.
            f.FieldReadLL();
            const std::string name = f.FieldReadS();
            // Only the leading characters count: for a Model the first 7 must be "Model::". A
            // shorter name compares unequal and fails.
            EXPECT_EQ(name.compare(0, it->second.size(), it->second), 0) << type << ": " << name;
            ++checked;
            f.FieldReadEnd();
        }
        // Without this floor, a file with no matching records would pass. It counts records, not
        // distinct types.
        EXPECT_GE(checked, 10);
        f.ProjectClose();
    };
    const std::string sample = std::string(KORU_SOURCE_DIR) + "/samples/cube.fbx";
    check(sample);

    KFbxSdkManager* m = KFbxSdkManager::Create();
    std::string err;
    KFbxScene* s = r7test::Import(m, sample, &err);
    ASSERT_TRUE(s) << err;
    const std::string written = r7test::TempDir() + "/sample_rewritten.fbx";
    KFbxExporter* e = KFbxExporter::Create(m, "");
    ASSERT_TRUE(e->Initialize(written.c_str(), 0) && e->Export(s)) << e->GetLastErrorString();
    e->Destroy();
    m->Destroy();
    check(written);
}
