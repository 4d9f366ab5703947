/*
 * Registers the class and builds its properties by passing straight through to KFbxNodeAttribute.
 */
#include "fbx/scene/KFbxOpticalReference.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxOpticalReference, "", "", "")

bool KFbxOpticalReference::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    return true;
}

}  // namespace fbx
