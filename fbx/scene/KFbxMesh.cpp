/*
 * Stores polygons as records of first position, size and group over one flat array of
 * control-point indices. They arrive one vertex at a time through BeginPolygon and
 * AddPolygonVertex, as a file list, or as whole arrays through ReplacePolygons. Edges are
 * positions in that flat array, so they mean something only for the polygon data they were made
 * from. Edge searches use a table built on demand, and code that changes polygons or edges must
 * mark it invalid. The Check methods test the ranges that the building methods accept without
 * checking.
 */
#include "fbx/scene/KFbxMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxMesh, "", "", "")

namespace {
constexpr int kMaxCount = KFbxLayerElementArray::kMaxCount;

// Packs an undirected pair into one key, with the larger index in the high 32 bits. PairKey(5, 2)
// and PairKey(2, 5) are both 5 * 2^32 + 2, so neighbouring polygons that walk an edge in opposite
// directions agree on it.
std::uint64_t PairKey(int a, int b) {
    const std::uint32_t lo = static_cast<std::uint32_t>(std::min(a, b));
    const std::uint32_t hi = static_cast<std::uint32_t>(std::max(a, b));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}
}  // namespace

// ---------------------------------------------------------------- queries

int KFbxMesh::GetPolygonSize(int polygon) const {
    return polygon >= 0 && polygon < GetPolygonCount() ? mPolygons[static_cast<std::size_t>(polygon)].mSize : -1;
}

int KFbxMesh::GetPolygonVertex(int polygon, int position) const {
    if (polygon < 0 || polygon >= GetPolygonCount() || position < 0) return -1;
    const PolygonDef& d = mPolygons[static_cast<std::size_t>(polygon)];
    if (position >= d.mSize) return -1;
    // Added in 64 bits so that a record with a huge first index cannot overflow before the range
    // test. A record reaching outside the array yields -1.
    const long long v = static_cast<long long>(d.mIndex) + position;
    if (v < 0 || v >= GetPolygonVertexCount()) return -1;
    return mPolygonVertices[static_cast<std::size_t>(v)];
}

int KFbxMesh::GetPolygonVertexIndex(int polygon) const {
    return polygon >= 0 && polygon < GetPolygonCount() ? mPolygons[static_cast<std::size_t>(polygon)].mIndex : -1;
}

int KFbxMesh::GetPolygonGroup(int polygon) const {
    return polygon >= 0 && polygon < GetPolygonCount() ? mPolygons[static_cast<std::size_t>(polygon)].mGroup : -1;
}

// ---------------------------------------------------------------- building

void KFbxMesh::ReservePolygons(int polygons, int polygonVertices) {
    // Only a capacity hint: zero, negative or oversized requests are ignored and the contents stay
    // as they are.
    if (polygons > 0 && polygons <= kMaxCount) mPolygons.reserve(static_cast<std::size_t>(polygons));
    if (polygonVertices > 0 && polygonVertices <= kMaxCount)
        mPolygonVertices.reserve(static_cast<std::size_t>(polygonVertices));
}

// Opens an empty polygon whose first position is the current end of the polygon-vertex array;
// AddPolygonVertex then extends it. The texture argument is used only when legacy is set. At the
// kMaxCount limit the call does nothing, so later vertices would go to the previous polygon.
void KFbxMesh::BeginPolygon(int material, int texture, int group, bool legacy) {
    if (GetPolygonCount() >= kMaxCount) return;
    mPolygons.push_back({GetPolygonVertexCount(), 0, group});
    mEdgeLookupValid = false;
    KFbxLayer* l = GetLayerCount() > 0 ? mLayers[0].get() : GetOrCreateBaseLayer();
    if (!l) return;
    const int count = GetPolygonCount();
    KFbxLayerElementMaterial* m = l->GetMaterials();
    // A material element is created only for the first polygon, and only if it names a material. A
    // mesh whose first polygon passes -1 does not gain one from later calls.
    if (!m && count == 1 && material != -1)
        m = static_cast<KFbxLayerElementMaterial*>(l->CreateLayerElementOfType(KFbxLayerElement::eMATERIAL));
    if (m && m->GetMappingMode() == KFbxLayerElement::eBY_POLYGON &&
        m->GetReferenceMode() != KFbxLayerElement::eDIRECT) {
        auto& ix = m->GetIndexArray();
        // Entries beyond this polygon are dropped, then its own entry is set. If earlier polygons
        // have no entry, SetAtGrow fills theirs with 0: with one entry present and count 4,
        // entries 1 and 2 become 0 and entry 3 gets the material.
        if (ix.GetCount() > count) ix.SetCount(count);
        ix.SetAtGrow(count - 1, material);
    }
    if (!legacy) return;
    KFbxLayerElementTexture* t = l->GetTextures(KFbxLayerElement::eDIFFUSE_TEXTURES);
    if (!t && count == 1 && texture != -1)
        t = static_cast<KFbxLayerElementTexture*>(l->CreateLayerElementOfType(KFbxLayerElement::eDIFFUSE_TEXTURES));
    if (t && t->GetMappingMode() == KFbxLayerElement::eBY_POLYGON &&
        t->GetReferenceMode() != KFbxLayerElement::eDIRECT) {
        auto& ix = t->GetIndexArray();
        if (ix.GetCount() > count) ix.SetCount(count);
        ix.SetAtGrow(count - 1, texture);
    }
}

// Appends a corner to the last polygon. A uvIndex of -1 means no UV and adds no entry to the index
// array; if a later vertex does have one, the skipped positions are filled with 0.
void KFbxMesh::AddPolygonVertex(int controlPoint, int uvIndex) {
    if (GetPolygonVertexCount() >= kMaxCount) return;
    // A vertex added before any polygon was begun starts one.
    if (mPolygons.empty()) mPolygons.push_back({0, 0, -1});
    mPolygonVertices.push_back(controlPoint);
    if (uvIndex != -1) {
        KFbxLayer* l = GetLayerCount() > 0 ? mLayers[0].get() : GetOrCreateBaseLayer();
        KFbxLayerElementUV* uv = l ? l->GetUVs() : nullptr;
        if (l && !uv) uv = static_cast<KFbxLayerElementUV*>(l->CreateLayerElementOfType(KFbxLayerElement::eUV));
        if (uv && uv->GetMappingMode() == KFbxLayerElement::eBY_POLYGON_VERTEX &&
            uv->GetReferenceMode() == KFbxLayerElement::eINDEX_TO_DIRECT) {
            // Index array sized to the polygon-vertex count, this vertex's entry set.
            auto& ix = uv->GetIndexArray();
            const int n = GetPolygonVertexCount();
            // The usual case, where the array is exactly one entry behind, is a plain append. Size
            // is used because GetCount returns -1 under a write lock.
            if (ix.Size() == n - 1 && !ix.IsWriteLocked()) {
                ix.Add(uvIndex);
            } else {
                if (ix.GetCount() > n) ix.SetCount(n);
                ix.SetAtGrow(n - 1, uvIndex);
            }
        }
    }
    ++mPolygons.back().mSize;
    mEdgeLookupValid = false;
}

// Takes a list in which a negative entry both ends a polygon and holds its last index. The list
// must not point into this mesh's own polygon-vertex array, because that array is cleared before
// the copy.
bool KFbxMesh::SetPolygonVerticesFromFileList(const int* list, int count) {
    if (count < 0 || count > kMaxCount || (count > 0 && !list)) return false;
    // Copied as a block, then only the polygon ends are rewritten.
    int* to = PlaceFileList(count);
    if (!to) return false;
    if (count > 0) std::memcpy(to, list, static_cast<std::size_t>(count) * sizeof(int));
    FileListPlaced();
    return true;
}

// Lets a caller write the coded list straight into the mesh. Up to count integers may be written
// through the result, and FileListPlaced must follow, since until then there are no polygon
// records and the end markers are still negative.
int* KFbxMesh::PlaceFileList(int count) {
    static int none;
    if (count < 0 || count > kMaxCount) return nullptr;
    mPolygons.clear();
    mPolygonVertices.clear();
    mEdgeLookupValid = false;
    mPolygonVertices.resize(static_cast<std::size_t>(count));
    // An empty list still returns a non-null pointer, so that null means only a refused count.
    // Nothing may be written through it.
    return count > 0 ? mPolygonVertices.data() : &none;
}

void KFbxMesh::FileListPlaced() {
    // Decodes the placed list in place. For 0, 1, 2, -4, 4, 5, -7 the entries -4 and -7 become 3
    // and 6, giving a polygon of size 4 at position 0 and one of size 3 at position 4.
    const int count = static_cast<int>(mPolygonVertices.size());
    int* list = mPolygonVertices.data();
    mPolygons.clear();
    // Counting the ends first lets the polygon list be allocated once.
    std::size_t ends = 0;
    for (int i = 0; i < count; ++i) ends += list[i] < 0;
    // The extra slot is for a last polygon that has no end marker.
    mPolygons.reserve(ends + 1);
    int first = 0;
    for (int i = 0; i < count; ++i) {
        const int v = list[i];
        if (v < 0) {
            // -x-1 without overflow for the most negative int.
            list[i] = static_cast<int>(-(static_cast<long long>(v)) - 1);
            mPolygons.push_back({first, i + 1 - first, -1});
            first = i + 1;
        }
    }
    // Vertices left after the last end marker form a polygon of their own.
    if (first < count) mPolygons.push_back({first, count - first, -1});
}

// Takes over both arrays without checking them against each other; CheckPolygons can do that
// afterwards. The edges are dropped because they are positions in the array being replaced.
void KFbxMesh::ReplacePolygons(std::vector<PolygonDef> polygons, std::vector<int> polygonVertices) {
    mPolygons = std::move(polygons);
    mPolygonVertices = std::move(polygonVertices);
    mEdges.clear();
    mEdgeLookupValid = false;
}

bool KFbxMesh::RemovePolygon(int polygon) {
    if (polygon < 0 || polygon >= GetPolygonCount()) return false;
    const PolygonDef d = mPolygons[static_cast<std::size_t>(polygon)];
    const long long end = static_cast<long long>(d.mIndex) + d.mSize;
    // The vertices are erased only if the record lies inside the array; otherwise just the record
    // goes. Removing the second of polygons starting at 0, 4 and 7 with sizes 4, 3 and 3 erases
    // positions 4 to 6 and moves the third polygon's start from 7 to 4.
    if (d.mIndex >= 0 && d.mSize > 0 && end <= GetPolygonVertexCount()) {
        mPolygonVertices.erase(mPolygonVertices.begin() + d.mIndex, mPolygonVertices.begin() + end);
        for (auto& p : mPolygons)
            if (p.mIndex > d.mIndex) p.mIndex -= d.mSize;
    }
    mPolygons.erase(mPolygons.begin() + polygon);
    mEdges.clear();
    mEdgeLookupValid = false;
    return true;
}

// ---------------------------------------------------------------- materials, textures, UVs

void KFbxMesh::InitMaterialIndices(KFbxLayerElement::EMappingMode mode) {
    // Resets the material indices to one entry per control point, per polygon or for the whole
    // mesh. Any mode other than the first two becomes eALL_SAME. Resize fills with zeros after the
    // Clear, so everything starts out on material 0.
    KFbxLayer* l = GetOrCreateBaseLayer();
    auto* m = l ? static_cast<KFbxLayerElementMaterial*>(l->CreateLayerElementOfType(KFbxLayerElement::eMATERIAL))
                : nullptr;
    if (!m) return;
    m->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    auto& ix = m->GetIndexArray();
    ix.Clear();
    if (mode == KFbxLayerElement::eBY_CONTROL_POINT) {
        m->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
        if (GetControlPointsCount() > 0) ix.Resize(GetControlPointsCount());
    } else if (mode == KFbxLayerElement::eBY_POLYGON) {
        m->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
        ix.Resize(GetPolygonCount());
    } else {
        m->SetMappingMode(KFbxLayerElement::eALL_SAME);
        ix.Resize(1);
    }
}

// Hands out the address of the element's own index array, so changes made through it change the
// mesh. Passing null for indices just asks whether such an array exists. A direct element has no
// indices to offer and gives false.
bool KFbxMesh::GetMaterialIndices(KFbxLayerElementArrayTemplate<int>** indices) const {
    KFbxLayer* l = GetLayer(0);
    KFbxLayerElementMaterial* m = l ? l->GetMaterials() : nullptr;
    if (!m || m->GetReferenceMode() == KFbxLayerElement::eDIRECT) return false;
    if (indices) *indices = &m->GetIndexArray();
    return true;
}

void KFbxMesh::InitTextureIndices(KFbxLayerElement::EMappingMode mode, int textureType) {
    if (!KFbxLayerElement::IsTextureType(textureType)) return;
    KFbxLayer* l = GetOrCreateBaseLayer();
    auto* t = l ? static_cast<KFbxLayerElementTexture*>(l->CreateLayerElementOfType(textureType)) : nullptr;
    if (!t) return;
    t->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    auto& ix = t->GetIndexArray();
    ix.Clear();
    // Textures support per-polygon mapping only; a request by control point ends up as eALL_SAME
    // with a single index of 0.
    if (mode == KFbxLayerElement::eBY_POLYGON) {
        t->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
        ix.Resize(GetPolygonCount());
    } else {
        t->SetMappingMode(KFbxLayerElement::eALL_SAME);
        ix.Resize(1);
    }
}

bool KFbxMesh::GetTextureIndices(KFbxLayerElementArrayTemplate<int>** indices, int textureType) const {
    KFbxLayer* l = GetLayer(0);
    KFbxLayerElementTexture* t = l ? l->GetTextures(textureType) : nullptr;
    if (!t || t->GetReferenceMode() == KFbxLayerElement::eDIRECT) return false;
    if (indices) *indices = &t->GetIndexArray();
    return true;
}

void KFbxMesh::InitTextureUV(int count, int textureType) {
    if (!KFbxLayerElement::IsTextureType(textureType)) return;
    KFbxLayer* l = GetOrCreateBaseLayer();
    auto* uv = l ? static_cast<KFbxLayerElementUV*>(l->CreateLayerElementOfType(textureType, true)) : nullptr;
    if (!uv) return;
    // Clearing first makes every entry zero, because Resize alone would keep the old values up to
    // the new count.
    uv->GetDirectArray().Clear();
    uv->GetDirectArray().Resize(count < 0 ? 0 : count);
}

void KFbxMesh::AddTextureUV(const KFbxVector2& v, int textureType) {
    if (!KFbxLayerElement::IsTextureType(textureType)) return;
    KFbxLayer* l = GetOrCreateBaseLayer();
    auto* uv = l ? static_cast<KFbxLayerElementUV*>(l->CreateLayerElementOfType(textureType, true)) : nullptr;
    if (uv) uv->GetDirectArray().Add(v);
}

KFbxLayerElementArrayTemplate<KFbxVector2>* KFbxMesh::GetTextureUV(int textureType) const {
    KFbxLayer* l = GetLayer(0);
    KFbxLayerElementUV* uv = l ? l->GetUVs(textureType) : nullptr;
    return uv ? &uv->GetDirectArray() : nullptr;
}

int KFbxMesh::GetTextureUVCount(int textureType) const {
    auto* a = GetTextureUV(textureType);
    // GetCount is -1 while the array is write-locked; that is reported as 0.
    return a ? std::max(0, a->GetCount()) : 0;
}

void KFbxMesh::InitTextureUVIndices(KFbxLayerElement::EMappingMode mode, int textureType) {
    if (!KFbxLayerElement::IsTextureType(textureType)) return;
    KFbxLayer* l = GetOrCreateBaseLayer();
    auto* uv = l ? static_cast<KFbxLayerElementUV*>(l->CreateLayerElementOfType(textureType, true)) : nullptr;
    if (!uv) return;
    uv->Clear();
    // Only mapping by polygon vertex uses an index array. By control point and all-same read the
    // UVs directly, and a mode not listed here leaves the element unmapped.
    switch (mode) {
        case KFbxLayerElement::eBY_CONTROL_POINT:
            uv->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
            uv->SetReferenceMode(KFbxLayerElement::eDIRECT);
            break;
        case KFbxLayerElement::eBY_POLYGON_VERTEX:
            uv->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
            uv->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
            break;
        case KFbxLayerElement::eALL_SAME:
            uv->SetMappingMode(KFbxLayerElement::eALL_SAME);
            uv->SetReferenceMode(KFbxLayerElement::eDIRECT);
            break;
        default:
            uv->SetMappingMode(KFbxLayerElement::eNONE);
            uv->SetReferenceMode(KFbxLayerElement::eDIRECT);
            break;
    }
}

int KFbxMesh::GetTextureUVIndex(int polygon, int position, int textureType) const {
    KFbxLayer* l = GetLayer(0);
    KFbxLayerElementUV* uv = l ? l->GetUVs(textureType) : nullptr;
    if (!uv || uv->GetMappingMode() != KFbxLayerElement::eBY_POLYGON_VERTEX ||
        uv->GetReferenceMode() != KFbxLayerElement::eINDEX_TO_DIRECT)
        return -1;
    const int first = GetPolygonVertexIndex(polygon);
    if (first < 0 || position < 0 || position >= GetPolygonSize(polygon)) return -1;
    const auto& ix = uv->GetIndexArray();
    // The UV index array runs parallel to the polygon-vertex array, so corner 2 of a polygon
    // starting at 4 reads entry 6. A write-locked array counts as -1 entries, which also gives -1
    // here.
    const long long at = static_cast<long long>(first) + position;
    if (at >= ix.GetCount()) return -1;
    return ix.GetAt(static_cast<int>(at));
}

// ---------------------------------------------------------------- normals

bool KFbxMesh::ComputeVertexNormals(bool clockwise) {
    // Computes one normal per control point by adding up the cross products of its corners in
    // every polygon, then normalizing. Everything is summed in local arrays first, so the normals
    // element is touched only once the results are ready.
    const int ncp = GetControlPointsCount();
    std::vector<KFbxVector4> sum(static_cast<std::size_t>(ncp), KFbxVector4(0, 0, 0, 0));
    std::vector<int> counter(static_cast<std::size_t>(ncp), 0);
    const KFbxVector4* P = GetControlPoints();
    const int npv = GetPolygonVertexCount();
    auto valid = [&](int c) { return c >= 0 && c < ncp; };
    for (const PolygonDef& d : mPolygons) {
        if (d.mSize <= 0 || d.mIndex < 0 || static_cast<long long>(d.mIndex) + d.mSize > npv) continue;
        const int* pv = mPolygonVertices.data() + d.mIndex;
        for (int k = 0; k < d.mSize; ++k) {
            const int c = pv[k];
            // The corner's two neighbours, wrapping around at the ends of the polygon.
            const int a = pv[k == 0 ? d.mSize - 1 : k - 1];
            const int b = pv[k + 1 == d.mSize ? 0 : k + 1];
            // Corners naming missing control points contribute nothing.
            if (!valid(c) || !valid(a) || !valid(b)) continue;
            KFbxVector4 u(P[a][0] - P[c][0], P[a][1] - P[c][1], P[a][2] - P[c][2], 0);
            KFbxVector4 w(P[b][0] - P[c][0], P[b][1] - P[c][1], P[b][2] - P[c][2], 0);
            // The order of the cross product sets which way the normal points. Counter-clockwise,
            // with the corner at the origin, next at (1,0,0) and previous at (0,1,0), next cross
            // previous gives (0,0,1); clockwise gives (0,0,-1).
            const KFbxVector4& x = clockwise ? u : w;
            const KFbxVector4& y = clockwise ? w : u;
            KFbxVector4& s = sum[static_cast<std::size_t>(c)];
            // The product is not normalized before adding, so corners between longer edges weigh
            // more in the result.
            s[0] += x[1] * y[2] - x[2] * y[1];
            s[1] += x[2] * y[0] - x[0] * y[2];
            s[2] += x[0] * y[1] - x[1] * y[0];
            s[3] += 1.0;
            ++counter[static_cast<std::size_t>(c)];
        }
    }
    if (!InitNormals(0)) return false;
    auto* normals = GetNormals();
    if (!normals) return false;
    // Without control points there is nothing to write, and GetLocked is not attempted.
    if (ncp == 0) return true;
    KFbxVector4* out = normals->GetLocked(KFbxLayerElementArray::eWRITE_LOCK);
    if (!out) return false;
    for (int i = 0; i < ncp; ++i) {
        const int n = counter[static_cast<std::size_t>(i)];
        // A control point that no usable corner names gets a zero vector with w of 1.
        if (n == 0) {
            out[i] = KFbxVector4(0, 0, 0, 1);
            continue;
        }
        const KFbxVector4& s = sum[static_cast<std::size_t>(i)];
        double x = s[0] / n, y = s[1] / n, z = s[2] / n;
        const double len = std::sqrt(x * x + y * y + z * z);
        // Opposing corners can cancel out to length 0; dividing then would give NaN, so the zero
        // vector is kept.
        if (len > 0) {
            x /= len;
            y /= len;
            z /= len;
        }
        out[i] = KFbxVector4(x, y, z, 1);
    }
    // Ends the write lock; until then the array refuses reads and reports a count of -1.
    normals->Release(&out);
    return true;
}

// ---------------------------------------------------------------- edges

void KFbxMesh::BuildMeshEdgeArray() {
    // Records each undirected edge once, as the position where it is first met. Triangles 0,1,2
    // and 2,1,3 give edges 0, 1, 2, 4 and 5; position 3 is left out because 2-1 was already seen
    // as 1-2.
    mEdges.clear();
    mEdgeLookupValid = false;
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(mPolygonVertices.size());
    const int npv = GetPolygonVertexCount();
    for (const PolygonDef& d : mPolygons) {
        if (d.mSize <= 0 || d.mIndex < 0 || static_cast<long long>(d.mIndex) + d.mSize > npv) continue;
        for (int k = 0; k < d.mSize; ++k) {
            const int s = mPolygonVertices[static_cast<std::size_t>(d.mIndex + k)];
            const int t = mPolygonVertices[static_cast<std::size_t>(d.mIndex + (k + 1) % d.mSize)];
            if (seen.insert(PairKey(s, t)).second) mEdges.push_back(d.mIndex + k);
        }
    }
}

void KFbxMesh::SetMeshEdgeCount(int n) {
    if (n < 0) n = 0;
    if (n > kMaxCount) return;
    // Added edges name polygon vertex 0 until SetMeshEdgeAt fills them in.
    mEdges.resize(static_cast<std::size_t>(n), 0);
    mEdgeLookupValid = false;
}

// The position is stored unchecked; one outside the polygon-vertex array makes GetMeshEdgeVertices
// return false for that edge.
bool KFbxMesh::SetMeshEdgeAt(int edge, int polygonVertex) {
    if (edge < 0 || edge >= GetMeshEdgeCount()) return false;
    mEdges[static_cast<std::size_t>(edge)] = polygonVertex;
    mEdgeLookupValid = false;
    return true;
}

int KFbxMesh::PolygonOfVertex(int pv) const {
    if (pv < 0 || pv >= GetPolygonVertexCount() || mPolygons.empty()) return -1;
    // Polygons are laid out in polygon-vertex order: binary search on the first index.
    auto it = std::upper_bound(mPolygons.begin(), mPolygons.end(), pv,
                               [](int v, const PolygonDef& d) { return v < d.mIndex; });
    if (it == mPolygons.begin()) return -1;
    // The step back lands on the last polygon starting at or before pv. With starts 0, 4 and 7,
    // position 5 stops the search at 7 and gives polygon 1.
    --it;
    if (pv >= static_cast<long long>(it->mIndex) + it->mSize) {
        // Not laid out in order (edited mesh): fall back to a scan.
        for (std::size_t i = 0; i < mPolygons.size(); ++i)
            if (pv >= mPolygons[i].mIndex && pv < static_cast<long long>(mPolygons[i].mIndex) + mPolygons[i].mSize)
                return static_cast<int>(i);
        return -1;
    }
    return static_cast<int>(it - mPolygons.begin());
}

bool KFbxMesh::GetMeshEdgeVertices(int edge, int& start, int& end) const {
    start = end = -1;
    const int pv = GetMeshEdgeAt(edge);
    const int p = PolygonOfVertex(pv);
    if (p < 0) return false;
    const PolygonDef& d = mPolygons[static_cast<std::size_t>(p)];
    const int k = pv - d.mIndex;
    start = mPolygonVertices[static_cast<std::size_t>(pv)];
    // An edge starting at the last corner ends at the polygon's first one.
    end = mPolygonVertices[static_cast<std::size_t>(d.mIndex + (k + 1) % d.mSize)];
    return true;
}

// Finds the edge from a corner to the next one, in either direction. Although const, it rebuilds
// the cached table after a change, so that call is not a pure read.
int KFbxMesh::GetMeshEdgeIndexForPolygon(int polygon, int position) const {
    const int size = GetPolygonSize(polygon);
    if (polygon < 0 || polygon >= GetPolygonCount() || position < 0 || position >= size) return -1;
    const int s = GetPolygonVertex(polygon, position);
    const int t = GetPolygonVertex(polygon, (position + 1) % size);
    if (!mEdgeLookupValid) {
        mEdgeLookup.clear();
        mEdgeLookup.reserve(mEdges.size());
        for (int e = 0; e < GetMeshEdgeCount(); ++e) {
            int a, b;
            // emplace keeps the first entry for a key, so if two edges join the same control
            // points the lower index wins. Edges that cannot be resolved are left out.
            if (GetMeshEdgeVertices(e, a, b)) mEdgeLookup.emplace(PairKey(a, b), e);
        }
        mEdgeLookupValid = true;
    }
    auto it = mEdgeLookup.find(PairKey(s, t));
    return it == mEdgeLookup.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- reset, copy

void KFbxMesh::Reset() {
    mPolygons.clear();
    mPolygonVertices.clear();
    mEdges.clear();
    mEdgeLookup.clear();
    mEdgeLookupValid = false;
    mControlPoints.clear();
    ClearLayers();
    mSmoothness = mPreviewDivisionLevels = mRenderDivisionLevels = mBoundaryRule = 0;
    mDisplaySubdivisions = mPreserveBorders = mPreserveHardEdges = mPropagateEdgeHardness = false;
}

KFbxObject& KFbxMesh::Copy(const KFbxObject& from) {
    KFbxGeometry::Copy(from);
    // A source that is not a mesh supplies only its geometry part, and this mesh's polygons stay
    // as they were. The lookup table is not copied but rebuilt when next needed.
    if (auto* m = dynamic_cast<const KFbxMesh*>(&from); m && m != this) {
        mPolygons = m->mPolygons;
        mPolygonVertices = m->mPolygonVertices;
        mEdges = m->mEdges;
        mEdgeLookupValid = false;
        mSmoothness = m->mSmoothness;
        mPreviewDivisionLevels = m->mPreviewDivisionLevels;
        mRenderDivisionLevels = m->mRenderDivisionLevels;
        mDisplaySubdivisions = m->mDisplaySubdivisions;
        mBoundaryRule = m->mBoundaryRule;
        mPreserveBorders = m->mPreserveBorders;
        mPreserveHardEdges = m->mPreserveHardEdges;
        mPropagateEdgeHardness = m->mPropagateEdgeHardness;
    }
    return *this;
}

// ---------------------------------------------------------------- integrity

bool KFbxMesh::CheckPolygons(std::string* why) const {
    // Records are tested before the control points they lead to, and the first failure ends the
    // check. On failure the error id is set, and the text too if why is given.
    const long long npv = GetPolygonVertexCount();
    for (std::size_t i = 0; i < mPolygons.size(); ++i) {
        const PolygonDef& d = mPolygons[i];
        if (d.mIndex < 0 || d.mSize < 0 || static_cast<long long>(d.mIndex) + d.mSize > npv) {
            SetLastErrorID(eBAD_POLYGON_RECORD);
            if (why) *why = "polygon " + std::to_string(i) + " lies outside the polygon-vertex array";
            return false;
        }
    }
    const int ncp = GetControlPointsCount();
    for (std::size_t i = 0; i < mPolygonVertices.size(); ++i) {
        const int c = mPolygonVertices[i];
        if (c < 0 || c >= ncp) {
            SetLastErrorID(ePOLYGON_VERTEX_OUT_OF_RANGE);
            if (why)
                *why = "polygon vertex " + std::to_string(i) + " names control point " + std::to_string(c) + " of " +
                       std::to_string(ncp);
            return false;
        }
    }
    return true;
}

bool KFbxMesh::CheckLayerElement(const KFbxLayerElement& element, std::string* why) const {
    switch (element.CheckAgainst(*this)) {
        case KFbxLayerElement::eCHECK_OK:
        // An unused element has nothing to violate, so it passes like a good one.
        case KFbxLayerElement::eCHECK_UNUSED:
            return true;
        case KFbxLayerElement::eCHECK_UNSUPPORTED_MAPPING:
            SetLastErrorID(eELEMENT_ARRAY_TOO_SHORT);
            if (why) *why = "layer element maps by edge but the mesh has no edges";
            return false;
        case KFbxLayerElement::eCHECK_INDEX_TOO_SHORT:
            SetLastErrorID(eELEMENT_ARRAY_TOO_SHORT);
            if (why) *why = "layer element index array is shorter than its mapping needs";
            return false;
        case KFbxLayerElement::eCHECK_DIRECT_TOO_SHORT:
            SetLastErrorID(eELEMENT_ARRAY_TOO_SHORT);
            if (why) *why = "layer element direct array is shorter than its mapping needs";
            return false;
        case KFbxLayerElement::eCHECK_INDEX_OUT_OF_RANGE:
            SetLastErrorID(eELEMENT_INDEX_OUT_OF_RANGE);
            if (why) *why = "layer element index names a direct entry past the end";
            return false;
    }
    return false;
}

bool KFbxMesh::CheckIntegrity(std::string* why) const {
    // Stops at the first problem, with polygons checked before layers.
    if (!CheckPolygons(why)) return false;
    for (int li = 0; li < GetLayerCount(); ++li) {
        KFbxLayer* l = GetLayer(li);
        for (int t = 1; t <= KFbxLayerElement::kTextureTypeLast; ++t) {
            // Texture types are looked up twice, once for the texture element and once for its UV
            // element; other types have just one.
            for (int uv = 0; uv < (KFbxLayerElement::IsTextureType(t) ? 2 : 1); ++uv) {
                const KFbxLayerElement* e = l->GetLayerElementOfType(t, uv != 0);
                if (e && !CheckLayerElement(*e, why)) {
                    // Adds the location to the text that CheckLayerElement has already written.
                    if (why) *why += " (layer " + std::to_string(li) + ", type " + std::to_string(t) + ")";
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace fbx
