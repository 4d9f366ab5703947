/*
 * Creates the category property and picks the type name and type flags from the system flag at
 * each call, so changing that flag changes both answers.
 */
#include "fbx/scene/KFbxCachedEffect.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxCachedEffect, "", "", "")

bool KFbxCachedEffect::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "Category", DTEnum, 3, forceSet);
    return true;
}

const char* KFbxCachedEffect::GetTypeName() const { return GetObjectFlags(eSYSTEM_FLAG) ? "Null" : "CachedEffect"; }

std::vector<std::string> KFbxCachedEffect::GetTypeFlags() const {
    return {GetObjectFlags(eSYSTEM_FLAG) ? "Null" : "Cached_Effect"};
}

}  // namespace fbx
