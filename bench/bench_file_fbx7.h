#pragma once
// The 2,000,000-triangle FBX 7 binary mesh file the reader and import
// benchmarks share (a wavy grid with per-corner normals and indexed UVs),
// made in memory and, once per process, on disk; the grid and its writer,
// which the FBX 6 reader benchmark also uses for its twin files; and the
// process's resident memory figures.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fbx/fieldfile/KFbx.h"

namespace benchfile {

constexpr int kTriangles = 2000000;

struct File {
    std::vector<uint8_t> bytes;
    double decodedBytes = 0;  // size of the arrays once decoded
};

inline void Arr(fbx::KFbx& w, const char* name, const std::vector<double>& v, File& out) {
    w.FieldWriteBegin(name);
    w.FieldWriteArrayD(int(v.size()), v.data());
    w.FieldWriteEnd();
    out.decodedBytes += double(v.size() * sizeof(double));
}
inline void Arr(fbx::KFbx& w, const char* name, const std::vector<int32_t>& v, File& out) {
    w.FieldWriteBegin(name);
    w.FieldWriteArrayI(int(v.size()), v.data());
    w.FieldWriteEnd();
    out.decodedBytes += double(v.size() * sizeof(int32_t));
}

// A wavy grid of `triangles` triangles with per-corner normals and indexed UVs.
struct GridMesh {
    std::vector<double> vertices, normals, uvs;
    std::vector<int32_t> pvi, uvIndex;
};

inline GridMesh MakeGrid(int triangles) {
    GridMesh m;
    const int side = int(std::sqrt(double(triangles) / 2.0)) + 1;
    const int row = side + 1;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            const double fx = x / double(side), fy = y / double(side);
            m.vertices.insert(m.vertices.end(), {fx * 100.0, std::sin(fx * 9.0) * std::cos(fy * 7.0) * 5.0, fy * 100.0});
            m.uvs.insert(m.uvs.end(), {fx, fy});
        }
    for (int q = 0; q < triangles / 2; ++q) {
        const int x = q % side, y = (q / side) % side;
        const int a = y * row + x, b = a + 1, c = a + row, d = c + 1;
        const int tri[6] = {a, b, c, b, d, c};
        for (int k = 0; k < 6; ++k) {
            m.pvi.push_back(k % 3 == 2 ? ~tri[k] : tri[k]);
            m.uvIndex.push_back(tri[k]);
            m.normals.insert(m.normals.end(), {0.0, 1.0, 0.0});
        }
    }
    return m;
}

// Writes the grid as one mesh model, from the header on, to a writer made by
// the caller (version, encoding and compression are the caller's). An FBX 7
// file has a "Geometry" object connected to its "Model" by id; an FBX 6 file
// (fbx6) carries the mesh inside the "Model", connected by name. Every array
// goes through `arr(writer, name, values)`, which writes its record.
template <class WriteArray>
void WriteGrid(fbx::KFbx& w, const GridMesh& m, bool fbx6, WriteArray arr) {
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
        arr(w, "Vertices", m.vertices);
        arr(w, "PolygonVertexIndex", m.pvi);
        w.FieldWriteBegin("LayerElementNormal");
        w.FieldWriteI(0);
        w.FieldWriteBlockBegin();
        w.FieldWriteS("MappingInformationType", "ByPolygonVertex");
        w.FieldWriteS("ReferenceInformationType", "Direct");
        arr(w, "Normals", m.normals);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        w.FieldWriteBegin("LayerElementUV");
        w.FieldWriteI(0);
        w.FieldWriteBlockBegin();
        w.FieldWriteS("MappingInformationType", "ByPolygonVertex");
        w.FieldWriteS("ReferenceInformationType", "IndexToDirect");
        arr(w, "UV", m.uvs);
        arr(w, "UVIndex", m.uvIndex);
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
}

// `triangles` triangles; binary or ASCII.
inline File MakeFile(bool compress, int triangles = kTriangles, bool binary = true) {
    const GridMesh mesh = MakeGrid(triangles);
    File out;
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(compress);
    w.ProjectCreateMemory(&out.bytes, false, 7100, binary);
    WriteGrid(w, mesh, false, [&out](fbx::KFbx& writer, const char* name, const auto& v) { Arr(writer, name, v, out); });
    return out;
}

inline const File& Get(bool compress) {
    static File plain = MakeFile(false);
    static File packed = MakeFile(true);
    return compress ? packed : plain;
}

// The same bytes as a file on disk (the path a real import takes: the file is
// mapped), written once per process.
inline std::string PathOf(bool compress) {
    static std::string paths[2];
    std::string& p = paths[compress ? 1 : 0];
    if (p.empty()) {
        const File& file = Get(compress);
        const std::string name = "/tmp/koru_bench_reader7_" + std::to_string(compress ? 1 : 0) + ".fbx";
        if (FILE* fp = std::fopen(name.c_str(), "wb")) {
            const bool ok = std::fwrite(file.bytes.data(), 1, file.bytes.size(), fp) == file.bytes.size();
            if (std::fclose(fp) == 0 && ok) p = name;
        }
    }
    return p;
}

// A figure (kB) of /proc/self/status by its key ("VmHWM:"), 0 when absent.
inline long StatusKb(const char* key) {
    FILE* fp = std::fopen("/proc/self/status", "r");
    if (!fp) return 0;
    char line[256];
    long kb = 0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, fp))
        if (std::strncmp(line, key, n) == 0) kb = std::atol(line + n);
    std::fclose(fp);
    return kb;
}
// Peak resident set (kB) since the last reset.
inline long PeakKb() { return StatusKb("VmHWM:"); }
inline long CurrentKb() { return StatusKb("VmRSS:"); }
inline void ResetPeak() {
    if (FILE* fp = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", fp);
        std::fclose(fp);
    }
}

}  // namespace benchfile
