#pragma once
// Null attribute: a node that only carries a transform (a locator or group).
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxNull : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxNull, KFbxNodeAttribute)
public:
    // Values of "Look".
    enum ELook { eNONE = 0, eCROSS = 1 };
    EAttributeType GetAttributeType() const override { return eNULL; }
    const char* GetTypeName() const override { return "Null"; }
    std::vector<std::string> GetTypeFlags() const override { return {"Null"}; }

    KFBX_TYPED_PROPERTY(double, Size, "Size")
    KFBX_TYPED_PROPERTY(int, Look, "Look")

protected:
    KFbxNull(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
