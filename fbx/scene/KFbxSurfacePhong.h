#pragma once
// Phong surface material: the Lambert channels plus specular, shininess and reflection.
//
// In C++ a Phong material is a Lambert material (it inherits the Lambert accessors), but the
// class registry records KFbxSurfaceMaterial as its parent: the registry's is-a test for
// KFbxSurfaceLambert (connection filters, Is(), IsRuntime()) is false for a Phong material.
// Code handling both kinds tests for KFbxSurfacePhong first or tests each class.
#include "fbx/scene/KFbxSurfaceLambert.h"

namespace fbx {

class KFbxSurfacePhong : public KFbxSurfaceLambert {
    KFBXOBJECT_DECLARE(KFbxSurfacePhong, KFbxSurfaceMaterial)
public:
    KFBX_TYPED_PROPERTY(fbxDouble3, GetSpecularColor, "SpecularColor")
    KFBX_TYPED_PROPERTY(double, GetSpecularFactor, "SpecularFactor")
    KFBX_TYPED_PROPERTY(double, GetShininess, "ShininessExponent")
    KFBX_TYPED_PROPERTY(fbxDouble3, GetReflectionColor, "ReflectionColor")
    KFBX_TYPED_PROPERTY(double, GetReflectionFactor, "ReflectionFactor")

protected:
    KFbxSurfacePhong(KFbxSdkManager& manager, const char* name) : KFbxSurfaceLambert(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
