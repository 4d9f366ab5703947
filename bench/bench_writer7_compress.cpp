// FBX 7 writer with compressed arrays against the deflating alone: a scene with
// one 2,000,000-triangle mesh (normals by polygon vertex, UVs by control point)
// is written as binary FBX into memory with array compression on; the second
// benchmark deflates the same arrays, packed as the file stores them, with the
// same library and level and nothing else. The writer's own cost is the
// difference. The normals repeat a few values, or vary as a real surface's
// do (values that hardly compress, where compressors differ most). Counters: output size, the document's array bytes, the growth
// of the peak resident size during one write (measured once, outside the timing)
// and the most bytes of packed copies held at once for deflating in it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(BENCH_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

namespace {

constexpr int kTriangles = 2000000;
constexpr int kPoints = kTriangles + 2;

// Normal i of the mesh: a few values over and over (`varied` false), or unit
// vectors that change smoothly from one polygon vertex to the next and do not
// repeat, as a real surface's do.
fbx::KFbxVector4 NormalOf(int i, bool varied) {
    if (!varied) return fbx::KFbxVector4(0, (i % 5) * 0.2, 1);
    const double x = std::sin(i * 0.37), y = 1.0, z = std::cos(i * 0.011);
    const double l = std::sqrt(x * x + y * y + z * z);
    return fbx::KFbxVector4(x / l, y / l, z / l);
}

struct Scene {
    fbx::KFbxSdkManager* mgr = nullptr;
    fbx::KFbxScene* scene = nullptr;
    explicit Scene(bool varied) {
        mgr = fbx::KFbxSdkManager::Create();
        scene = fbx::KFbxScene::Create(mgr, "S");
        fbx::KFbxNode* node = fbx::KFbxNode::Create(scene, "MeshNode");
        scene->GetRootNode()->AddChild(node);
        fbx::KFbxMesh* mesh = fbx::KFbxMesh::Create(scene, "Mesh");
        mesh->InitControlPoints(kPoints);
        for (int i = 0; i < kPoints; ++i) mesh->GetControlPoints()[i] = fbx::KFbxVector4(i, i % 7, i % 13);
        std::vector<int> list;
        list.reserve(std::size_t(kTriangles) * 3);
        for (int t = 0; t < kTriangles; ++t) list.insert(list.end(), {t, t + 1, -(t + 2) - 1});
        mesh->SetPolygonVerticesFromFileList(list.data(), int(list.size()));
        node->AddNodeAttribute(mesh);
        mesh->CreateLayer();
        auto* normals = fbx::KFbxLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(fbx::KFbxLayerElement::eBY_POLYGON_VERTEX);
        for (int i = 0; i < kTriangles * 3; ++i) normals->GetDirectArray().Add(NormalOf(i, varied));
        mesh->GetLayer(0)->SetNormals(normals);
        auto* uvs = fbx::KFbxLayerElementUV::Create(mesh, "UV");
        uvs->SetMappingMode(fbx::KFbxLayerElement::eBY_CONTROL_POINT);
        for (int i = 0; i < kPoints; ++i) uvs->GetDirectArray().Add(fbx::KFbxVector2(i * 1e-6, 0.5));
        mesh->GetLayer(0)->SetUVs(uvs);
    }
    ~Scene() { mgr->Destroy(); }
    // Bytes the document holds in its arrays.
    static double DocumentBytes() {
        return double(kPoints) * 32 + double(kTriangles) * 3 * 4 + double(kTriangles) * 3 * 32 + double(kPoints) * 16;
    }
};

Scene& TheScene(bool varied) {
    static Scene plain(false);
    if (!varied) return plain;
    static Scene real(true);
    return real;
}

// level: the compression level; threads: the deflating threads (0: the
// writer's default); heldMB: the limit on the packed copies they hold at once
// (-1: the default, 0: none). `held` gets the most bytes so held.
bool WriteOnce(std::vector<uint8_t>& out, int level, bool varied, int threads = 0, int heldMB = -1,
               double* held = nullptr) {
    fbx::KFbx f;
    f.SetFbx7Support(true);
    f.SetCompressLevel(level);
    f.SetCompressThreads(threads);
    if (heldMB >= 0) f.SetCompressHeldLimit(uint64_t(heldMB) << 20);
    f.ProjectCreateMemory(&out, false, 7100, true);
    fbx::detail::Fbx7DocumentWriter w(f, *TheScene(varied).mgr, nullptr, "bench.fbx", nullptr);
    const bool ok = w.Write(*TheScene(varied).scene) && f.ProjectClose() && f.GetCompressLevel() == level;
    if (held) *held = double(f.GetCompressHeldPeak());
    return ok;
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"); -1 when unknown.
double StatusMB(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    double kb = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb < 0 ? -1 : kb / 1024.0;
}

// Starts a new resident-size peak (Linux); false when the system refuses.
bool ResetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Arguments: compression level (1, the exporter's default, or 3, the record
// layer's), deflating threads (0: the default), limit in MB on the packed
// copies of strided arrays held at once (-1: the default), normals varied
// (1) or repeating (0). Wall time is the figure; the CPU column is the calling
// thread's only, so the counters add the whole process's CPU time per write.
void BM_WriteCompressed(benchmark::State& state) {
    const int level = int(state.range(0));
    const int threads = int(state.range(1));
    const int heldMB = int(state.range(2));
    const bool varied = state.range(3) != 0;
    TheScene(varied);
    double held = -1;
    std::size_t bytes = 0;
    // Peak growth of one write over the resident size before it, measured
    // before the timed ones: the output (in memory) is part of it.
    double peakGrowth = -1;
    {
        std::vector<uint8_t> out;
        const double before = StatusMB("VmRSS");
        const bool reset = ResetPeak();
        if (!WriteOnce(out, level, varied, threads, heldMB, &held)) state.SkipWithError("write failed");
        if (reset && before >= 0) peakGrowth = StatusMB("VmHWM") - before;
    }
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        std::vector<uint8_t> out;
        if (!WriteOnce(out, level, varied, threads, heldMB)) state.SkipWithError("write failed");
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["process_cpu_ms"] = (ProcessCpuSeconds() - cpu0) * 1e3 / double(state.iterations());
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["document_arrays_MB"] = Scene::DocumentBytes() / 1e6;
    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_WriteCompressed)
    ->Args({1, 1, -1, 0})
    ->Args({1, 0, -1, 0})
    ->Args({1, 1, -1, 1})
    ->Args({1, 0, -1, 1})
    ->Args({3, 1, -1, 0})
    ->Args({3, 0, -1, 0})
    ->Args({3, 0, 64, 0})
    ->Args({3, 1, -1, 1})
    ->Args({3, 0, -1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The arrays as the file stores them: vertices (x, y, z), the polygon-vertex
// list, normals (x, y, z per polygon vertex) and UVs (u, v per control point).
std::vector<std::vector<uint8_t>> PackedArrays(bool varied) {
    std::vector<std::vector<uint8_t>> a;
    auto add = [&](const void* p, std::size_t n) {
        a.emplace_back(n);
        std::memcpy(a.back().data(), p, n);
    };
    std::vector<double> v;
    v.reserve(std::size_t(kPoints) * 3);
    for (int i = 0; i < kPoints; ++i) v.insert(v.end(), {double(i), double(i % 7), double(i % 13)});
    add(v.data(), v.size() * 8);
    std::vector<int> pvi;
    pvi.reserve(std::size_t(kTriangles) * 3);
    for (int t = 0; t < kTriangles; ++t) pvi.insert(pvi.end(), {t, t + 1, -(t + 2) - 1});
    add(pvi.data(), pvi.size() * 4);
    v.clear();
    for (int i = 0; i < kTriangles * 3; ++i) {
        const fbx::KFbxVector4 n = NormalOf(i, varied);
        v.insert(v.end(), {n[0], n[1], n[2]});
    }
    add(v.data(), v.size() * 8);
    v.clear();
    for (int i = 0; i < kPoints; ++i) v.insert(v.end(), {i * 1e-6, 0.5});
    add(v.data(), v.size() * 8);
    return a;
}

// Arguments: compression level, normals varied (1) or repeating (0), bytes
// given to the compressor at a time in KB (0: each array whole, the usual way;
// the writer gives libdeflate 16 KB at a time, which it compresses faster).
void BM_DeflateArraysAlone(benchmark::State& state) {
    const int level = int(state.range(0));
    const auto arrays = PackedArrays(state.range(1) != 0);
    const std::size_t call = std::size_t(state.range(2)) << 10;
    std::vector<uint8_t> scratch;
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
#if defined(BENCH_HAVE_LIBDEFLATE)
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        for (const auto& a : arrays) {
            if (call == 0) {
                scratch.resize(libdeflate_zlib_compress_bound(c, a.size()));
                total += libdeflate_zlib_compress(c, a.data(), a.size(), scratch.data(), scratch.size());
                continue;
            }
            scratch.resize(libdeflate_deflate_compress_bound(c, call));
            for (std::size_t at = 0; at < a.size(); at += call)
                total += libdeflate_deflate_compress(c, a.data() + at, std::min(call, a.size() - at), scratch.data(),
                                                     scratch.size());
        }
        libdeflate_free_compressor(c);
#else
        for (const auto& a : arrays) {
            uLongf n = compressBound(uLong(a.size()));
            scratch.resize(n);
            compress2(scratch.data(), &n, a.data(), uLong(a.size()), level);
            total += n;
        }
#endif
        benchmark::DoNotOptimize(scratch.data());
    }
    state.counters["deflated_MB"] = double(total) / 1e6;
}
BENCHMARK(BM_DeflateArraysAlone)
    ->ArgsProduct({{1, 3}, {0, 1}, {0, 16}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
