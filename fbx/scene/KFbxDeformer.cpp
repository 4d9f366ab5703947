/*
 * Registers the deformer class and copies the multi-layer flag after the base object's data; the
 * last-error code is not copied.
 */
#include "fbx/scene/KFbxDeformer.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxDeformer, "Deformer", "", "Deformer::")

KFbxObject& KFbxDeformer::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    if (auto* d = dynamic_cast<const KFbxDeformer*>(&from)) mMultiLayer = d->mMultiLayer;
    return *this;
}

}  // namespace fbx
