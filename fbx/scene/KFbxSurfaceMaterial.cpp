/*
 * Creates the two properties shared by surface materials and links textures to channels. A texture
 * is attached to the channel's property, not to the material object, so both lookup and connection
 * start by finding that property by name.
 */
#include "fbx/scene/KFbxSurfaceMaterial.h"

#include "fbx/scene/KFbxTexture.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxSurfaceMaterial, "Material", "", "Material::")

bool KFbxSurfaceMaterial::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "ShadingModel", DTString, std::string("Unknown"), forceSet);
    KFbxCreateTypedProperty(this, "MultiLayer", DTBool, false, forceSet);
    return true;
}

KFbxTexture* KFbxSurfaceMaterial::GetChannelTexture(const char* channel) const {
    if (!channel) return nullptr;
    KFbxProperty p = FindProperty(channel);
    // The count is filtered by class, so sources of other kinds on the channel are ignored.
    if (!p.IsValid() || p.GetSrcObjectCount(KFbxTexture::ClassId) == 0) return nullptr;
    return p.GetSrcObject<KFbxTexture>(0);
}

bool KFbxSurfaceMaterial::ConnectChannelTexture(const char* channel, KFbxTexture* texture) {
    if (!channel || !texture || texture->GetFbxSdkManager() != GetFbxSdkManager()) return false;
    KFbxProperty p = FindProperty(channel);
    // The root property is refused so that the texture lands on a channel.
    return p.IsValid() && !p.IsRoot() && p.ConnectSrcObject(texture);
}

}  // namespace fbx
