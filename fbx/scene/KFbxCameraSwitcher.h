#pragma once
// Camera switcher attribute: picks the active camera by its animated "Camera Index".
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxCameraSwitcher : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxCameraSwitcher, KFbxNodeAttribute)
public:
    EAttributeType GetAttributeType() const override { return eCAMERA_SWITCHER; }
    const char* GetTypeName() const override { return "CameraSwitcher"; }
    // No type flags record.
    std::vector<std::string> GetTypeFlags() const override { return {}; }
    KFBX_TYPED_PROPERTY(int, CameraIndex, "Camera Index")
protected:
    KFbxCameraSwitcher(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
