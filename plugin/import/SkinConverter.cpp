// Skinned meshes: rig geometries with vertex influences per bone, and the
// binding of the bones' inverse bind matrices after the conversion. Until
// the skin build is in place a skinned mesh keeps its plain geometry in the
// bind pose (hung under its skeleton) and no bind matrix is recorded.

#include "plugin/import/SceneReader.h"

namespace pluginfbx {

void SceneReader::buildSkin(MeshBuild& /*build*/) {}

void bindSkinMatrices(koru::Node* /*root*/, SceneReader& /*reader*/) {}

}  // namespace pluginfbx
