#pragma once
#include "fbx/core/KFbxDocument.h"

namespace fbx {

// A library is a document of shared objects (the manager's system libraries).
class KFbxLibrary : public KFbxDocument {
    KFBXOBJECT_DECLARE(KFbxLibrary, KFbxDocument)
protected:
    KFbxLibrary(KFbxSdkManager& manager, const char* name) : KFbxDocument(manager, name) {}
};

}  // namespace fbx
