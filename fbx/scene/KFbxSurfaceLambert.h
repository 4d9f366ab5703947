#pragma once
// Lambert (diffuse) surface material: emissive, ambient, diffuse, bump, normal map,
// transparency and displacement channels.
#include "fbx/scene/KFbxSurfaceMaterial.h"

namespace fbx {

class KFbxSurfaceLambert : public KFbxSurfaceMaterial {
    KFBXOBJECT_DECLARE(KFbxSurfaceLambert, KFbxSurfaceMaterial)
public:
    KFBX_TYPED_PROPERTY(fbxDouble3, GetEmissiveColor, "EmissiveColor")
    KFBX_TYPED_PROPERTY(double, GetEmissiveFactor, "EmissiveFactor")
    KFBX_TYPED_PROPERTY(fbxDouble3, GetAmbientColor, "AmbientColor")
    KFBX_TYPED_PROPERTY(double, GetAmbientFactor, "AmbientFactor")
    KFBX_TYPED_PROPERTY(fbxDouble3, GetDiffuseColor, "DiffuseColor")
    KFBX_TYPED_PROPERTY(double, GetDiffuseFactor, "DiffuseFactor")
    KFBX_TYPED_PROPERTY(fbxDouble3, GetBump, "Bump")
    KFBX_TYPED_PROPERTY(fbxDouble3, GetNormalMap, "NormalMap")
    KFBX_TYPED_PROPERTY(double, GetBumpFactor, "BumpFactor")
    KFBX_TYPED_PROPERTY(fbxDouble3, GetTransparentColor, "TransparentColor")
    KFBX_TYPED_PROPERTY(double, GetTransparencyFactor, "TransparencyFactor")
    KFBX_TYPED_PROPERTY(fbxDouble3, GetDisplacementColor, "DisplacementColor")
    KFBX_TYPED_PROPERTY(double, GetDisplacementFactor, "DisplacementFactor")

protected:
    KFbxSurfaceLambert(KFbxSdkManager& manager, const char* name) : KFbxSurfaceMaterial(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    // The Lambert channels without the shading-model text (shared with the Phong material).
    void ConstructLambertChannels(bool forceSet);
};

}  // namespace fbx
