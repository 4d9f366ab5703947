/*
 * Creates the group's distance and space settings, then two compound properties, once the base
 * class has succeeded.
 */
#include "fbx/scene/KFbxLodGroup.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxLodGroup, "", "", "")

bool KFbxLodGroup::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "MinMaxDistance", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "MinDistance", DTNumber, -100.0, forceSet);
    KFbxCreateTypedProperty(this, "MaxDistance", DTNumber, 100.0, forceSet);
    KFbxCreateTypedProperty(this, "WorldSpace", DTBool, false, forceSet);
    // Both compounds are made without a default value, and forceSet plays no part in them.
    KFbxProperty::Create(this, "Thresholds", DTCompound);
    KFbxProperty::Create(this, "DisplayLevels", DTCompound);
    return true;
}

}  // namespace fbx
