#pragma once
// Geometry base: control points (KFbxVector4, w = 1 unless a NURBS weight) and the
// stored bounding box ("BBoxMin", "BBoxMax"), on top of the layers.
#include <vector>

#include "fbx/core/KFbxVector4.h"
#include "fbx/scene/KFbxLayerContainer.h"

namespace fbx {

class KFbxGeometryBase : public KFbxLayerContainer {
    KFBXOBJECT_DECLARE(KFbxGeometryBase, KFbxLayerContainer)
public:
    KFbxProperty BBoxMin() const { return FindProperty("BBoxMin"); }
    KFbxProperty BBoxMax() const { return FindProperty("BBoxMax"); }

    // Discards the points and makes n zero points (n < 0 or too large: none, false).
    bool InitControlPoints(int n);
    // Grows with zero points or shrinks, keeping the data.
    bool SetControlPointCount(int n);
    // Grows the array to index+1 when needed; false for a negative or huge index.
    bool SetControlPointAt(const KFbxVector4& point, int index);
    // Sets the point, then the normal (SetControlPointNormalAt).
    bool SetControlPointAt(const KFbxVector4& point, const KFbxVector4& normal, int index, bool unique = false);
    // The point, or a zero vector when out of range.
    KFbxVector4 GetControlPointAt(int index) const;
    int GetControlPointsCount() const { return static_cast<int>(mControlPoints.size()); }
    // Direct pointer to the points, null when there are none.
    KFbxVector4* GetControlPoints() { return mControlPoints.empty() ? nullptr : mControlPoints.data(); }
    const KFbxVector4* GetControlPoints() const { return mControlPoints.empty() ? nullptr : mControlPoints.data(); }
    void ReserveControlPoints(int n);

    // Layer 0's normal element (created with layer 0 if needed): "ByVertice" with one
    // normal per control point, or "ByPolygonVertex" with n normals when n > 0 and n
    // differs from the control-point count; Direct; zero vectors.
    bool InitNormals(int n = 0);
    // Layer 0's normal direct array, or null when layer 0 has no normal element.
    KFbxLayerElementArrayTemplate<KFbxVector4>* GetNormals() const;
    // On layer 0's normal element (nothing without one): Direct stores at index
    // (growing); otherwise the value is looked up (unique) or appended in the direct
    // array and its position stored in the index array at index.
    bool SetControlPointNormalAt(const KFbxVector4& normal, int index, bool unique = false);

    std::size_t MemoryUsage() const;

    // Content stream: control-point count, the points and the layers.
    bool ContentWriteTo(std::vector<unsigned char>& out) const;
    bool ContentReadFrom(const unsigned char*& p, const unsigned char* end);

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxGeometryBase(KFbxSdkManager& manager, const char* name) : KFbxLayerContainer(manager, name) {}
    bool ConstructProperties(bool forceSet) override;

    std::vector<KFbxVector4> mControlPoints;
};

}  // namespace fbx
