/*
 * Stores a geometry's control points in one array, gives access to the per-point normals in layer
 * 0, and streams points and layers to and from raw bytes. Point setters grow the array on demand,
 * and the combined setter passes the normal on to the normal setter, which needs an element that
 * InitNormals has made. InitNormals takes its size from the current point count, so the points
 * must be set up before it. Reading checks each count against its limit before storing anything
 * that depends on it.
 */
#include "fbx/scene/KFbxGeometryBase.h"

#include <cstring>

#include "fbx/core/KFbxTypes.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxGeometryBase, "Geometry", "", "Geometry::")

namespace {
// Points share the count limit of the layer element arrays, so an index accepted for a point is
// also within range for its normal.
constexpr int kMaxPoints = KFbxLayerElementArray::kMaxCount;
}

bool KFbxGeometryBase::ConstructProperties(bool forceSet) {
    if (!KFbxLayerContainer::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "BBoxMin", DTDouble3, fbxDouble3(0, 0, 0), forceSet, 0);
    KFbxCreateTypedProperty(this, "BBoxMax", DTDouble3, fbxDouble3(0, 0, 0), forceSet, 0);
    return true;
}

bool KFbxGeometryBase::InitControlPoints(int n) {
    mControlPoints.clear();
    if (n < 0 || n > kMaxPoints) return false;
    mControlPoints.assign(static_cast<std::size_t>(n), KFbxVector4());
    return true;
}

bool KFbxGeometryBase::SetControlPointCount(int n) {
    if (n < 0 || n > kMaxPoints) return false;
    mControlPoints.resize(static_cast<std::size_t>(n), KFbxVector4());
    return true;
}

void KFbxGeometryBase::ReserveControlPoints(int n) {
    if (n > 0 && n <= kMaxPoints) mControlPoints.reserve(static_cast<std::size_t>(n));
}

bool KFbxGeometryBase::SetControlPointAt(const KFbxVector4& point, int index) {
    if (index < 0 || index >= kMaxPoints) return false;
    // Writing past the end fills the gap: with 2 points, index 5 gives 6 points, and 2 to 4 hold
    // default vectors.
    if (index >= GetControlPointsCount()) mControlPoints.resize(static_cast<std::size_t>(index) + 1, KFbxVector4());
    mControlPoints[static_cast<std::size_t>(index)] = point;
    return true;
}

bool KFbxGeometryBase::SetControlPointAt(const KFbxVector4& point, const KFbxVector4& normal, int index, bool unique) {
    if (!SetControlPointAt(point, index)) return false;
    // The normal's result is not passed on: without a normal element on layer 0 the point is still
    // stored and the call returns true.
    SetControlPointNormalAt(normal, index, unique);
    return true;
}

KFbxVector4 KFbxGeometryBase::GetControlPointAt(int index) const {
    if (index < 0 || index >= GetControlPointsCount()) return KFbxVector4(0, 0, 0, 0);
    return mControlPoints[static_cast<std::size_t>(index)];
}

bool KFbxGeometryBase::InitNormals(int n) {
    KFbxLayer* l = GetOrCreateBaseLayer();
    if (!l) return false;
    auto* e = static_cast<KFbxLayerElementNormal*>(l->CreateLayerElementOfType(KFbxLayerElement::eNORMAL));
    if (!e) return false;
    int size = GetControlPointsCount();
    e->SetMappingMode(KFbxLayerElement::eBY_CONTROL_POINT);
    // With 8 points, n = 0 or n = 8 keeps one normal per point, while n = 24 switches to 24
    // polygon-vertex normals.
    if (n > 0 && n != size) {
        e->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
        size = n;
    }
    // Old indices point at entries that are discarded below, so they go before the element becomes
    // direct.
    if (e->GetReferenceMode() != KFbxLayerElement::eDIRECT) e->GetIndexArray().Clear();
    e->SetReferenceMode(KFbxLayerElement::eDIRECT);
    e->GetDirectArray().Clear();
    return e->GetDirectArray().Resize(size);
}

KFbxLayerElementArrayTemplate<KFbxVector4>* KFbxGeometryBase::GetNormals() const {
    KFbxLayer* l = GetLayer(0);
    KFbxLayerElementNormal* e = l ? l->GetNormals() : nullptr;
    return e ? &e->GetDirectArray() : nullptr;
}

bool KFbxGeometryBase::SetControlPointNormalAt(const KFbxVector4& normal, int index, bool unique) {
    KFbxLayer* l = GetLayer(0);
    KFbxLayerElementNormal* e = l ? l->GetNormals() : nullptr;
    if (!e || index < 0 || index >= kMaxPoints) return false;
    auto& d = e->GetDirectArray();
    if (e->GetReferenceMode() == KFbxLayerElement::eDIRECT) {
        if (index >= d.GetCount() && !d.SetCount(index + 1)) return false;
        return d.SetAt(index, normal);
    }
    // A value already in the direct array is reused when unique is set; otherwise each call
    // appends, and the entry used before stays in the array.
    int at = unique ? d.Find(normal) : -1;
    if (at < 0) at = d.Add(normal);
    if (at < 0) return false;
    auto& ix = e->GetIndexArray();
    if (index >= ix.GetCount() && !ix.SetCount(index + 1)) return false;
    return ix.SetAt(index, at);
}

std::size_t KFbxGeometryBase::MemoryUsage() const {
    return 68 + 32 * mControlPoints.size() + LayersMemorySize();
}

bool KFbxGeometryBase::ContentWriteTo(std::vector<unsigned char>& out) const {
    auto put = [&](std::uint32_t v) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    };
    put(static_cast<std::uint32_t>(mControlPoints.size()));
    const auto* raw = reinterpret_cast<const unsigned char*>(mControlPoints.data());
    // Points go out as their bytes in memory, so the reader needs the same vector layout and byte
    // order.
    out.insert(out.end(), raw, raw + mControlPoints.size() * sizeof(KFbxVector4));
    put(static_cast<std::uint32_t>(mLayers.size()));
    for (auto& l : mLayers)
        if (!l->ContentWriteTo(out)) return false;
    return true;
}

bool KFbxGeometryBase::ContentReadFrom(const unsigned char*& p, const unsigned char* end) {
    auto get = [&](std::uint32_t& v) {
        if (end - p < 4) return false;
        std::memcpy(&v, p, 4);
        p += 4;
        return true;
    };
    std::uint32_t n;
    // Dividing the remaining bytes avoids overflow in a multiplication: with room for 3 whole
    // vectors, n = 4 is refused before any resize.
    if (!get(n) || n > static_cast<std::uint32_t>(kMaxPoints) ||
        static_cast<std::size_t>(end - p) / sizeof(KFbxVector4) < n)
        return false;
    mControlPoints.resize(n);
    if (n) std::memcpy(static_cast<void*>(mControlPoints.data()), p, n * sizeof(KFbxVector4));
    p += n * sizeof(KFbxVector4);
    std::uint32_t layers;
    // The layer count is checked before the old layers are cleared, but the points have already
    // been replaced when this returns false.
    if (!get(layers) || layers > 1024) return false;
    ClearLayers();
    for (std::uint32_t i = 0; i < layers; ++i) {
        int li = CreateLayer();
        if (li < 0 || !GetLayer(li)->ContentReadFrom(p, end)) return false;
    }
    return true;
}

KFbxObject& KFbxGeometryBase::Copy(const KFbxObject& from) {
    KFbxLayerContainer::Copy(from);
    // A source of another type has no points to give, so the present ones stay.
    if (auto* g = dynamic_cast<const KFbxGeometryBase*>(&from)) mControlPoints = g->mControlPoints;
    return *this;
}

}  // namespace fbx
