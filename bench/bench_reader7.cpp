// FBX 7 document reader speed: a 2,000,000-triangle binary mesh file read into
// a scene (record layer, reader and document together), against the record
// layer's own walk of the same file (every record visited, every array
// decoded). Counters: triangles per second, and the peak resident memory the
// read added, as a multiple of the file's decoded arrays.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxMesh.h"
#include "bench_file_fbx7.h"

namespace {

using namespace benchfile;

// Opens the bench file from memory (range 1 == 0) or from disk (range 1 == 1).
// Makes the bench file (and writes it to disk) outside the timed loop.
bool Prepare(benchmark::State& state) {
    Get(state.range(0) != 0);
    if (state.range(1) != 0 && PathOf(state.range(0) != 0).empty()) {
        state.SkipWithError("cannot write the bench file");
        return false;
    }
    return true;
}

bool Open(fbx::KFbx& f, const benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    if (state.range(1) != 0) {
        const std::string path = PathOf(compress);
        return !path.empty() && f.ProjectOpen(path.c_str(), nullptr, true, false, false);
    }
    const File& file = Get(compress);
    return f.ProjectOpenMemory(file.bytes.data(), file.bytes.size(), "bench.fbx", nullptr, true, false, false);
}

void Walk(fbx::KFbx& f, std::vector<double>& d, std::vector<int32_t>& i, size_t& total) {
    for (int r = 0; r < f.FieldListCount(); ++r) {
        f.FieldReadBeginAt(r);
        while (f.FieldGetValuesLeft() > 0) {
            const char t = f.FieldReadGetType();
            if (t == 'd') f.FieldReadArray(d), total += d.size();
            else if (t == 'i') f.FieldReadArray(i), total += i.size();
            else f.FieldReadS();
        }
        if (f.FieldListHasBlock(r) && f.FieldReadBlockBegin()) {
            Walk(f, d, i, total);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
}

void BM_RecordWalk(benchmark::State& state) {
    if (!Prepare(state)) return;
    std::vector<double> d;
    std::vector<int32_t> i;
    for (auto _ : state) {
        fbx::KFbx f;
        f.SetFbx7Support(true);
        if (!Open(f, state) || !f.ProjectOpenSection(0)) {
            state.SkipWithError("open failed");
            return;
        }
        size_t total = 0;
        Walk(f, d, i, total);
        benchmark::DoNotOptimize(total);
    }
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadScene(benchmark::State& state) {
    if (!Prepare(state)) return;
    const File& file = Get(state.range(0) != 0);
    double peakRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
        ResetPeak();
        const long before = CurrentKb();
        state.ResumeTiming();
        fbx::KFbx f;
        f.SetFbx7Support(true);
        bool ok = Open(f, state);
        fbx::detail::Fbx7DocumentReader reader(f, *m);
        ok = ok && reader.Read(scene);
        f.ProjectClose();
        state.PauseTiming();
        const long peak = PeakKb();
        if (!ok || scene->GetMemberCount<fbx::KFbxMesh>() != 1) {
            state.SkipWithError("read failed");
            m->Destroy();
            return;
        }
        peakRatio = double(peak - before) * 1024.0 / file.decodedBytes;
        m->Destroy();
        state.ResumeTiming();
    }
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak/decoded"] = peakRatio;
    state.counters["decoded_MB"] = file.decodedBytes / 1e6;
}

}  // namespace

// Arguments: compressed arrays (0/1), read from disk (0/1).
BENCHMARK(BM_RecordWalk)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScene)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
