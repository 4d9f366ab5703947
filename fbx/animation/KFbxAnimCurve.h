#pragma once
// An animation curve document object: the key interface over a KFCurve.
// Creating a KFbxAnimCurve yields a KFbxAnimCurveKFCurve, which owns the key
// container; a curve object without one answers empty-curve defaults.
#include "fbx/animation/KFCurve.h"
#include "fbx/animation/KFbxAnimCurveBase.h"

namespace fbx {

// A key as returned by KeyGet: time, value, flags and data words (a private copy).
class KFbxAnimCurveKey : public KFCurveKey {
public:
    KFbxAnimCurveKey() = default;
    explicit KFbxAnimCurveKey(KTime time) { SetTime(time); }
    KFbxAnimCurveKey(KTime time, float value) {
        SetTime(time);
        SetValue(value);
    }
    KFbxAnimCurveKey(const KFCurveKey& k) : KFCurveKey(k) {}
};

class KFbxAnimCurve : public KFbxAnimCurveBase {
    KFBXOBJECT_DECLARE(KFbxAnimCurve, KFbxAnimCurveBase)
public:
    // The key container (null for a curve object without one). Handing it out
    // brings its extrapolation settings up to date.
    virtual KFCurve* GetKFCurve() { return nullptr; }
    virtual const KFCurve* GetKFCurve() const { return nullptr; }

    virtual void ResizeKeyBuffer(int keyCount);
    int KeyGetCount() const override;
    virtual int KeyAdd(KTime time, const KFbxAnimCurveKey& key, int* last = nullptr);
    virtual bool KeySet(int index, const KFbxAnimCurveKey& key);
    virtual bool KeyRemove(int index);
    virtual bool KeyRemove(int startIndex, int endIndex);
    virtual KTime KeyGetTime(int index) const;
    virtual bool KeySetTime(int index, KTime time);

    float Evaluate(KTime time, int* last = nullptr) override;
    virtual float EvaluateIndex(double index) const;
    bool GetTimeInterval(KTime& start, KTime& stop) const override;
    using KFbxAnimCurveBase::GetTimeInterval;

    // Field-file form (the curve's "Default", "KeyVer", key arrays...) in the current
    // block; legacyVersion writes the letter-coded key list of older files.
    bool Store(KFbx& file, bool legacyVersion = false) override;
    bool Retrieve(KFbx& file) override;

    virtual void KeyModifyBegin();
    virtual void KeyModifyEnd();
    virtual void KeyClear();
    virtual int KeyAdd(KTime time, int* last = nullptr);
    virtual bool KeySet(int index, KTime time, float value, unsigned interpolation = KFCURVE_INTERPOLATION_CUBIC,
                        unsigned tangentMode = KFCURVE_TANGENT_AUTO, float data0 = 0.0f, float data1 = 0.0f,
                        unsigned weightedMode = KFCURVE_WEIGHTED_NONE, float rightWeight = KFCURVE_DEFAULT_WEIGHT,
                        float nextLeftWeight = KFCURVE_DEFAULT_WEIGHT, float rightVelocity = 0.0f,
                        float nextLeftVelocity = 0.0f);
    virtual int KeyInsert(KTime time, int* last = nullptr);
    virtual double KeyFind(KTime time, int* last = nullptr) const;
    virtual void KeyScaleValue(bool selectedOnly, float factor);
    virtual void KeyScaleValueAndTangent(bool selectedOnly, float factor);
    virtual bool KeySetTCB(int index, KTime time, float value, float tension = 0.0f, float continuity = 0.0f,
                           float bias = 0.0f);

    virtual unsigned KeyGetInterpolation(int index) const;
    virtual void KeySetInterpolation(int index, unsigned interpolation);
    virtual unsigned KeyGetConstantMode(int index) const;
    virtual void KeySetConstantMode(int index, unsigned mode);
    virtual unsigned KeyGetTangentMode(int index, bool includeOverrides = false) const;
    virtual void KeySetTangentMode(int index, unsigned mode);
    virtual KFbxAnimCurveKey KeyGet(int index) const;
    virtual float KeyGetValue(int index) const;
    virtual void KeySetValue(int index, float value);
    virtual void KeyIncValue(int index, float value);
    virtual void KeyMultValue(int index, float value);
    virtual void KeySetBreak(int index, bool b);
    virtual bool KeyGetBreak(int index) const;

    virtual float KeyGetLeftDerivative(int index) const;
    virtual void KeySetLeftDerivative(int index, float d);
    virtual float KeyGetLeftAuto(int index) const;
    virtual KFCurveTangentInfo KeyGetLeftDerivativeInfo(int index) const;
    virtual void KeySetLeftDerivativeInfo(int index, const KFCurveTangentInfo& info);
    virtual float KeyGetRightDerivative(int index) const;
    virtual void KeySetRightDerivative(int index, float d);
    virtual float KeyGetRightAuto(int index) const;
    virtual KFCurveTangentInfo KeyGetRightDerivativeInfo(int index) const;
    virtual void KeySetRightDerivativeInfo(int index, const KFCurveTangentInfo& info);
    // Same as the derivative-info getters, under their tangent names.
    KFCurveTangentInfo KeyGetLeftTangentInfo(int index) const { return KeyGetLeftDerivativeInfo(index); }
    KFCurveTangentInfo KeyGetRightTangentInfo(int index) const { return KeyGetRightDerivativeInfo(index); }
    virtual bool KeyIsLeftTangentWeighted(int index) const;
    virtual bool KeyIsRightTangentWeighted(int index) const;
    virtual float KeyGetLeftTangentWeight(int index) const;
    virtual float KeyGetRightTangentWeight(int index) const;
    virtual void KeySetLeftTangentWeight(int index, float w, bool adjustTangent = false);
    virtual void KeySetRightTangentWeight(int index, float w, bool adjustTangent = false);
    virtual float KeyGetLeftTangentVelocity(int index) const;
    virtual float KeyGetRightTangentVelocity(int index) const;

    virtual float EvaluateLeftDerivative(KTime time, int* last = nullptr);
    virtual float EvaluateRightDerivative(KTime time, int* last = nullptr);

    // Value of the curve without keys.
    virtual float GetDefaultValue() const;
    virtual void SetDefaultValue(float v);

    // Copies keys, default value and extrapolation from another curve.
    virtual void CopyFrom(const KFbxAnimCurve& source, bool withKeys = true);

protected:
    KFbxAnimCurve(KFbxSdkManager& manager, const char* name) : KFbxAnimCurveBase(manager, name) {}
};

}  // namespace fbx
