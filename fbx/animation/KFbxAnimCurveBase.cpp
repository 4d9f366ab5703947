/*
 * Copies the four extrapolation settings after the base object copy, using the virtual setters so
 * that a derived curve can pass the values on to its key container.
 */
#include "fbx/animation/KFbxAnimCurveBase.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT_ABSTRACT(KFbxAnimCurveBase, "", "", "")

KFbxObject& KFbxAnimCurveBase::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    if (from.Is(ClassId)) {
        const auto& o = static_cast<const KFbxAnimCurveBase&>(from);
        SetPreExtrapolation(o.mPreExtrapolation);
        SetPreExtrapolationCount(o.mPreExtrapolationCount);
        SetPostExtrapolation(o.mPostExtrapolation);
        SetPostExtrapolationCount(o.mPostExtrapolationCount);
    }
    return *this;
}

}  // namespace fbx
