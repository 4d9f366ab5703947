#pragma once
// Cached-effect attribute: a node whose effect (particles, fluids...) is played back from a cache.
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxCachedEffect : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxCachedEffect, KFbxNodeAttribute)
public:
    EAttributeType GetAttributeType() const override { return eCACHED_EFFECT; }
    // "CachedEffect" / "Cached_Effect"; "Null" for a system object (writers then treat it as a null).
    const char* GetTypeName() const override;
    std::vector<std::string> GetTypeFlags() const override;
    KFBX_TYPED_PROPERTY(int, Category, "Category")
protected:
    KFbxCachedEffect(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
