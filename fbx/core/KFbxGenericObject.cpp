#include "fbx/core/KFbxGenericObject.h"

namespace fbx {

// No file type of its own: each instance answers the type it was read with.
KFBXOBJECT_IMPLEMENT(KFbxGenericObject, "", "", "")

KFbxObject& KFbxGenericObject::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    if (auto* g = dynamic_cast<const KFbxGenericObject*>(&from); g && g != this) {
        mRecordType = g->mRecordType;
        mRecordSubType = g->mRecordSubType;
        mNameClass = g->mNameClass;
        mBody = g->mBody;
        mPropertiesIndex = g->mPropertiesIndex;
    }
    return *this;
}

}  // namespace fbx
