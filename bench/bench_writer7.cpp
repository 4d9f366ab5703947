// FBX 7 writer speed: a scene with one mesh (normals by polygon vertex, UVs) and
// 1,000 nodes written as binary FBX into memory, with and without compressed
// arrays; against the record layer writing the mesh's arrays alone, packed, with
// the same compression (the floor: deflate time plus framing).
// The same scene is also written to a file (in the system's temporary folder),
// the way an exporter writes it. Object-heavy writing: 10,000 and 100,000 null nodes.
// Counters: triangles per second, file size, and MB per second of file written.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"

namespace {

struct Scene {
    fbx::KFbxSdkManager* mgr = nullptr;
    fbx::KFbxScene* scene = nullptr;
    fbx::KFbxMesh* mesh = nullptr;
};

// One scene per triangle count, built once per process.
const Scene& SceneOf(int triangles) {
    static std::map<int, Scene> scenes;
    auto it = scenes.find(triangles);
    if (it != scenes.end()) return it->second;
    Scene& s = scenes[triangles];
    s.mgr = fbx::KFbxSdkManager::Create();
    s.scene = fbx::KFbxScene::Create(s.mgr, "S");
    for (int i = 0; i < 1000; ++i) {
        fbx::KFbxNode* n = fbx::KFbxNode::Create(s.scene, "n");
        n->LclTranslation().Set(fbx::fbxDouble3(i, 0, 0));
        s.scene->GetRootNode()->AddChild(n);
    }
    fbx::KFbxNode* node = fbx::KFbxNode::Create(s.scene, "MeshNode");
    s.scene->GetRootNode()->AddChild(node);
    fbx::KFbxMesh* mesh = fbx::KFbxMesh::Create(s.scene, "Mesh");
    const int points = triangles + 2;
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) mesh->GetControlPoints()[i] = fbx::KFbxVector4(i, i % 7, i % 13);
    std::vector<int> list;
    list.reserve(std::size_t(triangles) * 3);
    for (int t = 0; t < triangles; ++t) list.insert(list.end(), {t, t + 1, -(t + 2) - 1});
    mesh->SetPolygonVerticesFromFileList(list.data(), int(list.size()));
    node->AddNodeAttribute(mesh);
    mesh->CreateLayer();
    auto* normals = fbx::KFbxLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(fbx::KFbxLayerElement::eBY_POLYGON_VERTEX);
    auto& na = normals->GetDirectArray();
    na.ResizeForOverwrite(triangles * 3);
    for (int i = 0; i < triangles * 3; ++i) na.Data()[i] = fbx::KFbxVector4(0, (i % 5) * 0.2, 1);
    mesh->GetLayer(0)->SetNormals(normals);
    auto* uvs = fbx::KFbxLayerElementUV::Create(mesh, "UV");
    uvs->SetMappingMode(fbx::KFbxLayerElement::eBY_CONTROL_POINT);
    auto& ua = uvs->GetDirectArray();
    ua.ResizeForOverwrite(points);
    for (int i = 0; i < points; ++i) ua.Data()[i] = fbx::KFbxVector2(i * 1e-6, 0.5);
    mesh->GetLayer(0)->SetUVs(uvs);
    s.mesh = mesh;
    return s;
}

// Arguments: triangles, compressed arrays (0/1).
void BM_WriteBinaryScene(benchmark::State& state) {
    const int triangles = int(state.range(0));
    const Scene& s = SceneOf(triangles);
    // The document writer takes its compression choice from the I/O settings.
    fbx::KFbxIOSettings* ios = fbx::KFbxIOSettings::Create(s.mgr, "IOSRoot");
    ios->SetBoolProp("Export|AdvOptGrp|Fbx|Compress_Arrays", state.range(1) != 0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        fbx::KFbx f;
        f.SetFbx7Support(true);
        f.ProjectCreateMemory(&out, false, 7100, true);
        fbx::detail::Fbx7DocumentWriter w(f, *s.mgr, ios, "bench.fbx", nullptr);
        if (!w.Write(*s.scene) || !f.ProjectClose()) state.SkipWithError("write failed");
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    ios->Destroy();
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteBinaryScene)
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Args({2000000, 0})
    ->Args({2000000, 1})
    ->Unit(benchmark::kMillisecond);

// Arguments: triangles, compressed arrays (0/1). The file is removed afterwards.
void BM_WriteBinarySceneToFile(benchmark::State& state) {
    const int triangles = int(state.range(0));
    const Scene& s = SceneOf(triangles);
    fbx::KFbxIOSettings* ios = fbx::KFbxIOSettings::Create(s.mgr, "IOSRoot");
    ios->SetBoolProp("Export|AdvOptGrp|Fbx|Compress_Arrays", state.range(1) != 0);
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_writer7_" + std::to_string(::getpid()) + ".fbx";
    long long bytes = 0;
    for (auto _ : state) {
        fbx::KFbx f;
        f.SetFbx7Support(true);
        f.ProjectCreate(path.c_str(), false, 7100, true);
        fbx::detail::Fbx7DocumentWriter w(f, *s.mgr, ios, path.c_str(), nullptr);
        if (!w.Write(*s.scene) || !f.ProjectClose()) state.SkipWithError("write failed");
        state.PauseTiming();
        if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
            std::fseek(in, 0, SEEK_END);
            bytes = std::ftell(in);
            std::fclose(in);
        }
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    ios->Destroy();
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteBinarySceneToFile)
    ->Args({2000000, 0})
    ->Args({2000000, 1})
    ->Unit(benchmark::kMillisecond);

// The same mesh arrays as the scene writer produces them (points and normals as
// three doubles, UVs as two, the polygon list), already packed, written by the
// record layer alone.
void BM_WriteArraysAlone(benchmark::State& state) {
    const int triangles = int(state.range(0));
    const Scene& s = SceneOf(triangles);
    const int points = s.mesh->GetControlPointsCount();
    std::vector<double> v, n, uv;
    std::vector<int32_t> pvi;
    for (int i = 0; i < points; ++i) {
        const fbx::KFbxVector4 p = s.mesh->GetControlPoints()[i];
        v.insert(v.end(), {p[0], p[1], p[2]});
    }
    const auto& na = s.mesh->GetLayer(0)->GetNormals()->GetDirectArray();
    for (int i = 0; i < na.GetCount(); ++i) n.insert(n.end(), {na.GetAt(i)[0], na.GetAt(i)[1], na.GetAt(i)[2]});
    const auto& ua = s.mesh->GetLayer(0)->GetUVs()->GetDirectArray();
    for (int i = 0; i < ua.GetCount(); ++i) uv.insert(uv.end(), {ua.GetAt(i)[0], ua.GetAt(i)[1]});
    for (int t = 0; t < triangles; ++t) pvi.insert(pvi.end(), {t, t + 1, -(t + 2) - 1});
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        fbx::KFbx f;
        f.SetFbx7Support(true);
        // The document writer's defaults: level 1, arrays of 1 KB and more.
        f.SetCompressArrays(state.range(1) != 0);
        f.SetCompressLevel(1);
        f.SetCompressMinimumSize(1024);
        f.ProjectCreateMemory(&out, false, 7100, true);
        f.ProjectWriteHeader(nullptr);
        auto arrD = [&](const char* name, const std::vector<double>& a) {
            f.FieldWriteBegin(name);
            f.FieldWriteArrayD(int(a.size()), a.data());
            f.FieldWriteEnd();
        };
        arrD("Vertices", v);
        f.FieldWriteBegin("PolygonVertexIndex");
        f.FieldWriteArrayI(int(pvi.size()), pvi.data());
        f.FieldWriteEnd();
        arrD("Normals", n);
        arrD("UV", uv);
        if (!f.ProjectClose()) state.SkipWithError("write failed");
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteArraysAlone)
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Args({2000000, 0})
    ->Args({2000000, 1})
    ->Unit(benchmark::kMillisecond);

// Object-heavy writing: a scene of N null nodes (each with its attribute and its own
// translation and rotation, under the root) written as binary FBX into memory.
// Counters: microseconds per node, file size.
void BM_WriteNulls(benchmark::State& state) {
    const int n = int(state.range(0));
    fbx::KFbxSdkManager* mgr = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(mgr, "S");
    for (int i = 0; i < n; ++i) {
        const std::string name = "Null" + std::to_string(i);
        fbx::KFbxNode* node = fbx::KFbxNode::Create(scene, name.c_str());
        node->SetNodeAttribute(fbx::KFbxNull::Create(scene, ""));
        node->LclTranslation().Set(fbx::fbxDouble3(i, 1, 2));
        if (i % 2) node->LclRotation().Set(fbx::fbxDouble3(0, i % 360, 0));
        scene->GetRootNode()->AddChild(node);
    }
    std::size_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<uint8_t> out;
        fbx::KFbx f;
        f.SetFbx7Support(true);
        f.ProjectCreateMemory(&out, false, 7100, true);
        fbx::detail::Fbx7DocumentWriter w(f, *mgr, nullptr, "bench.fbx", nullptr);
        if (!w.Write(*scene) || !f.ProjectClose()) state.SkipWithError("write failed");
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    mgr->Destroy();
    state.counters["us_per_node"] = seconds * 1e6 / double(n) / double(state.iterations());
    state.counters["file_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_WriteNulls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor of writing into memory: as many bytes as the uncompressed scene's
// file copied in 64 KB pieces into a fresh vector reserved once (first-touch
// page faults and the copy; nothing else).
void BM_FillFreshBuffer(benchmark::State& state) {
    const std::size_t bytes = std::size_t(state.range(0)) << 20;
    std::vector<uint8_t> piece(std::size_t(64) << 10, 7);
    for (auto _ : state) {
        std::vector<uint8_t> out;
        out.reserve(bytes);
        for (std::size_t n = 0; n + piece.size() <= bytes; n += piece.size())
            out.insert(out.end(), piece.begin(), piece.end());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillFreshBuffer)->Arg(237)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
