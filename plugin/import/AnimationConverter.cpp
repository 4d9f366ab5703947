// Animation channels of node transforms. The channel conversion builds on
// the node converter's animation manager; until it is in place no channel
// is made, so every node converts with its static transform.

#include "plugin/import/SceneReader.h"

namespace pluginfbx {

std::string SceneReader::convertAnimation(fbx::KFbxNode* /*node*/, const std::string& /*nodeName*/)
{
    return std::string();
}

}  // namespace pluginfbx
