/*
 * Creates a manager and then a scene from it before each test; a fatal failure in SetUp skips the
 * test body, so bodies can use both pointers unchecked.
 */
#pragma once
// Manager and scene shared by the node, attribute, material and texture tests.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scenetest {

struct SceneFixture : ::testing::Test {
    fbx::KFbxSdkManager* m = nullptr;
    fbx::KFbxScene* scene = nullptr;
    void SetUp() override {
        m = fbx::KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
        scene = fbx::KFbxScene::Create(m, "Scene");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when m may still be null.
        if (m) m->Destroy();
    }
};

inline bool Near3(const fbx::fbxDouble3& a, double x, double y, double z, double tol = 1e-12) {
    return std::fabs(a[0] - x) <= tol && std::fabs(a[1] - y) <= tol && std::fabs(a[2] - z) <= tol;
}

}  // namespace scenetest
