/*
 * Gives each test a manager and a scene, and builds small meshes and nodes inside that scene. Both
 * builders need SetUp to have succeeded, because they pass the scene to Create; NodeWith also
 * hangs its node under the scene's root. TearDown makes a single Destroy call, on the manager.
 */
#pragma once
// Manager, scene and small mesh builders shared by the geometry tests.
#include <gtest/gtest.h>

#include <cmath>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

namespace geomtest {

struct GeometryFixture : ::testing::Test {
    fbx::KFbxSdkManager* m = nullptr;
    fbx::KFbxScene* scene = nullptr;
    void SetUp() override {
        m = fbx::KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
        scene = fbx::KFbxScene::Create(m, "Scene");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, so m can still be null here.
        if (m) m->Destroy();
    }

    // Unit quad (0,0)-(1,1) in z = 0 as two triangles sharing the diagonal 0-2:
    // points 0 (0,0), 1 (1,0), 2 (1,1), 3 (0,1); polygons (0,1,2) and (0,2,3).
    fbx::KFbxMesh* TwoTriangles(const char* name = "mesh") {
        fbx::KFbxMesh* mesh = fbx::KFbxMesh::Create(scene, name);
        mesh->InitControlPoints(4);
        mesh->SetControlPointAt(fbx::KFbxVector4(0, 0, 0), 0);
        mesh->SetControlPointAt(fbx::KFbxVector4(1, 0, 0), 1);
        mesh->SetControlPointAt(fbx::KFbxVector4(1, 1, 0), 2);
        mesh->SetControlPointAt(fbx::KFbxVector4(0, 1, 0), 3);
        const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (auto& t : tris) {
            mesh->BeginPolygon();
            for (int v : t) mesh->AddPolygonVertex(v);
            mesh->EndPolygon();
        }
        return mesh;
    }

    fbx::KFbxNode* NodeWith(fbx::KFbxNodeAttribute* a, const char* name = "node") {
        fbx::KFbxNode* n = fbx::KFbxNode::Create(scene, name);
        scene->GetRootNode()->AddChild(n);
        n->SetNodeAttribute(a);
        return n;
    }
};

// Checks each axis on its own against tol, bounds included; the fourth component is not looked at,
// and a NaN in x, y or z gives false.
inline bool Near(const fbx::KFbxVector4& a, double x, double y, double z, double tol = 1e-9) {
    return std::fabs(a[0] - x) <= tol && std::fabs(a[1] - y) <= tol && std::fabs(a[2] - z) <= tol;
}

}  // namespace geomtest
