#pragma once
// The animation curve class that owns its KFCurve key container.
#include "fbx/animation/KFbxAnimCurve.h"

#include <optional>

namespace fbx {

class KFbxAnimCurveKFCurve : public KFbxAnimCurve {
    KFBXOBJECT_DECLARE(KFbxAnimCurveKFCurve, KFbxAnimCurve)
public:
    KFCurve* GetKFCurve() override;
    const KFCurve* GetKFCurve() const override { return mCurve ? &*mCurve : nullptr; }

    // Extrapolation settings live in the key container (also when it is edited directly).
    int GetPreExtrapolation() const override { return mCurve ? mCurve->GetPreExtrapolation() : mPreExtrapolation; }
    int GetPreExtrapolationCount() const override {
        return mCurve ? mCurve->GetPreExtrapolationCount() : mPreExtrapolationCount;
    }
    int GetPostExtrapolation() const override { return mCurve ? mCurve->GetPostExtrapolation() : mPostExtrapolation; }
    int GetPostExtrapolationCount() const override {
        return mCurve ? mCurve->GetPostExtrapolationCount() : mPostExtrapolationCount;
    }
    void SetPreExtrapolation(int mode) override;
    void SetPreExtrapolationCount(int count) override;
    void SetPostExtrapolation(int mode) override;
    void SetPostExtrapolationCount(int count) override;

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxAnimCurveKFCurve(KFbxSdkManager& manager, const char* name);
    void Destruct(bool recursive, bool dependents) override;

private:
    std::optional<KFCurve> mCurve;  // held in the object: one allocation fewer per curve
};

}  // namespace fbx
