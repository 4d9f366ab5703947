#pragma once
// Optical reference attribute: the reference of a set of optical markers (only the base colour).
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxOpticalReference : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxOpticalReference, KFbxNodeAttribute)
public:
    EAttributeType GetAttributeType() const override { return eOPTICAL_REFERENCE; }
    const char* GetTypeName() const override { return "Optical"; }
    std::vector<std::string> GetTypeFlags() const override { return {"Marker"}; }

protected:
    KFbxOpticalReference(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
