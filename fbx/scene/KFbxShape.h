#pragma once
// Blend shape: an alternative set of control points (and, for meshes, layer-0
// normals) of a base geometry, which keeps it in its shape list.
#include "fbx/scene/KFbxGeometryBase.h"

namespace fbx {

class KFbxGeometry;

class KFbxShape : public KFbxGeometryBase {
    KFBXOBJECT_DECLARE(KFbxShape, KFbxGeometryBase)
public:
    EAttributeType GetAttributeType() const override { return eSHAPE; }
    const char* GetTypeName() const override { return "Shape"; }
    // The geometry whose shape list holds this shape (null when none).
    KFbxGeometry* GetBaseGeometry() const { return mBase; }

protected:
    KFbxShape(KFbxSdkManager& manager, const char* name) : KFbxGeometryBase(manager, name) {}
    void Destruct(bool recursive, bool dependents) override;
    friend class KFbxGeometry;
    KFbxGeometry* mBase = nullptr;
};

}  // namespace fbx
