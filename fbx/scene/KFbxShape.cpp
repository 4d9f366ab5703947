/*
 * Makes the base geometry forget a shape before the shape's own teardown continues in
 * KFbxGeometryBase.
 */
#include "fbx/scene/KFbxShape.h"

#include "fbx/scene/KFbxGeometry.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxShape, "", "", "")

void KFbxShape::Destruct(bool recursive, bool dependents) {
    if (mBase) mBase->ForgetShape(this);
    mBase = nullptr;
    KFbxGeometryBase::Destruct(recursive, dependents);
}

}  // namespace fbx
