/*
 * Gives typed access to the group's simple settings, while the two compound properties are
 * returned as general KFbxProperty handles.
 */
#pragma once
// Level-of-detail group attribute: the node's children are the detail levels.
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSceneProperty.h"

namespace fbx {

class KFbxLodGroup : public KFbxNodeAttribute {
    KFBXOBJECT_DECLARE(KFbxLodGroup, KFbxNodeAttribute)
public:
    EAttributeType GetAttributeType() const override { return eLODGROUP; }
    const char* GetTypeName() const override { return "LodGroup"; }
    // No type flags record.
    std::vector<std::string> GetTypeFlags() const override { return {}; }
    // The type and string of each accessor must agree with what ConstructProperties creates.
    KFBX_TYPED_PROPERTY(bool, MinMaxDistance, "MinMaxDistance")
    KFBX_TYPED_PROPERTY(double, MinDistance, "MinDistance")
    KFBX_TYPED_PROPERTY(double, MaxDistance, "MaxDistance")
    KFBX_TYPED_PROPERTY(bool, WorldSpace, "WorldSpace")
    KFbxProperty Thresholds() const { return FindProperty("Thresholds"); }
    // The search by name runs on every call, so code that needs the compound repeatedly should
    // keep the handle.
    KFbxProperty DisplayLevels() const { return FindProperty("DisplayLevels"); }
protected:
    KFbxLodGroup(KFbxSdkManager& manager, const char* name) : KFbxNodeAttribute(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
};

}  // namespace fbx
