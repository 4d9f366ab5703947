// FBX 7 document reader: mesh bodies, layers, shapes, clusters and poses.
#include "test_reader7_util.h"

#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/io/KFbxReaderFbx7.h"

#include <gtest/gtest.h>

using namespace fbx;
using namespace r7test;

namespace {

// Each test gets its own manager, and TearDown destroys it with everything made under it. Meshes
// and scenes handed out below are therefore not freed by the tests and must not be kept past their
// end.
struct Reader7Geometry : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    void SetUp() override { m = KFbxSdkManager::Create(); }
    void TearDown() override { m->Destroy(); }

    // Writes a document with a single Geometry record whose contents come from body, imports it
    // and looks the mesh up by name. The result is null if the import fails or the mesh is absent,
    // so callers assert on it before use. Calling it repeatedly in one test adds another scene to
    // the same manager.
    KFbxMesh* ReadMesh(const std::string& file, const std::function<void(KFbx&)>& body, bool binary = true) {
        Doc d;
        d.definitions = [](KFbx& f) { ObjectType(f, "Geometry", 1); };
        d.objects = [&](KFbx& f) { Object(f, "Geometry", 50, "mesh", "Mesh", [&] { body(f); }); };
        std::string err;
        KFbxScene* s = Import(m, Write(file, d, binary), &err);
        // A non-fatal check is needed here: the fatal ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(s) << err;
        return s ? s->FindMember<KFbxMesh>("mesh") : nullptr;
    }
};

// The count passed on is the number of doubles, not of points or normals, so a list that ends in a
// partial entry is written as given.
void ArrD(KFbx& f, const char* name, std::vector<double> v) {
    f.FieldWriteBegin(name);
    f.FieldWriteArrayD(int(v.size()), v.data());
    f.FieldWriteEnd();
}
void ArrI(KFbx& f, const char* name, std::vector<int32_t> v) {
    f.FieldWriteBegin(name);
    f.FieldWriteArrayI(int(v.size()), v.data());
    f.FieldWriteEnd();
}
// typed is the position among the elements of that type in file order, not the number written on
// the element's own record.
void LayerElementRef(KFbx& f, const char* type, int typed) {
    Block(f, "LayerElement", [&] {
        f.FieldWriteS("Type", type);
        f.FieldWriteI("TypedIndex", typed);
    });
}

TEST_F(Reader7Geometry, PolygonsAndControlPoints) {
    // An entry below zero closes a polygon and holds the complement of the index: -3 is 2, -2 is
    // 1, -1 is 0. In the second case 7 doubles make two whole points with one left over, and the
    // list stops without a closing entry, so its trailing 1, 0 is expected as a polygon of its
    // own.
    struct Case {
        std::vector<double> vertices;
        std::vector<int32_t> list;
        int points;
        std::vector<std::vector<int>> polygons;
    } cases[] = {
        {std::vector<double>(12, 0.5), {0, 1, -3, 2, 3, -1}, 4, {{0, 1, 2}, {2, 3, 0}}},
        {std::vector<double>(7, 1.0), {0, 1, -2, 1, 0}, 2, {{0, 1, 1}, {1, 0}}},
    };
    int k = 0;
    for (const Case& c : cases)
        for (bool binary : {true, false}) {
            SCOPED_TRACE(k);
            // k numbers the four runs, two cases by two encodings, so each run writes its own file
            // and the trace shows the number in the file's name.
            KFbxMesh* mesh = ReadMesh("poly" + std::to_string(k++) + ".fbx",
                                      [&](KFbx& f) {
                                          ArrD(f, "Vertices", c.vertices);
                                          ArrI(f, "PolygonVertexIndex", c.list);
                                      },
                                      binary);
            ASSERT_TRUE(mesh);
            EXPECT_EQ(mesh->GetControlPointsCount(), c.points);
            EXPECT_EQ(mesh->GetControlPointAt(1)[0], c.vertices[3]);
            ASSERT_EQ(mesh->GetPolygonCount(), int(c.polygons.size()));
            for (size_t p = 0; p < c.polygons.size(); ++p) {
                ASSERT_EQ(mesh->GetPolygonSize(int(p)), int(c.polygons[p].size()));
                for (size_t v = 0; v < c.polygons[p].size(); ++v)
                    EXPECT_EQ(mesh->GetPolygonVertex(int(p), int(v)), c.polygons[p][v]);
            }
        }
}

// Elements are numbered per kind in file order and placed by "Layer" records; a missing
// material element becomes a fresh all-same one; smoothing reads 'i' or 'b' by version;
// an element whose arrays are too short is kept and reported by the mesh check.
TEST_F(Reader7Geometry, LayerElementsAndLayers) {
    KFbxMesh* mesh = ReadMesh("layers.fbx", [](KFbx& f) {
        ArrD(f, "Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
        ArrI(f, "PolygonVertexIndex", {0, 1, 2, -4});
        // Both elements carry the number 0, so only their place in the file tells them apart:
        // "first" is typed index 0 and "second" is 1.
        for (const char* name : {"first", "second"}) {
            f.FieldWriteBegin("LayerElementUV");
            f.FieldWriteI(0);
            f.FieldWriteBlockBegin();
            f.FieldWriteI("Version", 101);
            f.FieldWriteS("Name", name);
            f.FieldWriteS("MappingInformationType", "ByPolygonVertex");
            f.FieldWriteS("ReferenceInformationType", "IndexToDirect");
            ArrD(f, "UV", {0, 0, 1, 0, 1, 1, 0, 1});
            ArrI(f, "UVIndex", {0, 1, 2, 3});
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
        }
        f.FieldWriteBegin("LayerElementNormal");
        f.FieldWriteI(0);
        f.FieldWriteBlockBegin();
        f.FieldWriteI("Version", 101);
        f.FieldWriteS("MappingInformationType", "ByPolygonVertex");
        f.FieldWriteS("ReferenceInformationType", "Direct");
        ArrD(f, "Normals", {0, 0, 1, 0, 0, 1});  // two normals for four polygon vertices
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        // Version 102 is written first and gets typed index 0, version 101 gets index 1. The first
        // stores integers and the second booleans, so the reader has to pick the array type from
        // the version.
        for (int version : {102, 101}) {
            f.FieldWriteBegin("LayerElementSmoothing");
            f.FieldWriteI(0);
            f.FieldWriteBlockBegin();
            f.FieldWriteI("Version", version);
            f.FieldWriteS("MappingInformationType", "ByPolygon");
            f.FieldWriteS("ReferenceInformationType", "Direct");
            f.FieldWriteBegin("Smoothing");
            if (version == 102) {
                const int32_t v[] = {7};
                f.FieldWriteArrayI(1, v);
            } else {
                const bool v[] = {true};
                f.FieldWriteArrayB(1, v);
            }
            f.FieldWriteEnd();
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
        }
        f.FieldWriteBegin("Layer");
        f.FieldWriteI(0);
        f.FieldWriteBlockBegin();
        f.FieldWriteI("Version", 100);
        LayerElementRef(f, "LayerElementNormal", 0);
        // The layers take the UV elements crosswise, element 1 here and element 0 in the next
        // layer, so that placing elements by layer order instead of by TypedIndex would fail the
        // name checks.
        LayerElementRef(f, "LayerElementUV", 1);
        LayerElementRef(f, "LayerElementMaterial", 0);   // none was written
        LayerElementRef(f, "LayerElementSmoothing", 0);
        LayerElementRef(f, "LayerElementBinormal", 0);   // none either: ignored
        LayerElementRef(f, "LayerElementColor", 5);      // beyond: ignored
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        // This layer record carries no "Version" and must still be read.
        f.FieldWriteBegin("Layer");
        f.FieldWriteI(1);
        f.FieldWriteBlockBegin();
        LayerElementRef(f, "LayerElementUV", 0);
        LayerElementRef(f, "LayerElementSmoothing", 1);
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
    });
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    KFbxLayer* l0 = mesh->GetLayer(0);
    KFbxLayer* l1 = mesh->GetLayer(1);
    ASSERT_TRUE(l0->GetUVs() && l1->GetUVs());
    EXPECT_EQ(l0->GetUVs()->GetName(), "second");
    EXPECT_EQ(l1->GetUVs()->GetName(), "first");
    EXPECT_EQ(l0->GetUVs()->GetReferenceMode(), KFbxLayerElement::eINDEX_TO_DIRECT);
    EXPECT_EQ(l0->GetUVs()->GetIndexArray().GetCount(), 4);
    ASSERT_TRUE(l0->GetMaterials());
    EXPECT_EQ(l0->GetMaterials()->GetMappingMode(), KFbxLayerElement::eALL_SAME);
    EXPECT_EQ(l0->GetMaterials()->GetReferenceMode(), KFbxLayerElement::eDIRECT);
    EXPECT_FALSE(l0->GetBinormals());
    EXPECT_FALSE(l0->GetVertexColors());
    ASSERT_TRUE(l0->GetSmoothing() && l1->GetSmoothing());
    // The integer must come through as 7 and not be reduced to a flag; the boolean true becomes 1.
    EXPECT_EQ(l0->GetSmoothing()->GetDirectArray().GetAt(0), 7);
    EXPECT_EQ(l1->GetSmoothing()->GetDirectArray().GetAt(0), 1);
    ASSERT_TRUE(l0->GetNormals());
    // The array keeps the two normals from the file, neither padded to four nor dropped. Finding
    // the mismatch is left to the checks that compare the element with the mesh.
    EXPECT_EQ(l0->GetNormals()->GetDirectArray().GetCount(), 2);
    EXPECT_NE(l0->GetNormals()->CheckAgainst(*mesh), KFbxLayerElement::eCHECK_OK);
    EXPECT_FALSE(mesh->CheckLayerElement(*l0->GetNormals()));
}

// Point, normal, colour and UV arrays land in the document with every value, the
// fourth coordinate of points and normals 1, whatever the encoding; an array that is
// no whole number of entries loses only its partial last entry.
TEST_F(Reader7Geometry, VectorArraysKeepEveryValueInEveryEncoding) {
    const std::vector<double> points = {0.5, -1, 2, 3, 4.25, -5, 6, 7, 8e10};
    const std::vector<double> normals = {0, 0, 1, 0.6, 0.8, 0, -1, 0, 0, 0.25};  // 3 and a partial one
    const std::vector<double> colors = {0.1, 0.2, 0.3, 0.4, 1, 0.5, 0.25, 0};
    const std::vector<double> uvs = {0, 1, 0.5, 0.75, 1, 0};
    int k = 0;
    for (bool binary : {true, false})
        for (bool compress : {false, true}) {
            // Compression is tried for the binary encoding only, which leaves three runs: binary,
            // binary compressed and ASCII.
            if (!binary && compress) continue;
            SCOPED_TRACE(std::string(binary ? "binary" : "ascii") + (compress ? " compressed" : ""));
            KFbxMesh* mesh = ReadMesh("vectors" + std::to_string(k++) + ".fbx", [&](KFbx& f) {
                f.SetCompressArrays(compress);
                // Without a zero minimum the arrays here, a few values each, might be stored
                // uncompressed and the compressed run would test nothing new.
                f.SetCompressMinimumSize(0);
                ArrD(f, "Vertices", points);
                ArrI(f, "PolygonVertexIndex", {0, 1, -3});
                // A null index name writes a "Direct" element; a name makes it "IndexToDirect" and
                // adds the index array 2, 1, 0. The reversed order shows whether indices are
                // stored as read.
                auto element = [&](const char* record, const char* array, const std::vector<double>& v,
                                   const char* index) {
                    f.FieldWriteBegin(record);
                    f.FieldWriteI(0);
                    f.FieldWriteBlockBegin();
                    f.FieldWriteI("Version", 101);
                    f.FieldWriteS("MappingInformationType", "ByPolygonVertex");
                    f.FieldWriteS("ReferenceInformationType", index ? "IndexToDirect" : "Direct");
                    ArrD(f, array, v);
                    if (index) ArrI(f, index, {2, 1, 0});
                    f.FieldWriteBlockEnd();
                    f.FieldWriteEnd();
                };
                element("LayerElementNormal", "Normals", normals, nullptr);
                element("LayerElementColor", "Colors", colors, "ColorIndex");
                element("LayerElementUV", "UV", uvs, "UVIndex");
                Block(f, "Layer", [&] {
                    f.FieldWriteI("Version", 100);
                    LayerElementRef(f, "LayerElementNormal", 0);
                    LayerElementRef(f, "LayerElementColor", 0);
                    LayerElementRef(f, "LayerElementUV", 0);
                });
            }, binary);
            ASSERT_TRUE(mesh);
            ASSERT_EQ(mesh->GetControlPointsCount(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(mesh->GetControlPointAt(i), KFbxVector4(points[3 * i], points[3 * i + 1], points[3 * i + 2], 1.0)) << i;
            KFbxLayer* l0 = mesh->GetLayer(0);
            ASSERT_TRUE(l0 && l0->GetNormals() && l0->GetVertexColors() && l0->GetUVs());
            const auto& n = l0->GetNormals()->GetDirectArray();
            // Ten values give three normals; the lone 0.25 is dropped and must not become a
            // fourth.
            ASSERT_EQ(n.GetCount(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(n.GetAt(i), KFbxVector4(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2], 1.0)) << i;
            const auto& c = l0->GetVertexColors()->GetDirectArray();
            ASSERT_EQ(c.GetCount(), 2);
            // The fourth component of a colour comes from the file, unlike that of a normal: it is
            // 0 here and 0.4 in entry 0, so filling in 1 would be caught.
            EXPECT_EQ(c.GetAt(1), KFbxColor(1, 0.5, 0.25, 0));
            EXPECT_EQ(c.GetAt(0), KFbxColor(0.1, 0.2, 0.3, 0.4));
            const auto& ci = l0->GetVertexColors()->GetIndexArray();
            ASSERT_EQ(ci.GetCount(), 3);
            EXPECT_EQ(ci.GetAt(0), 2);
            EXPECT_EQ(ci.GetAt(2), 0);
            const auto& uv = l0->GetUVs()->GetDirectArray();
            ASSERT_EQ(uv.GetCount(), 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(uv.GetAt(i), KFbxVector2(uvs[2 * i], uvs[2 * i + 1])) << i;
            EXPECT_EQ(l0->GetUVs()->GetIndexArray().GetCount(), 3);
        }
}

// Shapes start from the control points and add the offsets of the listed ones.
TEST_F(Reader7Geometry, ShapesAreAddedOntoControlPoints) {
    KFbxMesh* mesh = ReadMesh("shape.fbx", [](KFbx& f) {
        ArrD(f, "Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0});
        ArrI(f, "PolygonVertexIndex", {0, 1, -3});
        f.FieldWriteBegin("LayerElementNormal");
        f.FieldWriteI(0);
        f.FieldWriteBlockBegin();
        f.FieldWriteS("MappingInformationType", "ByVertice");
        f.FieldWriteS("ReferenceInformationType", "Direct");
        ArrD(f, "Normals", {0, 0, 1, 0, 0, 1, 0, 0, 1});
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        Block(f, "Layer", [&] { LayerElementRef(f, "LayerElementNormal", 0); });
        // The shape is nested in the mesh's own Geometry record and carries its name as the
        // record's value.
        f.FieldWriteBegin("Shape");
        f.FieldWriteS("Smile");
        f.FieldWriteBlockBegin();
        ArrI(f, "Indexes", {2, 9, 0});  // 9 is out of range: skipped
        // Offsets are matched to "Indexes" by position: (0,0,5) goes to point 2, (7,7,7) is used
        // up by the skipped 9, and (1,2,3) goes to point 0. Skipping 9 without its offset would
        // shift the last one.
        ArrD(f, "Vertices", {0, 0, 5, 7, 7, 7, 1, 2, 3});
        ArrD(f, "Normals", {1, 0, 0, 0, 0, 0, 0, 1, 0});
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
    });
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_STREQ(mesh->GetShapeName(0), "Smile");
    KFbxShape* s = mesh->GetShape(0);
    ASSERT_EQ(s->GetControlPointsCount(), 3);
    const KFbxVector4 expect[] = {{1, 2, 3}, {1, 0, 0}, {1, 1, 5}};
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(s->GetControlPointAt(i)[a], expect[i][a]) << i << a;
    ASSERT_TRUE(s->GetNormals());
    // Normals are added in the same way onto (0,0,1): point 2 becomes (1,0,1), point 0 becomes
    // (0,1,1), and the unlisted point 1 keeps the mesh's normal.
    EXPECT_DOUBLE_EQ(s->GetNormals()->GetAt(2)[0], 1.0);
    EXPECT_DOUBLE_EQ(s->GetNormals()->GetAt(0)[1], 1.0);
    EXPECT_DOUBLE_EQ(s->GetNormals()->GetAt(1)[2], 1.0);
    // The mesh itself is unchanged.
    EXPECT_DOUBLE_EQ(mesh->GetControlPointAt(2)[2], 0.0);
}

// Cluster matrices: transform = TransformLink x Transform, link = TransformLink,
// associate model = TransformLink x its matrix; link mode text compared without case.
TEST_F(Reader7Geometry, ClusterMatricesAndPoses) {
    auto mat = [](KFbx& f, const char* name, const KFbxXMatrix& x) {
        // The copy in d has to outlive the write, since the array call gets a bare pointer to its
        // 16 contiguous values.
        fbxDouble44 d = x.ToDouble44();
        f.FieldWriteBegin(name);
        f.FieldWriteArrayD(16, &d.mData[0][0]);
        f.FieldWriteEnd();
    };
    // The matrices mix translation, rotation and scale so that products in the wrong order give
    // different results.
    const KFbxXMatrix t(KFbxVector4(1, 2, 3), KFbxVector4(0, 0, 90), KFbxVector4(1, 1, 1));
    const KFbxXMatrix tl(KFbxVector4(0, 5, 0), KFbxVector4(30, 0, 0), KFbxVector4(2, 2, 2));
    const KFbxXMatrix am(KFbxVector4(-1, 0, 0), KFbxVector4(0, 45, 0), KFbxVector4(1, 1, 1));
    Doc d;
    d.definitions = [](KFbx& f) {
        ObjectType(f, "Model", 1);
        ObjectType(f, "Deformer", 2);
        ObjectType(f, "Pose", 1);
    };
    d.objects = [&](KFbx& f) {
        Object(f, "Model", 1, "bone", "LimbNode", [] {});
        Object(f, "Deformer", 2, "skin", "Skin", [&] { f.FieldWriteD("Link_DeformAcuracy", 25.0); });
        Object(f, "Deformer", 3, "cluster", "Cluster", [&] {
            f.FieldWriteS("Mode", "total1");
            ArrI(f, "Indexes", {0, 2, 4});
            // Three indices but only two weights: the third weight is expected to be 0.
            ArrD(f, "Weights", {0.5, 0.25});
            mat(f, "Transform", t);
            mat(f, "TransformLink", tl);
            Block(f, "AssociateModel", [&] { mat(f, "Transform", am); });
        });
        Object(f, "Pose", 4, "pose", "BindPose", [&] {
            f.FieldWriteI("NbPoseNodes", 3);
            Block(f, "PoseNode", [&] {
                f.FieldWriteLL("Node", 1);
                mat(f, "Matrix", tl);
            });
            Block(f, "PoseNode", [&] { f.FieldWriteLL("Node", 777); });  // unknown: skipped
            // Names the bone a second time, without a matrix. Entry 0 must still hold the matrix
            // of the first record; the count check asks only for at least one entry, leaving open
            // what the repeat adds.
            Block(f, "PoseNode", [&] { f.FieldWriteLL("Node", 1); });
        });
    };
    d.connections = [](KFbx& f) {
        // Child then parent: the bone goes under the root, the cluster into the skin, and the bone
        // into the cluster as its link. No geometry owns the skin, and the indices are expected as
        // written.
        C(f, "OO", 1, 0);
        C(f, "OO", 3, 2);
        C(f, "OO", 1, 3);
    };
    std::string err;
    KFbxScene* s = Import(m, Write("cluster.fbx", d), &err);
    ASSERT_TRUE(s) << err;
    KFbxCluster* c = s->FindMember<KFbxCluster>("cluster");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetLinkMode(), KFbxCluster::eTOTAL1);
    ASSERT_EQ(c->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(c->GetControlPointIndices()[2], 4);
    EXPECT_DOUBLE_EQ(c->GetControlPointWeights()[1], 0.25);
    EXPECT_DOUBLE_EQ(c->GetControlPointWeights()[2], 0.0);
    // Row vectors: a point goes through Transform first, then TransformLink.
    auto product = [](const KFbxXMatrix& a, const KFbxXMatrix& b) {
        fbxDouble44 r{}, x = a.ToDouble44(), y = b.ToDouble44();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) r.mData[i][j] += x.mData[i][k] * y.mData[k][j];
        return KFbxXMatrix(r);
    };
    EXPECT_TRUE(c->GetStoredTransformMatrix().Compare(product(tl, t), 1e-9));
    // The reversed product must not match; otherwise the check above could pass whichever order
    // the reader used.
    EXPECT_FALSE(c->GetStoredTransformMatrix().Compare(product(t, tl), 1e-6));
    EXPECT_TRUE(c->GetStoredTransformLinkMatrix().Compare(tl, 1e-12));
    KFbxXMatrix a;
    EXPECT_TRUE(c->GetTransformAssociateModelMatrix(a).Compare(product(tl, am), 1e-9));
    // A missing link compares as an empty string, so the test reports a mismatch and does not
    // dereference null.
    EXPECT_STREQ(c->GetLink() ? c->GetLink()->GetName() : "", "bone");
    KFbxSkin* skin = s->FindMember<KFbxSkin>("skin");
    ASSERT_TRUE(skin);
    EXPECT_DOUBLE_EQ(skin->GetDeformAccuracy(), 25.0);
    EXPECT_EQ(skin->GetClusterCount(), 1);

    KFbxPose* pose = s->FindMember<KFbxPose>("pose");
    ASSERT_TRUE(pose);
    EXPECT_TRUE(pose->IsBindPose());
    ASSERT_GE(pose->GetCount(), 1);
    EXPECT_STREQ(pose->GetNode(0)->GetName(), "bone");
    EXPECT_TRUE(pose->GetMatrix(0).Compare(tl, 1e-12));
}

// An element whose arrays do not fit its mapping is kept and named in a warning;
// fitting elements are not.
TEST_F(Reader7Geometry, MisfitLayerElementsAreNamedInTheReport) {
    Doc d;
    d.definitions = [](KFbx& f) { ObjectType(f, "Geometry", 1); };
    d.objects = [](KFbx& f) {
        Object(f, "Geometry", 50, "mesh", "Mesh", [&] {
            ArrD(f, "Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
            ArrI(f, "PolygonVertexIndex", {0, 1, 2, -4});
            for (const char* kind : {"LayerElementNormal", "LayerElementUV"}) {
                // "LayerElement" has 12 characters, so index 12 is the first letter of the kind: N
                // for normals, U for UVs.
                const bool normal = kind[12] == 'N';
                f.FieldWriteBegin(kind);
                f.FieldWriteI(0);
                f.FieldWriteBlockBegin();
                f.FieldWriteI("Version", 101);
                // With four control points and one quad, both mappings need four entries. The UVs
                // have four pairs and fit; the normals have two and do not.
                f.FieldWriteS("MappingInformationType", normal ? "ByPolygonVertex" : "ByVertice");
                f.FieldWriteS("ReferenceInformationType", "Direct");
                if (normal) ArrD(f, "Normals", {0, 0, 1, 0, 0, 1});  // two for four polygon vertices
                else ArrD(f, "UV", {0, 0, 1, 0, 1, 1, 0, 1});
                f.FieldWriteBlockEnd();
                f.FieldWriteEnd();
            }
            Block(f, "Layer", [&] {
                f.FieldWriteI("Version", 100);
                LayerElementRef(f, "LayerElementNormal", 0);
                LayerElementRef(f, "LayerElementUV", 0);
            });
        });
    };
    // The importer is driven directly rather than through ReadMesh because the test needs its
    // reader and report after the import.
    KFbxImporter* imp = KFbxImporter::Create(m, "");
    KFbxScene* s = KFbxScene::Create(m, "");
    ASSERT_TRUE(imp->Initialize(Write("misfit.fbx", d).c_str()) && imp->Import(s)) << imp->GetLastErrorString();
    const auto* reader = dynamic_cast<const KFbxReaderFbx7*>(imp->GetReader());
    ASSERT_TRUE(reader);
    int normals = 0, uvs = 0;
    for (const std::string& w : reader->GetReadReport().warnings) {
        // Each comparison adds 0 or 1, so these totals count warnings that name the kind, not how
        // often the name occurs.
        normals += w.find("LayerElementNormal") != std::string::npos;
        uvs += w.find("LayerElementUV") != std::string::npos;
    }
    EXPECT_EQ(normals, 1);
    EXPECT_EQ(uvs, 0);
    // Callers that know no reader class get the same warnings from the importer.
    EXPECT_EQ(imp->GetWarnings(), reader->GetReadReport().warnings);
    EXPECT_FALSE(imp->GetWarnings().empty());
}

}  // namespace
