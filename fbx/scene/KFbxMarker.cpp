/*
 * Creates a marker's properties and carries its marker type, which is a plain field and not a
 * property, through construction and copying.
 */
#include "fbx/scene/KFbxMarker.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxMarker, "", "", "")

bool KFbxMarker::ConstructProperties(bool forceSet) {
    if (!KFbxNodeAttribute::ConstructProperties(forceSet)) return false;
    // The order must match ELook, whose numbers are the stored values.
    detail::CreateEnumProperty(this, "Look", 0, forceSet, {"Cube", "Hard Cross", "Light Cross", "Sphere"});
    KFbxCreateTypedProperty(this, "Size", DTNumber, 100.0, forceSet);
    KFbxCreateTypedProperty(this, "ShowLabel", DTBool, false, forceSet);
    KFbxCreateTypedProperty(this, "IKPivot", DTVector3D, fbxDouble3(0, 0, 0), forceSet);
    return true;
}

void KFbxMarker::Construct(const KFbxObject* from) {
    KFbxNodeAttribute::Construct(from);
    // With no source, or a source of another class, the marker becomes eSTANDARD.
    mType = from && from->IsRuntime(KFbxMarker::ClassId) ? static_cast<const KFbxMarker*>(from)->mType : eSTANDARD;
}

KFbxObject& KFbxMarker::Copy(const KFbxObject& from) {
    KFbxNodeAttribute::Copy(from);
    // Unlike Construct, a source of another class leaves the current type unchanged.
    if (&from != this && from.IsRuntime(KFbxMarker::ClassId)) mType = static_cast<const KFbxMarker&>(from).mType;
    return *this;
}

const char* KFbxMarker::GetTypeName() const {
    switch (mType) {
        case eOPTICAL: return "OpticalMarker";
        case eFK_EFFECTOR: return "FKEffector";
        case eIK_EFFECTOR: return "IKEffector";
        default: return "Marker";
    }
}

}  // namespace fbx
