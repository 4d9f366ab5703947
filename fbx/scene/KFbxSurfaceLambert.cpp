/*
 * Creates the channel properties of a Lambert material with their defaults. The base material step
 * runs first because it creates "ShadingModel", which is then overwritten here. The Phong material
 * runs this same step before adding its own channels.
 */
#include "fbx/scene/KFbxSurfaceLambert.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxSurfaceLambert, "", "", "")

void KFbxSurfaceLambert::ConstructLambertChannels(bool forceSet) {
    const std::uint32_t anim = KFbxPropertyFlags::eANIMATABLE;
    // Makes a grey colour from one number: 0.8 for "DiffuseColor" becomes (0.8, 0.8, 0.8).
    auto color = [&](const char* n, double v) {
        KFbxCreateTypedProperty(this, n, DTColor3, fbxDouble3(v, v, v), forceSet, anim);
    };
    auto number = [&](const char* n, double v) { KFbxCreateTypedProperty(this, n, DTNumber, v, forceSet, anim); };
    color("EmissiveColor", 0.0);
    number("EmissiveFactor", 1.0);
    color("AmbientColor", 0.2);
    number("AmbientFactor", 1.0);
    color("DiffuseColor", 0.8);
    number("DiffuseFactor", 1.0);
    KFbxCreateTypedProperty(this, "Bump", DTDouble3, fbxDouble3(0, 0, 0), forceSet, anim);
    KFbxCreateTypedProperty(this, "NormalMap", DTDouble3, fbxDouble3(0, 0, 0), forceSet, anim);
    number("BumpFactor", 1.0);
    color("TransparentColor", 0.0);
    number("TransparencyFactor", 0.0);
    color("DisplacementColor", 0.0);
    number("DisplacementFactor", 1.0);
}

bool KFbxSurfaceLambert::ConstructProperties(bool forceSet) {
    if (!KFbxSurfaceMaterial::ConstructProperties(forceSet)) return false;
    ConstructLambertChannels(forceSet);
    // Replaces the base step's "Unknown"; without forceSet the text is left as it stands.
    if (forceSet) ShadingModel().Set(std::string("Lambert"), false);
    return true;
}

}  // namespace fbx
