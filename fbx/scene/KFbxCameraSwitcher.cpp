/*
 * Registers the camera switcher class and, once the base properties exist, adds its animatable
 * integer index, 1 by default.
 */
#include "fbx/scene/KFbxCameraSwitcher.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxCameraSwitcher, "", "", "")

bool KFbxCameraSwitcher::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "Camera Index", DTInteger, 1, forceSet, detail::kAnimatedFlags);
    return true;
}

}  // namespace fbx
