// FBX 7 document reader on deep hierarchies: a chain of N nodes, each the
// child of the one before, read into a scene. The connections are listed
// parent first (root to leaf) or child first (leaf to root); both orders must
// read in time linear in N (compare the per-node time across N).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxNode.h"

namespace {

std::vector<uint8_t> MakeChain(int nodes, bool parentFirst) {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    std::vector<uint8_t> out;
    if (!w.ProjectCreateMemory(&out, false, 7400, true)) return {};
    w.ProjectWriteHeader(nullptr);
    w.FieldWriteBegin("Objects");
    w.FieldWriteBlockBegin();
    for (int i = 0; i < nodes; ++i) {
        w.FieldWriteBegin("Model");
        w.FieldWriteLL(1000 + i);
        w.FieldWriteS(("Model::n" + std::to_string(i)).c_str());
        w.FieldWriteS("Null");
        w.FieldWriteBlockBegin();
        w.FieldWriteI("Version", 232);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    }
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBegin("Connections");
    w.FieldWriteBlockBegin();
    for (int k = 0; k < nodes; ++k) {
        const int i = parentFirst ? k : nodes - 1 - k;
        w.FieldWriteBegin("C");
        w.FieldWriteS("OO");
        w.FieldWriteLL(1000 + i);
        w.FieldWriteLL(i == 0 ? 0 : 1000 + i - 1);
        w.FieldWriteEnd();
    }
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    if (!w.ProjectClose()) return {};
    return out;
}

void BM_ReadDeepChain(benchmark::State& state) {
    const int nodes = int(state.range(0));
    const bool parentFirst = state.range(1) != 0;
    const std::vector<uint8_t> bytes = MakeChain(nodes, parentFirst);
    if (bytes.empty()) {
        state.SkipWithError("could not write the chain");
        return;
    }
    for (auto _ : state) {
        fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
        fbx::KFbx f;
        f.SetFbx7Support(true);
        bool ok = f.ProjectOpenMemory(bytes.data(), bytes.size(), "/nonexistent/chain.fbx", nullptr, true, false, false);
        if (ok) {
            fbx::detail::Fbx7DocumentReader reader(f, *m);
            ok = reader.Read(scene);
        }
        // The leaf must hang at the bottom of the chain.
        int depth = 0;
        for (fbx::KFbxNode* n = scene->GetRootNode(); n && n->GetChildCount() > 0; n = n->GetChild(0)) ++depth;
        m->Destroy();
        if (!ok || depth != nodes) {
            state.SkipWithError("the chain did not read whole");
            return;
        }
    }
    state.counters["time_per_node"] =
        benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(parentFirst ? "parent first" : "child first");
}

}  // namespace

BENCHMARK(BM_ReadDeepChain)
    ->ArgsProduct({{4000, 16000, 100000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
