/*
 * Gives a curve object its key operations by handing calls to the key container that the virtual
 * GetKFCurve returns. The container holds the keys and the default value, while the object keeps a
 * second copy of the extrapolation settings in its own fields. Retrieve and CopyFrom therefore
 * bring the two sides into line after the container has changed. Indices and times are passed on
 * unchecked, so range handling is left to the container.
 */
#include "fbx/animation/KFbxAnimCurve.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxAnimCurve, "AnimationCurve", "", "AnimCurve::")

// Every operation forwards to the key container; without one it answers the
// defaults of an empty curve.
#define KFBX_CURVE_OR(def) \
    KFCurve* c = const_cast<KFbxAnimCurve*>(this)->GetKFCurve(); \
    if (!c) return def

void KFbxAnimCurve::ResizeKeyBuffer(int n) { KFBX_CURVE_OR(); c->ResizeKeyBuffer(n); }
int KFbxAnimCurve::KeyGetCount() const { KFBX_CURVE_OR(0); return c->KeyGetCount(); }
// The -1 fallback cannot be mistaken for a valid key index; KeyInsert and the shorter KeyAdd use
// the same value.
int KFbxAnimCurve::KeyAdd(KTime t, const KFbxAnimCurveKey& k, int* last) { KFBX_CURVE_OR(-1); return c->KeyAdd(t, k, last); }
bool KFbxAnimCurve::KeySet(int i, const KFbxAnimCurveKey& k) { KFBX_CURVE_OR(false); return c->KeySet(i, k); }
bool KFbxAnimCurve::KeyRemove(int i) { KFBX_CURVE_OR(false); return c->KeyRemove(i); }
bool KFbxAnimCurve::KeyRemove(int a, int b) { KFBX_CURVE_OR(false); return c->KeyRemove(a, b); }
KTime KFbxAnimCurve::KeyGetTime(int i) const { KFBX_CURVE_OR(KTIME_INFINITE); return c->KeyGetTime(i); }
bool KFbxAnimCurve::KeySetTime(int i, KTime t) { KFBX_CURVE_OR(false); return c->KeySetTime(i, t); }
float KFbxAnimCurve::Evaluate(KTime t, int* last) { KFBX_CURVE_OR(0.0f); return c->Evaluate(t, last); }
float KFbxAnimCurve::EvaluateIndex(double x) const { KFBX_CURVE_OR(0.0f); return c->EvaluateIndex(x); }
// On the false fallback a and b stay as the caller passed them, so read them only after a true
// result.
bool KFbxAnimCurve::GetTimeInterval(KTime& a, KTime& b) const { KFBX_CURVE_OR(false); return c->GetTimeInterval(a, b); }
bool KFbxAnimCurve::Store(KFbx& f, bool legacy) {
    KFBX_CURVE_OR(false);
    // The legacy flag acts twice: it is passed on itself, and it selects the last argument, 4005
    // when set and 4007 otherwise. The two choices belong together.
    return c->FbxStore(f, false, legacy, legacy ? 4005 : 4007);
}
bool KFbxAnimCurve::Retrieve(KFbx& f) {
    KFBX_CURVE_OR(false);
    // The result is kept aside because the fields below are refreshed even when reading fails, so
    // they match whatever state the container ended up in.
    const bool ok = c->FbxRetrieve(f, false);
    // Assigns the fields directly, since the container already holds these values.
    // KFbxAnimCurveBase::Copy reads the fields, so stale ones would hand it old settings.
    mPreExtrapolation = c->GetPreExtrapolation();
    mPreExtrapolationCount = c->GetPreExtrapolationCount();
    mPostExtrapolation = c->GetPostExtrapolation();
    mPostExtrapolationCount = c->GetPostExtrapolationCount();
    return ok;
}
void KFbxAnimCurve::KeyModifyBegin() { KFBX_CURVE_OR(); c->KeyModifyBegin(); }
void KFbxAnimCurve::KeyModifyEnd() { KFBX_CURVE_OR(); c->KeyModifyEnd(); }
void KFbxAnimCurve::KeyClear() { KFBX_CURVE_OR(); c->KeyClear(); }
int KFbxAnimCurve::KeyAdd(KTime t, int* last) { KFBX_CURVE_OR(-1); return c->KeyAdd(t, last); }
bool KFbxAnimCurve::KeySet(int i, KTime t, float v, unsigned interp, unsigned tm, float d0, float d1, unsigned wm,
                           float w0, float w1, float v0, float v1) {
    KFBX_CURVE_OR(false);
    return c->KeySet(i, t, v, interp, tm, d0, d1, wm, w0, w1, v0, v1);
}
int KFbxAnimCurve::KeyInsert(KTime t, int* last) { KFBX_CURVE_OR(-1); return c->KeyInsert(t, last); }
// The fallback is negative because 0.0 would read as the position of the first key.
double KFbxAnimCurve::KeyFind(KTime t, int* last) const { KFBX_CURVE_OR(-1.0); return c->KeyFind(t, last); }
void KFbxAnimCurve::KeyScaleValue(bool sel, float f) { KFBX_CURVE_OR(); c->KeyScaleValue(sel, f); }
void KFbxAnimCurve::KeyScaleValueAndTangent(bool sel, float f) { KFBX_CURVE_OR(); c->KeyScaleValueAndTangent(sel, f); }
bool KFbxAnimCurve::KeySetTCB(int i, KTime t, float v, float te, float co, float bi) {
    KFBX_CURVE_OR(false);
    return c->KeySetTCB(i, t, v, te, co, bi);
}
// Without a container the mode getters answer cubic, standard and auto; cubic and auto are also
// the defaults the header gives KeySet.
unsigned KFbxAnimCurve::KeyGetInterpolation(int i) const { KFBX_CURVE_OR(KFCURVE_INTERPOLATION_CUBIC); return c->KeyGetInterpolation(i); }
void KFbxAnimCurve::KeySetInterpolation(int i, unsigned v) { KFBX_CURVE_OR(); c->KeySetInterpolation(i, v); }
unsigned KFbxAnimCurve::KeyGetConstantMode(int i) const { KFBX_CURVE_OR(KFCURVE_CONSTANT_STANDARD); return c->KeyGetConstantMode(i); }
void KFbxAnimCurve::KeySetConstantMode(int i, unsigned m) { KFBX_CURVE_OR(); c->KeySetConstantMode(i, m); }
unsigned KFbxAnimCurve::KeyGetTangentMode(int i, bool o) const { KFBX_CURVE_OR(KFCURVE_TANGENT_AUTO); return c->KeyGetTangentMode(i, o); }
void KFbxAnimCurve::KeySetTangentMode(int i, unsigned m) { KFBX_CURVE_OR(); c->KeySetTangentMode(i, m); }
// Builds a new key from the container's, so changing the result does not alter the curve; pass it
// to KeySet to write it back. The fallback key has infinite time, in line with KeyGetTime.
KFbxAnimCurveKey KFbxAnimCurve::KeyGet(int i) const {
    KFBX_CURVE_OR(KFbxAnimCurveKey(KTIME_INFINITE, 0.0f));
    return KFbxAnimCurveKey(c->KeyGet(i));
}
float KFbxAnimCurve::KeyGetValue(int i) const { KFBX_CURVE_OR(0.0f); return c->KeyGetValue(i); }
void KFbxAnimCurve::KeySetValue(int i, float v) { KFBX_CURVE_OR(); c->KeySetValue(i, v); }
void KFbxAnimCurve::KeyIncValue(int i, float v) { KFBX_CURVE_OR(); c->KeyIncValue(i, v); }
void KFbxAnimCurve::KeyMultValue(int i, float v) { KFBX_CURVE_OR(); c->KeyMultValue(i, v); }
void KFbxAnimCurve::KeySetBreak(int i, bool b) { KFBX_CURVE_OR(); c->KeySetBreak(i, b); }
bool KFbxAnimCurve::KeyGetBreak(int i) const { KFBX_CURVE_OR(false); return c->KeyGetBreak(i); }
float KFbxAnimCurve::KeyGetLeftDerivative(int i) const { KFBX_CURVE_OR(0.0f); return c->KeyGetLeftDerivative(i); }
void KFbxAnimCurve::KeySetLeftDerivative(int i, float d) { KFBX_CURVE_OR(); c->KeySetLeftDerivative(i, d); }
float KFbxAnimCurve::KeyGetLeftAuto(int i) const { KFBX_CURVE_OR(0.0f); return c->KeyGetLeftAuto(i); }
KFCurveTangentInfo KFbxAnimCurve::KeyGetLeftDerivativeInfo(int i) const { KFBX_CURVE_OR(KFCurveTangentInfo()); return c->KeyGetLeftTangentInfo(i); }
void KFbxAnimCurve::KeySetLeftDerivativeInfo(int i, const KFCurveTangentInfo& t) { KFBX_CURVE_OR(); c->KeySetLeftTangentInfo(i, t); }
float KFbxAnimCurve::KeyGetRightDerivative(int i) const { KFBX_CURVE_OR(0.0f); return c->KeyGetRightDerivative(i); }
void KFbxAnimCurve::KeySetRightDerivative(int i, float d) { KFBX_CURVE_OR(); c->KeySetRightDerivative(i, d); }
float KFbxAnimCurve::KeyGetRightAuto(int i) const { KFBX_CURVE_OR(0.0f); return c->KeyGetRightAuto(i); }
KFCurveTangentInfo KFbxAnimCurve::KeyGetRightDerivativeInfo(int i) const { KFBX_CURVE_OR(KFCurveTangentInfo()); return c->KeyGetRightTangentInfo(i); }
void KFbxAnimCurve::KeySetRightDerivativeInfo(int i, const KFCurveTangentInfo& t) { KFBX_CURVE_OR(); c->KeySetRightTangentInfo(i, t); }
bool KFbxAnimCurve::KeyIsLeftTangentWeighted(int i) const { KFBX_CURVE_OR(false); return c->KeyIsLeftWeighted(i); }
bool KFbxAnimCurve::KeyIsRightTangentWeighted(int i) const { KFBX_CURVE_OR(false); return c->KeyIsRightWeighted(i); }
float KFbxAnimCurve::KeyGetLeftTangentWeight(int i) const { KFBX_CURVE_OR(KFCURVE_DEFAULT_WEIGHT); return c->KeyGetLeftTangentWeight(i); }
float KFbxAnimCurve::KeyGetRightTangentWeight(int i) const { KFBX_CURVE_OR(KFCURVE_DEFAULT_WEIGHT); return c->KeyGetRightTangentWeight(i); }
void KFbxAnimCurve::KeySetLeftTangentWeight(int i, float w, bool a) { KFBX_CURVE_OR(); c->KeySetLeftTangentWeight(i, w, a); }
void KFbxAnimCurve::KeySetRightTangentWeight(int i, float w, bool a) { KFBX_CURVE_OR(); c->KeySetRightTangentWeight(i, w, a); }
float KFbxAnimCurve::KeyGetLeftTangentVelocity(int i) const { KFBX_CURVE_OR(0.0f); return c->KeyGetLeftTangentVelocity(i); }
float KFbxAnimCurve::KeyGetRightTangentVelocity(int i) const { KFBX_CURVE_OR(0.0f); return c->KeyGetRightTangentVelocity(i); }
float KFbxAnimCurve::EvaluateLeftDerivative(KTime t, int* last) { KFBX_CURVE_OR(0.0f); return c->EvaluateLeftDerivative(t, last); }
float KFbxAnimCurve::EvaluateRightDerivative(KTime t, int* last) { KFBX_CURVE_OR(0.0f); return c->EvaluateRightDerivative(t, last); }
// The default value lives in the container and not in a field of this object, so without a
// container SetDefaultValue has no effect and this stays 0.
float KFbxAnimCurve::GetDefaultValue() const { KFBX_CURVE_OR(0.0f); return c->GetValue(); }
void KFbxAnimCurve::SetDefaultValue(float v) { KFBX_CURVE_OR(); c->SetValue(v); }

void KFbxAnimCurve::CopyFrom(const KFbxAnimCurve& src, bool withKeys) {
    if (&src == this) return;
    // These setters are virtual: KFbxAnimCurveKFCurve writes both its fields and its container
    // through them.
    SetPreExtrapolation(src.GetPreExtrapolation());
    SetPreExtrapolationCount(src.GetPreExtrapolationCount());
    SetPostExtrapolation(src.GetPostExtrapolation());
    SetPostExtrapolationCount(src.GetPostExtrapolationCount());
    KFCurve* c = GetKFCurve();
    const KFCurve* s = src.GetKFCurve();
    // If either side lacks a container, just the extrapolation is copied, and the target's keys
    // and default value stay as they were.
    if (c && s) {
        c->CopyFrom(*s, withKeys);
        // Written again from the fields that the setters filled above, so object and container
        // agree whatever the container's own copy did to these settings.
        c->SetPreExtrapolation(mPreExtrapolation);
        c->SetPreExtrapolationCount(mPreExtrapolationCount);
        c->SetPostExtrapolation(mPostExtrapolation);
        c->SetPostExtrapolationCount(mPostExtrapolationCount);
    }
}

#undef KFBX_CURVE_OR

}  // namespace fbx
