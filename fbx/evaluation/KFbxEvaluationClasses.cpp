// The evaluation layer's classes, in the order they are registered.
#include "fbx/evaluation/KFbxEvaluationLayer.h"

#include "fbx/evaluation/KFbxAnimEvalClassic.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"

namespace fbx::detail {

void AddEvaluationClasses(std::vector<ClassDefinition>& definitions) {
    definitions.push_back(KFbxAnimEvalClassic::Definition());
    definitions.push_back(KFbxAnimEvaluator::Definition());
}

}  // namespace fbx::detail
