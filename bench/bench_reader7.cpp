// FBX 7 document reader speed: a 2,000,000-triangle binary mesh file read into
// a scene (record layer, reader and document together), against the record
// layer's own walk of the same file (every record visited, every array
// decoded); null nodes; and whole imports of the four kinds of big file
// (mesh, many objects, long animation, textured), binary and ASCII, on one
// thread and with read threads. Counters: triangles per second, and the peak
// resident memory the read added, as a multiple of the file's decoded arrays.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"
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
        f.SetReadThreads(int(state.range(2)));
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

// A file of N null nodes (each a node with a null attribute, so 2N objects),
// written by the document writer: definitions with property templates, every
// node with a few properties that differ from the template, and a hierarchy
// of groups of 100 children (2N connections).
const std::vector<uint8_t>& NullsFile(int n, bool binary) {
    static std::map<std::pair<int, bool>, std::vector<uint8_t>> files;
    auto it = files.find({n, binary});
    if (it != files.end()) return it->second;
    std::vector<uint8_t>& out = files[{n, binary}];
    fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
    fbx::KFbxNode* group = nullptr;
    for (int i = 0; i < n; ++i) {
        fbx::KFbxNode* node = fbx::KFbxNode::Create(scene, ("Null" + std::to_string(i)).c_str());
        node->LclTranslation().Set(fbx::fbxDouble3(i, 1.0, 2.0));
        node->LclRotation().Set(fbx::fbxDouble3(0.0, i % 360, 0.0));
        fbx::KFbxNull* attr = fbx::KFbxNull::Create(scene, "");
        attr->Size().Set(double(i % 7 + 1));
        node->SetNodeAttribute(attr);
        if (i % 100 == 0) {
            scene->GetRootNode()->AddChild(node);
            group = node;
        } else {
            group->AddChild(node);
        }
    }
    fbx::KFbx f;
    f.SetFbx7Support(true);
    f.ProjectCreateMemory(&out, false, 7100, binary);
    fbx::detail::Fbx7DocumentWriter w(f, *m, nullptr, "nulls.fbx", nullptr);
    if (!w.Write(*scene) || !f.ProjectClose()) out.clear();
    m->Destroy();
    return out;
}

// Reading N nulls into a scene; the manager's destruction afterwards is timed
// apart (counter destroy_ms, and its share of the read).
void BM_ReadNulls(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<uint8_t>& bytes = NullsFile(n, state.range(1) == 0);
    if (bytes.empty()) {
        state.SkipWithError("cannot write the bench file");
        return;
    }
    double destroyNs = 0, readNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
        fbx::KFbx f;
        f.SetFbx7Support(true);
        bool ok = f.ProjectOpenMemory(bytes.data(), bytes.size(), "nulls.fbx", nullptr, true, false, false);
        fbx::detail::Fbx7DocumentReader reader(f, *m);
        ok = ok && reader.Read(scene);
        f.ProjectClose();
        const auto t1 = std::chrono::steady_clock::now();
        const int nodes = scene->GetMemberCount<fbx::KFbxNode>();
        m->Destroy();
        const auto t2 = std::chrono::steady_clock::now();
        if (!ok || nodes != n + 1) {
            state.SkipWithError("read failed");
            return;
        }
        readNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        destroyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double it = double(state.iterations());
    state.counters["us_per_null"] = readNs / it / n / 1e3;
    state.counters["destroy_ms"] = destroyNs / it / 1e6;
    state.counters["destroy/read"] = destroyNs / readNs;
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

// Bytes written once to a file in /tmp under `name`; "" when they cannot be.
std::string OnDisk(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = "/tmp/koru_bench_reader7_" + std::to_string(::getpid()) + "_" + name + ".fbx";
    FILE* fp = bytes.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    const bool ok = fp && std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    if (!fp || std::fclose(fp) != 0 || !ok) return "";
    RemoveAtExit(path);
    return path;
}

// The file of one kind, binary or ASCII, on disk (made once per process).
std::string KindPath(int kind, bool binary) {
    static std::map<std::pair<int, bool>, std::string> paths;
    auto it = paths.find({kind, binary});
    if (it != paths.end()) return it->second;
    std::string& p = paths[{kind, binary}];
    switch (kind) {
        case 0:
            p = binary ? PathOf(true) : OnDisk("mesh_ascii", MakeFile(false, kTriangles, false).bytes);
            break;
        case 1: p = OnDisk(binary ? "nulls" : "nulls_ascii", NullsFile(10000, binary)); break;
        case 2: p = CharacterPath(binary); break;
        case 3: p = TexturedPath(true, binary); break;
        case 4: p = TexturedPath(false, binary); break;
    }
    return p;
}

// A whole import (importer from the file on disk: format probe, opening, read,
// scene fix-ups) of one of the files a user would call big; the manager's
// destruction afterwards is timed apart (destroy_ms). Arguments: kind (0: the 2,000,000-triangle mesh;
// 1: 10,000 null nodes; 2: 60 bones x 2,000 keys on nine curves each; 3: a
// 200,000-triangle grid with an embedded 10 MB texture; 4: the same with the
// texture beside the file), ASCII (0/1), read threads (1, or 4).
void BM_Import(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool binary = state.range(1) == 0;
    const std::string path = KindPath(kind, binary);
    if (std::getenv("KORU_BENCH_KEEP")) std::fprintf(stderr, "kind %d %s: %s\n", kind, binary ? "binary" : "ascii", path.c_str());
    if (path.empty()) {
        state.SkipWithError("cannot write the bench file");
        return;
    }
    const std::string media = path + ".media";
    double destroyNs = 0;
    for (auto _ : state) {
        fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
        fbx::KFbxIOSettings* ios = fbx::KFbxIOSettings::Create(m, "IOSRoot");
        m->SetIOSettings(ios);
        ios->SetIntProp("Import|AdvOptGrp|ReadThreads", int(state.range(2)));
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", media.c_str());
        fbx::KFbxImporter* imp = fbx::KFbxImporter::Create(m, "");
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
        const bool ok = imp->Initialize(path.c_str(), -1, ios) && imp->Import(scene);
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        m->Destroy();
        destroyNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        // Extraction writes the embedded image afresh each round.
        std::error_code ec;
        std::filesystem::remove_all(media, ec);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("import failed");
            return;
        }
    }
    state.counters["destroy_ms"] = destroyNs / double(state.iterations()) / 1e6;
    std::error_code ec;
    state.counters["file_MB"] = double(std::filesystem::file_size(path, ec)) / 1e6;
}

}  // namespace

// Arguments: kind (0 mesh, 1 nulls, 2 animation, 3 embedded texture, 4 texture
// beside), ASCII (0/1), read threads.
BENCHMARK(BM_Import)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

// A 200,000-triangle mesh as ASCII text, read from memory into a scene.
constexpr int kAsciiTriangles = 200000;
void BM_ReadSceneAscii(benchmark::State& state) {
    static const File file = MakeFile(false, kAsciiTriangles, false);
    for (auto _ : state) {
        fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
        fbx::KFbx f;
        f.SetFbx7Support(true);
        bool ok = f.ProjectOpenMemory(file.bytes.data(), file.bytes.size(), "bench.fbx", nullptr, true, false, false);
        fbx::detail::Fbx7DocumentReader reader(f, *m);
        ok = ok && reader.Read(scene);
        f.ProjectClose();
        const bool one = scene->GetMemberCount<fbx::KFbxMesh>() == 1;
        state.PauseTiming();
        m->Destroy();
        state.ResumeTiming();
        if (!ok || !one) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.counters["triangles/s"] = benchmark::Counter(double(kAsciiTriangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(file.bytes.size()) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(file.bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadSceneAscii)->Unit(benchmark::kMillisecond);

// Arguments: number of null nodes, ASCII (0/1).
BENCHMARK(BM_ReadNulls)->Args({10000, 0})->Args({100000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);
// Arguments: compressed arrays (0/1), read from disk (0/1).
BENCHMARK(BM_RecordWalk)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
// Arguments: compressed arrays (0/1), read from disk (0/1), read threads (1: all on
// the reading thread; 4: three workers decode the large arrays).
BENCHMARK(BM_ReadScene)
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 1, 4})
    ->Args({1, 1, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
