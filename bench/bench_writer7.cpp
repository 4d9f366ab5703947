// FBX 7 writer speed: a scene with one 200,000-triangle mesh (normals by
// polygon vertex, UVs) and 1,000 nodes written as binary FBX into memory.
// Counter: triangles per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

namespace {

constexpr int kTriangles = 200000;

void BM_WriteBinaryScene(benchmark::State& state) {
    fbx::KFbxSdkManager* mgr = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(mgr, "S");
    for (int i = 0; i < 1000; ++i) {
        fbx::KFbxNode* n = fbx::KFbxNode::Create(scene, "n");
        n->LclTranslation().Set(fbx::fbxDouble3(i, 0, 0));
        scene->GetRootNode()->AddChild(n);
    }
    fbx::KFbxNode* node = fbx::KFbxNode::Create(scene, "MeshNode");
    scene->GetRootNode()->AddChild(node);
    fbx::KFbxMesh* mesh = fbx::KFbxMesh::Create(scene, "Mesh");
    const int points = kTriangles + 2;
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) mesh->GetControlPoints()[i] = fbx::KFbxVector4(i, i % 7, i % 13);
    std::vector<int> list;
    list.reserve(std::size_t(kTriangles) * 3);
    for (int t = 0; t < kTriangles; ++t) list.insert(list.end(), {t, t + 1, -(t + 2) - 1});
    mesh->SetPolygonVerticesFromFileList(list.data(), int(list.size()));
    node->AddNodeAttribute(mesh);
    mesh->CreateLayer();
    auto* normals = fbx::KFbxLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(fbx::KFbxLayerElement::eBY_POLYGON_VERTEX);
    for (int i = 0; i < kTriangles * 3; ++i) normals->GetDirectArray().Add(fbx::KFbxVector4(0, 0, 1));
    mesh->GetLayer(0)->SetNormals(normals);
    auto* uvs = fbx::KFbxLayerElementUV::Create(mesh, "UV");
    uvs->SetMappingMode(fbx::KFbxLayerElement::eBY_CONTROL_POINT);
    for (int i = 0; i < points; ++i) uvs->GetDirectArray().Add(fbx::KFbxVector2(i * 1e-6, 0.5));
    mesh->GetLayer(0)->SetUVs(uvs);

    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        fbx::KFbx f;
        f.SetFbx7Support(true);
        f.ProjectCreateMemory(&out, false, 7100, true);
        fbx::detail::Fbx7DocumentWriter w(f, *mgr, nullptr, "bench.fbx", nullptr);
        if (!w.Write(*scene) || !f.ProjectClose()) state.SkipWithError("write failed");
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles/s"] =
        benchmark::Counter(double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = double(bytes) / 1e6;
    mgr->Destroy();
}
BENCHMARK(BM_WriteBinaryScene)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
