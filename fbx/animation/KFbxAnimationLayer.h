// The animation layer's entry points, called explicitly by the top of the document model
// when the class registry is built and when the first manager is made.
#pragma once

#include "fbx/core/KFbxLayers.h"

namespace fbx::detail {

// Appends the animation layer's class definitions and creator overrides.
void AddAnimationClasses(std::vector<ClassDefinition>& definitions, std::vector<CreatorOverride>& overrides);
// Installs the calls that lower layers make into this one.
void InstallAnimationServices();

}  // namespace fbx::detail
