/*
 * Adds to the base attribute's properties a "Size" of 100 and a "Look" that starts at 1, "Cross".
 */
#include "fbx/scene/KFbxNull.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxNull, "", "", "")

bool KFbxNull::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "Size", DTNumber, 100.0, forceSet);
    detail::CreateEnumProperty(this, "Look", 1, forceSet, {"None", "Cross"});
    return true;
}

}  // namespace fbx
