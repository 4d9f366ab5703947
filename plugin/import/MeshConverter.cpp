// Mesh conversion: one FBX mesh becomes a geode with one geometry per
// material index its polygons use. Polygons are triangulated on the fly
// (quads on their better diagonal, larger polygons fanned or handed to the
// host tessellator); every triangle corner is a vertex of its own, with
// position, normal, up to three texture-coordinate sets and colour copied
// from the mesh's layer elements.
//
// Every index read from the mesh (control points, element index arrays,
// direct-array positions) is checked: a polygon that names a control point
// outside the mesh is dropped, a corner whose element value lies outside
// its arrays gets a zero value, and the mesh gets one warning that counts
// what was dropped or zeroed.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSkin.h"

#include "koru/Array.h"
#include "koru/GLEnums.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruUtil/Tessellator.h"
#include "plugin/import/SceneReader.h"

namespace pluginfbx {

namespace {

using LE = fbx::KFbxLayerElement;

// An element's arrays as plain pointers, with the counts every index is
// checked against.
template <class T>
struct ElementView {
    const LE* element = nullptr;
    LE::EMappingMode mapping = LE::eNONE;
    bool indexToDirect = false;
    const T* direct = nullptr;
    int directCount = 0;
    const int* index = nullptr;
    int indexCount = 0;

    explicit operator bool() const { return element != nullptr; }
    bool sameAs(const ElementView& o) const { return element && element == o.element; }

    // Direct-array position for corner (polygon p, control point c,
    // polygon-vertex index v); -1 when it lies outside the arrays.
    int lookup(int p, int c, int v) const
    {
        int i;
        switch (mapping) {
        case LE::eBY_CONTROL_POINT: i = c; break;
        case LE::eBY_POLYGON_VERTEX: i = v; break;
        case LE::eBY_POLYGON: i = p; break;
        default: i = 0; break;
        }
        if (indexToDirect) {
            if (i < 0 || i >= indexCount) return -1;
            i = index[i];
        }
        return (i >= 0 && i < directCount) ? i : -1;
    }
};

// An element takes part when it maps by control point, polygon vertex or
// polygon and refers directly or through an index array.
template <class T, class E>
ElementView<T> viewOf(const E* element)
{
    ElementView<T> view;
    if (!element) return view;
    const LE::EMappingMode m = element->GetMappingMode();
    const LE::EReferenceMode r = element->GetReferenceMode();
    if (m != LE::eBY_CONTROL_POINT && m != LE::eBY_POLYGON_VERTEX && m != LE::eBY_POLYGON) return view;
    if (r != LE::eDIRECT && r != LE::eINDEX_TO_DIRECT) return view;
    view.element = element;
    view.mapping = m;
    view.indexToDirect = r == LE::eINDEX_TO_DIRECT;
    view.direct = element->GetDirectArray().Data();
    view.directCount = element->GetDirectArray().GetCount();
    if (view.indexToDirect) {
        view.index = element->GetIndexArray().Data();
        view.indexCount = element->GetIndexArray().GetCount();
    }
    return view;
}

// The geometry made for one material index, with typed pointers to its
// arrays (single or double precision, by the options' precision hint).
struct Target {
    koru::ref_ptr<koru::Geometry> geometry;
    koru::Vec3Array* posF = nullptr;
    koru::Vec3dArray* posD = nullptr;
    koru::Vec3Array* nrmF = nullptr;
    koru::Vec3dArray* nrmD = nullptr;
    koru::Vec2Array* uvF[3] = {nullptr, nullptr, nullptr};
    koru::Vec2dArray* uvD[3] = {nullptr, nullptr, nullptr};
    koru::Vec4Array* colF = nullptr;
    koru::Vec4dArray* colD = nullptr;
    unsigned count = 0;  // vertices emitted
};

struct Precision {
    bool positions = false, normals = false, colours = false, texCoords = false;
};

// Asks for huge pages on the reserved storage of a large array: filling
// hundreds of megabytes of fresh memory is otherwise dominated by one page
// fault per 4 KB. Only whole pages inside the storage are advised.
void adviseLargeStorage(const void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kLarge = std::size_t(4) << 20;
    if (!data || bytes < kLarge) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

template <class A>
A* reserved(std::size_t count)
{
    A* a = new A();
    a->reserve(count);
    adviseLargeStorage(a->data(), a->capacity() * sizeof(typename A::value_type));
    return a;
}

template <class FA, class DA>
koru::Array* makeArray(bool dbl, FA*& f, DA*& d, std::size_t reserve)
{
    if (dbl) return d = reserved<DA>(reserve);
    return f = reserved<FA>(reserve);
}

// Texture units filled from the three UV channels: diffuse, transparency,
// emissive (unit 2 is left to generated reflection coordinates).
constexpr unsigned kUnitOfChannel[3] = {0, 1, 3};

class MeshConversion {
public:
    MeshConversion(SceneReader& reader, fbx::KFbxNode& node, const fbx::KFbxMesh& mesh,
                   const SceneReader::MaterialList& materials, MeshBuild& build)
        : _reader(reader), _node(node), _mesh(mesh), _materials(materials), _build(build)
    {
    }

    void run();

private:
    void findElements();
    int materialIndex(int polygon);
    Target& targetFor(int materialIndex, std::size_t reserve);
    void emitCorner(Target& t, int p, int k, int v, int c);
    void emitTriangle(Target& t, int p, int v, const int* cps, int k0, int k1, int k2);
    int quadDiagonal(const int* cps) const;
    bool polygonCornersValid(int first, int size) const;

    SceneReader& _reader;
    fbx::KFbxNode& _node;
    const fbx::KFbxMesh& _mesh;
    const SceneReader::MaterialList& _materials;
    MeshBuild& _build;

    const fbx::KFbxVector4* _points = nullptr;
    int _pointCount = 0;
    ElementView<fbx::KFbxVector4> _normals;
    ElementView<fbx::KFbxColor> _colours;
    ElementView<fbx::KFbxVector2> _uv[3];
    const fbx::KFbxLayerElementMaterial* _materialElement = nullptr;
    Precision _precision;
    bool _keepMaps = false;

    std::map<int, std::size_t> _targetOf;  // material index -> position in _targets
    std::vector<Target> _targets;
    struct PendingPolygon {
        std::size_t target;
        int polygon, first, size, v;
    };
    std::vector<PendingPolygon> _pending;

    // Problems counted for the mesh's warning.
    std::size_t _badPolygons = 0, _badValues = 0;
};

void MeshConversion::findElements()
{
    const int layers = _mesh.GetLayerCount();
    for (int l = 0; l < layers; ++l) {
        const fbx::KFbxLayer* layer = _mesh.GetLayer(l);
        if (!layer) continue;
        if (!_normals) _normals = viewOf<fbx::KFbxVector4>(layer->GetNormals());
        if (!_colours) _colours = viewOf<fbx::KFbxColor>(layer->GetVertexColors());
        if (!_materialElement) _materialElement = layer->GetMaterials();
    }

    // UV elements per channel: the diffuse UV set named by the first
    // material's texture on that channel, else the channel's own UV set.
    static const int kChannelTypes[3] = {LE::eDIFFUSE_TEXTURES, LE::eTRANSPARENT_TEXTURES, LE::eEMISSIVE_TEXTURES};
    for (int ch = 0; ch < 3; ++ch) {
        std::string setName;
        if (!_materials.empty()) {
            const MaterialEntry& first = _materials.front();
            setName = ch == 0 ? first.diffuseUVSet : ch == 1 ? first.opacityUVSet : first.emissiveUVSet;
        }
        for (int l = 0; l < layers && !_uv[ch]; ++l) {
            const fbx::KFbxLayer* layer = _mesh.GetLayer(l);
            const fbx::KFbxLayerElementUV* uv = layer ? layer->GetUVs(LE::eDIFFUSE_TEXTURES) : nullptr;
            if (uv && uv->GetName() == setName) _uv[ch] = viewOf<fbx::KFbxVector2>(uv);
        }
        for (int l = 0; l < layers && !_uv[ch]; ++l) {
            const fbx::KFbxLayer* layer = _mesh.GetLayer(l);
            if (layer) _uv[ch] = viewOf<fbx::KFbxVector2>(layer->GetUVs(kChannelTypes[ch]));
        }
    }
}

int MeshConversion::materialIndex(int polygon)
{
    if (!_materialElement || _materialElement->GetMappingMode() != LE::eBY_POLYGON) return 0;
    switch (_materialElement->GetReferenceMode()) {
    case LE::eDIRECT: return polygon;
    case LE::eINDEX_TO_DIRECT: {
        const auto& indices = _materialElement->GetIndexArray();
        if (polygon < 0 || polygon >= indices.GetCount()) {
            ++_badValues;
            return -1;
        }
        return indices.Data()[polygon];
    }
    default: return 0;
    }
}

Target& MeshConversion::targetFor(int material, std::size_t reserve)
{
    const auto found = _targetOf.find(material);
    if (found != _targetOf.end()) return _targets[found->second];

    Target t;
    t.geometry = _build.kind == MeshBuild::MORPHED ? new koruAnimation::MorphGeometry() : new koru::Geometry();
    koru::Geometry& g = *t.geometry;
    g.setVertexArray(makeArray(_precision.positions, t.posF, t.posD, reserve));
    if (_normals) g.setNormalArray(makeArray(_precision.normals, t.nrmF, t.nrmD, reserve), koru::Geometry::BIND_PER_VERTEX);
    for (int ch = 0; ch < 3; ++ch) {
        if (!_uv[ch]) continue;
        // A channel whose UV element is an earlier channel's shares its array.
        int shared = -1;
        for (int prev = 0; prev < ch; ++prev)
            if (_uv[ch].sameAs(_uv[prev])) {
                shared = prev;
                break;
            }
        if (shared >= 0) {
            g.setTexCoordArray(kUnitOfChannel[ch], g.getTexCoordArray(kUnitOfChannel[shared]));
            continue;
        }
        g.setTexCoordArray(kUnitOfChannel[ch], makeArray(_precision.texCoords, t.uvF[ch], t.uvD[ch], reserve));
    }
    if (_colours) g.setColorArray(makeArray(_precision.colours, t.colF, t.colD, reserve), koru::Geometry::BIND_PER_VERTEX);

    // A material index outside the node's list (FBX writes -1 for "none")
    // gives a geometry without state.
    if (material >= 0 && static_cast<std::size_t>(material) < _materials.size())
        g.setStateSet(_reader.materials().makeStateSet(_materials[static_cast<std::size_t>(material)]).get());

    _build.geode->addDrawable(&g);
    _build.geometries.push_back(t.geometry);
    _targetOf.emplace(material, _targets.size());
    _targets.push_back(t);
    return _targets.back();
}

void MeshConversion::emitCorner(Target& t, int p, int k, int v, int c)
{
    (void)k;
    const unsigned vertex = t.count++;
    if (_keepMaps) _build.controlPointMap.emplace(c, MeshBuild::VertexRef(t.geometry.get(), vertex));
    const fbx::KFbxVector4& pt = _points[c];
    if (t.posD) t.posD->emplace_back(pt[0], pt[1], pt[2]);
    else t.posF->emplace_back(static_cast<float>(pt[0]), static_cast<float>(pt[1]), static_cast<float>(pt[2]));

    if (_normals) {
        const int i = _normals.lookup(p, c, v);
        fbx::KFbxVector4 n(0, 0, 0, 0);
        if (i >= 0) {
            n = _normals.direct[i];
            if (_keepMaps) _build.normalMap.emplace(MeshBuild::VertexRef(t.geometry.get(), vertex), i);
        } else {
            ++_badValues;
        }
        if (t.nrmD) t.nrmD->emplace_back(n[0], n[1], n[2]);
        else t.nrmF->emplace_back(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]));
    }
    for (int ch = 0; ch < 3; ++ch) {
        if (!t.uvF[ch] && !t.uvD[ch]) continue;  // absent or shared with an earlier channel
        const int i = _uv[ch].lookup(p, c, v);
        fbx::KFbxVector2 uv(0, 0);
        if (i >= 0) uv = _uv[ch].direct[i];
        else ++_badValues;
        if (t.uvD[ch]) t.uvD[ch]->emplace_back(uv[0], uv[1]);
        else t.uvF[ch]->emplace_back(static_cast<float>(uv[0]), static_cast<float>(uv[1]));
    }
    if (_colours) {
        const int i = _colours.lookup(p, c, v);
        fbx::KFbxColor col(0, 0, 0, 0);
        if (i >= 0) col = _colours.direct[i];
        else ++_badValues;
        if (t.colD) t.colD->emplace_back(col.mRed, col.mGreen, col.mBlue, col.mAlpha);
        else
            t.colF->emplace_back(static_cast<float>(col.mRed), static_cast<float>(col.mGreen),
                                 static_cast<float>(col.mBlue), static_cast<float>(col.mAlpha));
    }
}

void MeshConversion::emitTriangle(Target& t, int p, int v, const int* cps, int k0, int k1, int k2)
{
    emitCorner(t, p, k0, v + k0, cps[k0]);
    emitCorner(t, p, k1, v + k1, cps[k1]);
    emitCorner(t, p, k2, v + k2, cps[k2]);
}

// 0 for the diagonal 0-2, 1 for 1-3: the split 0-2 is kept unless all three
// normal comparisons say the quad folds along it.
int MeshConversion::quadDiagonal(const int* cps) const
{
    const auto P = [&](int k) {
        const fbx::KFbxVector4& q = _points[cps[k]];
        return koru::Vec3d(q[0], q[1], q[2]);
    };
    const koru::Vec3d p0 = P(0), p1 = P(1), p2 = P(2), p3 = P(3);
    const koru::Vec3d n1 = (p1 - p0) ^ (p2 - p1);
    const koru::Vec3d n2 = (p2 - p0) ^ (p3 - p2);
    const koru::Vec3d n3 = (p1 - p0) ^ (p3 - p1);
    const koru::Vec3d n4 = (p2 - p1) ^ (p3 - p2);
    if (n1 * n2 >= 0 || n1 * n3 >= 0 || n1 * n4 >= 0) return 0;
    return 1;
}

bool MeshConversion::polygonCornersValid(int first, int size) const
{
    const int* pv = _mesh.GetPolygonVertices();
    const int pvCount = _mesh.GetPolygonVertexCount();
    if (first < 0 || size < 0 || static_cast<long long>(first) + size > pvCount) return false;
    for (int k = 0; k < size; ++k)
        if (pv[first + k] < 0 || pv[first + k] >= _pointCount) return false;
    return true;
}

void MeshConversion::run()
{
    const koruDB::Options* options = _reader.options();
    const unsigned hint = options ? options->getPrecisionHint() : 0u;
    _precision.positions = hint & koruDB::Options::DOUBLE_PRECISION_VERTEX;
    _precision.normals = hint & koruDB::Options::DOUBLE_PRECISION_NORMAL;
    _precision.colours = hint & koruDB::Options::DOUBLE_PRECISION_COLOR;
    _precision.texCoords = hint & koruDB::Options::DOUBLE_PRECISION_TEX_COORD;

    _points = _mesh.GetControlPoints();
    _pointCount = _mesh.GetControlPointsCount();
    findElements();
    // The skin and morph builds lead vertices back to control points.
    _keepMaps = _build.kind != MeshBuild::PLAIN;

    const int polygons = _mesh.GetPolygonCount();
    const fbx::KFbxMesh::PolygonDef* defs = _mesh.GetPolygonDefs();
    const int* pv = _mesh.GetPolygonVertices();
    const bool tessellate = _reader.tessellatePolygons();

    // First pass: vertices per material, so each geometry's arrays are
    // allocated once at their final size.
    // Polygons of one material usually come in runs: the last lookup is
    // kept so a run costs one map lookup.
    std::map<int, std::size_t> sizes;
    {
        int lastMaterial = 0;
        std::size_t* lastSize = nullptr;
        for (int p = 0; p < polygons; ++p) {
            const int n = defs[p].mSize;
            if (n < 3) continue;
            const int material = materialIndex(p);
            if (!lastSize || material != lastMaterial) {
                lastSize = &sizes[material];
                lastMaterial = material;
            }
            *lastSize += static_cast<std::size_t>(n > 4 && tessellate ? n : 3 * (n - 2));
        }
    }
    _badValues = 0;  // counted again below

    int v = 0;
    int lastMaterial = 0;
    std::size_t lastTarget = static_cast<std::size_t>(-1);
    for (int p = 0; p < polygons; ++p) {
        const int n = defs[p].mSize;
        const int first = defs[p].mIndex;
        const int vp = v;
        v += n;
        const int material = materialIndex(p);
        if (lastTarget == static_cast<std::size_t>(-1) || material != lastMaterial) {
            targetFor(material, sizes[material]);
            lastTarget = _targetOf[material];
            lastMaterial = material;
        }
        Target& t = _targets[lastTarget];
        if (n < 3) continue;
        if (!polygonCornersValid(first, n)) {
            ++_badPolygons;
            continue;
        }
        const int* cps = pv + first;
        if (n == 3) {
            emitTriangle(t, p, vp, cps, 0, 1, 2);
        } else if (n == 4) {
            if (quadDiagonal(cps) == 0) {
                emitTriangle(t, p, vp, cps, 0, 1, 2);
                emitTriangle(t, p, vp, cps, 0, 2, 3);
            } else {
                emitTriangle(t, p, vp, cps, 0, 1, 3);
                emitTriangle(t, p, vp, cps, 1, 2, 3);
            }
        } else if (tessellate) {
            _pending.push_back({lastTarget, p, first, n, vp});
        } else {
            for (int i = 2; i < n; ++i) emitTriangle(t, p, vp, cps, 0, i - 1, i);
        }
    }

    for (Target& t : _targets)
        if (t.count) t.geometry->addPrimitiveSet(new koru::DrawArrays(koru::gl::TRIANGLES, 0, static_cast<int>(t.count)));

    for (const PendingPolygon& poly : _pending) {
        Target& t = _targets[poly.target];
        const unsigned start = t.count;
        for (int k = 0; k < poly.size; ++k) emitCorner(t, poly.polygon, k, poly.v + k, pv[poly.first + k]);
        t.geometry->addPrimitiveSet(
            new koru::DrawArrays(koru::gl::POLYGON, static_cast<int>(start), static_cast<int>(t.count - start)));
    }

    const std::string& name = _build.geode->getName();
    const std::size_t count = _targets.size();
    for (std::size_t i = 0; i < count; ++i) {
        koru::Geometry& g = *_targets[i].geometry;
        if (!_pending.empty()) {
            koru::ref_ptr<koruUtil::Tessellator> tessellator = new koruUtil::Tessellator();
            tessellator->retessellatePolygons(g);
        }
        g.setName(count == 1 ? name : name + " " + std::to_string(i + 1));
    }

    if ((_badPolygons || _badValues) && koru::isNotifyEnabled(koru::WARN))
        koru::notify(koru::WARN) << "FBX mesh \"" << _node.GetName() << "\": " << _badPolygons
                                 << " polygon(s) naming control points outside the mesh were dropped and "
                                 << _badValues << " value(s) outside their layer element arrays were zeroed"
                                 << std::endl;
}

koru::Matrixd toMatrix(const fbx::KFbxXMatrix& m)
{
    koru::Matrixd out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = m.Get(r, c);
    return out;
}

const fbx::KFbxCluster* firstCluster(const fbx::KFbxMesh& mesh)
{
    if (mesh.GetDeformerCount(fbx::KFbxDeformer::eSKIN) < 1) return nullptr;
    const auto* skin = static_cast<const fbx::KFbxSkin*>(mesh.GetDeformer(0, fbx::KFbxDeformer::eSKIN));
    return skin && skin->GetClusterCount() > 0 ? skin->GetCluster(0) : nullptr;
}

}  // namespace

ReadResult SceneReader::convertMesh(fbx::KFbxNode* node, const MaterialList& materials)
{
    const auto* mesh = dynamic_cast<const fbx::KFbxMesh*>(node->GetNodeAttribute());
    if (!mesh)
        return ReadResult(ReadResult::ERROR_IN_READING_FILE,
                          std::string("The attribute of FBX node \"") + node->GetName() + "\" is not a mesh");

    MeshBuild build;
    build.node = node;
    build.mesh = mesh;
    build.geode = new koru::Geode();
    build.geode->setName(node->GetName());
    if (mesh->GetDeformerCount(fbx::KFbxDeformer::eSKIN) > 0) build.kind = MeshBuild::SKINNED;
    else if (mesh->GetShapeCount() > 0) build.kind = MeshBuild::MORPHED;

    MeshConversion(*this, *node, *mesh, materials, build).run();

    if (build.kind == MeshBuild::SKINNED) buildSkin(build);
    else if (build.kind == MeshBuild::MORPHED) buildMorph(build);

    // Geometric transform (applies to this node's geometry only).
    const auto prop = [](const fbx::KFbxProperty& p, double fallback) {
        if (!p.IsValid()) return fbx::KFbxVector4(fallback, fallback, fallback);
        return fbx::KFbxVector4(p.Get<fbx::fbxDouble3>());
    };
    const fbx::KFbxXMatrix geometric(prop(node->GeometricTranslation(), 0.0), prop(node->GeometricRotation(), 0.0),
                                     prop(node->GeometricScaling(), 1.0));
    koru::Matrixd matrix = toMatrix(geometric);
    const fbx::KFbxCluster* cluster = build.kind == MeshBuild::SKINNED ? firstCluster(*mesh) : nullptr;
    if (cluster) matrix = matrix * toMatrix(cluster->GetTransformMatrix());

    koru::ref_ptr<koru::Node> result = build.geode;
    if (!matrix.isIdentity()) {
        koru::ref_ptr<koru::MatrixTransform> transform = new koru::MatrixTransform(matrix);
        transform->addChild(build.geode.get());
        result = transform;
    }

    if (cluster) {
        findOrCreateSkeleton(cluster->GetLink())->addChild(result.get());
        return ReadResult(ReadResult::FILE_LOADED);
    }
    return ReadResult(result.get(), ReadResult::FILE_LOADED);
}

}  // namespace pluginfbx
