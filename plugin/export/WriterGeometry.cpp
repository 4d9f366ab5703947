// Geometry export: the triangles of a geode's geometries become one FBX mesh
// with shared control points, per-control-point normals and texture
// coordinates, and by-polygon material assignments.
#include <cstdint>
#include <unordered_map>

#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"

#include "koru/Array.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Notify.h"
#include "koru/PrimitiveSet.h"
#include "plugin/export/WriterNodeVisitor.h"

namespace pluginfbx {

namespace {

[[noreturn]] void notImplemented(const char* text)
{
    koru::notify(koru::FATAL) << text << std::endl;
    throw std::string(text);
}

bool isVec3(const koru::Array* a)
{
    return a && (a->getType() == koru::Array::Vec3ArrayType || a->getType() == koru::Array::Vec3dArrayType);
}

bool isVec2(const koru::Array* a)
{
    return a && (a->getType() == koru::Array::Vec2ArrayType || a->getType() == koru::Array::Vec2dArrayType);
}

// Element i of a three-float or three-double array (checked by isVec3).
fbx::KFbxVector4 vec3At(const koru::Array& a, unsigned i, double w)
{
    if (a.getType() == koru::Array::Vec3ArrayType) {
        const koru::Vec3f& v = static_cast<const koru::Vec3Array&>(a)[i];
        return fbx::KFbxVector4(v[0], v[1], v[2], w);
    }
    const koru::Vec3d& v = static_cast<const koru::Vec3dArray&>(a)[i];
    return fbx::KFbxVector4(v[0], v[1], v[2], w);
}

fbx::KFbxVector2 vec2At(const koru::Array& a, unsigned i)
{
    if (a.getType() == koru::Array::Vec2ArrayType) {
        const koru::Vec2f& v = static_cast<const koru::Vec2Array&>(a)[i];
        return fbx::KFbxVector2(v[0], v[1]);
    }
    const koru::Vec2d& v = static_cast<const koru::Vec2dArray&>(a)[i];
    return fbx::KFbxVector2(v[0], v[1]);
}

bool hasNormals(const koru::Geometry& g)
{
    return g.getNormalArray() && g.getNormalArray()->getNumElements() > 0 &&
           g.getNormalBinding() != koru::Geometry::BIND_OFF;
}

// A corner of the mesh: a vertex of one drawable with one normal.
struct Corner {
    unsigned vertex;
    unsigned drawable;
    unsigned normal;
};

// Control point of each (vertex, drawable, normal index), numbered in order
// of first use. When a drawable's normal index is the vertex index or a
// constant (per-vertex, overall or no normals), a flat table per drawable
// indexed by vertex serves; otherwise a hash of (vertex, normal).
class VertexMap {
public:
    explicit VertexMap(const koru::Geode& geode) : _drawables(geode.getNumDrawables())
    {
        for (unsigned d = 0; d < geode.getNumDrawables(); ++d) {
            const koru::Geometry* g = geode.getDrawable(d) ? geode.getDrawable(d)->asGeometry() : nullptr;
            if (!g) continue;
            const koru::Geometry::AttributeBinding b = g->getNormalBinding();
            _drawables[d].flat = !hasNormals(*g) || (b != koru::Geometry::BIND_PER_PRIMITIVE &&
                                                     b != koru::Geometry::BIND_PER_PRIMITIVE_SET);
        }
    }

    int controlPoint(unsigned vertex, unsigned drawable, unsigned normal)
    {
        PerDrawable& d = _drawables[drawable];
        if (d.flat) {
            if (d.table.size() <= vertex) d.table.resize(std::size_t(vertex) + 1, -1);
            int& cp = d.table[vertex];
            if (cp < 0) cp = add(vertex, drawable, normal);
            return cp;
        }
        const std::uint64_t key = (std::uint64_t(vertex) << 32) | normal;
        auto found = d.hash.find(key);
        if (found != d.hash.end()) return found->second;
        const int cp = add(vertex, drawable, normal);
        d.hash.emplace(key, cp);
        return cp;
    }

    void reserve(const koru::Geode& geode)
    {
        for (unsigned d = 0; d < geode.getNumDrawables(); ++d) {
            const koru::Geometry* g = geode.getDrawable(d) ? geode.getDrawable(d)->asGeometry() : nullptr;
            if (g && _drawables[d].flat) _drawables[d].table.reserve(g->getVertexCount());
        }
    }

    const std::vector<Corner>& corners() const { return _corners; }

private:
    struct PerDrawable {
        bool flat = true;
        std::vector<int> table;
        std::unordered_map<std::uint64_t, int> hash;
    };

    int add(unsigned vertex, unsigned drawable, unsigned normal)
    {
        _corners.push_back(Corner{vertex, drawable, normal});
        return static_cast<int>(_corners.size() - 1);
    }

    std::vector<PerDrawable> _drawables;
    std::vector<Corner> _corners;
};

}  // namespace

void WriterNodeVisitor::collectTriangles(const koru::Geometry& geometry, unsigned drawable)
{
    _drawableHasUVs[drawable] = 0;
    const koru::Array* vertices = geometry.getVertexArray();
    if (!vertices) return;
    const unsigned vertexCount = vertices->getNumElements();

    // Texture coordinates are decided for each geometry on its own.
    if (const koru::Array* texCoords = geometry.getTexCoordArray(0)) {
        if (texCoords->getNumElements() == vertexCount)
            _drawableHasUVs[drawable] = 1;
        else
            koru::notify(koru::WARN) << "There are more/less texture coords than vertices! Ignoring texture coords."
                                     << std::endl;
    }
    if (vertexCount == 0) return;

    const int material = materialIndexOfCurrentStateSet();
    PrimitiveIndexWriter writer(geometry, _triangles, drawable, material);
    for (const koru::ref_ptr<koru::PrimitiveSet>& set : geometry.getPrimitiveSetList())
        if (set) set->accept(writer);

    if (writer.getSkippedTriangles() > 0 || writer.getVerticesPastTheArray() > 0) {
        koru::notify(koru::WARN) << "FBX Writer: geometry \"" << geometry.getName() << "\" names vertices or normals "
                                 << "past its arrays; " << writer.getSkippedTriangles() << " triangle(s) and "
                                 << writer.getVerticesPastTheArray() << " vertex reference(s) past the "
                                 << vertexCount << " vertices were left out." << std::endl;
    }
}

void WriterNodeVisitor::buildMesh(koru::Geode& geode)
{
    // A geode whose geometries hold no triangle (points, lines, nothing)
    // gets no mesh: an FBX mesh without polygons says nothing.
    if (_triangles.empty()) return;

    // Which drawables the mesh uses, and what they bring. The array types
    // are checked before anything is made, so that a refused geode leaves
    // nothing half built.
    const unsigned drawables = geode.getNumDrawables();
    std::vector<char> used(drawables, 0);
    for (const Triangle& t : _triangles) used[t.drawable] = 1;
    bool anyNormals = false;
    bool anyUVs = false;
    for (unsigned d = 0; d < drawables; ++d) {
        if (!used[d]) continue;
        const koru::Geometry& g = *geode.getDrawable(d)->asGeometry();
        if (!isVec3(g.getVertexArray())) notImplemented("Vertex array is not Vec3 or Vec3d. Not implemented");
        if (hasNormals(g)) {
            if (!isVec3(g.getNormalArray())) notImplemented("Normal array is not Vec3 or Vec3d. Not implemented");
            anyNormals = true;
        }
        if (_drawableHasUVs[d]) {
            if (!isVec2(g.getTexCoordArray(0)))
                notImplemented("Texture coords array is not Vec2 or Vec2d. Not implemented");
            anyUVs = true;
        }
    }

    // A polygon without material needs a valid index too once the mesh has
    // a material element: such polygons get the default material.
    bool anyMaterial = false;
    bool anyWithout = false;
    for (const Triangle& t : _triangles) (t.material >= 0 ? anyMaterial : anyWithout) = true;
    if (anyMaterial && anyWithout) {
        defaultMaterial();
        _defaultMaterialIndex = _nextMaterialIndex++;
    }

    fbx::KFbxMesh* mesh = fbx::KFbxMesh::Create(&_scene, geode.getName().c_str());
    if (!mesh) throw std::string("The FBX mesh for \"" + geode.getName() + "\" could not be created");
    _currentNode->SetNodeAttribute(mesh);
    _currentNode->SetShadingMode(fbx::KFbxNode::eTEXTURE_SHADING);
    fbx::KFbxLayer* layer = mesh->GetLayer(0);
    if (!layer) layer = mesh->GetLayer(mesh->CreateLayer());

    // Polygons, and the control points they share.
    VertexMap vertexMap(geode);
    vertexMap.reserve(geode);
    const std::size_t triangleCount = _triangles.size();
    std::vector<fbx::KFbxMesh::PolygonDef> polygons(triangleCount);
    std::vector<int> polygonVertices(triangleCount * 3);
    for (std::size_t p = 0; p < triangleCount; ++p) {
        const Triangle& t = _triangles[p];
        polygons[p] = fbx::KFbxMesh::PolygonDef{static_cast<int>(p * 3), 3, -1};
        for (int k = 0; k < 3; ++k)
            polygonVertices[p * 3 + std::size_t(k)] = vertexMap.controlPoint(t.vertex[k], t.drawable, t.normal[k]);
    }
    mesh->ReplacePolygons(std::move(polygons), std::move(polygonVertices));

    if (anyMaterial) createMaterialLayerElements(*mesh, _defaultMaterialIndex);

    const std::vector<Corner>& corners = vertexMap.corners();
    const int pointCount = static_cast<int>(corners.size());
    mesh->InitControlPoints(pointCount);
    fbx::KFbxVector4* points = mesh->GetControlPoints();

    fbx::KFbxVector4* normals = nullptr;
    if (anyNormals) {
        fbx::KFbxLayerElementNormal* element = fbx::KFbxLayerElementNormal::Create(mesh, "");
        element->SetMappingMode(fbx::KFbxLayerElement::eBY_CONTROL_POINT);
        element->SetReferenceMode(fbx::KFbxLayerElement::eDIRECT);
        layer->SetNormals(element);
        element->GetDirectArray().Resize(pointCount);
        normals = element->GetDirectArray().Data();
    }
    fbx::KFbxVector2* uvs = nullptr;
    if (anyUVs) {
        fbx::KFbxLayerElementUV* element = fbx::KFbxLayerElementUV::Create(mesh, "DiffuseUV");
        element->SetMappingMode(fbx::KFbxLayerElement::eBY_CONTROL_POINT);
        element->SetReferenceMode(fbx::KFbxLayerElement::eDIRECT);
        layer->SetUVs(element);
        element->GetDirectArray().Resize(pointCount);
        uvs = element->GetDirectArray().Data();
    }

    // Control points of geometries without normals or coordinates keep the
    // zero values the arrays were made with: one layer covers the whole mesh.
    for (int c = 0; c < pointCount; ++c) {
        const Corner& corner = corners[std::size_t(c)];
        const koru::Geometry& g = *geode.getDrawable(corner.drawable)->asGeometry();
        points[c] = vec3At(*g.getVertexArray(), corner.vertex, 1.0);
        if (normals && hasNormals(g)) normals[c] = vec3At(*g.getNormalArray(), corner.normal, 0.0);
        if (uvs && _drawableHasUVs[corner.drawable]) uvs[c] = vec2At(*g.getTexCoordArray(0), corner.vertex);
    }
}

}  // namespace pluginfbx
