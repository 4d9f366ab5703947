// The io layer's classes, in the order they are registered.
#include "fbx/io/KFbxIOLayer.h"

#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIO.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"

namespace fbx::detail {

void AddIOClasses(std::vector<ClassDefinition>& definitions) {
    definitions.push_back(KFbxExporter::Definition());
    definitions.push_back(KFbxIO::Definition());
    definitions.push_back(KFbxIOSettings::Definition());
    definitions.push_back(KFbxImporter::Definition());
}

}  // namespace fbx::detail
