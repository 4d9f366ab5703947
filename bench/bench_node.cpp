// Scene content: what the readers and writers do per node (attributes, materials, pivot
// synchronisation) and per material/texture.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace fbx;

namespace {

// A reader's node: create, attach a null attribute and a Phong material, set a pivot,
// bring the pivots up to date, connect under the root. Then destroy everything.
void BM_ReadLikeNodes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "s");
        KFbxNode* root = s->GetRootNode();
        for (int i = 0; i < n; ++i) {
            KFbxNode* node = KFbxNode::Create(m, "n");
            node->AddNodeAttribute(KFbxNull::Create(m, "a"));
            node->AddMaterial(KFbxSurfacePhong::Create(m, "mat"));
            node->RotationPivot().Set(fbxDouble3(i, 0, 0));
            node->UpdatePivotsAndLimitsFromProperties();
            root->AddChild(node);
        }
        m->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReadLikeNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The writer's per-node step: every pivot and limit property from the pivot sets.
void BM_UpdatePropertiesFromPivots(benchmark::State& state) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxNode* node = KFbxNode::Create(m, "n");
    node->SetRotationPivot(KFbxNode::eSOURCE_SET, KFbxVector4(1, 2, 3));
    for (auto _ : state) {
        node->UpdatePropertiesFromPivotsAndLimits();
        benchmark::ClobberMemory();
    }
    m->Destroy();
}
BENCHMARK(BM_UpdatePropertiesFromPivots);

// Material and texture lookups by index on a node with many of each (mesh conversion).
void BM_MaterialAndTextureByIndex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxNode* node = KFbxNode::Create(m, "n");
    for (int i = 0; i < n; ++i) {
        node->AddMaterial(KFbxSurfacePhong::Create(m, "mat"));
        node->ConnectTexture(KFbxTexture::Create(m, "tex"));
    }
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(node->GetMaterial(i));
            benchmark::DoNotOptimize(node->GetTexture(i));
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
    m->Destroy();
}
BENCHMARK(BM_MaterialAndTextureByIndex)->Arg(8)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
