// Mesh conversion: geometries per material, triangulation rules, element
// lookups, naming, precision, the geometric transform, and meshes whose
// indices do not fit their arrays.
#include "import_fixture.h"

#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "koru/Array.h"
#include "koru/GLEnums.h"
#include "koru/Material.h"
#include "koru/PrimitiveSet.h"

using namespace importtest;
using LE = fbx::KFbxLayerElement;

namespace {

// The static_cast holds only while vertices are single precision. Under DOUBLE_PRECISION_VERTEX
// the array is a Vec3dArray, so a test that sets that hint has to use dynamic_cast instead of this
// helper. The index is the emitted vertex, not the control point.
koru::Vec3f vertex(const koru::Geometry* g, unsigned i)
{
    return (*static_cast<const koru::Vec3Array*>(g->getVertexArray()))[i];
}

// Needs a non-null normal array, so callers assert getNormalArray() first or build a mesh that has
// a normal element.
koru::Vec3f normal(const koru::Geometry* g, unsigned i)
{
    return (*static_cast<const koru::Vec3Array*>(g->getNormalArray()))[i];
}

// The geode a mesh converts to (the node's own node, or under its transform).
const koru::Geode* convertedGeode(const ReadResult& r, const std::string& name)
{
    // The search goes by node name, so tests pass "Box" here and not the mesh's own name
    // "BoxMesh".
    return findGeode(findNode(r.getNode(), name));
}

}  // namespace

using MeshConversion = ImportFixture;

TEST_F(MeshConversion, CubeOfQuadsGivesThirtySixVerticesInOneTriangleSet)
{
    // Six quads of two triangles with three corners each give 6 * 2 * 3 = 36 vertices. Corners are
    // not shared between triangles, which is why the vertex count equals the index count.
    addNode(root(), "Box", cube("BoxMesh"));
    const ReadResult r = convert();
    ASSERT_TRUE(r.success()) << r.message();
    const koru::Geode* geode = convertedGeode(r, "Box");
    ASSERT_NE(geode, nullptr);
    ASSERT_EQ(geode->getNumDrawables(), 1u);
    const koru::Geometry* g = geometryOf(geode);
    ASSERT_NE(g, nullptr);
    // The geometry takes the node's name, not the mesh's, and gets no number while it is the only
    // one.
    EXPECT_EQ(g->getName(), "Box");
    EXPECT_EQ(g->getVertexCount(), 36u);
    ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(g->getPrimitiveSet(0)->getMode(), koru::gl::TRIANGLES);
    EXPECT_EQ(g->getPrimitiveSet(0)->getNumIndices(), 36u);
    EXPECT_EQ(g->getNumTriangles(), 12u);
    // No element: no normals, colours or coordinates; no material: no state.
    EXPECT_EQ(g->getNormalArray(), nullptr);
    EXPECT_EQ(g->getColorArray(), nullptr);
    EXPECT_EQ(g->getNumTexCoordArrays(), 0u);
    EXPECT_EQ(g->getStateSet(), nullptr);
    // Single precision unless asked for doubles.
    EXPECT_NE(dynamic_cast<const koru::Vec3Array*>(g->getVertexArray()), nullptr);
}

TEST_F(MeshConversion, PrecisionHintSelectsDoublesPerArray)
{
    fbx::KFbxMesh* m = cube("BoxMesh");
    LE* normals = m->GetOrCreateLayer(0)->CreateLayerElementOfType(LE::eNORMAL);
    normals->SetMappingMode(LE::eBY_POLYGON);
    // One value per polygon: the cube has six faces, so the direct array needs exactly six entries
    // under eBY_POLYGON.
    for (int p = 0; p < 6; ++p) static_cast<fbx::KFbxLayerElementNormal*>(normals)->GetDirectArray().Add(fbx::KFbxVector4(0, 0, 1, 0));
    addNode(root(), "Box", m);
    // The hint covers vertices only. Normals have to stay a Vec3Array, so precision is chosen for
    // each array separately and not for the geometry as a whole.
    options->setPrecisionHint(koruDB::Options::DOUBLE_PRECISION_VERTEX);
    const ReadResult r = convert();
    const koru::Geometry* g = geometryOf(convertedGeode(r, "Box"));
    ASSERT_NE(g, nullptr);
    EXPECT_NE(dynamic_cast<const koru::Vec3dArray*>(g->getVertexArray()), nullptr);
    EXPECT_NE(dynamic_cast<const koru::Vec3Array*>(g->getNormalArray()), nullptr);
}

TEST_F(MeshConversion, MaterialIndicesGiveNumberedGeometriesAndNegativeIndexGivesNoState)
{
    const std::vector<fbx::KFbxVector4> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Polygons use materials 2, 0, 2, -1 and 7 of a three-entry list.
    fbx::KFbxMesh* m = mesh("BodyMesh", pts, {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {0, 1, 3}, {0, 1, 2}}, {2, 0, 2, -1, 7});
    fbx::KFbxNode* node = addNode(root(), "Body", m);
    // The order of these calls fixes the indices: Red is 0, Green is 1 and Blue is 2.
    for (const char* name : {"Red", "Green", "Blue"}) node->AddMaterial(fbx::KFbxSurfacePhong::Create(scene, name));

    const ReadResult r = convert();
    ASSERT_TRUE(r.success()) << r.message();
    const koru::Geode* geode = convertedGeode(r, "Body");
    ASSERT_NE(geode, nullptr);
    // Four distinct indices are in use (2, 0, -1 and 7), so there are four geometries. Green is in
    // the list but no polygon uses it, and it must not leave an empty geometry behind.
    ASSERT_EQ(geode->getNumDrawables(), 4u);
    struct Expect {
        const char* name;
        const char* material;  // nullptr: no state set
        unsigned vertices;
    };
    // Numbers follow the first use of an index by a polygon, not the order of the material list:
    // index 2 comes first and becomes "Body 1". It also collects the third polygon, hence 2 * 3 =
    // 6 vertices. Indices -1 and 7 both name no material, yet they stay separate geometries
    // without state.
    const Expect expect[] = {{"Body 1", "Blue", 6}, {"Body 2", "Red", 3}, {"Body 3", nullptr, 3}, {"Body 4", nullptr, 3}};
    for (unsigned i = 0; i < 4; ++i) {
        const koru::Geometry* g = geometryOf(geode, i);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->getName(), expect[i].name);
        EXPECT_EQ(g->getVertexCount(), expect[i].vertices) << expect[i].name;
        if (!expect[i].material) {
            EXPECT_EQ(g->getStateSet(), nullptr) << expect[i].name;
            continue;
        }
        ASSERT_NE(g->getStateSet(), nullptr) << expect[i].name;
        const auto* mat = dynamic_cast<const koru::Material*>(g->getStateSet()->getAttribute(koru::StateAttribute::MATERIAL));
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(mat->getName(), expect[i].material);
    }
}

TEST_F(MeshConversion, WithoutMaterialElementEveryPolygonUsesTheFirstMaterial)
{
    // The cube gets no material indices here, so nothing in the mesh selects between the two
    // materials added below.
    fbx::KFbxNode* node = addNode(root(), "Box", cube("BoxMesh"));
    node->AddMaterial(fbx::KFbxSurfacePhong::Create(scene, "Only"));
    node->AddMaterial(fbx::KFbxSurfacePhong::Create(scene, "Unused"));
    const ReadResult r = convert();
    const koru::Geode* geode = convertedGeode(r, "Box");
    ASSERT_NE(geode, nullptr);
    // A single drawable also shows that the second material does not produce a geometry of its
    // own.
    ASSERT_EQ(geode->getNumDrawables(), 1u);
    const koru::Geometry* g = geometryOf(geode);
    ASSERT_NE(g->getStateSet(), nullptr);
    EXPECT_EQ(g->getStateSet()->getAttribute(koru::StateAttribute::MATERIAL)->getName(), "Only");
}

TEST_F(MeshConversion, QuadIsSplitOnTheDiagonalThatStaysInside)
{
    // corners holds the control points expected for the six emitted vertices, three per triangle,
    // in emission order.
    struct Case {
        const char* name;
        std::vector<fbx::KFbxVector4> points;
        int corners[6];
    };
    // For the dart, the diagonal 0-2 runs along y = 0, while corner 1 sits above it at y = 0.8.
    // That diagonal is therefore outside the shape, and splitting on it would cover area the
    // polygon does not have. The convex quad keeps the plain 0-2 split.
    const Case cases[] = {
        {"convex", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}},
        // Corner 1 is reflex: only the diagonal 1-3 lies inside.
        {"dart", {{0, 0, 0}, {1, 0.8, 0}, {2, 0, 0}, {1, 2, 0}}, {0, 1, 3, 1, 2, 3}},
    };
    for (const Case& c : cases) addNode(root(), c.name, mesh(c.name, c.points, {{0, 1, 2, 3}}));
    const ReadResult r = convert();
    for (const Case& c : cases) {
        const koru::Geometry* g = geometryOf(convertedGeode(r, c.name));
        ASSERT_NE(g, nullptr) << c.name;
        ASSERT_EQ(g->getVertexCount(), 6u) << c.name;
        for (unsigned k = 0; k < 6; ++k) {
            // Expected points are narrowed to float before the exact comparison. 0.8 has no exact
            // binary form, so the double value would differ from the stored one.
            const fbx::KFbxVector4& p = c.points[c.corners[k]];
            EXPECT_EQ(vertex(g, k), koru::Vec3f(float(p[0]), float(p[1]), float(p[2]))) << c.name << " corner " << k;
        }
    }
}

TEST_F(MeshConversion, HexagonIsFannedOrTessellated)
{
    for (bool tess : {false, true}) {
        SCOPED_TRACE(tess ? "tessellated" : "fanned");
        // Each pass needs an empty scene, or the second would find the first pass's "Hex" as well.
        // The manual calls stay balanced with the framework's: its SetUp() is closed by the first
        // TearDown() here, and its final TearDown() closes the last SetUp().
        TearDown();
        SetUp();
        // Set after SetUp(), so that nothing done there can overwrite the choice for this pass.
        tessellate = tess;
        addNode(root(), "Hex", ngon("HexMesh", 6));
        const ReadResult r = convert();
        const koru::Geometry* g = geometryOf(convertedGeode(r, "Hex"));
        ASSERT_NE(g, nullptr);
        // A polygon of n corners gives n - 2 triangles, here 6 - 2 = 4, whichever way it is split.
        // Only the vertex count differs: the fan repeats corners for 4 * 3 = 12 vertices, while
        // the tessellated form shares them through indices.
        EXPECT_EQ(g->getNumTriangles(), 4u);
        if (!tess) {
            EXPECT_EQ(g->getVertexCount(), 12u);
            // Fan from corner 0: (0,1,2) (0,2,3) (0,3,4) (0,4,5).
            for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(vertex(g, 3 * t), vertex(g, 0));
            continue;
        }
        // The six corners once each; the polygon set became triangles.
        EXPECT_EQ(g->getVertexCount(), 6u);
        // The number of primitive sets is left open for the tessellated form; what matters is that
        // none of them is still a polygon.
        for (unsigned i = 0; i < g->getNumPrimitiveSets(); ++i)
            EXPECT_NE(g->getPrimitiveSet(i)->getMode(), koru::gl::POLYGON);
    }
}

TEST_F(MeshConversion, NormalsByPolygonByControlPointAndIndexToDirect)
{
    const std::vector<fbx::KFbxVector4> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* name;
        LE::EMappingMode mapping;
        LE::EReferenceMode reference;
        std::vector<fbx::KFbxVector4> direct;
        std::vector<int> index;
        // expected normal x per emitted vertex (triangles (0,1,2), (0,2,3))
        std::vector<float> x;
    };
    // With corners 0, 1, 2, 0, 2, 3, the control point case reads 10, 11, 12, 10, 12, 13. The
    // indexed case looks up its index list 1, 1, 0, 0, 1, 0 in {5, 6} and gets 6, 6, 5, 5, 6, 5.
    // Most of these values are far from unit length, so the converter must copy normals without
    // normalising them.
    const Case cases[] = {
        {"byPolygon", LE::eBY_POLYGON, LE::eDIRECT, {{1, 0, 0, 0}, {2, 0, 0, 0}}, {}, {1, 1, 1, 2, 2, 2}},
        {"byControlPoint", LE::eBY_CONTROL_POINT, LE::eDIRECT, {{10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}}, {},
         {10, 11, 12, 10, 12, 13}},
        {"byPolygonVertexIndexed", LE::eBY_POLYGON_VERTEX, LE::eINDEX_TO_DIRECT, {{5, 0, 0}, {6, 0, 0}},
         {1, 1, 0, 0, 1, 0}, {6, 6, 5, 5, 6, 5}},
    };
    for (const Case& c : cases) {
        // Triangles pass through without a split, so the emitted vertices are in the same order as
        // the polygon corners and can be compared one by one.
        fbx::KFbxMesh* m = mesh(c.name, pts, {{0, 1, 2}, {0, 2, 3}});
        auto* e = static_cast<fbx::KFbxLayerElementNormal*>(m->GetOrCreateLayer(0)->CreateLayerElementOfType(LE::eNORMAL));
        e->SetMappingMode(c.mapping);
        e->SetReferenceMode(c.reference);
        for (const auto& v : c.direct) e->GetDirectArray().Add(v);
        for (int i : c.index) e->GetIndexArray().Add(i);
        addNode(root(), c.name, m);
    }
    // Has to exist before convert(), since it can only catch messages sent during its lifetime.
    NotifyCapture notes;
    const ReadResult r = convert();
    for (const Case& c : cases) {
        const koru::Geometry* g = geometryOf(convertedGeode(r, c.name));
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->getNormalArray(), nullptr) << c.name;
        EXPECT_EQ(g->getNormalBinding(), koru::Geometry::BIND_PER_VERTEX);
        for (unsigned k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(normal(g, k)[0], c.x[k]) << c.name << " vertex " << k;
    }
    // Elements whose arrays fit their mapping must convert without a single message; the warnings
    // are kept for indices that do not fit.
    EXPECT_EQ(notes.text(), "");
}

TEST_F(MeshConversion, TextureCoordinatesAndColoursAreCopiedPerCorner)
{
    const std::vector<fbx::KFbxVector4> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    fbx::KFbxMesh* m = mesh("TriMesh", pts, {{0, 1, 2}});
    fbx::KFbxLayer* layer = m->GetOrCreateLayer(0);
    auto* uv = static_cast<fbx::KFbxLayerElementUV*>(layer->CreateLayerElementOfType(LE::eUV, true));
    uv->SetMappingMode(LE::eBY_POLYGON_VERTEX);
    uv->SetReferenceMode(LE::eINDEX_TO_DIRECT);
    uv->GetDirectArray().Add(fbx::KFbxVector2(0.25, 0.75));
    uv->GetDirectArray().Add(fbx::KFbxVector2(0.5, 1.5));
    // Corners 0, 1 and 2 read direct entries 1, 0 and 1, so the first emitted coordinate is the
    // second one added, (0.5, 1.5).
    for (int i : {1, 0, 1}) uv->GetIndexArray().Add(i);
    auto* col = static_cast<fbx::KFbxLayerElementVertexColor*>(layer->CreateLayerElementOfType(LE::eVERTEX_COLOR));
    col->SetMappingMode(LE::eBY_CONTROL_POINT);
    // Red equals the control point's number. Point 2 gives a red of 2, above the usual range,
    // which must arrive without clamping.
    for (int i = 0; i < 3; ++i) col->GetDirectArray().Add(fbx::KFbxColor(i, 0, 0, 0.5));
    addNode(root(), "Tri", m);

    const ReadResult r = convert();
    const koru::Geometry* g = geometryOf(convertedGeode(r, "Tri"));
    ASSERT_NE(g, nullptr);
    const auto* tc = dynamic_cast<const koru::Vec2Array*>(g->getTexCoordArray(0));
    ASSERT_NE(tc, nullptr);
    ASSERT_EQ(tc->size(), 3u);
    EXPECT_EQ((*tc)[0], koru::Vec2f(0.5f, 1.5f));  // copied as they are, no flip
    EXPECT_EQ((*tc)[1], koru::Vec2f(0.25f, 0.75f));
    EXPECT_EQ(g->getTexCoordArray(2), nullptr);  // unit 2 is the reflection's
    const auto* colours = dynamic_cast<const koru::Vec4Array*>(g->getColorArray());
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ((*colours)[2], koru::Vec4f(2, 0, 0, 0.5f));
}

TEST_F(MeshConversion, GeometricTransformPutsTheGeodeUnderATransform)
{
    fbx::KFbxNode* node = addNode(root(), "Offset", cube("OffsetMesh"));
    node->GeometricTranslation().Set(fbx::fbxDouble3(0, 0, 5));
    const ReadResult r = convert();
    // The child is taken by position because the transform that should stand here has no name to
    // search for.
    ASSERT_EQ(children(r.getNode()).size(), 1u);
    const koru::Node* n = children(r.getNode())[0];
    // The node has an identity local matrix but its geometry moves: the
    // transform is unnamed and holds the geode.
    const koru::MatrixTransform* mt = n->asMatrixTransform();
    ASSERT_NE(mt, nullptr) << n->className();
    EXPECT_EQ(mt->getName(), "");
    EXPECT_TRUE(nearMatrix(mt->getMatrix(), koru::Matrixd::translate(0, 0, 5)));
    ASSERT_EQ(mt->getNumChildren(), 1u);
    EXPECT_NE(mt->getChild(0)->asGeode(), nullptr);
}

// Meshes whose indices do not fit: what is sound converts, the rest is
// dropped or zeroed with one warning per mesh, and nothing is read outside
// an array (the sanitizer build checks the last part).
TEST_F(MeshConversion, IndicesOutsideTheirArraysAreSkippedWithOneWarning)
{
    const std::vector<fbx::KFbxVector4> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Three triangles use nine polygon vertices. Entry 8 is the last corner of the third one (2 *
    // 3 + 2), so the change below spoils that polygon and leaves the other two whole.
    fbx::KFbxMesh* m = mesh("BrokenMesh", pts, {{0, 1, 2}, {0, 2, 3}, {0, 2, 3}});
    // Point the last polygon at control point 99 (the builder refuses it).
    m->GetPolygonVertices()[8] = 99;
    fbx::KFbxLayer* layer = m->GetOrCreateLayer(0);
    auto* n = static_cast<fbx::KFbxLayerElementNormal*>(layer->CreateLayerElementOfType(LE::eNORMAL));
    n->SetMappingMode(LE::eBY_POLYGON_VERTEX);
    n->SetReferenceMode(LE::eINDEX_TO_DIRECT);
    n->GetDirectArray().Add(fbx::KFbxVector4(0, 0, 1, 0));
    // Entries 0 to 3 point at the one normal. Entries 4 and 5 belong to the second triangle, which
    // is kept, so emitted vertices 4 and 5 get zero normals instead of being removed. The missing
    // entries 6 to 8 would belong to the dropped polygon.
    for (int i : {0, 0, 0, 0, 7, -3}) n->GetIndexArray().Add(i);  // 7 and -3 fit nothing; 3 entries missing
    auto* uv = static_cast<fbx::KFbxLayerElementUV*>(layer->CreateLayerElementOfType(LE::eUV, true));
    uv->SetMappingMode(LE::eBY_CONTROL_POINT);
    uv->GetDirectArray().Add(fbx::KFbxVector2(1, 1));  // one value for four points
    addNode(root(), "Broken", m);

    NotifyCapture notes;
    const ReadResult r = convert();
    ASSERT_TRUE(r.success()) << r.message();
    const koru::Geometry* g = geometryOf(convertedGeode(r, "Broken"));
    ASSERT_NE(g, nullptr);
    // Dropping a polygon must not shift the others: two triangles remain, with 2 * 3 = 6 vertices.
    EXPECT_EQ(g->getVertexCount(), 6u);  // the third polygon is dropped
    EXPECT_EQ(normal(g, 0), koru::Vec3f(0, 0, 1));
    EXPECT_EQ(normal(g, 4), koru::Vec3f(0, 0, 0));
    EXPECT_EQ(normal(g, 5), koru::Vec3f(0, 0, 0));
    const auto* tc = static_cast<const koru::Vec2Array*>(g->getTexCoordArray(0));
    ASSERT_NE(tc, nullptr);
    // Emitted vertices 0 and 1 are control points 0 and 1. Only point 0 has a coordinate; point 1
    // lies past the end of the array and is filled with zeros.
    EXPECT_EQ((*tc)[0], koru::Vec2f(1, 1));
    EXPECT_EQ((*tc)[1], koru::Vec2f(0, 0));
    // The polygon, the normals and the coordinates are all faulty, yet they have to share one
    // message. The closing quote in the search text pins the name to the node's, "Broken", and not
    // "BrokenMesh".
    EXPECT_EQ(notes.count("FBX mesh \"Broken\""), 1u) << notes.text();
    EXPECT_NE(notes.text().find("1 polygon"), std::string::npos) << notes.text();
}

TEST_F(MeshConversion, PolygonsWithTooFewCornersEmitNothing)
{
    const std::vector<fbx::KFbxVector4> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // The n - 2 rule gives 0 triangles for two corners and -1 for one, so short polygons need a
    // lower bound. The valid triangle comes last, which means the two before it must be passed
    // over without ending the conversion.
    addNode(root(), "Thin", mesh("ThinMesh", pts, {{0, 1}, {2}, {0, 1, 2}}));
    const ReadResult r = convert();
    const koru::Geometry* g = geometryOf(convertedGeode(r, "Thin"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getVertexCount(), 3u);
}
