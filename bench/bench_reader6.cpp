// FBX 6 document reader speed against the FBX 7 reader on twin files: one
// 200,000-triangle mesh with normals and UVs, written in memory as an FBX 6
// file (a "Model" carrying its mesh inline, arrays as value lists) and as an
// FBX 7 file (separate "Geometry", arrays as arrays, uncompressed), each in
// binary and ASCII. Each read goes from the bytes to a scene. Counters: bytes
// per second (the figure to compare: FBX 6 per megabyte against its FBX 7
// twin) and triangles per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_file_fbx7.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxReaderFbx6_Impl.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

namespace {

constexpr int kTriangles = 200000;

const benchfile::GridMesh& TheMesh() {
    static const benchfile::GridMesh m = benchfile::MakeGrid(kTriangles);
    return m;
}

// FBX 7 writes arrays; FBX 6 writes the same numbers as a list of values.
void Arr(fbx::KFbx& w, bool fbx6, const char* name, const std::vector<double>& v) {
    w.FieldWriteBegin(name);
    if (fbx6)
        for (double x : v) w.FieldWriteD(x);
    else
        w.FieldWriteArrayD(int(v.size()), v.data());
    w.FieldWriteEnd();
}
void Arr(fbx::KFbx& w, bool fbx6, const char* name, const std::vector<int32_t>& v) {
    w.FieldWriteBegin(name);
    if (fbx6)
        for (int32_t x : v) w.FieldWriteI(x);
    else
        w.FieldWriteArrayI(int(v.size()), v.data());
    w.FieldWriteEnd();
}

std::vector<uint8_t> MakeFile(bool fbx6, bool binary) {
    std::vector<uint8_t> bytes;
    fbx::KFbx w;
    w.SetFbx7Support(!fbx6);
    w.SetCompressArrays(false);
    w.ProjectCreateMemory(&bytes, false, fbx6 ? 6100 : 7100, binary);
    benchfile::WriteGrid(w, TheMesh(), fbx6,
                         [fbx6](fbx::KFbx& writer, const char* name, const auto& v) { Arr(writer, fbx6, name, v); });
    return bytes;
}

// range(0): 6 or 7; range(1): 1 binary, 0 ASCII.
const std::vector<uint8_t>& Bytes(int version, bool binary) {
    static std::vector<uint8_t> files[2][2];
    std::vector<uint8_t>& f = files[version == 6][binary];
    if (f.empty()) f = MakeFile(version == 6, binary);
    return f;
}

void BM_ReadTwin(benchmark::State& state) {
    const int version = int(state.range(0));
    const bool binary = state.range(1) != 0;
    const std::vector<uint8_t>& bytes = Bytes(version, binary);
    for (auto _ : state) {
        state.PauseTiming();
        fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
        state.ResumeTiming();
        fbx::KFbx f;
        f.SetFbx7Support(version == 7);
        bool ok = f.ProjectOpenMemory(bytes.data(), bytes.size(), "bench.fbx", nullptr, true, false, false);
        if (ok && version == 6) {
            fbx::detail::Fbx6DocumentReader r(f, *m);
            ok = r.Read(scene);
        } else if (ok) {
            fbx::detail::Fbx7DocumentReader r(f, *m);
            ok = r.Read(scene);
        }
        f.ProjectClose();
        state.PauseTiming();
        const fbx::KFbxNode* node = ok && scene->GetRootNode()->GetChildCount() == 1 ? scene->GetRootNode()->GetChild(0)
                                                                                     : nullptr;
        const auto* mesh = node ? dynamic_cast<const fbx::KFbxMesh*>(node->GetNodeAttribute()) : nullptr;
        if (!mesh || mesh->GetPolygonCount() != kTriangles) {
            m->Destroy();
            state.SkipWithError("the twin did not read into one mesh of the expected size");
            return;
        }
        m->Destroy();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.counters["bytes/s"] = benchmark::Counter(double(bytes.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ReadTwin)
    ->ArgNames({"fbx", "binary"})
    ->Args({6, 1})
    ->Args({7, 1})
    ->Args({6, 0})
    ->Args({7, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
