// FBX 7 document reader on damaged files that used to read as a success with
// data silently missing: each case either reads what is there with a warning
// that says what was lost, or fails with an error naming the cause.
#include "test_reader7_util.h"
#include "../fieldfile/test_kfbx_util.h"

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>

using namespace fbx;
using namespace r7test;

namespace {

// Binary mode keeps byte offsets found in the returned text equal to offsets in the file. A file
// that cannot be opened gives an empty string, so a later find returns npos.
std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before a reader opens it. Old contents are replaced, which lets the cases of a loop share one
// path.
void Spit(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

void ArrD(KFbx& f, const char* name, const std::vector<double>& v) {
    f.FieldWriteBegin(name);
    f.FieldWriteArrayD(int(v.size()), v.data());
    f.FieldWriteEnd();
}
void ArrI(KFbx& f, const char* name, const std::vector<int32_t>& v) {
    f.FieldWriteBegin(name);
    f.FieldWriteArrayI(int(v.size()), v.data());
    f.FieldWriteEnd();
}

// Runs the document reader directly on a field file, without an importer, and copies out its error
// and warnings because both readers are locals of the constructor. The destructor destroys the
// manager, so objects taken from the scene may be used only while this object lives.
struct Read {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    KFbxScene* scene = KFbxScene::Create(m, "");
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    explicit Read(const std::string& path) {
        KFbx f;
        f.SetFbx7Support(true);
        if (!f.ProjectOpen(path.c_str())) {
            error = f.GetLastErrorString();
            return;
        }
        detail::Fbx7DocumentReader reader(f, *m);
        reader.GetOptions().mediaFolder = TempDir() + "/damaged_media";
        ok = reader.Read(scene);
        error = reader.GetErrorText();
        warnings = reader.GetWarnings();
    }
    ~Read() { m->Destroy(); }
    // Number of warnings holding every one of the parts.
    int Warned(std::initializer_list<const char*> parts) const {
        // Counts warnings, not matches: a warning adds one only if it holds all the parts.
        // Expecting 1 therefore also catches the same loss being reported twice.
        int n = 0;
        for (const std::string& w : warnings) {
            bool all = true;
            for (const char* p : parts) all = all && w.find(p) != std::string::npos;
            n += all;
        }
        return n;
    }
    std::string AllWarnings() const {
        std::string s;
        for (const std::string& w : warnings) s += w + "\n";
        return s;
    }
};

// A mesh of two triangles under a node, with a skin of one cluster.
Doc MeshDoc(const std::vector<int32_t>& clusterIndices = {}) {
    Doc d;
    d.definitions = [](KFbx& f) {
        ObjectType(f, "Model", 2);
        ObjectType(f, "Geometry", 1);
        ObjectType(f, "Deformer", 2);
    };
    // clusterIndices is captured by value because this function's parameter is gone by the time
    // the document is written.
    d.objects = [clusterIndices](KFbx& f) {
        Object(f, "Model", 1, "m", "Mesh", [] {});
        Object(f, "Geometry", 2, "g", "Mesh", [&] {
            // Twenty-four values make 8 control points, the range cluster indices are held to. In
            // the list below a negative entry closes a polygon and stands for its complement: -3
            // is 2 and -4 is 3, giving triangles 0,1,2 and 0,2,3.
            ArrD(f, "Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});
            ArrI(f, "PolygonVertexIndex", {0, 1, -3, 0, 2, -4});
        });
        Object(f, "Model", 3, "bone", "LimbNode", [] {});
        Object(f, "Deformer", 4, "skin", "Skin", [] {});
        Object(f, "Deformer", 5, "cluster", "Cluster", [&] {
            if (clusterIndices.empty()) return;
            ArrI(f, "Indexes", clusterIndices);
            std::vector<double> w;
            // The weight encodes the position in the list, 0.1 for the first and 0.7 for the
            // seventh, so a test can tell which entries survived.
            for (size_t i = 0; i < clusterIndices.size(); ++i) w.push_back(0.1 * double(i + 1));
            ArrD(f, "Weights", w);
        });
    };
    // Each pair is child then parent, with 0 as the root: node m holds the mesh and the bone, the
    // mesh holds the skin, the skin holds the cluster, and the last pair makes the bone the
    // cluster's link as well.
    d.connections = [](KFbx& f) {
        C(f, "OO", 1, 0);
        C(f, "OO", 2, 1);
        C(f, "OO", 3, 1);
        C(f, "OO", 4, 2);
        C(f, "OO", 5, 4);
        C(f, "OO", 3, 5);
    };
    return d;
}

KFbxMesh* MeshOf(KFbxScene* s) {
    KFbxNode* n = s->FindMember<KFbxNode>("m");
    return n ? dynamic_cast<KFbxMesh*>(n->GetNodeAttribute()) : nullptr;
}

TEST(Reader7Damaged, AsciiArrayWhoseCountDiffersKeepsItsValues) {
    const std::string good = Slurp(Write("damaged_count.fbx", MeshDoc(), false));
    const size_t at = good.find("PolygonVertexIndex: *6");
    ASSERT_NE(at, std::string::npos);
    // One count is above the six values present and one below, so neither padding to the declared
    // count nor stopping at it would pass.
    for (const char* count : {"*23", "*3"}) {
        SCOPED_TRACE(count);
        std::string text = good;
        text.replace(at, std::strlen("PolygonVertexIndex: *6"), std::string("PolygonVertexIndex: ") + count);
        const std::string path = TempDir() + "/damaged_count_edit.fbx";
        Spit(path, text);
        Read r(path);
        ASSERT_TRUE(r.ok) << r.error;
        KFbxMesh* mesh = MeshOf(r.scene);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetPolygonCount(), 2);
        // This corner comes from -4, the last entry of the list, so it shows that the list was
        // read to its end even when only 3 were declared.
        EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
        EXPECT_EQ(r.Warned({"PolygonVertexIndex", "declares", "holds 6"}), 1) << r.AllWarnings();
    }
}

TEST(Reader7Damaged, TruncatedAsciiFilesReadWhatIsThereWithAWarning) {
    const std::string good = Slurp(Write("damaged_cut.fbx", MeshDoc(), false));
    struct Case {
        const char* what;
        // Number of leading bytes kept. The header case adds 40 to get past the 19-character label
        // and end inside the block.
        size_t cut;
        const char* needle;
    } cases[] = {
        {"before Connections", good.find("Connections:"), "before its \"Connections\" section"},
        {"inside Objects", good.find("PolygonVertexIndex:"), "never closed"},
        {"inside the header", good.find("FBXHeaderExtension:") + 40, "never closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.cut, std::string::npos);
        const std::string path = TempDir() + "/damaged_cut_edit.fbx";
        Spit(path, good.substr(0, c.cut));
        Read r(path);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.Warned({"truncated", c.needle}), 1) << r.AllWarnings();
    }
    // The whole file reads without such a warning, its nodes in place.
    Read whole(TempDir() + "/damaged_cut.fbx");
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(whole.Warned({"truncated"}), 0) << whole.AllWarnings();
    EXPECT_EQ(whole.scene->GetRootNode()->GetChildCount(), 1);
}

TEST(Reader7Damaged, BinaryNestedDeeperThanTheLimitFailsNamingTheDepth) {
    // Records nested `depth` deep that the document reader never visits.
    for (int depth : {250, 300}) {
        SCOPED_TRACE(depth);
        using namespace kfbxtest;
        const Enc e;
        // The nesting is built from the inside out: each turn wraps the current record in a new
        // one, so 250 turns leave 250 "Deep" records around one "Leaf".
        TRec inner{"Leaf", {vInt(e, 'I', 1)}, {}};
        for (int i = 0; i < depth; ++i) {
            TRec outer{"Deep", {}, {}};
            outer.kids = {inner};
            inner = outer;
        }
        const std::vector<uint8_t> bytes = buildBinary(e, 7400, {TRec{"Objects", {}, {}, true}, inner});
        const std::string path = TempDir() + "/damaged_deep.fbx";
        Spit(path, std::string(bytes.begin(), bytes.end()));
        Read r(path);
        if (depth < KFbx::kMaxReadDepth) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find("nested deeper than 256"), std::string::npos) << r.error;
        }
    }
}

TEST(Reader7Damaged, ClusterIndicesOutsideTheControlPointsAreDropped) {
    // With 8 control points the valid range is 0 to 7. That drops 8, 1000, -1 and INT_MAX, four of
    // the seven, and keeps 0, 7 and 3 in their order.
    Read r(Write("damaged_cluster.fbx", MeshDoc({0, 8, 7, 1000, -1, INT_MAX, 3})));
    ASSERT_TRUE(r.ok) << r.error;
    KFbxCluster* c = r.scene->FindMember<KFbxCluster>("cluster");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->GetControlPointIndicesCount(), 3);
    const int* idx = c->GetControlPointIndices();
    const double* w = c->GetControlPointWeights();
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{0, 7, 3}));
    // Each weight must stay with its index: the survivors stood at positions 0, 2 and 6, hence
    // 0.1, 0.3 and 0.7. Dropping indices alone would give 0.1, 0.2 and 0.3.
    EXPECT_DOUBLE_EQ(w[0], 0.1);
    EXPECT_DOUBLE_EQ(w[1], 0.3);
    EXPECT_DOUBLE_EQ(w[2], 0.7);
    EXPECT_EQ(r.Warned({"Cluster \"cluster\"", "4 of 7", "8 control points"}), 1) << r.AllWarnings();
    // Indices inside the range give no warning.
    Read clean(Write("damaged_cluster_ok.fbx", MeshDoc({0, 7})));
    ASSERT_TRUE(clean.ok) << clean.error;
    EXPECT_EQ(clean.Warned({"Cluster"}), 0) << clean.AllWarnings();
}

TEST(Reader7Damaged, CurveKeysAtTheLargestTimesAreRefused) {
    Doc d;
    d.definitions = [](KFbx& f) { ObjectType(f, "AnimationCurve", 1); };
    d.objects = [](KFbx& f) {
        Object(f, "AnimationCurve", 21, "c", "", [&] {
            f.FieldWriteD("Default", 0.0);
            f.FieldWriteI("KeyVer", 4009);
            const int64_t times[] = {LLONG_MIN, 0, 46186158000LL, LLONG_MAX};
            f.FieldWriteBegin("KeyTime");
            f.FieldWriteArrayLL(4, times);
            f.FieldWriteEnd();
            // The first and last keys carry 9, a value no expectation below allows, so 1 and 2 at
            // the ends show that the inner keys are the outermost left.
            const float values[] = {9, 1, 2, 9};
            f.FieldWriteBegin("KeyValueFloat");
            f.FieldWriteArrayF(4, values);
            f.FieldWriteEnd();
        });
    };
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        Read r(Write("damaged_curve.fbx", d, binary));
        ASSERT_TRUE(r.ok) << r.error;
        KFbxAnimCurve* curve = r.scene->FindMember<KFbxAnimCurve>("c");
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->KeyGetCount(), 2);
        EXPECT_EQ(r.Warned({"\"c\"", "malformed keys"}), 1) << r.AllWarnings();
        // Evaluation far outside the keys stays defined (and is checked by the sanitizers).
        KTime start, stop;
        ASSERT_TRUE(curve->GetTimeInterval(start, stop));
        EXPECT_EQ(stop.Get(), 46186158000LL);
        EXPECT_FLOAT_EQ(curve->Evaluate(stop + KTime(46186158000LL * 1000)), 2.0f);
        EXPECT_FLOAT_EQ(curve->Evaluate(start - KTime(46186158000LL * 1000)), 1.0f);
        EXPECT_TRUE(std::isfinite(curve->Evaluate(stop + KTime(KTime::kInfinite))));
        EXPECT_TRUE(std::isfinite(curve->Evaluate(start - KTime(KTime::kInfinite))));
    }
}

}  // namespace
