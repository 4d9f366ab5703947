// Document-model core: object creation, properties, connections and destruction.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using namespace fbx;

namespace {

const char* NodeName(int i) {
    static char buf[32] = "node";
    *std::to_chars(buf + 4, buf + sizeof buf - 1, i).ptr = '\0';
    return buf;
}

// Create N nodes, set "Lcl Translation", connect each under the root node of a scene,
// destroy the manager: the whole life of an imported hierarchy.
void BM_NodesCreateSetConnectDestroy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "s");
        KFbxNode* root = s->GetRootNode();
        for (int i = 0; i < n; ++i) {
            KFbxNode* node = KFbxNode::Create(m, NodeName(i));
            node->FindProperty("Lcl Translation").Set(fbxDouble3(i, 1.0, 2.0));
            root->AddChild(node);
        }
        m->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_NodesCreateSetConnectDestroy)->Arg(100000)->Unit(benchmark::kMillisecond);

// Heap bytes a node adds (its object, its name, one set property and its links), and what a
// reader adds on top when it syncs the node's pivots and limits from its (default) properties.
void BM_NodeMemory(benchmark::State& state) {
    const int n = 20000;
    double perNode = 0, perReadNode = 0;
    for (auto _ : state) {
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "s");
        KFbxNode* warm = KFbxNode::Create(m, "warm");  // builds the class template
        benchmark::DoNotOptimize(warm);
        std::vector<KFbxNode*> nodes;
        nodes.reserve(n);
        const auto before = mallinfo2().uordblks;
        for (int i = 0; i < n; ++i) {
            KFbxNode* node = KFbxNode::Create(m, NodeName(i));
            node->FindProperty("Lcl Translation").Set(fbxDouble3(i, 1.0, 2.0));
            s->GetRootNode()->AddChild(node);
            nodes.push_back(node);
        }
        const auto after = mallinfo2().uordblks;
        for (KFbxNode* node : nodes) node->UpdatePivotsAndLimitsFromProperties();
        const auto afterRead = mallinfo2().uordblks;
        perNode = static_cast<double>(after - before) / n;
        perReadNode = (static_cast<double>(afterRead) - static_cast<double>(after)) / n;
        m->Destroy();
    }
    state.counters["bytes_per_node"] = perNode;
    state.counters["read_sync_bytes_per_node"] = perReadNode;
    state.counters["sizeof_KFbxNode"] = sizeof(KFbxNode);
}
BENCHMARK(BM_NodeMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// Property lookup by name on a node (about 90 properties).
void BM_FindPropertyByName(benchmark::State& state) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxNode* node = KFbxNode::Create(m, "n");
    std::vector<std::string> names;
    for (KFbxProperty p = node->GetFirstProperty(); p.IsValid(); p = node->GetNextProperty(p)) names.push_back(p.GetName());
    std::size_t i = 0;
    for (auto _ : state) {
        KFbxProperty p = node->FindProperty(names[i].c_str());
        benchmark::DoNotOptimize(p);
        if (++i == names.size()) i = 0;
    }
    state.counters["properties"] = static_cast<double>(names.size());
    m->Destroy();
}
BENCHMARK(BM_FindPropertyByName);

// Destroying a scene of N members: time per member must not grow with N.
void BM_SceneDestroy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "s");
        for (int i = 0; i < n; ++i) s->GetRootNode()->AddChild(KFbxNode::Create(m, NodeName(i)));
        state.ResumeTiming();
        s->Destroy();
        state.PauseTiming();
        m->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SceneDestroy)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Destroying a manager that holds N objects laid out as a reader leaves them: a scene
// whose members are N/2 null attributes (created first, as files list them) and N/2
// nodes using them, in groups of 100 children. Time per object must not grow with N.
void BM_ManagerDestroyAfterRead(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)) / 2;
    for (auto _ : state) {
        state.PauseTiming();
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* s = KFbxScene::Create(m, "s");
        std::vector<KFbxNull*> attrs;
        attrs.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) attrs.push_back(KFbxNull::Create(s, ""));
        KFbxNode* group = nullptr;
        for (int i = 0; i < n; ++i) {
            KFbxNode* node = KFbxNode::Create(s, NodeName(i));
            node->SetNodeAttribute(attrs[static_cast<std::size_t>(i)]);
            if (i % 100 == 0) {
                s->GetRootNode()->AddChild(node);
                group = node;
            } else {
                group->AddChild(node);
            }
        }
        // Lookups by class build the filtered views that a read leaves behind.
        benchmark::DoNotOptimize(s->GetSrcObjectCount<KFbxNode>() + s->GetSrcObjectCount<KFbxNull>());
        state.ResumeTiming();
        m->Destroy();
    }
    state.counters["ns_per_object"] = benchmark::Counter(
        2.0 * n * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ManagerDestroyAfterRead)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Walking the children of one node by index: time per child must not grow with N.
void BM_WalkChildrenByIndex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxNode* parent = KFbxNode::Create(m, "p");
    for (int i = 0; i < n; ++i) parent->AddChild(KFbxNode::Create(m, NodeName(i)));
    for (auto _ : state) {
        const int count = parent->GetChildCount();
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(parent->GetChild(i));
    }
    state.SetItemsProcessed(state.iterations() * n);
    m->Destroy();
}
BENCHMARK(BM_WalkChildrenByIndex)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Creating the first manager of a process (the clock set-up is part of it).
void BM_ManagerCreateDestroy(benchmark::State& state) {
    for (auto _ : state) {
        KFbxSdkManager* m = KFbxSdkManager::Create();
        m->Destroy();
    }
}
BENCHMARK(BM_ManagerCreateDestroy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
