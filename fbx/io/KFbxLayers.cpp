// The top of the document model: fills in what the core declares in KFbxLayers.h by
// calling each layer's registration, from the ground up.
#include "fbx/core/KFbxLayers.h"

#include "fbx/animation/KFbxAnimationLayer.h"
#include "fbx/evaluation/KFbxEvaluationLayer.h"
#include "fbx/io/KFbxIOLayer.h"
#include "fbx/scene/KFbxSceneLayer.h"

#include <mutex>

namespace fbx::detail {

void CollectLayerClasses(std::vector<ClassDefinition>& definitions, std::vector<CreatorOverride>& overrides) {
    AddCoreClasses(definitions);
    AddAnimationClasses(definitions, overrides);
    AddSceneClasses(definitions);
    AddEvaluationClasses(definitions);
    AddIOClasses(definitions);
}

void InstallLayerServices() {
    static std::once_flag once;
    std::call_once(once, [] {
        InstallAnimationServices();
        InstallSceneServices();
        InstallEvaluationServices();
    });
}

}  // namespace fbx::detail
