#pragma once
// Skeleton attribute: a root, limb, limb node or effector of a bone chain.
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxSkeleton : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxSkeleton, KFbxNodeAttribute)
public:
    enum ESkeletonType { eROOT = 0, eLIMB = 1, eLIMB_NODE = 2, eEFFECTOR = 3 };

    EAttributeType GetAttributeType() const override { return eSKELETON; }
    // "Limb", "LimbNode", or "Root" for roots and effectors.
    const char* GetTypeName() const override;
    // Limbs and limb nodes: "Skeleton"; roots and effectors: "Null", "Skeleton", "Root".
    std::vector<std::string> GetTypeFlags() const override;

    // Stores the type; only limbs and limb nodes save their "Color" (the not-savable flag of
    // "Color" follows the type).
    void SetSkeletonType(ESkeletonType type);
    ESkeletonType GetSkeletonType() const { return mType; }
    bool GetSkeletonTypeIsSet() const { return mTypeIsSet; }
    // The limb-node colour is "Color"; refused (false, nothing changed) for roots and effectors.
    bool SetLimbNodeColor(const KFbxColor& color);
    KFbxColor GetLimbNodeColor() const { return GetColor(); }
    // Back to a root with the default colour, size and limb length.
    void Reset();
    KFbxObject& Copy(const KFbxObject& from) override;

    KFBX_TYPED_PROPERTY(double, Size, "Size")
    KFBX_TYPED_PROPERTY(double, LimbLength, "LimbLength")

protected:
    KFbxSkeleton(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;

private:
    ESkeletonType mType = eROOT;
    bool mTypeIsSet = false;
};

}  // namespace fbx
