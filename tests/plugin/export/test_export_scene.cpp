// The export traversal and geometry export on graphs built in memory: node
// hierarchy and names, local transforms, control points, normals, texture
// coordinates and the faults of graphs that no file can hold.
#include <gtest/gtest.h>

#include <cmath>

#include "export_test_util.h"
#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "koru/Array.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/PositionAttitudeTransform.h"
#include "koru/PrimitiveSet.h"

namespace {

using exporttest::CapturedNotify;
using exporttest::Exported;
using koru::PrimitiveSet;

// A geometry with n vertices at (first + i, 2 (first + i), 0), one triangle
// list over all of them, and optional per-vertex normals and coordinates.
koru::ref_ptr<koru::Geometry> makeGeometry(unsigned n, float first, bool normals, bool uvs)
{
    // The vertex's x value is also written into its normal and texture coordinate, so a test can
    // tell from any exported value which vertex it came from. With first = 10 the three vertices
    // have x = 10, 11, 12.
    koru::ref_ptr<koru::Geometry> g = new koru::Geometry();
    koru::ref_ptr<koru::Vec3Array> v = new koru::Vec3Array();
    koru::ref_ptr<koru::Vec3Array> nv = new koru::Vec3Array();
    koru::ref_ptr<koru::Vec2Array> tv = new koru::Vec2Array();
    for (unsigned i = 0; i < n; ++i) {
        const float x = first + float(i);
        v->push_back(koru::Vec3f(x, 2 * x, 0));
        // The normal is deliberately just (0, 0, x), not of unit length; the vertex at x = 11 has
        // the normal (0, 0, 11).
        nv->push_back(koru::Vec3f(0, 0, x));
        // For x = 2 this gives (0.2, 0.8).
        tv->push_back(koru::Vec2f(x / 10, 1 - x / 10));
    }
    g->setVertexArray(v.get());
    // Both arrays are filled in either case, but an array that was not asked for is never
    // attached, so the geometry then has none at all rather than an empty one.
    if (normals) g->setNormalArray(nv.get(), koru::Geometry::BIND_PER_VERTEX);
    if (uvs) g->setTexCoordArray(0, tv.get());
    // This is primitive set 0. Tests that need quads, lines or indices replace it with
    // setPrimitiveSet(0, ...) and keep the vertices.
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, int(n)));
    return g;
}

// Null geometries are skipped, so the geode can hold none, one or two. Callers may pass pointers
// taken from temporaries, which end with the calling statement; from then on the geode's own
// reference must keep the geometry alive.
koru::ref_ptr<koru::Geode> makeGeode(const std::string& name, koru::Geometry* a, koru::Geometry* b = nullptr)
{
    koru::ref_ptr<koru::Geode> geode = new koru::Geode();
    geode->setName(name);
    if (a) geode->addDrawable(a);
    if (b) geode->addDrawable(b);
    return geode;
}

// Gives null both for a missing node and for a node without a mesh, so one check of the result
// covers both cases.
fbx::KFbxMesh* meshOf(fbx::KFbxNode* node)
{
    return node ? node->GetNodeAttributeOfClass<fbx::KFbxMesh>() : nullptr;
}

// Rebuilds the matrix from the three local properties. Tests compare this product and not the
// single properties, because different rotations and scalings can give the same matrix.
fbx::KFbxXMatrix localMatrix(const fbx::KFbxNode& n)
{
    const fbx::fbxDouble3 t = n.LclTranslation().Get(), r = n.LclRotation().Get(), s = n.LclScaling().Get();
    return fbx::KFbxXMatrix(fbx::KFbxVector4(t[0], t[1], t[2]), fbx::KFbxVector4(r[0], r[1], r[2]),
                            fbx::KFbxVector4(s[0], s[1], s[2]));
}

// Elements are compared at the same row and column, without transposing. Each mismatch is reported
// on its own, so a failure shows whether the rotation and scale part or the translation row is
// off.
void expectSameMatrix(const fbx::KFbxXMatrix& a, const koru::Matrixd& b, double tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.Get(r, c), b(r, c), tolerance) << "element " << r << "," << c;
}

TEST(ExportScene, GroupsGeodesAndNames)
{
    koru::ref_ptr<koru::Group> root = new koru::Group();
    root->setName("Scene");
    root->addChild(makeGeode("a", makeGeometry(3, 0, false, false).get()).get());
    root->addChild(makeGeode("", makeGeometry(3, 0, false, false).get()).get());
    // A plain node makes no FBX node; what hangs below a group does.
    root->addChild(new koru::Node());
    // A group without children still makes an FBX node, unlike the plain node before it.
    koru::ref_ptr<koru::Group> empty = new koru::Group();
    root->addChild(empty.get());

    Exported e(*root, "/nowhere/out.fbx");
    fbx::KFbxNode* fbxRoot = e.scene->GetRootNode();
    // The exported graph hangs below the scene's own root node and does not replace it, so "Scene"
    // is the root's one child.
    ASSERT_EQ(fbxRoot->GetChildCount(), 1);
    fbx::KFbxNode* scene = fbxRoot->GetChild(0);
    EXPECT_STREQ(scene->GetName(), "Scene");
    // Four children were added and three are written: geode "a", the unnamed geode and the empty
    // group. The plain node leaves no gap, so the empty group is found at index 2.
    ASSERT_EQ(scene->GetChildCount(), 3);
    EXPECT_STREQ(scene->GetChild(0)->GetName(), "a");
    EXPECT_STREQ(scene->GetChild(1)->GetName(), "DefaultName");
    EXPECT_STREQ(scene->GetChild(2)->GetName(), "DefaultName");
    // Geode nodes carry a mesh named after the geode (even an empty name).
    ASSERT_NE(meshOf(scene->GetChild(0)), nullptr);
    EXPECT_STREQ(meshOf(scene->GetChild(0))->GetName(), "a");
    ASSERT_NE(meshOf(scene->GetChild(1)), nullptr);
    EXPECT_STREQ(meshOf(scene->GetChild(1))->GetName(), "");
    EXPECT_EQ(scene->GetChild(0)->GetShadingMode(), fbx::KFbxNode::eTEXTURE_SHADING);
    // A group is written as a bare node, with no mesh or other attribute.
    EXPECT_EQ(scene->GetChild(2)->GetNodeAttribute(), nullptr);
    EXPECT_TRUE(e.visitor->succeeded());
}

// Each transform is exported as the root of its own graph, and the matrix put together from the
// written properties must equal the original.
TEST(ExportScene, TransformsKeepTheirLocalMatrix)
{
    // Translation, rotation and scaling properties cannot express shear, so the inputs have none.
    // In the combined case the uneven scale comes first in the row-vector product; after the
    // rotation it would shear. The last case mirrors one axis, so its determinant is negative and
    // the sign has to end up in the scaling.
    const koru::Matrixd shearFree[] = {
        koru::Matrixd::translate(1, -2, 3),
        koru::Matrixd::rotate(koru::Quat(0.7, koru::Vec3d(0, 0, 1))),
        koru::Matrixd::rotate(koru::Quat(M_PI / 2, koru::Vec3d(1, 0, 0))),
        koru::Matrixd::scale(2, 3, 0.5) * koru::Matrixd::rotate(koru::Quat(1.1, koru::Vec3d(1, 2, 3))) *
            koru::Matrixd::translate(4, 5, 6),
        koru::Matrixd::scale(-1, 1, 1) * koru::Matrixd::translate(0, 1, 0),
    };
    for (const koru::Matrixd& m : shearFree) {
        koru::ref_ptr<koru::MatrixTransform> mt = new koru::MatrixTransform(m);
        Exported e(*mt, "/nowhere/out.fbx");
        fbx::KFbxNode* node = e.scene->GetRootNode()->GetChild(0);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->GetName(), "DefaultName");
        expectSameMatrix(localMatrix(*node), m, 1e-9);
    }

    // Position-attitude transforms (and other transform kinds) are written
    // with their matrix too, so that what hangs below them stays in place.
    koru::ref_ptr<koru::PositionAttitudeTransform> pat = new koru::PositionAttitudeTransform();
    pat->setName("pat");
    pat->setPosition(koru::Vec3d(5, 0, -1));
    pat->setAttitude(koru::Quat(0.3, koru::Vec3d(0, 1, 0)));
    pat->setScale(koru::Vec3d(2, 2, 2));
    Exported e(*pat, "/nowhere/out.fbx");
    fbx::KFbxNode* node = e.scene->GetRootNode()->GetChild(0);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), "pat");
    expectSameMatrix(localMatrix(*node), pat->getMatrix(), 1e-9);
}

// Checks the numbering of control points over two geometries of one geode, and that each normal
// stays with its vertex.
TEST(ExportScene, ControlPointsAreSharedInOrderOfFirstUse)
{
    // Geometry 0: a quad as two triangles over 4 vertices; geometry 1: one
    // triangle over 3 others. Control points: 4 + 3, numbered across both.
    koru::ref_ptr<koru::Geometry> quad = makeGeometry(4, 0, true, false);
    // Read as a triangle list, four vertices would give only one triangle; as a quad they give
    // two.
    quad->setPrimitiveSet(0, new koru::DrawArrays(PrimitiveSet::QUADS, 0, 4));
    koru::ref_ptr<koru::Geometry> tri = makeGeometry(3, 10, true, false);
    koru::ref_ptr<koru::Geode> geode = makeGeode("g", quad.get(), tri.get());
    Exported e(*geode, "/nowhere/out.fbx");
    fbx::KFbxMesh* mesh = meshOf(e.scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    ASSERT_EQ(mesh->GetControlPointsCount(), 7);
    // The quad 0, 1, 2, 3 is split from its first corner into (0, 1, 2) and (0, 2, 3), reusing
    // points 0 and 2. The second geometry's own indices 0, 1, 2 are moved up by the four points
    // before them, to 4, 5, 6.
    const int expected[3][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}};
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(mesh->GetPolygonSize(p), 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh->GetPolygonVertex(p, k), expected[p][k]) << p << "," << k;
    }
    const float xs[7] = {0, 1, 2, 3, 10, 11, 12};
    fbx::KFbxLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    // By control point and direct means that entry c of the array is the normal of control point
    // c, which is why the array must have 7 entries.
    EXPECT_EQ(normals->GetMappingMode(), fbx::KFbxLayerElement::eBY_CONTROL_POINT);
    EXPECT_EQ(normals->GetReferenceMode(), fbx::KFbxLayerElement::eDIRECT);
    ASSERT_EQ(normals->GetDirectArray().GetCount(), 7);
    for (int c = 0; c < 7; ++c) {
        const fbx::KFbxVector4 p = mesh->GetControlPoints()[c];
        // Exact comparison is fine here, as small whole numbers are held without rounding in both
        // float and double.
        EXPECT_EQ(p[0], xs[c]);
        EXPECT_EQ(p[1], 2 * xs[c]);
        // The fourth component is 1 for a position and 0 for a normal, which is a direction.
        EXPECT_EQ(p[3], 1.0);
        // The normal's z was made equal to the vertex's x, so a normal attached to the wrong
        // control point shows up here.
        EXPECT_EQ(normals->GetDirectArray().GetAt(c)[2], xs[c]);
        EXPECT_EQ(normals->GetDirectArray().GetAt(c)[3], 0.0);
    }
    // No texture coordinates, no UV element; no material, no material element.
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetTextures(fbx::KFbxLayerElement::eDIFFUSE_TEXTURES), nullptr);
}

TEST(ExportScene, NormalIndexSplitsControlPoints)
{
    // Two quads over the same 4 vertices with one normal per quad: the
    // vertices are written once per normal; an overall normal applies to all.
    koru::ref_ptr<koru::Geometry> g = makeGeometry(4, 0, false, false);
    koru::ref_ptr<koru::Vec3Array> n = new koru::Vec3Array();
    n->push_back(koru::Vec3f(0, 0, 1));
    n->push_back(koru::Vec3f(0, 0, -1));
    g->setNormalArray(n.get(), koru::Geometry::BIND_PER_PRIMITIVE);
    koru::ref_ptr<koru::DrawElementsUShort> quads = new koru::DrawElementsUShort(PrimitiveSet::QUADS);
    // The second quad uses the same four vertices in the opposite winding, so only its normal
    // makes its points different from the first quad's.
    for (unsigned i : {0u, 1u, 2u, 3u, 0u, 3u, 2u, 1u}) quads->push_back(std::uint16_t(i));
    g->setPrimitiveSet(0, quads.get());
    {
        // The geode is a temporary that ends with this statement. The checks below therefore read
        // only the FBX scene, which is complete once the constructor returns.
        Exported e(*makeGeode("g", g.get()), "/nowhere/out.fbx");
        fbx::KFbxMesh* mesh = meshOf(e.scene->GetRootNode()->GetChild(0));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetPolygonCount(), 4);
        // A control point stands for a pair of vertex and normal: 4 vertices with 2 normals make
        // 8.
        ASSERT_EQ(mesh->GetControlPointsCount(), 8);
        const auto& normals = mesh->GetLayer(0)->GetNormals()->GetDirectArray();
        // Points are numbered by first use, so 0 to 3 come from the first quad with normal +1 and
        // 4 to 7 from the second with -1.
        for (int c = 0; c < 8; ++c) EXPECT_EQ(normals.GetAt(c)[2], c < 4 ? 1.0 : -1.0) << c;
    }
    // Now only the first normal counts, though the array still holds two. Both quads give the same
    // pairs again, so the points fall back to 4.
    g->setNormalArray(n.get(), koru::Geometry::BIND_OVERALL);
    Exported e(*makeGeode("g", g.get()), "/nowhere/out.fbx");
    fbx::KFbxMesh* mesh = meshOf(e.scene->GetRootNode()->GetChild(0));
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetDirectArray().GetAt(c)[2], 1.0);
}

TEST(ExportScene, TextureCoordinatesAreDecidedPerGeometry)
{
    // Textured first, untextured last: the textured geometry keeps its
    // coordinates (the last geometry does not decide for the whole geode).
    for (bool texturedFirst : {true, false}) {
        SCOPED_TRACE(texturedFirst ? "textured first" : "textured last");
        koru::ref_ptr<koru::Geometry> textured = makeGeometry(3, 1, false, true);
        // Its vertices are at x = 5, 6, 7, clear of the textured ones, so the loop below can tell
        // the two geometries apart by position in either order.
        koru::ref_ptr<koru::Geometry> plain = makeGeometry(3, 5, false, false);
        koru::ref_ptr<koru::Geode> geode =
            texturedFirst ? makeGeode("g", textured.get(), plain.get()) : makeGeode("g", plain.get(), textured.get());
        Exported e(*geode, "/nowhere/out.fbx");
        fbx::KFbxMesh* mesh = meshOf(e.scene->GetRootNode()->GetChild(0));
        ASSERT_NE(mesh, nullptr);
        fbx::KFbxLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
        ASSERT_NE(uvs, nullptr);
        EXPECT_EQ(uvs->GetName(), "DiffuseUV");
        EXPECT_EQ(uvs->GetMappingMode(), fbx::KFbxLayerElement::eBY_CONTROL_POINT);
        // With mapping by control point the array needs an entry for every point, so the plain
        // geometry's three points have entries too. Their values are not checked.
        ASSERT_EQ(uvs->GetDirectArray().GetCount(), 6);
        for (int c = 0; c < 6; ++c) {
            const double x = mesh->GetControlPoints()[c][0];
            const fbx::KFbxVector2 uv = uvs->GetDirectArray().GetAt(c);
            if (x < 4) {  // the textured geometry's vertices are at x = 1, 2, 3
                // A tolerance is needed because values such as 0.1 are rounded when stored as
                // float.
                EXPECT_NEAR(uv[0], x / 10, 1e-6) << c;
                EXPECT_NEAR(uv[1], 1 - x / 10, 1e-6) << c;
            }
        }
        // No normals anywhere: no normal element (not zero normals).
        EXPECT_EQ(mesh->GetLayer(0)->GetNormals(), nullptr);
    }
}

TEST(ExportScene, TextureCoordinateCountMustMatchTheVertices)
{
    koru::ref_ptr<koru::Geometry> g = makeGeometry(3, 0, false, false);
    // Two coordinates for three vertices. The fault costs only the coordinates: the mesh is still
    // written, without a UV element.
    g->setTexCoordArray(0, new koru::Vec2Array(2));
    // The capture has to exist before the export runs, since the warning is given during the
    // constructor of the next line.
    CapturedNotify notify(koru::WARN);
    Exported e(*makeGeode("g", g.get()), "/nowhere/out.fbx");
    EXPECT_TRUE(notify.contains("There are more/less texture coords than vertices! Ignoring texture coords.\n"));
    fbx::KFbxMesh* mesh = meshOf(e.scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);
}

TEST(ExportScene, IndicesPastTheArraysAreSkippedWithAWarning)
{
    koru::ref_ptr<koru::Geometry> g = makeGeometry(3, 0, false, false);
    koru::ref_ptr<koru::DrawElementsUInt> e = new koru::DrawElementsUInt(PrimitiveSet::TRIANGLES);
    // The first triangle is valid. The second refers to vertex 99 of an array of 3 and must be
    // dropped whole, leaving one polygon.
    for (unsigned i : {0u, 1u, 2u, 0u, 1u, 99u}) e->push_back(i);
    g->setPrimitiveSet(0, e.get());
    // The warning has to name the geometry, so that a user can find the faulty one in a large
    // graph.
    g->setName("broken");
    CapturedNotify notify(koru::WARN);
    Exported ex(*makeGeode("g", g.get()), "/nowhere/out.fbx");
    EXPECT_TRUE(notify.contains("geometry \"broken\"")) << notify.str();
    EXPECT_TRUE(notify.contains("1 triangle(s)")) << notify.str();
    fbx::KFbxMesh* mesh = meshOf(ex.scene->GetRootNode()->GetChild(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    // Beyond the count, no remaining polygon may refer to a control point that does not exist.
    EXPECT_TRUE(mesh->CheckIntegrity());
}

TEST(ExportScene, GeodeWithoutTrianglesGetsNoMesh)
{
    koru::ref_ptr<koru::Geometry> g = makeGeometry(3, 0, false, false);
    // Lines are mode 1 in the warning checked below. The node is still written under its name,
    // only without a mesh.
    g->setPrimitiveSet(0, new koru::DrawArrays(PrimitiveSet::LINES, 0, 2));
    CapturedNotify notify(koru::WARN);
    Exported e(*makeGeode("lines", g.get()), "/nowhere/out.fbx");
    fbx::KFbxNode* node = e.scene->GetRootNode()->GetChild(0);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), "lines");
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_TRUE(notify.contains("can't handle mode 1"));
}

TEST(ExportScene, ArraysOfTypesNoFileHoldsEndTheExport)
{
    // Each row has one array of an unsupported type, and all arrays have three entries, so the
    // type alone causes the error. The last row uses double vertices, which are accepted, so the
    // export gets as far as the texture coordinates.
    const struct {
        const char* message;
        koru::Array* vertices;
        koru::Array* normals;
        koru::Array* texCoords;
    } cases[] = {
        {"Vertex array is not Vec3 or Vec3d. Not implemented", new koru::Vec2Array(3), nullptr, nullptr},
        {"Vertex array is not Vec3 or Vec3d. Not implemented", new koru::Vec4dArray(3), nullptr, nullptr},
        {"Normal array is not Vec3 or Vec3d. Not implemented", new koru::Vec3Array(3), new koru::Vec4Array(3),
         nullptr},
        {"Texture coords array is not Vec2 or Vec2d. Not implemented", new koru::Vec3dArray(3), nullptr,
         new koru::Vec3Array(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The table holds bare pointers. These references take ownership, keep the arrays alive
        // through the iteration and release them at its end; each array appears in one row only,
        // so it is released once.
        koru::ref_ptr<koru::Array> keepV = c.vertices, keepN = c.normals, keepT = c.texCoords;
        koru::ref_ptr<koru::Geometry> g = new koru::Geometry();
        g->setVertexArray(c.vertices);
        if (c.normals) g->setNormalArray(c.normals, koru::Geometry::BIND_PER_VERTEX);
        if (c.texCoords) g->setTexCoordArray(0, c.texCoords);
        g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, 3));
        koru::ref_ptr<koru::Geode> geode = makeGeode("bad", g.get());
        CapturedNotify notify(koru::FATAL);
        // The export reports the error by throwing a std::string out of the constructor, so the
        // failure line is reached only if nothing was thrown.
        try {
            Exported e(*geode, "/nowhere/out.fbx");
            ADD_FAILURE() << "no error";
        } catch (const std::string& text) {
            EXPECT_EQ(text, c.message);
        }
        // Comparing the whole captured text shows that the message is logged exactly once and with
        // nothing else at this level.
        EXPECT_EQ(notify.str(), std::string(c.message) + "\n");
    }
}

// A group that takes children without the host's cycle check.
class UncheckedGroup : public koru::Group {
public:
    // Appends straight to the inherited child list, so addChild never gets to see, and refuse, the
    // link that closes a cycle.
    void forceChild(koru::Node* child) { _children.push_back(child); }
    void dropChildren() { _children.clear(); }
};

TEST(ExportScene, CyclesAndRunawayNestingAreRefused)
{
    koru::ref_ptr<UncheckedGroup> a = new UncheckedGroup();
    a->setName("a");
    koru::ref_ptr<UncheckedGroup> b = new UncheckedGroup();
    // The path a, b, a brings the traversal back to a while a is still being written.
    a->forceChild(b.get());
    b->forceChild(a.get());
    try {
        Exported e(*a, "/nowhere/out.fbx");
        ADD_FAILURE() << "no error";
    } catch (const std::string& text) {
        EXPECT_NE(text.find("\"a\" is its own ancestor"), std::string::npos) << text;
    }
    // Two groups that refer to each other would keep each other alive by reference count, so the
    // cycle is broken by hand.
    b->dropChildren();
    a->dropChildren();

    // Shared (not cyclic) nodes are written once per place they appear.
    koru::ref_ptr<koru::Group> root = new koru::Group();
    koru::ref_ptr<koru::Geode> shared = makeGeode("shared", makeGeometry(3, 0, false, false).get());
    root->addChild(shared.get());
    // The same geode twice under one parent is no cycle. Only a node that is its own ancestor is
    // refused, not one that was merely visited before, so two FBX nodes are expected.
    root->addChild(shared.get());
    {
        Exported e(*root, "/nowhere/out.fbx");
        EXPECT_EQ(e.scene->GetRootNode()->GetChild(0)->GetChildCount(), 2);
    }

    koru::ref_ptr<koru::Group> deep = new koru::Group();
    koru::Group* at = deep.get();
    // Builds a chain that is clearly past the limit; the exact depth at which the refusal starts
    // is not tested.
    for (unsigned i = 0; i < pluginfbx::WriterNodeVisitor::kMaxDepth + 5; ++i) {
        koru::ref_ptr<koru::Group> next = new koru::Group();
        // The child has to be linked before next goes out of scope, because at is a plain pointer
        // and only the parent's reference keeps the new group alive.
        at->addChild(next.get());
        at = next.get();
    }
    try {
        Exported e(*deep, "/nowhere/out.fbx");
        ADD_FAILURE() << "no error";
    } catch (const std::string& text) {
        EXPECT_NE(text.find("nested deeper than"), std::string::npos) << text;
    }
}

}  // namespace
