#pragma once
// The big files the reader and import benchmarks share, each made by the
// benchmarks themselves: the 2,000,000-triangle FBX 7 mesh (a wavy grid with
// per-corner normals and indexed UVs), in memory and, once per process, on
// disk; the grid and its writer, which the FBX 6 reader benchmark also uses
// for its twin files; a character of 60 bones whose nine transform curves
// have 2,000 keys each; a textured grid whose 10 MB image is embedded in the
// file or lies beside it; and the process's resident memory figures.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSkeleton.h"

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

// A record with a block whose records `body` writes.
template <class Body>
void Block(fbx::KFbx& w, const char* name, Body body) {
    w.FieldWriteBegin(name);
    w.FieldWriteBlockBegin();
    body();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
}

inline void Definitions(fbx::KFbx& w, std::initializer_list<const char*> types) {
    Block(w, "Definitions", [&] {
        for (const char* t : types) {
            w.FieldWriteBegin("ObjectType");
            w.FieldWriteS(t);
            w.FieldWriteBlockBegin();
            w.FieldWriteI("Count", 1);
            w.FieldWriteBlockEnd();
            w.FieldWriteEnd();
        }
    });
}

// The records of the grid's mesh body: points, polygons, normals, UVs, layer.
template <class WriteArray>
void WriteMeshBody(fbx::KFbx& w, const GridMesh& m, WriteArray arr) {
    auto block = [&](const char* name, auto body) { Block(w, name, body); };
    {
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
    }
}

// Writes the grid as one mesh model, from the header on, to a writer made by
// the caller (version, encoding and compression are the caller's). An FBX 7
// file has a "Geometry" object connected to its "Model" by id; an FBX 6 file
// (fbx6) carries the mesh inside the "Model", connected by name. Every array
// goes through `arr(writer, name, values)`, which writes its record.
template <class WriteArray>
void WriteGrid(fbx::KFbx& w, const GridMesh& m, bool fbx6, WriteArray arr) {
    w.ProjectWriteHeader(nullptr);
    auto block = [&](const char* name, auto body) { Block(w, name, body); };
    Definitions(w, {"Model", "Geometry"});
    auto meshBody = [&] { WriteMeshBody(w, m, arr); };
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

// Files made for one benchmark process are removed when it exits, unless the
// environment variable KORU_BENCH_KEEP is set (to time whole processes on them).
inline void RemoveAtExit(const std::string& path) {
    if (std::getenv("KORU_BENCH_KEEP")) return;
    static std::vector<std::string>* paths = [] {
        static std::vector<std::string> list;
        std::atexit([] {
            for (const std::string& p : list) std::remove(p.c_str());
        });
        return &list;
    }();
    paths->push_back(path);
}

// A character: 60 bones in ten chains of six, each bone with nine transform
// curves of 2,000 cubic keys, written once per process by the document writer
// (binary or ASCII); "" when it cannot be written.
constexpr int kBones = 60;
constexpr int kKeys = 2000;
inline std::string CharacterPath(bool binary = true) {
    static std::string paths[2];
    std::string& path = paths[binary ? 1 : 0];
    if (!path.empty()) return path;
    path = "/tmp/koru_bench_character_" + std::to_string(::getpid()) + (binary ? "" : "_ascii") + ".fbx";
    fbx::KFbxSdkManager* m = fbx::KFbxSdkManager::Create();
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(m, "");
    fbx::KFbxAnimStack* stack = fbx::KFbxAnimStack::Create(scene, "Run");
    fbx::KFbxAnimLayer* layer = fbx::KFbxAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    fbx::KFbxNode* parent = scene->GetRootNode();
    const char* props[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    const char* axes[3] = {"X", "Y", "Z"};
    for (int b = 0; b < kBones; ++b) {
        fbx::KFbxNode* n = fbx::KFbxNode::Create(scene, ("bone" + std::to_string(b)).c_str());
        fbx::KFbxSkeleton* sk = fbx::KFbxSkeleton::Create(scene, "");
        sk->SetSkeletonType(fbx::KFbxSkeleton::eLIMB_NODE);
        n->SetNodeAttribute(sk);
        parent->AddChild(n);
        parent = (b % 6 == 5) ? scene->GetRootNode() : n;
        for (int p = 0; p < 3; ++p)
            for (int a = 0; a < 3; ++a) {
                fbx::KFbxAnimCurve* c = fbx::KFbxGetCurve(n->FindProperty(props[p]), layer, axes[a], true);
                c->KeyModifyBegin();
                for (int k = 0; k < kKeys; ++k) {
                    fbx::KTime t;
                    t.SetSecondDouble(k / 30.0);
                    const int i = c->KeyAdd(t);
                    const float v = float((p == 2 ? 1.0 : 0.0) + std::sin(0.01 * k + b + a));
                    c->KeySet(i, t, v, fbx::KFCURVE_INTERPOLATION_CUBIC, fbx::KFCURVE_TANGENT_AUTO);
                }
                c->KeyModifyEnd();
            }
    }
    fbx::KFbxExporter* e = fbx::KFbxExporter::Create(m, "");
    // The FBX 7 writer's binary and ASCII forms.
    if (!e->Initialize(path.c_str(), binary ? 0 : 1) || !e->Export(scene)) path = "";
    m->Destroy();
    if (!path.empty()) RemoveAtExit(path);
    return path;
}

// A grid of 200,000 triangles (arrays compressed in binary files) on a node
// with a material whose diffuse colour is textured by a 10 MB image (noise,
// as incompressible as a real one): the image's bytes are embedded in the
// file (the video's "Content") or the file names it beside itself. Written
// once per process; "" when it cannot be written.
constexpr int kTexturedTriangles = 200000;
constexpr size_t kTextureBytes = size_t(10) << 20;
inline std::string TexturedPath(bool embedded, bool binary = true) {
    static std::string paths[4];
    std::string& path = paths[(embedded ? 2 : 0) + (binary ? 1 : 0)];
    if (!path.empty()) return path;
    const std::string base = "/tmp/koru_bench_textured_" + std::to_string(::getpid());
    const std::string image = base + "_skin.tga";
    static std::vector<char> pixels;
    if (pixels.empty()) {
        pixels.resize(kTextureBytes);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (char& c : pixels) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = char(x);
        }
        FILE* fp = std::fopen(image.c_str(), "wb");
        const bool ok = fp && std::fwrite(pixels.data(), 1, pixels.size(), fp) == pixels.size();
        if (!fp || std::fclose(fp) != 0 || !ok) return "";
        RemoveAtExit(image);
    }
    path = base + (embedded ? "_embedded" : "_beside") + (binary ? "" : "_ascii") + ".fbx";
    const GridMesh mesh = MakeGrid(kTexturedTriangles);
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(binary);
    if (!w.ProjectCreate(path.c_str(), false, 7400, binary) || !w.ProjectWriteHeader(nullptr)) return path = "";
    auto arr = [](fbx::KFbx& f, const char* name, const auto& v) {
        File unused;
        Arr(f, name, v, unused);
    };
    auto object = [&](const char* type, long long id, const char* name, const char* sub, auto body) {
        w.FieldWriteBegin(type);
        w.FieldWriteLL(id);
        w.FieldWriteS((std::string(type) + "::" + name).c_str());
        w.FieldWriteS(sub);
        w.FieldWriteBlockBegin();
        body();
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    };
    auto prop = [&](const char* name, const char* type, const char* dt, auto value) {
        w.FieldWriteBegin("P");
        w.FieldWriteS(name);
        w.FieldWriteS(type);
        w.FieldWriteS(dt);
        w.FieldWriteS("");
        value();
        w.FieldWriteEnd();
    };
    Definitions(w, {"Model", "Geometry", "Material", "Texture", "Video"});
    Block(w, "Objects", [&] {
        object("Geometry", 2, "Grid", "Mesh", [&] { WriteMeshBody(w, mesh, arr); });
        object("Model", 1, "Grid", "Mesh", [&] { w.FieldWriteI("Version", 232); });
        object("Material", 3, "Skin", "", [&] {
            w.FieldWriteI("Version", 102);
            w.FieldWriteS("ShadingModel", "phong");
            Block(w, "Properties70", [&] {
                prop("DiffuseColor", "Color", "", [&] {
                    for (int k = 0; k < 3; ++k) w.FieldWriteD(0.8);
                });
            });
        });
        object("Video", 4, "Skin", "Clip", [&] {
            w.FieldWriteS("Type", "Clip");
            w.FieldWriteI("UseMipMap", 0);
            w.FieldWriteS("Filename", image.c_str());
            w.FieldWriteS("RelativeFilename", image.substr(image.rfind('/') + 1).c_str());
            if (embedded) {
                w.FieldWriteBegin("Content");
                if (binary) {
                    w.FieldWriteR(pixels.data(), pixels.size());
                } else {
                    constexpr size_t kPiece = 3 * 65536;  // whole Base64 groups
                    for (size_t at = 0; at < pixels.size(); at += kPiece)
                        w.FieldWriteRPiece(pixels.data() + at, std::min(kPiece, pixels.size() - at));
                }
                w.FieldWriteEnd();
            }
        });
        object("Texture", 5, "Skin", "", [&] {
            w.FieldWriteS("Type", "TextureVideoClip");
            w.FieldWriteI("Version", 202);
            w.FieldWriteS("TextureName", "Texture::Skin");
            w.FieldWriteS("Media", "Video::Skin");
            w.FieldWriteS("FileName", image.c_str());
            w.FieldWriteS("RelativeFilename", image.substr(image.rfind('/') + 1).c_str());
        });
    });
    Block(w, "Connections", [&] {
        auto c = [&](const char* kind, long long a, long long b, const char* p = nullptr) {
            w.FieldWriteBegin("C");
            w.FieldWriteS(kind);
            w.FieldWriteLL(a);
            w.FieldWriteLL(b);
            if (p) w.FieldWriteS(p);
            w.FieldWriteEnd();
        };
        c("OO", 1, 0);
        c("OO", 2, 1);
        c("OO", 3, 1);
        c("OP", 5, 3, "DiffuseColor");
        c("OO", 4, 5);
    });
    if (!w.ProjectClose()) path = "";
    if (!path.empty()) RemoveAtExit(path);
    return path;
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
