#pragma once
// Base of animation curves: the extrapolation settings before the first and
// after the last key.
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbx;

class KFbxAnimCurveBase : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxAnimCurveBase, KFbxObject)
public:
    // Extrapolation modes: 0 none, 1 constant, 2 repetition, 3 mirror repetition,
    // 4 keep slope; counts of -1 repeat for ever.
    virtual int GetPreExtrapolation() const { return mPreExtrapolation; }
    virtual void SetPreExtrapolation(int mode) { mPreExtrapolation = mode; }
    virtual int GetPreExtrapolationCount() const { return mPreExtrapolationCount; }
    virtual void SetPreExtrapolationCount(int count) { mPreExtrapolationCount = count; }
    virtual int GetPostExtrapolation() const { return mPostExtrapolation; }
    virtual void SetPostExtrapolation(int mode) { mPostExtrapolation = mode; }
    virtual int GetPostExtrapolationCount() const { return mPostExtrapolationCount; }
    virtual void SetPostExtrapolationCount(int count) { mPostExtrapolationCount = count; }

    virtual int KeyGetCount() const = 0;
    virtual float Evaluate(KTime time, int* last = nullptr) = 0;
    // First and last key time; false without keys.
    virtual bool GetTimeInterval(KTime& start, KTime& stop) const = 0;
    bool GetTimeInterval(KTimeSpan& span) const {
        KTime a, b;
        if (!GetTimeInterval(a, b)) return false;
        span.Set(a, b);
        return true;
    }
    virtual bool Store(KFbx& file, bool legacyVersion = false) = 0;
    virtual bool Retrieve(KFbx& file) = 0;

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxAnimCurveBase(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}

    int mPreExtrapolation = 1;
    int mPreExtrapolationCount = 0;
    int mPostExtrapolation = 1;
    int mPostExtrapolationCount = 0;
};

}  // namespace fbx
