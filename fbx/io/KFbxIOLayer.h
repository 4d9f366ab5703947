// The io layer's entry points, called explicitly by the top of the document model
// when the class registry is built and when the first manager is made.
#pragma once

#include "fbx/core/KFbxLayers.h"

namespace fbx::detail {

// Appends the io layer's class definitions.
void AddIOClasses(std::vector<ClassDefinition>& definitions);

}  // namespace fbx::detail
