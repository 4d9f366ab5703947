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

#include <gtest/gtest.h>

using namespace fbx;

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
    EXPECT_EQ(phong->GetDiffuseColor().Get(), fbxDouble3(0.8, 0.1, 0.1));
    ASSERT_TRUE(phong->GetChannelTexture("DiffuseColor"));
    EXPECT_STREQ(phong->GetChannelTexture("DiffuseColor")->GetFileName(), "checker.png");
    KFbxAnimStack* stack = s->FindMember<KFbxAnimStack>("Take 001");
    ASSERT_TRUE(stack && stack->GetLayer(0));
    KFbxAnimCurve* curve = KFbxGetCurve(cube->LclRotation(), stack->GetLayer(0), "Y");
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->KeyGetCount(), 3);
    EXPECT_FLOAT_EQ(curve->Evaluate(KTime(KTime::kOneSecond / 2)), 45.0f);
    m->Destroy();
}
