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

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxReaderFbx6_Impl.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

namespace {

constexpr int kTriangles = 200000;

struct Mesh {
    std::vector<double> vertices, normals, uvs;
    std::vector<int32_t> pvi, uvIndex;
};

const Mesh& TheMesh() {
    static const Mesh m = [] {
        Mesh out;
        const int side = int(std::sqrt(double(kTriangles) / 2.0)) + 1;
        const int row = side + 1;
        for (int y = 0; y <= side; ++y)
            for (int x = 0; x <= side; ++x) {
                const double fx = x / double(side), fy = y / double(side);
                out.vertices.insert(out.vertices.end(),
                                    {fx * 100.0, std::sin(fx * 9.0) * std::cos(fy * 7.0) * 5.0, fy * 100.0});
                out.uvs.insert(out.uvs.end(), {fx, fy});
            }
        for (int q = 0; q < kTriangles / 2; ++q) {
            const int x = q % side, y = (q / side) % side;
            const int a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            const int tri[6] = {a, b, c, b, d, c};
            for (int k = 0; k < 6; ++k) {
                out.pvi.push_back(k % 3 == 2 ? ~tri[k] : tri[k]);
                out.uvIndex.push_back(tri[k]);
                out.normals.insert(out.normals.end(), {0.0, 1.0, 0.0});
            }
        }
        return out;
    }();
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
    const Mesh& m = TheMesh();
    std::vector<uint8_t> bytes;
    fbx::KFbx w;
    w.SetFbx7Support(!fbx6);
    w.SetCompressArrays(false);
    w.ProjectCreateMemory(&bytes, false, fbx6 ? 6100 : 7100, binary);
    w.ProjectWriteHeader(nullptr);
    auto block = [&](const char* name, auto body) {
        w.FieldWriteBegin(name);
        w.FieldWriteBlockBegin();
        body();
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    };
    block("Definitions", [&] {
        for (const char* t : {"Model", "Geometry"}) {
            w.FieldWriteBegin("ObjectType");
            w.FieldWriteS(t);
            w.FieldWriteBlockBegin();
            w.FieldWriteI("Count", 1);
            w.FieldWriteBlockEnd();
            w.FieldWriteEnd();
        }
    });
    auto meshBody = [&] {
        Arr(w, fbx6, "Vertices", m.vertices);
        Arr(w, fbx6, "PolygonVertexIndex", m.pvi);
        w.FieldWriteBegin("LayerElementNormal");
        w.FieldWriteI(0);
        w.FieldWriteBlockBegin();
        w.FieldWriteS("MappingInformationType", "ByPolygonVertex");
        w.FieldWriteS("ReferenceInformationType", "Direct");
        Arr(w, fbx6, "Normals", m.normals);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        w.FieldWriteBegin("LayerElementUV");
        w.FieldWriteI(0);
        w.FieldWriteBlockBegin();
        w.FieldWriteS("MappingInformationType", "ByPolygonVertex");
        w.FieldWriteS("ReferenceInformationType", "IndexToDirect");
        Arr(w, fbx6, "UV", m.uvs);
        Arr(w, fbx6, "UVIndex", m.uvIndex);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        block("Layer", [&] {
            for (const char* t : {"LayerElementNormal", "LayerElementUV"})
                block("LayerElement", [&] {
                    w.FieldWriteS("Type", t);
                    w.FieldWriteI("TypedIndex", 0);
                });
        });
    };
    block("Objects", [&] {
        if (fbx6) {
            w.FieldWriteBegin("Model");
            w.FieldWriteS("Model::Grid");
            w.FieldWriteS("Mesh");
            w.FieldWriteBlockBegin();
            w.FieldWriteI("Version", 232);
            meshBody();
            w.FieldWriteBlockEnd();
            w.FieldWriteEnd();
            return;
        }
        w.FieldWriteBegin("Geometry");
        w.FieldWriteLL(2);
        w.FieldWriteS("Geometry::Grid");
        w.FieldWriteS("Mesh");
        w.FieldWriteBlockBegin();
        meshBody();
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        w.FieldWriteBegin("Model");
        w.FieldWriteLL(1);
        w.FieldWriteS("Model::Grid");
        w.FieldWriteS("Mesh");
        w.FieldWriteBlockBegin();
        w.FieldWriteI("Version", 232);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    });
    block("Connections", [&] {
        if (fbx6) {
            w.FieldWriteBegin("Connect");
            w.FieldWriteS("OO");
            w.FieldWriteS("Model::Grid");
            w.FieldWriteS("Model::Scene");
            w.FieldWriteEnd();
            return;
        }
        for (auto [a, b] : {std::pair<long long, long long>{1, 0}, {2, 1}}) {
            w.FieldWriteBegin("C");
            w.FieldWriteS("OO");
            w.FieldWriteLL(a);
            w.FieldWriteLL(b);
            w.FieldWriteEnd();
        }
    });
    w.ProjectClose();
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
