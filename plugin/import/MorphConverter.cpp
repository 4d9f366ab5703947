// Morphed meshes: one morph target per FBX shape on each morph geometry.
// Until the morph build is in place a morphed mesh converts to morph
// geometries without targets (the base shape).

#include "plugin/import/SceneReader.h"

namespace pluginfbx {

void SceneReader::buildMorph(MeshBuild& /*build*/) {}

}  // namespace pluginfbx
