/*
 * Copies the multi-layer flag after the base object copy, and only when the source is itself a
 * sub-deformer.
 */
#include "fbx/scene/KFbxSubDeformer.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxSubDeformer, "SubDeformer", "", "SubDeformer::")

KFbxObject& KFbxSubDeformer::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    if (auto* d = dynamic_cast<const KFbxSubDeformer*>(&from)) mMultiLayer = d->mMultiLayer;
    return *this;
}

}  // namespace fbx
