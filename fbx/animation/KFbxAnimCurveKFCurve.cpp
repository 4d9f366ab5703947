/*
 * Keeps the key container inside the curve object and writes each extrapolation setting to both
 * the object's fields and the container. The getters prefer the container, and once Destruct has
 * emptied it they fall back to the fields.
 */
#include "fbx/animation/KFbxAnimCurveKFCurve.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxAnimCurveKFCurve, "AnimationCurve", "", "AnimCurve::")


KFbxAnimCurveKFCurve::KFbxAnimCurveKFCurve(KFbxSdkManager& manager, const char* name)
    : KFbxAnimCurve(manager, name), mCurve(std::in_place) {}

// Null after Destruct, which makes the inherited key methods answer their empty-curve defaults.
KFCurve* KFbxAnimCurveKFCurve::GetKFCurve() { return mCurve ? &*mCurve : nullptr; }

void KFbxAnimCurveKFCurve::SetPreExtrapolation(int mode) {
    KFbxAnimCurve::SetPreExtrapolation(mode);
    if (mCurve) mCurve->SetPreExtrapolation(mode);
}

void KFbxAnimCurveKFCurve::SetPreExtrapolationCount(int count) {
    KFbxAnimCurve::SetPreExtrapolationCount(count);
    if (mCurve) mCurve->SetPreExtrapolationCount(count);
}

void KFbxAnimCurveKFCurve::SetPostExtrapolation(int mode) {
    KFbxAnimCurve::SetPostExtrapolation(mode);
    if (mCurve) mCurve->SetPostExtrapolation(mode);
}

void KFbxAnimCurveKFCurve::SetPostExtrapolationCount(int count) {
    KFbxAnimCurve::SetPostExtrapolationCount(count);
    if (mCurve) mCurve->SetPostExtrapolationCount(count);
}

KFbxObject& KFbxAnimCurveKFCurve::Copy(const KFbxObject& from) {
    KFbxAnimCurve::Copy(from);
    // Keys and default value follow only when the source is a KFbxAnimCurve; a self-copy is
    // skipped.
    if (from.Is(KFbxAnimCurve::ClassId) && &from != this) CopyFrom(static_cast<const KFbxAnimCurve&>(from));
    return *this;
}

void KFbxAnimCurveKFCurve::Destruct(bool recursive, bool dependents) {
    mCurve.reset();  // notifies its listeners
    KFbxAnimCurve::Destruct(recursive, dependents);
}

}  // namespace fbx
