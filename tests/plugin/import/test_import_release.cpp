// A document the caller destroys right after the conversion (the plug-in's
// own read) lets the mesh conversion release each layer element once its
// geometries are built. The graph must be the same as from a document that
// stays untouched, a caller that keeps its document must find it as it was,
// and a mesh shared by several nodes keeps its data until the last of them.
#include "import_fixture.h"

#include <cstring>

#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "koru/Array.h"
#include "koru/NodeVisitor.h"
#include "koru/PrimitiveSet.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"

using namespace importtest;
using LE = fbx::KFbxLayerElement;

namespace {

// Everything the conversion put into the geometries of a graph, as text:
// every array's bytes, primitive sets, names, morph targets and influences,
// in traversal order.
class GraphDump : public koru::NodeVisitor {
public:
    // Conversions are compared as whole strings, so two graphs count as the same when their text
    // matches to the character. The tests also search the text for "geometry Rich 2", "influence
    // Bone" and "target Raised", so changing a label here means changing those searches.
    GraphDump() : koru::NodeVisitor(NODE_VISITOR, TRAVERSE_ALL_CHILDREN) {}
    std::string out;

    void apply(koru::Geode& geode) override
    {
        out += "geode " + geode.getName() + "\n";
        // A slot that is null or holds a drawable other than a geometry is passed over without a
        // trace in the text.
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
            if (const koru::Geometry* g = geode.getDrawable(i) ? geode.getDrawable(i)->asGeometry() : nullptr)
                geometry(*g);
        traverse(geode);
    }

private:
    // Writes the label, the element count and then the raw bytes in decimal, which compares values
    // bit for bit without rounding: a float 1.0 reads "0,0,128,63," on a little-endian machine. A
    // missing array gives "none" and an empty one "0:", so the two cases stay distinct.
    void array(const char* what, const koru::Array* a)
    {
        out += what;
        if (!a) {
            out += " none\n";
            return;
        }
        out += " " + std::to_string(a->getNumElements()) + ":";
        const auto* bytes = static_cast<const unsigned char*>(a->getDataPointer());
        for (unsigned i = 0; bytes && i < a->getTotalDataSize(); ++i) out += std::to_string(bytes[i]) + ",";
        out += "\n";
    }
    void geometry(const koru::Geometry& g)
    {
        out += "geometry " + g.getName() + "\n";
        array("vertices", g.getVertexArray());
        array("normals", g.getNormalArray());
        array("colours", g.getColorArray());
        // Four units are written whether used or not. They share one label, so the position in the
        // text tells which unit differs, and an unused one shows as "unit none".
        for (unsigned u = 0; u < 4; ++u) array("unit", g.getTexCoordArray(u));
        for (unsigned i = 0; i < g.getNumPrimitiveSets(); ++i) {
            const auto* d = dynamic_cast<const koru::DrawArrays*>(g.getPrimitiveSet(i));
            // Mode, first and count are written for DrawArrays; another kind of set is recorded
            // just by its presence and place.
            out += d ? "draw " + std::to_string(d->getMode()) + " " + std::to_string(d->getFirst()) + " " +
                           std::to_string(d->getCount()) + "\n"
                     : "primitive set\n";
        }
        // A rig's own arrays are already written above; its source geometry follows through a
        // recursive call, then the weights by bone name. std::to_string keeps six decimals, so a
        // weight of 0.7 reads "0.700000".
        if (const auto* rig = dynamic_cast<const koruAnimation::RigGeometry*>(&g)) {
            if (rig->getSourceGeometry()) geometry(*rig->getSourceGeometry());
            if (const koruAnimation::VertexInfluenceMap* map = rig->getInfluenceMap())
                for (const auto& [bone, influence] : *map) {
                    out += "influence " + bone + ":";
                    for (const auto& [vertex, weight] : influence)
                        out += std::to_string(vertex) + "=" + std::to_string(weight) + ",";
                    out += "\n";
                }
        }
        if (const auto* morph = dynamic_cast<const koruAnimation::MorphGeometry*>(&g))
            for (unsigned t = 0; t < morph->getNumMorphTargets(); ++t) {
                const koru::Geometry* target = morph->getMorphTarget(t);
                // A null target still writes "?", so it keeps its place in the sequence and cannot
                // be confused with a shorter target list.
                out += "target " + (target ? target->getName() : std::string("?")) + "\n";
                if (!target) continue;
                array("target vertices", target->getVertexArray());
                array("target normals", target->getNormalArray());
            }
    }
};

std::string dump(const ReadResult& r)
{
    GraphDump d;
    // accept() needs a non-const node, hence the cast. A result without a node gives an empty
    // string, and two of those would compare equal, so the tests assert success before they
    // compare dumps.
    if (r.getNode()) const_cast<koru::Node*>(r.getNode())->accept(d);
    return d.out;
}

// Element counts of every layer element of a mesh (direct and index arrays),
// with the control-point and polygon-vertex counts.
std::string elementCounts(const fbx::KFbxMesh& m)
{
    std::string out = "points " + std::to_string(m.GetControlPointsCount()) + " polygon vertices " +
                      std::to_string(m.GetPolygonVertexCount()) + "\n";
    for (int l = 0; l < m.GetLayerCount(); ++l) {
        const fbx::KFbxLayer* layer = m.GetLayer(l);
        // Walks the element types by their enum values, so an element the conversion does not
        // read, such as the tangents, is counted too. In the counts -1 means the array does not
        // exist and 0 that it exists but is empty.
        for (int type = LE::eNORMAL; type <= LE::eVISIBILITY; ++type) {
            const LE* e = layer->GetLayerElementOfType(type);
            if (!e) continue;
            const auto* d = e->GetDirectArrayBase();
            const auto* i = e->GetIndexArrayBase();
            out += std::to_string(l) + "/" + std::to_string(type) + ": " + std::to_string(d ? d->GetCount() : -1) +
                   " " + std::to_string(i ? i->GetCount() : -1) + "\n";
        }
    }
    return out;
}

// Returns -1 for a missing element or array and 0 for one that is there but holds nothing. A test
// that expects 0 after a release therefore also proves that the element object itself survived.
int directCount(const LE* e) { return e && e->GetDirectArrayBase() ? e->GetDirectArrayBase()->GetCount() : -1; }
int indexCount(const LE* e) { return e && e->GetIndexArrayBase() ? e->GetIndexArrayBase()->GetCount() : -1; }

}  // namespace

// Fixture that builds meshes in the document and converts that document with the disposable flag
// on or off. The document belongs to the fixture and outlives the conversion, which is what lets
// the tests look into the mesh afterwards.
struct DisposableDocument : ImportFixture {
    // A mesh of a folded quad, a triangle and a hexagon, on two materials,
    // with normals by polygon vertex, indexed UVs, colours by control point
    // and tangents (which the conversion never reads).
    fbx::KFbxMesh* richMesh(const char* name)
    {
        // Point 2 lies at z = 1 while 0, 1 and 3 lie at z = 0, which is the fold in the quad. The
        // polygons have 4 + 3 + 6 = 13 corners over 10 points; the quad and the hexagon use
        // material 0, the triangle material 1.
        const std::vector<fbx::KFbxVector4> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}, {2, 0, 0},
                                                   {3, 0, 0}, {3.5, 1, 0}, {3, 2, 0}, {2, 2, 0}, {1.5, 1, 0}};
        fbx::KFbxMesh* m = mesh(name, pts, {{0, 1, 2, 3}, {1, 4, 2}, {4, 5, 6, 7, 8, 9}}, {0, 1, 0});
        fbx::KFbxLayer* layer = m->GetOrCreateLayer(0);
        const int corners = m->GetPolygonVertexCount();
        auto* n = static_cast<fbx::KFbxLayerElementNormal*>(layer->CreateLayerElementOfType(LE::eNORMAL));
        n->SetMappingMode(LE::eBY_POLYGON_VERTEX);
        n->SetReferenceMode(LE::eDIRECT);
        // The corner number goes into the second component, so no two corners share a normal and
        // one that lands on the wrong corner changes the dump.
        for (int i = 0; i < corners; ++i) n->GetDirectArray().Add(fbx::KFbxVector4(0, i, 1, 0));
        auto* uv = static_cast<fbx::KFbxLayerElementUV*>(layer->CreateLayerElementOfType(LE::eUV, true));
        uv->SetMappingMode(LE::eBY_POLYGON_VERTEX);
        uv->SetReferenceMode(LE::eINDEX_TO_DIRECT);
        for (int i = 0; i < 4; ++i) uv->GetDirectArray().Add(fbx::KFbxVector2(i * 0.25, 1 - i * 0.25));
        // The 13 corners cycle through 4 UVs: corner 5 takes index 1, which is (0.25, 0.75). This
        // is the one element filled here with both direct and index entries.
        for (int i = 0; i < corners; ++i) uv->GetIndexArray().Add(i % 4);
        auto* col = static_cast<fbx::KFbxLayerElementVertexColor*>(layer->CreateLayerElementOfType(LE::eVERTEX_COLOR));
        col->SetMappingMode(LE::eBY_CONTROL_POINT);
        for (std::size_t i = 0; i < pts.size(); ++i) col->GetDirectArray().Add(fbx::KFbxColor(i * 0.1, 0.5, 1, 1));
        auto* tangents = static_cast<fbx::KFbxLayerElementTangent*>(layer->CreateLayerElementOfType(LE::eTANGENT));
        tangents->SetMappingMode(LE::eBY_POLYGON_VERTEX);
        for (int i = 0; i < corners; ++i) tangents->GetDirectArray().Add(fbx::KFbxVector4(1, 0, 0, 0));
        return m;
    }
    fbx::KFbxNode* meshNode(const char* name, fbx::KFbxMesh* m)
    {
        fbx::KFbxNode* node = addNode(root(), name, m);
        // The order matters: Red becomes material 0 and Blue material 1, the indices that richMesh
        // gives its polygons. A mesh with two nodes gets a separate pair of materials for each
        // node.
        node->AddMaterial(fbx::KFbxSurfacePhong::Create(scene, "Red"));
        node->AddMaterial(fbx::KFbxSurfacePhong::Create(scene, "Blue"));
        return node;
    }
    ReadResult convertDisposable(bool disposable)
    {
        // The flag has to be set before convertScene runs, and lights is reset so that repeated
        // conversions of one document start from the same value.
        makeReader().setDocumentDisposable(disposable);
        lights = 0;
        return reader->convertScene(lights);
    }
};

TEST_F(DisposableDocument, SameGraphEitherWayAndOnlyADisposableDocumentIsReleased)
{
    for (bool tessellatePolygons : {false, true}) {
        SCOPED_TRACE(tessellatePolygons ? "tessellated" : "fanned");
        // gtest has already run SetUp once, so each pass first takes down the current document and
        // builds a fresh one. Without this the second pass would add its mesh to a document whose
        // first mesh was already released. The last document is left to gtest's own TearDown.
        TearDown();
        SetUp();
        tessellate = tessellatePolygons;
        fbx::KFbxMesh* m = richMesh("Rich");
        meshNode("Rich", m);
        const std::string before = elementCounts(*m);

        // A caller that keeps its document finds it as it was.
        const ReadResult kept = convertDisposable(false);
        ASSERT_TRUE(kept.success());
        EXPECT_EQ(elementCounts(*m), before);
        const std::string graph = dump(kept);
        // Two dumps without geometry would also be equal; finding the mesh's second geometry shows
        // that there is something to compare. The keeping conversion must come first, because the
        // disposable one empties the arrays that both read.
        ASSERT_NE(graph.find("geometry Rich 2"), std::string::npos) << graph;

        // The same document, now disposable: the same graph, and the element
        // arrays are gone.
        const ReadResult released = convertDisposable(true);
        ASSERT_TRUE(released.success());
        EXPECT_EQ(dump(released), graph);
        const fbx::KFbxLayer* layer = m->GetLayer(0);
        // The casts give the list one element type. Before the release the UVs held 4 direct and
        // 13 index entries, and the tangents 13 direct ones although the conversion does not read
        // them, so their zeros show a real change.
        for (const LE* e : {static_cast<const LE*>(layer->GetNormals()), static_cast<const LE*>(layer->GetUVs()),
                            static_cast<const LE*>(layer->GetVertexColors()),
                            static_cast<const LE*>(layer->GetTangents())}) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(directCount(e), 0);
            EXPECT_EQ(indexCount(e), 0);
        }
        // What the skin and morph builds and the material lookup read stays.
        EXPECT_EQ(m->GetControlPointsCount(), 10);
        EXPECT_EQ(m->GetPolygonCount(), 3);
        // One material index per polygon is still there: 0, 1, 0.
        EXPECT_EQ(indexCount(layer->GetMaterials()), 3);
    }
}

TEST_F(DisposableDocument, MeshSharedByTwoNodesIsReleasedAfterItsLastNode)
{
    fbx::KFbxMesh* m = richMesh("Shared");
    meshNode("First", m);
    meshNode("Second", m);
    const ReadResult r = convertDisposable(true);
    ASSERT_TRUE(r.success());
    const koru::Geode* first = findGeode(findNode(r.getNode(), "First"));
    const koru::Geode* second = findGeode(findNode(r.getNode(), "Second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // If the mesh were released after its first node, the second geode would lack the attributes
    // compared below. Equal drawable counts let the loop use one index for both sides.
    ASSERT_EQ(first->getNumDrawables(), second->getNumDrawables());
    // Both instances carry every attribute, value for value.
    for (unsigned i = 0; i < first->getNumDrawables(); ++i) {
        const koru::Geometry* a = geometryOf(first, i);
        const koru::Geometry* b = geometryOf(second, i);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (const auto& [x, y] : {std::pair{a->getNormalArray(), b->getNormalArray()},
                                   std::pair{a->getTexCoordArray(0), b->getTexCoordArray(0)},
                                   std::pair{a->getColorArray(), b->getColorArray()}}) {
            ASSERT_NE(x, nullptr);
            ASSERT_NE(y, nullptr);
            // The sizes must agree before memcmp, which reads that many bytes from both arrays.
            // The element count check rules out two empty arrays passing as equal.
            ASSERT_EQ(x->getTotalDataSize(), y->getTotalDataSize());
            EXPECT_GT(x->getNumElements(), 0u);
            EXPECT_EQ(std::memcmp(x->getDataPointer(), y->getDataPointer(), x->getTotalDataSize()), 0);
        }
    }
    EXPECT_EQ(directCount(m->GetLayer(0)->GetNormals()), 0);
}

// Skinned and morphed meshes read control points and the vertex maps after
// the geometries are built: releasing the elements changes nothing in them.
TEST_F(DisposableDocument, SkinnedAndMorphedMeshesConvertTheSame)
{
    fbx::KFbxNode* bone = addNode(root(), "Bone", fbx::KFbxSkeleton::Create(scene, "BoneAttr"));
    fbx::KFbxMesh* skinned = richMesh("SkinnedMesh");
    meshNode("Skinned", skinned);
    fbx::KFbxSkin* skin = fbx::KFbxSkin::Create(scene, "");
    skinned->AddDeformer(skin);
    fbx::KFbxCluster* cluster = fbx::KFbxCluster::Create(scene, "");
    cluster->SetLink(bone);
    cluster->SetTransformMatrix(fbx::KFbxXMatrix());
    cluster->SetTransformLinkMatrix(fbx::KFbxXMatrix());
    // Gives the even control points 0, 2, 4, 6 and 8 the weights 0.5, 0.6, 0.7, 0.8 and 0.9; the
    // odd ones get no influence from the bone.
    for (int i = 0; i < 10; i += 2) cluster->AddControlPointIndex(i, 0.5 + i * 0.05);
    skin->AddCluster(cluster);

    fbx::KFbxMesh* morphed = richMesh("MorphedMesh");
    meshNode("Morphed", morphed);
    fbx::KFbxShape* shape = fbx::KFbxShape::Create(scene, "Raised");
    // The shape needs one position for each of richMesh's 10 control points. Point 3 moves to (3,
    // 6, 3), for example, so a mix-up of points shows in the target's vertices.
    shape->InitControlPoints(10);
    for (int i = 0; i < 10; ++i) shape->SetControlPointAt(fbx::KFbxVector4(i, i * 2.0, 3), i);
    ASSERT_GE(morphed->AddShape(shape, "Raised"), 0);

    const ReadResult kept = convertDisposable(false);
    ASSERT_TRUE(kept.success());
    const std::string graph = dump(kept);
    // Makes sure the skin and the morph really reached the graph; otherwise both conversions could
    // drop them and still give equal dumps.
    ASSERT_NE(graph.find("influence Bone"), std::string::npos) << graph;
    ASSERT_NE(graph.find("target Raised"), std::string::npos) << graph;

    const ReadResult released = convertDisposable(true);
    ASSERT_TRUE(released.success());
    EXPECT_EQ(dump(released), graph);
    EXPECT_EQ(directCount(skinned->GetLayer(0)->GetNormals()), 0);
    EXPECT_EQ(directCount(morphed->GetLayer(0)->GetNormals()), 0);
}
