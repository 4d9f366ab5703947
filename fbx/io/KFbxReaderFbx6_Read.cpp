// Reading of a whole FBX 6 document into a scene.
#include "fbx/io/KFbxReaderFbx6.h"

namespace fbx {

bool KFbxReaderFbx6::Read(KFbxDocument* document) {
    if (!document) {
        SetError(eInvalidDocumentHandle);
        return false;
    }
    if (!mFile.IsOpen()) {
        SetError(eFileNotOpened);
        return false;
    }
    SetError(eUnidentifiedError, "Reading FBX 6 documents is not available yet in this build");
    return false;
}

}  // namespace fbx
