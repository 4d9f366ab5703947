/*
 * Manages a skeleton's type together with its colour, size and limb length properties. Type
 * changes go through SetSkeletonType, which also updates the save flag on Color; assigning mType
 * directly would leave that flag out of step. Since SetSkeletonType marks the type as set, code
 * that copies or resets must put mTypeIsSet right afterwards.
 */
#include "fbx/scene/KFbxSkeleton.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxSkeleton, "", "", "")

bool KFbxSkeleton::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "Size", DTNumber, 100.0, forceSet);
    KFbxCreateTypedProperty(this, "LimbLength", DTNumber, 1.0, forceSet, KFbxPropertyFlags::eHIDDEN);
    return true;
}

void KFbxSkeleton::Construct(const KFbxObject* from) {
    KFbxNodeAttribute::Construct(from);
    if (from && from->IsRuntime(KFbxSkeleton::ClassId)) {
        const auto* s = static_cast<const KFbxSkeleton*>(from);
        SetSkeletonType(s->mType);
        // Must follow SetSkeletonType: a source reset to root holds false, and the call above has
        // just made it true here.
        mTypeIsSet = s->mTypeIsSet;
    } else {
        Reset();
    }
}

KFbxObject& KFbxSkeleton::Copy(const KFbxObject& from) {
    KFbxNodeAttribute::Copy(from);
    if (&from != this && from.IsRuntime(KFbxSkeleton::ClassId)) {
        const auto& s = static_cast<const KFbxSkeleton&>(from);
        SetSkeletonType(s.mType);
        mTypeIsSet = s.mTypeIsSet;
    }
    return *this;
}

void KFbxSkeleton::Reset() {
    SetSkeletonType(eROOT);
    mTypeIsSet = false;
    Color().Set(fbxDouble3(0.8, 0.8, 0.8));
    Size().Set(100.0);
    LimbLength().Set(1.0);
}

void KFbxSkeleton::SetSkeletonType(ESkeletonType type) {
    mType = type;
    mTypeIsSet = true;
    // A root gets the not-savable flag set, a limb gets it cleared.
    Color().ModifyFlag(KFbxPropertyFlags::eNOT_SAVABLE, !(type == eLIMB || type == eLIMB_NODE));
}

bool KFbxSkeleton::SetLimbNodeColor(const KFbxColor& color) {
    if (mType != eLIMB && mType != eLIMB_NODE) return false;
    return SetColor(color);
}

const char* KFbxSkeleton::GetTypeName() const {
    switch (mType) {
        case eLIMB: return "Limb";
        case eLIMB_NODE: return "LimbNode";
        default: return "Root";
    }
}

std::vector<std::string> KFbxSkeleton::GetTypeFlags() const {
    if (mType == eLIMB || mType == eLIMB_NODE) return {"Skeleton"};
    return {"Null", "Skeleton", "Root"};
}

}  // namespace fbx
