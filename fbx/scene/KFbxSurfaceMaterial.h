#pragma once
// Base of the surface materials. A material is a source of the nodes that use it; textures
// feed its channel properties ("DiffuseColor"...) as sources of those properties.
#include "fbx/core/KFbxObject.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxTexture;

class KFbxSurfaceMaterial : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxSurfaceMaterial, KFbxObject)
public:
    // The material's type name is empty (files write "" after the object name).
    const char* GetTypeName() const override { return ""; }

    KFBX_TYPED_PROPERTY(std::string, ShadingModel, "ShadingModel")
    KFBX_TYPED_PROPERTY(bool, MultiLayer, "MultiLayer")

    // The texture feeding a channel: the channel property's first KFbxTexture source, or
    // nothing (also for an unknown channel name).
    KFbxTexture* GetChannelTexture(const char* channel) const;
    // Connects a texture to a channel property; false for an unknown channel or a missing
    // texture.
    bool ConnectChannelTexture(const char* channel, KFbxTexture* texture);

protected:
    KFbxSurfaceMaterial(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
