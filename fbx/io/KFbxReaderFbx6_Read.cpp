// Reading of a whole FBX 6 document into a scene: hands the open field file
// to the document reader and takes its error over.
#include "fbx/io/KFbxReaderFbx6.h"
#include "fbx/io/KFbxReaderFbx6_Impl.h"

#include "fbx/io/KFbxIOSettings.h"

namespace fbx {

bool KFbxReaderFbx6::Read(KFbxDocument* document) {
    ClearError();
    mReport = ReadReport();
    if (!document) {
        SetError(eInvalidStreamOptions);
        return false;
    }
    if (!mFile.IsOpen()) {
        SetError(eFileNotOpened);
        return false;
    }
    detail::Fbx6DocumentReader reader(mFile, GetManager());
    reader.LoadOptions(GetIOSettings());
    reader.SetTakeList(&mTakeInfo);
    reader.SetProgress(GetProgress());
    if (const KFbxIOSettings* s = GetIOSettings())
        reader.SetCurrentTakeName(s->GetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", ""));
    const bool ok = reader.Read(document);
    mReport.created = reader.GetCreatedCounts();
    mReport.skipped = reader.GetSkippedCounts();
    mReport.definitions = reader.GetDefinitionCounts();
    mReport.warnings = reader.GetWarnings();
    SetWarnings(mReport.warnings);
    if (!ok) {
        SetError(reader.GetErrorCode() >= 0 ? reader.GetErrorCode() : int(eUnidentifiedError), reader.GetErrorText());
        return false;
    }
    return true;
}

}  // namespace fbx
