// Polygon building and the mesh queries the converters use; normals, edges; the
// integrity checks on hand-made broken meshes.
#include <string>

#include "fbx/scene/KFbxSurfaceLambert.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;
using geomtest::Near;

using MeshTest = GeometryFixture;

// The fixture mesh has the triangles (0,1,2) and (0,2,3), stored as one flat list of six polygon
// vertices. Arguments outside it are answered with -1, so callers can probe without checking
// ranges first.
TEST_F(MeshTest, PolygonQueriesAndOutOfRangeArguments) {
    KFbxMesh* mesh = TwoTriangles();
    EXPECT_EQ(mesh->GetAttributeType(), KFbxNodeAttribute::eMESH);
    EXPECT_STREQ(mesh->GetTypeName(), "Mesh");
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 6);
    EXPECT_EQ(mesh->GetPolygonSize(1), 3);
    // This is the place in the flat list where polygon 1 starts, after the three vertices of
    // polygon 0. It is not a control point number.
    EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
    EXPECT_EQ(mesh->GetPolygonGroup(0), -1);
    // Each pair is polygon, then position: polygon below and above the range, position below it,
    // and position 3, the first one past a triangle, for both polygons.
    const int bad[][2] = {{-1, 0}, {2, 0}, {0, -1}, {0, 3}, {1, 3}};
    for (auto& b : bad) EXPECT_EQ(mesh->GetPolygonVertex(b[0], b[1]), -1) << b[0] << "," << b[1];
    EXPECT_EQ(mesh->GetPolygonSize(-1), -1);
    EXPECT_EQ(mesh->GetPolygonSize(2), -1);
    EXPECT_EQ(mesh->GetPolygonVertexIndex(7), -1);

    // A mesh without data returns null for its arrays, so callers must test the pointer or the
    // count before reading. GetControlPointAt needs no such test and returns a zero point.
    KFbxMesh* empty = KFbxMesh::Create(scene, "empty");
    EXPECT_EQ(empty->GetPolygonVertexCount(), 0);
    EXPECT_EQ(empty->GetPolygonVertices(), nullptr);
    EXPECT_EQ(empty->GetControlPoints(), nullptr);
    EXPECT_TRUE(Near(empty->GetControlPointAt(0), 0, 0, 0));
}

// BeginPolygon takes material, texture, group and the legacy flag. With by-polygon mapping the
// material number is appended for each polygon, while the texture number is appended only when the
// flag is set.
TEST_F(MeshTest, BeginPolygonStoresMaterialAndLegacyTextureIndices) {
    KFbxMesh* mesh = KFbxMesh::Create(scene, "m");
    mesh->InitControlPoints(3);
    mesh->InitMaterialIndices(KFbxLayerElement::eBY_POLYGON);
    mesh->InitTextureIndices(KFbxLayerElement::eBY_POLYGON);
    // With the legacy flag the texture index is stored too; without, it is not.
    mesh->BeginPolygon(4, 7, 2, true);
    for (int i = 0; i < 3; ++i) mesh->AddPolygonVertex(i);
    // Texture 8 is passed but dropped because the flag is false, so the texture array ends up
    // shorter than the polygon count.
    mesh->BeginPolygon(5, 8, -1, false);
    for (int i = 0; i < 3; ++i) mesh->AddPolygonVertex(i);

    KFbxLayerElementArrayTemplate<int>* mi = nullptr;
    ASSERT_TRUE(mesh->GetMaterialIndices(&mi));
    ASSERT_EQ(mi->GetCount(), 2);
    EXPECT_EQ(mi->GetAt(0), 4);
    EXPECT_EQ(mi->GetAt(1), 5);
    KFbxLayerElementArrayTemplate<int>* ti = nullptr;
    ASSERT_TRUE(mesh->GetTextureIndices(&ti));
    ASSERT_EQ(ti->GetCount(), 1);  // the second polygon did not touch it
    EXPECT_EQ(ti->GetAt(0), 7);
    EXPECT_EQ(mesh->GetPolygonGroup(0), 2);
    EXPECT_EQ(mesh->GetPolygonGroup(1), -1);
}

// A material element is created on demand, but only for a real number. -1 leaves the layer without
// one, while 0 is a valid material and needs a place to be stored.
TEST_F(MeshTest, FirstPolygonWithMaterialCreatesTheMaterialElement) {
    KFbxMesh* a = KFbxMesh::Create(scene, "a");
    a->BeginPolygon(-1);
    EXPECT_EQ(a->GetLayer(0)->GetMaterials(), nullptr);  // layer 0 exists, no element
    KFbxMesh* b = KFbxMesh::Create(scene, "b");
    b->BeginPolygon(0);
    ASSERT_NE(b->GetLayer(0)->GetMaterials(), nullptr);
    // The readers' call leaves no element behind.
    KFbxMesh* c = KFbxMesh::Create(scene, "c");
    // Even with the legacy flag set, a texture number of -1 creates no texture element.
    c->BeginPolygon(-1, -1, -1, true);
    EXPECT_EQ(c->GetLayer(0)->GetTextures(KFbxLayerElement::eDIFFUSE_TEXTURES), nullptr);
}

// The second argument of AddPolygonVertex is an index into the UV values. It is kept per polygon
// vertex, so it can be read back by polygon and position: position 0 gives 1, position 1 gives 0,
// position 2 gives 1.
TEST_F(MeshTest, AddPolygonVertexStoresUVIndicesWhenMappedByPolygonVertex) {
    KFbxMesh* mesh = KFbxMesh::Create(scene, "m");
    mesh->InitControlPoints(3);
    // Setting the mapping clears the set, so it comes first.
    mesh->InitTextureUVIndices(KFbxLayerElement::eBY_POLYGON_VERTEX);
    // Starts with no values, so the two added next get the indices 0 and 1 used by the polygon
    // vertices.
    mesh->InitTextureUV(0);
    mesh->AddTextureUV(KFbxVector2(0, 0));
    mesh->AddTextureUV(KFbxVector2(1, 0));
    mesh->BeginPolygon();
    mesh->AddPolygonVertex(0, 1);
    mesh->AddPolygonVertex(1, 0);
    mesh->AddPolygonVertex(2, 1);
    EXPECT_EQ(mesh->GetTextureUVCount(), 2);
    EXPECT_EQ(mesh->GetTextureUVIndex(0, 0), 1);
    EXPECT_EQ(mesh->GetTextureUVIndex(0, 1), 0);
    EXPECT_EQ(mesh->GetTextureUVIndex(0, 2), 1);
    // The polygon has three vertices, so position 3 is the first one outside it.
    EXPECT_EQ(mesh->GetTextureUVIndex(0, 3), -1);
    // Another mapping answers -1 for every vertex.
    mesh->InitTextureUVIndices(KFbxLayerElement::eBY_CONTROL_POINT);
    EXPECT_EQ(mesh->GetTextureUVIndex(0, 0), -1);
    // By control point the set is direct: it has no index array for GetTextureUVIndex to read.
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs()->GetReferenceMode(), KFbxLayerElement::eDIRECT);
}

// A negative entry e closes a polygon and stands for control point -e - 1, which lets 0 be marked
// too (as -1). Here -3 gives 2 and -2 gives 1.
TEST_F(MeshTest, FileListDecodesNegativeEntriesAsPolygonEnds) {
    KFbxMesh* mesh = KFbxMesh::Create(scene, "m");
    const int list[] = {0, 1, -3, 2, 3, 0, -2, 5};  // (0,1,2) (2,3,0,1) and an open (5)
    ASSERT_TRUE(mesh->SetPolygonVerticesFromFileList(list, 8));
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetPolygonSize(0), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 2), 2);
    EXPECT_EQ(mesh->GetPolygonSize(1), 4);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 3), 1);
    // The list ends without a negative entry. The 5 left over is kept as a polygon of its own and
    // not dropped.
    EXPECT_EQ(mesh->GetPolygonVertex(2, 0), 5);
    // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
    // Decoding must not negate it first, which would overflow; -(e + 1) gives 2147483647.
    const int extreme[] = {-2147483647 - 1};
    ASSERT_TRUE(mesh->SetPolygonVerticesFromFileList(extreme, 1));
    // Polygon 0 is now the new list's, so a second call replaces the polygons of the first.
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 2147483647);
    EXPECT_FALSE(mesh->SetPolygonVerticesFromFileList(nullptr, 3));
}

// Normals are stored one per control point, and the flag reverses their direction. The triangles
// run counter-clockwise seen from +z, so false gives +z and true gives -z.
TEST_F(MeshTest, ComputeVertexNormalsFollowsTheWindingFlag) {
    KFbxMesh* mesh = TwoTriangles();
    // Adds a fifth point that no triangle touches, to see what a point without any face normal
    // receives.
    mesh->SetControlPointAt(KFbxVector4(5, 5, 5), 4);  // used by no polygon
    ASSERT_TRUE(mesh->ComputeVertexNormals(false));
    auto* n = mesh->GetNormals();
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->GetCount(), 5);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(), KFbxLayerElement::eBY_CONTROL_POINT);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near(n->GetAt(i), 0, 0, 1)) << i;  // counter-clockwise seen from +z
    // With no faces to sum there is no length to divide by; the result is a zero vector with w at
    // 1, not NaN.
    const KFbxVector4 unused = n->GetAt(4);
    EXPECT_TRUE(Near(unused, 0, 0, 0));
    EXPECT_EQ(unused[3], 1.0);
    // Run on a mesh that already has normals: the old values are overwritten.
    ASSERT_TRUE(mesh->ComputeVertexNormals(true));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near(mesh->GetNormals()->GetAt(i), 0, 0, -1)) << i;
}

// The cross product of two triangle edges is as long as twice the area, so adding the products
// unnormalised weighs each face by its size.
TEST_F(MeshTest, ComputeVertexNormalsWeighsCornersByArea) {
    // Point 0 is shared by a large triangle facing +z and a small one facing +x.
    KFbxMesh* mesh = KFbxMesh::Create(scene, "m");
    const double pts[][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0.1, 0}, {0, 0, 0.1}};
    for (int i = 0; i < 5; ++i) mesh->SetControlPointAt(KFbxVector4(pts[i][0], pts[i][1], pts[i][2]), i);
    // Triangle 0 gives (2,0,0) x (0,2,0) = (0,0,4), triangle 1 gives (0,0.1,0) x (0,0,0.1) =
    // (0.01,0,0).
    const int tris[2][3] = {{0, 1, 2}, {0, 3, 4}};
    for (auto& t : tris) {
        mesh->BeginPolygon();
        for (int v : t) mesh->AddPolygonVertex(v);
    }
    ASSERT_TRUE(mesh->ComputeVertexNormals());
    // Sum (0,0,4) + (0.01,0,0), halved, normalised.
    const KFbxVector4 n = mesh->GetNormals()->GetAt(0);
    // Halving the sum does not change its direction, so it can be left out here. The expected x is
    // about 0.0025; with equal weights x and z would both be about 0.707.
    const double len = std::sqrt(4.0 * 4.0 + 0.01 * 0.01);
    EXPECT_TRUE(Near(n, 0.01 / len, 0, 4.0 / len, 1e-12));
}

// Edges are numbered in the order the polygons first meet them: (0,1), (1,2), (2,0), then (2,3),
// (3,0). Six triangle sides with one shared make five edges, and 5 is the first invalid number.
TEST_F(MeshTest, EdgeArrayHasOneEdgePerUndirectedPair) {
    KFbxMesh* mesh = TwoTriangles();
    mesh->BuildMeshEdgeArray();
    EXPECT_EQ(mesh->GetMeshEdgeCount(), 5);
    int s, t;
    ASSERT_TRUE(mesh->GetMeshEdgeVertices(3, s, t));
    EXPECT_EQ(s, 2);  // second triangle: edges (0,2) shared, then (2,3), (3,0)
    EXPECT_EQ(t, 3);
    EXPECT_EQ(mesh->GetMeshEdgeIndexForPolygon(1, 0), 2);  // (0,2) is the first triangle's third edge
    EXPECT_FALSE(mesh->GetMeshEdgeVertices(5, s, t));

    // The shared edge's direction reversed in the second triangle: still five.
    KFbxMesh* m2 = KFbxMesh::Create(scene, "m2");
    m2->InitControlPoints(4);
    // Both triangles walk the shared side from 2 to 0 here, whereas in TwoTriangles the second one
    // walks it from 0 to 2. The lookup must find the pair in either direction.
    const int tris[2][3] = {{0, 1, 2}, {2, 0, 3}};
    for (auto& tri : tris) {
        m2->BeginPolygon();
        for (int v : tri) m2->AddPolygonVertex(v);
    }
    m2->BuildMeshEdgeArray();
    EXPECT_EQ(m2->GetMeshEdgeCount(), 5);
}

// The mapping follows from the requested size. The fixture has 4 control points and 6 polygon
// vertices, so 4 selects the first mapping and 6 the second; zero or a negative size falls back to
// one normal per control point.
TEST_F(MeshTest, InitNormalsChoosesMappingBySize) {
    KFbxMesh* mesh = TwoTriangles();
    struct Case {
        int n;
        KFbxLayerElement::EMappingMode mapping;
        int size;
    } cases[] = {{0, KFbxLayerElement::eBY_CONTROL_POINT, 4},
                 {4, KFbxLayerElement::eBY_CONTROL_POINT, 4},
                 {6, KFbxLayerElement::eBY_POLYGON_VERTEX, 6},
                 {-3, KFbxLayerElement::eBY_CONTROL_POINT, 4}};
    // All cases share one mesh, so each call also has to undo the mapping and size left by the one
    // before. The -3 case, for instance, must shrink six normals back to four.
    for (const Case& c : cases) {
        ASSERT_TRUE(mesh->InitNormals(c.n));
        auto* e = mesh->GetLayer(0)->GetNormals();
        EXPECT_EQ(e->GetMappingMode(), c.mapping) << c.n;
        EXPECT_EQ(e->GetReferenceMode(), KFbxLayerElement::eDIRECT);
        EXPECT_EQ(e->GetDirectArray().GetCount(), c.size) << c.n;
    }
}

// In direct mode the value is written at the control point's own position. In indexed mode it goes
// into the direct array and the control point's index is set to refer to it.
TEST_F(MeshTest, SetControlPointNormalDirectAndIndexed) {
    KFbxMesh* mesh = TwoTriangles();
    EXPECT_FALSE(mesh->SetControlPointNormalAt(KFbxVector4(0, 0, 1), 0));  // no normal element yet
    mesh->InitNormals(0);
    // The array held four normals; writing position 6 extends it to seven.
    ASSERT_TRUE(mesh->SetControlPointNormalAt(KFbxVector4(0, 0, 1), 6));  // grows
    EXPECT_EQ(mesh->GetNormals()->GetCount(), 7);
    auto* e = mesh->GetLayer(0)->GetNormals();
    e->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    // Emptied so that the direct entries counted below come only from the three indexed calls.
    e->GetDirectArray().Clear();
    // The last argument asks for an equal value already in the direct array to be reused. Points 0
    // and 2 therefore share entry 0, while point 3 passes false and gets a second copy as entry 1.
    mesh->SetControlPointNormalAt(KFbxVector4(1, 0, 0), 0, true);
    mesh->SetControlPointNormalAt(KFbxVector4(1, 0, 0), 2, true);
    mesh->SetControlPointNormalAt(KFbxVector4(1, 0, 0), 3, false);
    EXPECT_EQ(e->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(e->GetIndexArray().GetAt(0), 0);
    EXPECT_EQ(e->GetIndexArray().GetAt(2), 0);
    EXPECT_EQ(e->GetIndexArray().GetAt(3), 1);
}

TEST_F(MeshTest, SubdivisionSettingsAndReset) {
    KFbxMesh* mesh = TwoTriangles();
    mesh->SetSmoothness(2);
    // A negative level is stored as 0.
    mesh->SetPreviewDivisionLevels(-4);
    mesh->SetRenderDivisionLevels(3);
    mesh->SetDisplaySubdivisions(true);
    mesh->SetBoundaryRule(1);
    mesh->SetPreserveBorders(true);
    EXPECT_EQ(mesh->GetPreviewDivisionLevels(), 0);
    EXPECT_EQ(mesh->GetRenderDivisionLevels(), 3);
    // Gives the mesh a layer with an element and an edge array, so that Reset has more to drop
    // than polygons and control points.
    mesh->InitNormals();
    mesh->BuildMeshEdgeArray();
    mesh->Reset();
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 0);
    EXPECT_EQ(mesh->GetMeshEdgeCount(), 0);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    // The layers themselves go as well, so a KFbxLayer pointer taken before Reset must not be used
    // after it.
    EXPECT_EQ(mesh->GetLayerCount(), 0);
    EXPECT_EQ(mesh->GetSmoothness(), 0);
    EXPECT_EQ(mesh->GetRenderDivisionLevels(), 0);
    EXPECT_FALSE(mesh->GetDisplaySubdivisions());
    EXPECT_FALSE(mesh->GetPreserveBorders());
}

// Cloning copies the data behind the polygons, edges, settings and layers, so the copy can be
// changed or destroyed on its own.
TEST_F(MeshTest, CloneCopiesPolygonsLayersAndSettings) {
    KFbxMesh* mesh = TwoTriangles();
    mesh->ComputeVertexNormals();
    mesh->BuildMeshEdgeArray();
    mesh->SetSmoothness(3);
    auto* c = static_cast<KFbxMesh*>(mesh->Clone(scene));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Is<KFbxMesh>());
    EXPECT_EQ(c->GetPolygonCount(), 2);
    EXPECT_EQ(c->GetPolygonVertex(1, 2), 3);
    EXPECT_EQ(c->GetMeshEdgeCount(), 5);
    EXPECT_EQ(c->GetSmoothness(), 3);
    ASSERT_NE(c->GetNormals(), nullptr);
    // The copy needs its own normal element because a layer destroys the elements in its slots; a
    // shared one would be destroyed twice.
    EXPECT_NE(c->GetLayer(0)->GetNormals(), mesh->GetLayer(0)->GetNormals());
    EXPECT_TRUE(Near(c->GetNormals()->GetAt(2), 0, 0, 1));
}

// These sizes still fit an int, so they have to be turned down by a limit and not by an overflow
// check. A refused call leaves the count at 0.
TEST_F(MeshTest, HostileGrowthIsRefused) {
    KFbxMesh* mesh = KFbxMesh::Create(scene, "m");
    EXPECT_FALSE(mesh->SetControlPointAt(KFbxVector4(), 2000000000));
    EXPECT_FALSE(mesh->InitControlPoints(-1));
    EXPECT_FALSE(mesh->InitControlPoints(2000000000));
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    // Layers are limited too: a huge layer number returns null, which callers have to check.
    EXPECT_EQ(mesh->GetOrCreateLayer(1 << 30), nullptr);
    KFbxLayerElementArrayTemplate<int> a;
    EXPECT_FALSE(a.SetCount(2000000000));
    EXPECT_EQ(a.GetCount(), 0);
}

// ---------------------------------------------------------------- guard rails

TEST_F(MeshTest, IntegrityChecksCatchBrokenFileData) {
    // A hand-made broken mesh: each case breaks one array, the checks must name it.
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to plain function pointers and can
        // sit in this table.
        void (*breakIt)(KFbxMesh&);
        int error;
    } cases[] = {
        {"polygon vertex past the control points",
         [](KFbxMesh& m) { m.GetPolygonVertices()[4] = 9; }, KFbxGeometry::ePOLYGON_VERTEX_OUT_OF_RANGE},
        {"negative polygon vertex", [](KFbxMesh& m) { m.GetPolygonVertices()[0] = -5; },
         KFbxGeometry::ePOLYGON_VERTEX_OUT_OF_RANGE},
        {"normals shorter than the polygon vertices",
         [](KFbxMesh& m) {
             // Six normals select by-polygon-vertex mapping. Cutting the array to five then leaves
             // the last polygon vertex without a normal.
             m.InitNormals(6);
             m.GetNormals()->SetCount(5);
         },
         KFbxGeometry::eELEMENT_ARRAY_TOO_SHORT},
        {"UV index past the direct array",
         [](KFbxMesh& m) {
             auto* uv = static_cast<KFbxLayerElementUV*>(m.GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eUV));
             uv->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
             uv->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
             uv->GetDirectArray().Add(KFbxVector2(0, 0));
             // Six indices are the right number for this mapping, so the length passes. Only the
             // fourth is wrong: it says 1 where the direct array has a single entry, 0.
             for (int i = 0; i < 6; ++i) uv->GetIndexArray().Add(i == 3 ? 1 : 0);
         },
         KFbxGeometry::eELEMENT_INDEX_OUT_OF_RANGE},
        {"colour index array too short",
         [](KFbxMesh& m) {
             auto* c = static_cast<KFbxLayerElementVertexColor*>(
                 m.GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eVERTEX_COLOR));
             c->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
             c->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
             c->GetDirectArray().Add(KFbxColor(1, 0, 0));
             // Index 0 is valid in itself, but by control point the mesh needs four indices and
             // gets one.
             c->GetIndexArray().Add(0);
         },
         KFbxGeometry::eELEMENT_ARRAY_TOO_SHORT},
        {"by-edge smoothing without edges",
         [](KFbxMesh& m) {
             auto* s = static_cast<KFbxLayerElementSmoothing*>(
                 m.GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eSMOOTHING));
             // BuildMeshEdgeArray has not been called, so there are no edges to map to. The check
             // reports this and does not take zero edges as zero values needed.
             s->SetMappingMode(KFbxLayerElement::eBY_EDGE);
         },
         KFbxGeometry::eELEMENT_ARRAY_TOO_SHORT},
        {"UV set of the bump channel too short",
         [](KFbxMesh& m) {
             auto* uv = static_cast<KFbxLayerElementUV*>(
                 m.GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eBUMP_TEXTURES, true));
             uv->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
             // By polygon the two triangles need two values and the set has one. This shows that
             // UV sets kept under a texture channel are checked like the main one.
             uv->GetDirectArray().Add(KFbxVector2(0, 0));
         },
         KFbxGeometry::eELEMENT_ARRAY_TOO_SHORT},
    };
    for (const Case& c : cases) {
        KFbxMesh* mesh = TwoTriangles();
        // Several of the changes call GetLayer(0) and use the result directly, so layer 0 has to
        // exist before they run.
        mesh->GetOrCreateBaseLayer();
        std::string why;
        // The mesh must pass before it is changed, so the failure below can come only from that
        // one change. The text is cleared in between so that it belongs to the second check.
        ASSERT_TRUE(mesh->CheckIntegrity(&why)) << why;
        c.breakIt(*mesh);
        why.clear();
        EXPECT_FALSE(mesh->CheckIntegrity(&why)) << c.what;
        EXPECT_EQ(mesh->GetLastErrorID(), c.error) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_STRNE(mesh->GetLastErrorString(), "") << c.what;
        mesh->Destroy();
    }
}

TEST_F(MeshTest, BrokenPolygonRecordsAndMaterialNoneAreHandled) {
    KFbxMesh* mesh = TwoTriangles();
    // A polygon record naming vertices past the array (as a bad file could produce
    // through the polygon-vertex list being cut short).
    mesh->ReplacePolygons({{0, 3, -1}, {3, 9, -1}}, {0, 1, 2, 0, 2, 3});
    // Record 1 claims nine vertices from position 3, so it would end at 12 in a list of six.
    EXPECT_FALSE(mesh->CheckPolygons());
    EXPECT_EQ(mesh->GetLastErrorID(), KFbxGeometry::eBAD_POLYGON_RECORD);
    // Queries stay inside the array.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 5), -1);
    // One bad record does not fail the whole computation; the normals come from the first triangle
    // alone.
    EXPECT_TRUE(mesh->ComputeVertexNormals());  // skips the bad record
    mesh->BuildMeshEdgeArray();
    // Only the first triangle contributes its three sides; the bad record adds none.
    EXPECT_EQ(mesh->GetMeshEdgeCount(), 3);

    // Material number -1 means "no material" and passes.
    KFbxMesh* m2 = TwoTriangles("m2");
    m2->InitMaterialIndices(KFbxLayerElement::eBY_POLYGON);
    KFbxLayerElementArrayTemplate<int>* mi = nullptr;
    ASSERT_TRUE(m2->GetMaterialIndices(&mi));
    mi->SetAt(0, -1);
    mi->SetAt(1, -1);
    EXPECT_TRUE(m2->CheckIntegrity());
    // Numbers into the node's materials: unknown before a node uses the mesh, checked after.
    mi->SetAt(1, 3);
    EXPECT_TRUE(m2->CheckIntegrity());
    KFbxNode* node = NodeWith(m2);
    node->AddMaterial(KFbxSurfaceLambert::Create(scene, "only"));
    // The node has one material, so 0 is the only number in range besides -1. The same 3 passed
    // while the mesh had no node, which means adding a node can turn a passing mesh into a failing
    // one.
    EXPECT_FALSE(m2->CheckIntegrity());
    EXPECT_EQ(m2->GetLastErrorID(), KFbxGeometry::eELEMENT_INDEX_OUT_OF_RANGE);
    mi->SetAt(1, 0);
    EXPECT_TRUE(m2->CheckIntegrity());
}

// The lookup goes from polygon and position to the control point, from there to the index array
// and then to the direct array. It returns false as soon as one step has no entry.
TEST_F(MeshTest, CheckedValueLookupFollowsMappingAndReference) {
    KFbxMesh* mesh = TwoTriangles();
    auto* uv = static_cast<KFbxLayerElementUV*>(mesh->GetOrCreateBaseLayer()->CreateLayerElementOfType(KFbxLayerElement::eUV));
    uv->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
    uv->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    uv->GetDirectArray().Add(KFbxVector2(0.25, 0.5));
    uv->GetDirectArray().Add(KFbxVector2(0.75, 1));
    for (int c : {1, 0, 1}) uv->GetIndexArray().Add(c);  // one short: control point 3 has none
    KFbxVector2 v;
    // Polygon 1 is (0,2,3), so position 1 is control point 2; index entry 2 holds 1, and direct
    // entry 1 is (0.75, 1).
    ASSERT_TRUE(uv->GetPolygonVertexValue(*mesh, 1, 1, v));  // control point 2 -> index 1
    EXPECT_EQ(v, KFbxVector2(0.75, 1));
    EXPECT_FALSE(uv->GetPolygonVertexValue(*mesh, 1, 2, v));  // control point 3: no index
    // A failed lookup sets the output to zero, so the value from the call before does not linger
    // in v.
    EXPECT_EQ(v, KFbxVector2(0, 0));
    // Polygon 5 does not exist, so the lookup already stops at its first step.
    EXPECT_FALSE(uv->GetPolygonVertexValue(*mesh, 5, 0, v));
}
