/*
 * Adds the specular, shininess and reflection channels to a material that already has the Lambert
 * ones. With forceSet the shading-model text passes through "Unknown", "Lambert" and "Phong" as
 * each level's step runs.
 */
#include "fbx/scene/KFbxSurfacePhong.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxSurfacePhong, "", "", "")

bool KFbxSurfacePhong::ConstructProperties(bool forceSet) {
    // Built on the Lambert step: all Lambert channels first, then the Phong ones.
    if (!KFbxSurfaceLambert::ConstructProperties(forceSet)) return false;
    const std::uint32_t anim = KFbxPropertyFlags::eANIMATABLE;
    KFbxCreateTypedProperty(this, "SpecularColor", DTColor3, fbxDouble3(0.2, 0.2, 0.2), forceSet, anim);
    KFbxCreateTypedProperty(this, "SpecularFactor", DTNumber, 1.0, forceSet, anim);
    KFbxCreateTypedProperty(this, "ShininessExponent", DTNumber, 20.0, forceSet, anim);
    KFbxCreateTypedProperty(this, "ReflectionColor", DTColor3, fbxDouble3(0, 0, 0), forceSet, anim);
    KFbxCreateTypedProperty(this, "ReflectionFactor", DTNumber, 1.0, forceSet, anim);
    // Must follow the Lambert step, which writes its own name into the same property.
    if (forceSet) ShadingModel().Set(std::string("Phong"), false);
    return true;
}

}  // namespace fbx
