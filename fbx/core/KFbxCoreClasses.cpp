// The core layer's classes, in the order they are registered.
#include "fbx/core/KFbxLayers.h"

#include "fbx/core/KFbxCollection.h"
#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxLibrary.h"
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxThumbnail.h"

namespace fbx::detail {

// Appends to the caller's vector, keeping what it already holds. The order of the calls is the
// order of the entries.
void AddCoreClasses(std::vector<ClassDefinition>& definitions) {
    // The root entry is spelled out here with a null second field, while the classes below supply
    // theirs through Definition(). The last field is the address of ClassId, not its value.
    definitions.push_back(ClassDefinition{"KFbxObject", nullptr, &ClassAccess::Create<KFbxObject>, "Object", "", "",
                                          &KFbxObject::ClassId});
    // KFbxCollection derives from KFbxObject, whose entry is already in the list.
    definitions.push_back(KFbxCollection::Definition());
    definitions.push_back(KFbxDocument::Definition());
    definitions.push_back(KFbxLibrary::Definition());
    definitions.push_back(KFbxDocumentInfo::Definition());
    definitions.push_back(KFbxGlobalSettings::Definition());
    definitions.push_back(KFbxScene::Definition());
    definitions.push_back(KFbxGenericObject::Definition());
    definitions.push_back(KFbxThumbnail::Definition());
}

}  // namespace fbx::detail
