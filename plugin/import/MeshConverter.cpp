#include "plugin/import/SceneReader.h"

namespace pluginfbx {

ReadResult SceneReader::convertMesh(fbx::KFbxNode* /*node*/, const MaterialList& /*materials*/)
{
    return ReadResult(ReadResult::ERROR_IN_READING_FILE, "FBX mesh conversion is not built yet");
}

}  // namespace pluginfbx
