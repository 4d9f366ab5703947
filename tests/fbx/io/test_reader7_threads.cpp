// Reading with read threads: a mesh whose large arrays are decoded on worker
// threads (binary) or read in pieces on them (text) reads into the same
// document as on one thread, whatever the thread count, and a corrupt stream or a memory budget fails the read the
// same way. Run under ThreadSanitizer too (scripts/tsan.sh).
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "test_reader7_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace fbx;
using namespace r7test;

namespace {

// A grid mesh whose arrays each decode to more than the size that goes to
// the read threads (1 MiB): points, polygons, indexed normals, indexed UVs
// and indexed colours, all with values that differ from element to element.
struct Grid {
    std::vector<double> vertices, normals, uvs, colors;
    std::vector<int32_t> pvi, normalIndex, uvIndex, colorIndex;
};

Grid MakeGrid() {
    Grid g;
    constexpr int side = 330;  // 217,800 triangles
    const int row = side + 1;
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            g.vertices.insert(g.vertices.end(), {x * 0.5, std::sin(x * 0.1) * std::cos(y * 0.07), y * 0.25});
            g.uvs.insert(g.uvs.end(), {x / double(side), y / double(side)});
            g.normals.insert(g.normals.end(), {std::sin(x * 0.01), 1.0, std::cos(y * 0.01)});
            g.colors.insert(g.colors.end(), {x / double(side), y / double(side), 0.5, 1.0});
        }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            const int tri[6] = {a, b, c, b, d, c};
            for (int k = 0; k < 6; ++k) {
                g.pvi.push_back(k % 3 == 2 ? ~tri[k] : tri[k]);
                g.normalIndex.push_back(tri[k]);
                g.uvIndex.push_back(tri[k]);
                g.colorIndex.push_back(tri[k]);
            }
        }
    return g;
}

const Grid& TheGrid() {
    static const Grid g = MakeGrid();
    return g;
}

void Arr(KFbx& f, const char* name, const std::vector<double>& v) {
    f.FieldWriteBegin(name);
    f.FieldWriteArrayD(int(v.size()), v.data());
    f.FieldWriteEnd();
}
void Arr(KFbx& f, const char* name, const std::vector<int32_t>& v) {
    f.FieldWriteBegin(name);
    f.FieldWriteArrayI(int(v.size()), v.data());
    f.FieldWriteEnd();
}

void Element(KFbx& f, const char* record, const char* values, const std::vector<double>& v, const char* index,
             const std::vector<int32_t>& ix) {
    f.FieldWriteBegin(record);
    f.FieldWriteI(0);
    f.FieldWriteBlockBegin();
    f.FieldWriteI("Version", 101);
    f.FieldWriteS("Name", "");
    f.FieldWriteS("MappingInformationType", "ByPolygonVertex");
    f.FieldWriteS("ReferenceInformationType", "IndexToDirect");
    Arr(f, values, v);
    Arr(f, index, ix);
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// The grid as one mesh model, arrays compressed or plain; the path, "" on failure.
std::string WriteGrid(const std::string& name, bool compress, bool binary = true) {
    const Grid& g = TheGrid();
    const std::string path = TempDir() + "/" + name;
    KFbx f;
    f.SetFbx7Support(true);
    f.SetCompressArrays(compress);
    if (!f.ProjectCreate(path.c_str(), false, 7400, binary) || !f.ProjectWriteHeader(nullptr)) return "";
    Block(f, "Definitions", [&] {
        f.FieldWriteI("Version", 100);
        ObjectType(f, "Model", 1);
        ObjectType(f, "Geometry", 1);
    });
    Block(f, "Objects", [&] {
        Object(f, "Geometry", 2, "Grid", "Mesh", [&] {
            Arr(f, "Vertices", g.vertices);
            Arr(f, "PolygonVertexIndex", g.pvi);
            Element(f, "LayerElementNormal", "Normals", g.normals, "NormalsIndex", g.normalIndex);
            Element(f, "LayerElementUV", "UV", g.uvs, "UVIndex", g.uvIndex);
            Element(f, "LayerElementColor", "Colors", g.colors, "ColorIndex", g.colorIndex);
            Block(f, "Layer", [&] {
                f.FieldWriteI("Version", 100);
                for (const char* t : {"LayerElementNormal", "LayerElementUV", "LayerElementColor"})
                    Block(f, "LayerElement", [&] {
                        f.FieldWriteS("Type", t);
                        f.FieldWriteI("TypedIndex", 0);
                    });
            });
        });
        Object(f, "Model", 1, "Grid", "Mesh", [&] { f.FieldWriteI("Version", 232); });
    });
    Block(f, "Connections", [&] {
        C(f, "OO", 1, 0);
        C(f, "OO", 2, 1);
    });
    return f.ProjectClose() ? path : "";
}

struct Read {
    KFbxSdkManager* manager = nullptr;
    KFbxScene* scene = nullptr;  // null when the import failed
    std::string error;
    ~Read() {
        if (manager) manager->Destroy();
    }
};

// Imports `path` with `threads` read threads (0: the default) and, when
// given, a memory budget.
void ImportWith(Read& r, const std::string& path, int threads, double maxMemory = 0) {
    r.manager = KFbxSdkManager::Create();
    KFbxIOSettings* ios = KFbxIOSettings::Create(r.manager, "IOSRoot");
    r.manager->SetIOSettings(ios);
    ios->SetIntProp("Import|AdvOptGrp|ReadThreads", threads);
    if (maxMemory > 0) ios->SetDoubleProp("Import|AdvOptGrp|MaxMemory", maxMemory);
    KFbxImporter* imp = KFbxImporter::Create(r.manager, "");
    KFbxScene* scene = KFbxScene::Create(r.manager, "");
    if (imp->Initialize(path.c_str(), -1, ios) && imp->Import(scene)) r.scene = scene;
    else r.error = imp->GetLastErrorString();
}

KFbxMesh* MeshOf(const Read& r) {
    return r.scene ? r.scene->GetMember<KFbxMesh>(0) : nullptr;
}

// Every array of the mesh read holds the values written.
void ExpectGridValues(KFbxMesh& mesh) {
    const Grid& g = TheGrid();
    ASSERT_EQ(mesh.GetControlPointsCount(), int(g.vertices.size() / 3));
    const KFbxVector4* cp = mesh.GetControlPoints();
    for (int i = 0; i < mesh.GetControlPointsCount(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(cp[i][k], g.vertices[3 * size_t(i) + size_t(k)]) << "point " << i;
    ASSERT_EQ(mesh.GetPolygonCount(), int(g.pvi.size() / 3));
    ASSERT_EQ(mesh.GetPolygonVertex(mesh.GetPolygonCount() - 1, 2), ~g.pvi.back());
    KFbxLayer* layer = mesh.GetLayer(0);
    ASSERT_NE(layer, nullptr);
    auto* normals = layer->GetNormals();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetDirectArray().GetCount(), int(g.normals.size() / 3));
    for (int i = 0; i < normals->GetDirectArray().GetCount(); ++i) {
        const KFbxVector4 n = normals->GetDirectArray().GetAt(i);
        ASSERT_EQ(n[0], g.normals[3 * size_t(i)]) << "normal " << i;
        ASSERT_EQ(n[2], g.normals[3 * size_t(i) + 2]) << "normal " << i;
    }
    ASSERT_EQ(normals->GetIndexArray().GetCount(), int(g.normalIndex.size()));
    for (int i = 0; i < normals->GetIndexArray().GetCount(); i += 997)
        ASSERT_EQ(normals->GetIndexArray().GetAt(i), g.normalIndex[size_t(i)]);
    auto* colors = layer->GetVertexColors();
    ASSERT_NE(colors, nullptr);
    ASSERT_EQ(colors->GetDirectArray().GetCount(), int(g.colors.size() / 4));
    const KFbxColor last = colors->GetDirectArray().GetAt(colors->GetDirectArray().GetCount() - 1);
    EXPECT_EQ(last.mRed, g.colors[g.colors.size() - 4]);
    EXPECT_EQ(last.mAlpha, 1.0);
    auto* uvs = layer->GetUVs();
    ASSERT_NE(uvs, nullptr);
    ASSERT_EQ(uvs->GetDirectArray().GetCount(), int(g.uvs.size() / 2));
    ASSERT_EQ(uvs->GetIndexArray().GetCount(), int(g.uvIndex.size()));
}

TEST(IoThreadedRead, SameDocumentWhateverTheThreadCount) {
    struct Kind {
        const char* what;
        const char* file;
        bool compress, binary;
    } kinds[] = {
        {"compressed arrays", "threads_packed.fbx", true, true},
        {"plain arrays", "threads_plain.fbx", false, true},
        // Text lists long enough to be read in pieces on the threads.
        {"text", "threads_text.fbx", false, false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const std::string path = WriteGrid(k.file, k.compress, k.binary);
        ASSERT_FALSE(path.empty());
        Read one;
        ImportWith(one, path, 1);
        ASSERT_NE(one.scene, nullptr) << one.error;
        ASSERT_NE(MeshOf(one), nullptr);
        ExpectGridValues(*MeshOf(one));
        // 2: one worker and more arrays than workers; 0: the default count.
        for (const int threads : {2, 4, 8, 0}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            Read many;
            ImportWith(many, path, threads);
            ASSERT_NE(many.scene, nullptr) << many.error;
            ASSERT_NE(MeshOf(many), nullptr);
            ExpectGridValues(*MeshOf(many));
            const auto diff = CompareDocuments(*one.scene, *many.scene);
            EXPECT_TRUE(diff.empty()) << FormatDifferences(diff);
        }
    }
}

// The document reader hands every large array of the mesh to the read
// threads: the points, the polygon list, the layer elements' values and their
// indices.
TEST(IoThreadedRead, MeshArraysGoToTheReadThreads) {
    const std::string path = WriteGrid("threads_count.fbx", true);
    ASSERT_FALSE(path.empty());
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "");
    KFbx f;
    f.SetFbx7Support(true);
    f.SetReadThreads(3);
    ASSERT_TRUE(f.ProjectOpen(path.c_str(), nullptr, true, false, false));
    {
        detail::Fbx7DocumentReader reader(f, *m);
        EXPECT_TRUE(reader.Read(scene)) << reader.GetErrorText();
    }
    EXPECT_EQ(f.GetThreadedArrayCount(), 8u);
    KFbxMesh* mesh = scene->GetMember<KFbxMesh>(0);
    ASSERT_NE(mesh, nullptr);
    ExpectGridValues(*mesh);
    f.ProjectClose();
    m->Destroy();
}

// The bytes of `path` with the middle of the compressed "Normals" stream
// replaced by garbage.
std::string CorruptNormals(const std::string& path, const std::string& out) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("Normals");
    if (at == std::string::npos) return "";
    // Name, then the array's code and 12-byte header, then the stream.
    const size_t header = at + 7;
    if (bytes.size() < header + 13 || bytes[header] != 'd' || bytes[header + 5] != 1) return "";
    uint32_t len = 0;
    std::memcpy(&len, bytes.data() + header + 9, 4);
    if (len < 64) return "";
    for (size_t i = header + 13 + len / 2; i < header + 13 + len / 2 + 32; ++i) bytes[i] = char(0xA5 ^ i);
    const std::string p = TempDir() + "/" + out;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

TEST(IoThreadedRead, FailuresAreReportedAsOnOneThread) {
    const std::string path = WriteGrid("threads_fail.fbx", true);
    ASSERT_FALSE(path.empty());
    const std::string corrupt = CorruptNormals(path, "threads_corrupt.fbx");
    ASSERT_FALSE(corrupt.empty());
    const std::string text = WriteGrid("threads_fail_text.fbx", false, false);
    ASSERT_FALSE(text.empty());
    struct Case {
        const char* what;
        std::string file;
        double maxMemory;
        const char* expect;  // a piece of the error text
    } cases[] = {
        {"corrupt stream", corrupt, 0, "does not inflate"},
        // Well below the arrays' 30 MB: refused from the declared sizes.
        {"memory budget", path, 4e6, "budget"},
        {"memory budget, text", text, 4e6, "budget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read one;
        ImportWith(one, c.file, 1, c.maxMemory);
        EXPECT_EQ(one.scene, nullptr);
        EXPECT_NE(one.error.find(c.expect), std::string::npos) << one.error;
        for (const int threads : {2, 4}) {
            Read many;
            ImportWith(many, c.file, threads, c.maxMemory);
            EXPECT_EQ(many.scene, nullptr);
            EXPECT_EQ(many.error, one.error);
        }
    }
}

}  // namespace
