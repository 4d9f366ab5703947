// The scene layer's entry points, called explicitly by the top of the document model
// when the class registry is built and when the first manager is made.
#pragma once

#include "fbx/core/KFbxLayers.h"

namespace fbx::detail {

// Appends the scene layer's class definitions.
void AddSceneClasses(std::vector<ClassDefinition>& definitions);
// Installs the calls that lower layers make into this one.
void InstallSceneServices();
// Parts of it, from the sources that define them.
void InstallGeometryFixups();
void InstallNodeServices();

}  // namespace fbx::detail
