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
//
// When the caller destroys the document after the conversion (the plug-in's
// read procedure), the layer elements of a mesh are released as its
// geometries are filled, attribute by attribute, once the last node that
// instances the mesh is converted. Control points, polygons and the material
// element stay: the skin and morph builds read them after the geometries.


#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <type_traits>
#include <vector>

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

// Element value lookup with the element's mapping and reference fixed at
// compile time, so the per-corner loops carry no mode switch. -1 when the
// value lies outside the arrays.
template <int Mapping, bool IndexToDirect, class T>
inline int lookupAs(const ElementView<T>& e, int p, int c, int v)
{
    int i = Mapping == LE::eBY_CONTROL_POINT ? c : Mapping == LE::eBY_POLYGON_VERTEX ? v : p;
    if constexpr (IndexToDirect) {
        if (static_cast<unsigned>(i) >= static_cast<unsigned>(e.indexCount)) return -1;
        i = e.index[i];
    }
    return static_cast<unsigned>(i) < static_cast<unsigned>(e.directCount) ? i : -1;
}

// Calls fn with a lookup (p, c, v) -> direct index specialised for the
// element's modes (viewOf admits only these three mappings).
template <class T, class Fn>
void withLookup(const ElementView<T>& e, Fn&& fn)
{
    const auto pick = [&](auto mapping) {
        constexpr int M = decltype(mapping)::value;
        if (e.indexToDirect) fn([&e](int p, int c, int v) { return lookupAs<M, true>(e, p, c, v); });
        else fn([&e](int p, int c, int v) { return lookupAs<M, false>(e, p, c, v); });
    };
    switch (e.mapping) {
    case LE::eBY_CONTROL_POINT: pick(std::integral_constant<int, LE::eBY_CONTROL_POINT>()); break;
    case LE::eBY_POLYGON_VERTEX: pick(std::integral_constant<int, LE::eBY_POLYGON_VERTEX>()); break;
    default: pick(std::integral_constant<int, LE::eBY_POLYGON>()); break;
    }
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
    unsigned triangleVertices = 0;  // vertices of its triangles (before tessellated polygons)
};

struct Precision {
    bool positions = false, normals = false, colours = false, texCoords = false;
};

template <class A>
A* reserved(std::size_t count)
{
    A* a = new A();
    a->reserve(count);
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

// How the corner walk emits one polygon: nothing (fewer than three corners,
// or a corner outside the control points), as the fan from corner 0 (a
// triangle, a quad split on 0-2, a larger polygon), as a quad split on 1-3,
// or later, as a polygon for the tessellator.
enum PolygonKind : std::uint8_t { SKIP = 0, FAN = 1, QUAD_13 = 2, PENDING = 3 };

const fbx::KFbxVector4 kZero4(0, 0, 0, 0);
const fbx::KFbxVector2 kZero2(0, 0);
const fbx::KFbxColor kZeroColour(0, 0, 0, 0);

// The geometries are built one attribute at a time (normals, texture
// coordinates, colours, positions), each by its own walk over the same
// corner sequence. The walk is planned once (polygon kinds, quad diagonals,
// the geometry of every run of polygons), so every pass emits the same
// vertices in the same order. When the document's arrays may be released,
// each layer element goes as soon as its pass is done, so the converted
// arrays and the element arrays they come from are never all alive at once.
class MeshConversion {
public:
    MeshConversion(SceneReader& reader, fbx::KFbxNode& node, fbx::KFbxMesh& mesh,
                   const SceneReader::MaterialList& materials, MeshBuild& build, bool releaseData)
        : _reader(reader), _node(node), _mesh(mesh), _materials(materials), _build(build), _release(releaseData)
    {
    }

    void run();

private:
    void findElements();
    void releaseUnusedElements();
    int materialIndex(int polygon);
    void plan();
    void makeTarget(int materialIndex, std::size_t reserve);
    int quadDiagonal(const int* cps) const;
    bool polygonCornersValid(int first, int size) const;
    // Calls fn(target, polygon, polygon-vertex index, control point) for every
    // emitted corner, in emission order: the triangles of all polygons, then
    // the corners of the polygons kept for the tessellator.
    template <class Fn>
    void forEachCorner(Fn&& fn);
    void fillNormals();
    void fillTexCoords(int channel);
    void fillColours();
    void fillPositions();
    void releaseElement(const LE* element);

    SceneReader& _reader;
    fbx::KFbxNode& _node;
    fbx::KFbxMesh& _mesh;
    const SceneReader::MaterialList& _materials;
    MeshBuild& _build;
    const bool _release;

    const fbx::KFbxVector4* _points = nullptr;
    int _pointCount = 0;
    ElementView<fbx::KFbxVector4> _normals;
    ElementView<fbx::KFbxColor> _colours;
    ElementView<fbx::KFbxVector2> _uv[3];
    bool _ownUV[3] = {false, false, false};  // channel fills its own array (not shared, not absent)
    const fbx::KFbxLayerElementMaterial* _materialElement = nullptr;
    Precision _precision;
    bool _keepMaps = false;

    std::vector<Target> _targets;  // in the order their material is first met
    // The polygons from `first` on use target `target` (until the next run).
    struct Run {
        int first;
        unsigned target;
    };
    std::vector<Run> _runs;
    std::vector<std::uint8_t> _kinds;  // PolygonKind of every polygon
    // Every polygon is a sound triangle stored in order, all in one geometry:
    // corner j is then polygon-vertex j of polygon j / 3.
    bool _plainTriangles = false;
    struct PendingPolygon {
        unsigned target;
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
        // A channel whose UV element is an earlier channel's shares its array.
        _ownUV[ch] = static_cast<bool>(_uv[ch]);
        for (int prev = 0; prev < ch; ++prev)
            if (_uv[ch].sameAs(_uv[prev])) _ownUV[ch] = false;
    }
}

void MeshConversion::releaseElement(const LE* element)
{
    // The element belongs to the mesh this conversion was handed as
    // modifiable; the views keep it as read-only data.
    if (element) const_cast<LE*>(element)->Clear();
}

// Layer elements the conversion never reads (binormals, tangents, other UV
// sets, smoothing, creases, ...) hold nothing the graph needs.
void MeshConversion::releaseUnusedElements()
{
    const LE* used[6] = {_normals.element, _colours.element, _uv[0].element, _uv[1].element, _uv[2].element,
                         _materialElement};
    const auto isUsed = [&](const LE* e) { return std::find(std::begin(used), std::end(used), e) != std::end(used); };
    for (int l = 0, layers = _mesh.GetLayerCount(); l < layers; ++l) {
        const fbx::KFbxLayer* layer = _mesh.GetLayer(l);
        if (!layer) continue;
        // Material and texture elements are small reference lists and are
        // kept; every data element that is not used goes.
        for (int type = LE::eNORMAL; type <= LE::eVISIBILITY; ++type) {
            if (type == LE::eMATERIAL) continue;
            const LE* e = layer->GetLayerElementOfType(type);
            if (e && !isUsed(e)) releaseElement(e);
        }
        for (int type = LE::kTextureTypeFirst; type <= LE::kTextureTypeLast; ++type) {
            const LE* e = layer->GetLayerElementOfType(type, true);
            if (e && !isUsed(e)) releaseElement(e);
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

void MeshConversion::makeTarget(int material, std::size_t reserve)
{
    Target t;
    t.geometry = _build.kind == MeshBuild::MORPHED ? new koruAnimation::MorphGeometry() : new koru::Geometry();
    koru::Geometry& g = *t.geometry;
    g.setVertexArray(makeArray(_precision.positions, t.posF, t.posD, reserve));
    if (_normals) g.setNormalArray(makeArray(_precision.normals, t.nrmF, t.nrmD, reserve), koru::Geometry::BIND_PER_VERTEX);
    for (int ch = 0; ch < 3; ++ch) {
        if (!_uv[ch]) continue;
        if (!_ownUV[ch]) {
            for (int prev = 0; prev < ch; ++prev)
                if (_uv[ch].sameAs(_uv[prev])) {
                    g.setTexCoordArray(kUnitOfChannel[ch], g.getTexCoordArray(kUnitOfChannel[prev]));
                    break;
                }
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
    _targets.push_back(t);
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

// One walk over the polygons decides everything the attribute passes share:
// each polygon's kind and geometry, each geometry's final vertex count (so
// its arrays are allocated once), and the polygons kept for the tessellator.
void MeshConversion::plan()
{
    const int polygons = _mesh.GetPolygonCount();
    const fbx::KFbxMesh::PolygonDef* defs = _mesh.GetPolygonDefs();
    const int* pv = _mesh.GetPolygonVertices();
    const bool tessellate = _reader.tessellatePolygons();

    struct Slot {
        int material;
        std::size_t triangleVertices = 0, pendingVertices = 0;
    };
    std::vector<Slot> slots;
    std::map<int, unsigned> slotOf;
    _kinds.assign(static_cast<std::size_t>(polygons > 0 ? polygons : 0), SKIP);

    bool plainTriangles = true;
    // Polygons of one material usually come in runs: a run costs one lookup.
    int lastMaterial = 0;
    unsigned slot = 0;
    bool haveSlot = false;
    int v = 0;
    for (int p = 0; p < polygons; ++p) {
        const int n = defs[p].mSize;
        const int first = defs[p].mIndex;
        const int vp = v;
        v += n;
        const int material = materialIndex(p);
        if (!haveSlot || material != lastMaterial) {
            const auto found = slotOf.emplace(material, static_cast<unsigned>(slots.size()));
            if (found.second) slots.push_back(Slot{material});
            if (!haveSlot || found.first->second != slot) _runs.push_back(Run{p, found.first->second});
            slot = found.first->second;
            lastMaterial = material;
            haveSlot = true;
        }
        if (n != 3 || first != vp) plainTriangles = false;
        if (n < 3) continue;
        if (!polygonCornersValid(first, n)) {
            plainTriangles = false;
            ++_badPolygons;
            continue;
        }
        std::uint8_t& kind = _kinds[static_cast<std::size_t>(p)];
        if (n == 4) {
            kind = quadDiagonal(pv + first) == 0 ? FAN : QUAD_13;
            slots[slot].triangleVertices += 6;
        } else if (n > 4 && tessellate) {
            kind = PENDING;
            _pending.push_back({slot, p, first, n, vp});
            slots[slot].pendingVertices += static_cast<std::size_t>(n);
        } else {
            kind = FAN;
            slots[slot].triangleVertices += 3 * static_cast<std::size_t>(n - 2);
        }
    }

    _plainTriangles = plainTriangles && _runs.size() == 1;
    for (const Slot& s : slots) {
        makeTarget(s.material, s.triangleVertices + s.pendingVertices);
        _targets.back().triangleVertices = static_cast<unsigned>(s.triangleVertices);
    }
}

template <class Fn>
void MeshConversion::forEachCorner(Fn&& fn)
{
    const int polygons = static_cast<int>(_kinds.size());
    const fbx::KFbxMesh::PolygonDef* defs = _mesh.GetPolygonDefs();
    const int* pv = _mesh.GetPolygonVertices();
    const std::uint8_t* kinds = _kinds.data();

    if (_plainTriangles) {
        Target& t = _targets[_runs[0].target];
        for (int p = 0, v = 0; p < polygons; ++p, v += 3) {
            fn(t, p, v, pv[v]);
            fn(t, p, v + 1, pv[v + 1]);
            fn(t, p, v + 2, pv[v + 2]);
        }
        return;
    }

    std::size_t run = 0;
    int nextRun = _runs.empty() ? polygons : _runs[0].first;
    Target* t = nullptr;
    int v = 0;
    for (int p = 0; p < polygons; ++p) {
        if (p == nextRun) {
            t = &_targets[_runs[run].target];
            ++run;
            nextRun = run < _runs.size() ? _runs[run].first : polygons;
        }
        const int n = defs[p].mSize;
        const int vp = v;
        v += n;
        const std::uint8_t kind = kinds[p];
        if (kind == SKIP || kind == PENDING) continue;
        const int* cps = pv + defs[p].mIndex;
        if (kind == FAN) {
            for (int i = 2; i < n; ++i) {
                fn(*t, p, vp, cps[0]);
                fn(*t, p, vp + i - 1, cps[i - 1]);
                fn(*t, p, vp + i, cps[i]);
            }
        } else {
            fn(*t, p, vp, cps[0]);
            fn(*t, p, vp + 1, cps[1]);
            fn(*t, p, vp + 3, cps[3]);
            fn(*t, p, vp + 1, cps[1]);
            fn(*t, p, vp + 2, cps[2]);
            fn(*t, p, vp + 3, cps[3]);
        }
    }
    for (const PendingPolygon& poly : _pending) {
        Target& target = _targets[poly.target];
        for (int k = 0; k < poly.size; ++k) fn(target, poly.polygon, poly.v + k, pv[poly.first + k]);
    }
}

void MeshConversion::fillNormals()
{
    if (!_normals) return;
    auto& normalMap = _build.normalMap;
    const bool keepMaps = _keepMaps;
    const fbx::KFbxVector4* direct = _normals.direct;
    std::size_t bad = 0;
    withLookup(_normals, [&](auto lookup) {
        const auto emit = [&](auto* array, Target& t, int p, int v, int c) {
            const int i = lookup(p, c, v);
            if (i < 0) ++bad;
            else if (keepMaps)
                normalMap.emplace(MeshBuild::VertexRef(t.geometry.get(), static_cast<unsigned>(array->size())), i);
            const fbx::KFbxVector4& n = i >= 0 ? direct[i] : kZero4;
            using V = typename std::remove_pointer_t<decltype(array)>::value_type;
            using S = typename V::value_type;
            array->emplace_back(static_cast<S>(n[0]), static_cast<S>(n[1]), static_cast<S>(n[2]));
        };
        if (_precision.normals) forEachCorner([&](Target& t, int p, int v, int c) { emit(t.nrmD, t, p, v, c); });
        else forEachCorner([&](Target& t, int p, int v, int c) { emit(t.nrmF, t, p, v, c); });
    });
    _badValues += bad;
}

void MeshConversion::fillTexCoords(int ch)
{
    if (!_ownUV[ch]) return;
    const fbx::KFbxVector2* direct = _uv[ch].direct;
    std::size_t bad = 0;
    withLookup(_uv[ch], [&](auto lookup) {
        const auto emit = [&](auto* array, int p, int v, int c) {
            const int i = lookup(p, c, v);
            if (i < 0) ++bad;
            const fbx::KFbxVector2& uv = i >= 0 ? direct[i] : kZero2;
            using V = typename std::remove_pointer_t<decltype(array)>::value_type;
            using S = typename V::value_type;
            array->emplace_back(static_cast<S>(uv[0]), static_cast<S>(uv[1]));
        };
        if (_precision.texCoords) forEachCorner([&](Target& t, int p, int v, int c) { emit(t.uvD[ch], p, v, c); });
        else forEachCorner([&](Target& t, int p, int v, int c) { emit(t.uvF[ch], p, v, c); });
    });
    _badValues += bad;
}

void MeshConversion::fillColours()
{
    if (!_colours) return;
    const fbx::KFbxColor* direct = _colours.direct;
    std::size_t bad = 0;
    withLookup(_colours, [&](auto lookup) {
        const auto emit = [&](auto* array, int p, int v, int c) {
            const int i = lookup(p, c, v);
            if (i < 0) ++bad;
            const fbx::KFbxColor& col = i >= 0 ? direct[i] : kZeroColour;
            using V = typename std::remove_pointer_t<decltype(array)>::value_type;
            using S = typename V::value_type;
            array->emplace_back(static_cast<S>(col.mRed), static_cast<S>(col.mGreen), static_cast<S>(col.mBlue),
                                static_cast<S>(col.mAlpha));
        };
        if (_precision.colours) forEachCorner([&](Target& t, int p, int v, int c) { emit(t.colD, p, v, c); });
        else forEachCorner([&](Target& t, int p, int v, int c) { emit(t.colF, p, v, c); });
    });
    _badValues += bad;
}

void MeshConversion::fillPositions()
{
    // Every corner's control point was checked when the walk was planned.
    const fbx::KFbxVector4* points = _points;
    auto& controlPointMap = _build.controlPointMap;
    const bool keepMaps = _keepMaps;
    const auto emit = [&](auto* array, Target& t, int c) {
        if (keepMaps)
            controlPointMap.emplace(c, MeshBuild::VertexRef(t.geometry.get(), static_cast<unsigned>(array->size())));
        const fbx::KFbxVector4& pt = points[c];
        using V = typename std::remove_pointer_t<decltype(array)>::value_type;
        using S = typename V::value_type;
        array->emplace_back(static_cast<S>(pt[0]), static_cast<S>(pt[1]), static_cast<S>(pt[2]));
    };
    if (_precision.positions) forEachCorner([&](Target& t, int, int, int c) { emit(t.posD, t, c); });
    else forEachCorner([&](Target& t, int, int, int c) { emit(t.posF, t, c); });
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
    if (_release) releaseUnusedElements();
    // The skin and morph builds lead vertices back to control points.
    _keepMaps = _build.kind != MeshBuild::PLAIN;

    plan();

    // Largest first: the per-polygon-vertex normals are usually the biggest
    // array of a mesh, so releasing them first keeps the peak lowest.
    fillNormals();
    if (_release) releaseElement(_normals.element);
    for (int ch = 0; ch < 3; ++ch) fillTexCoords(ch);
    if (_release)
        for (int ch = 0; ch < 3; ++ch)
            if (_ownUV[ch]) releaseElement(_uv[ch].element);
    fillColours();
    if (_release) releaseElement(_colours.element);
    // Control points stay: the skin and morph builds still read them.
    fillPositions();

    for (Target& t : _targets)
        if (t.triangleVertices)
            t.geometry->addPrimitiveSet(new koru::DrawArrays(koru::gl::TRIANGLES, 0, static_cast<int>(t.triangleVertices)));
    std::vector<unsigned> next(_targets.size());
    for (std::size_t i = 0; i < _targets.size(); ++i) next[i] = _targets[i].triangleVertices;
    for (const PendingPolygon& poly : _pending) {
        const unsigned start = next[poly.target];
        next[poly.target] += static_cast<unsigned>(poly.size);
        _targets[poly.target].geometry->addPrimitiveSet(
            new koru::DrawArrays(koru::gl::POLYGON, static_cast<int>(start), poly.size));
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
    auto* mesh = dynamic_cast<fbx::KFbxMesh*>(node->GetNodeAttribute());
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

    // A disposable document gives up the mesh's element arrays once the
    // last node that instances the mesh has been converted.
    bool releaseData = false;
    if (_documentDisposable) {
        const auto uses = _meshUsesLeft.try_emplace(mesh, mesh->GetNodeCount()).first;
        releaseData = --uses->second <= 0;
    }
    MeshConversion(*this, *node, *mesh, materials, build, releaseData).run();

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
