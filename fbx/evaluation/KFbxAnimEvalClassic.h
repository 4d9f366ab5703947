#pragma once
// The evaluator the scene creates: layer blending, limits, pivots, pre- and
// post-rotation and the inherit types.
#include "fbx/evaluation/KFbxAnimEvaluator.h"

namespace fbx {

class KFbxAnimEvalClassic : public KFbxAnimEvaluator {
    KFBXOBJECT_DECLARE(KFbxAnimEvalClassic, KFbxAnimEvaluator)
protected:
    KFbxAnimEvalClassic(KFbxSdkManager& manager, const char* name) : KFbxAnimEvaluator(manager, name) {}
    void Construct(const KFbxObject* from) override;

    void EvaluateNodeTransform(KFbxNodeEvalRecord& record, KFbxNode* node, KTime time, KFbxAnimStack* stack,
                               int pivotSet, bool applyConstraints) override;
    void EvaluatePropertyValue(std::vector<double>& result, const KFbxProperty& property, KTime time,
                               KFbxAnimStack* stack) override;

private:
    std::vector<double> mBuffer;
    std::vector<double> mLayerValues;
};

}  // namespace fbx
