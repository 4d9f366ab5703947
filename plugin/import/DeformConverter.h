#pragma once
// Shared pieces of the skin and morph builds.
#include <utility>
#include <vector>

#include "koru/Geometry.h"
#include "koruAnimation/MorphGeometry.h"
#include "plugin/import/SceneReader.h"

namespace pluginfbx {

// For each (emitted geometry, morph geometry) pair: one morph target per
// shape of the mesh (positions, and normals when the shape has a usable
// layer-0 normal element), an UpdateMorph on the geode serving that morph
// geometry, and the shapes' weight channels. The emitted geometry is the
// one the control-point and normal maps refer to; the morph geometry may be
// the same object (morphed meshes) or the source of a rig geometry
// (skinned meshes with shapes). Returns the number of targets made.
unsigned addMorphTargets(SceneReader& reader, MeshBuild& build,
                         const std::vector<std::pair<koru::Geometry*, koruAnimation::MorphGeometry*>>& morphs);

}  // namespace pluginfbx
