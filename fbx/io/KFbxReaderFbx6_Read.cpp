// Reading of a whole FBX 6 document into a scene: hands the open field file
// to the document reader and takes its error over.
#include "fbx/io/KFbxReaderFbx6.h"
#include "fbx/io/KFbxReaderFbx6_Impl.h"

#include "fbx/io/KFbxIOSettings.h"

namespace fbx {

bool KFbxReaderFbx6::Read(KFbxDocument* document) {
    if (!BeginDocumentRead(document)) return false;
    detail::Fbx6DocumentReader reader(mFile, GetManager());
    if (const KFbxIOSettings* s = GetIOSettings())
        reader.SetCurrentTakeName(s->GetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", ""));
    return FinishDocumentRead(reader, document);
}

}  // namespace fbx
