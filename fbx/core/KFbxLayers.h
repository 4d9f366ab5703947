// How the layers above the core plug into it.
//
// The core (manager, registry, objects, documents) sits below the animation, scene,
// evaluation and I/O layers, yet a manager must know every class of the document model
// and a scene must run fix-ups that the scene layer defines. The core declares what it
// needs here; the top of the document model (fbx/io/KFbxLayers.cpp) implements it by
// calling each layer's own registration function, explicitly, in layer order. Nothing
// depends on static initialisers.
#pragma once

#include <vector>

namespace fbx::detail {

struct ClassDefinition;
struct CreatorOverride {
    const char* target;
    const char* source;
};

// Appends the class definitions and creator overrides of every layer (core first).
// Called when the class registry is built.
void CollectLayerClasses(std::vector<ClassDefinition>& definitions, std::vector<CreatorOverride>& overrides);

// Installs, once per process, the calls that lower layers make into upper ones (scene
// fix-ups, node hooks, take-information hooks). Called by every manager's creation; safe
// from any number of threads.
void InstallLayerServices();

// The core's own classes.
void AddCoreClasses(std::vector<ClassDefinition>& definitions);

}  // namespace fbx::detail
