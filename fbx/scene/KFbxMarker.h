#pragma once
// Marker attribute: a standard marker, an optical marker or an FK/IK effector.
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxMarker : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxMarker, KFbxNodeAttribute)
public:
    enum EType { eSTANDARD = 0, eOPTICAL = 1, eFK_EFFECTOR = 2, eIK_EFFECTOR = 3 };
    // Values of "Look".
    enum ELook { eCUBE = 0, eHARD_CROSS = 1, eLIGHT_CROSS = 2, eSPHERE = 3 };

    EAttributeType GetAttributeType() const override { return eMARKER; }
    // "OpticalMarker", "FKEffector", "IKEffector" by marker type, else "Marker".
    const char* GetTypeName() const override;
    std::vector<std::string> GetTypeFlags() const override { return {"Marker"}; }

    void SetType(EType type) { mType = type; }
    EType GetType() const { return mType; }

    KFBX_TYPED_PROPERTY(int, Look, "Look")
    KFBX_TYPED_PROPERTY(double, Size, "Size")
    KFBX_TYPED_PROPERTY(bool, ShowLabel, "ShowLabel")
    KFBX_TYPED_PROPERTY(fbxDouble3, IKPivot, "IKPivot")

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxMarker(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;

private:
    EType mType = eSTANDARD;
};

}  // namespace fbx
