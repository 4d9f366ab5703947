// Reading of a whole FBX 7 document into a scene: hands the open field file
// to the document reader and takes its error over.
#include "fbx/io/KFbxReaderFbx7.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"

namespace fbx {

bool KFbxFieldFileReader::BeginDocumentRead(KFbxDocument* document) {
    ClearError();
    mReport = ReadReport();
    SetWarnings({});
    if (!document) {
        SetError(eInvalidStreamOptions);
        return false;
    }
    if (!mFile.IsOpen()) {
        SetError(eFileNotOpened);
        return false;
    }
    return true;
}

bool KFbxFieldFileReader::FinishDocumentRead(detail::Fbx7DocumentReader& reader, KFbxDocument* document) {
    reader.LoadOptions(GetIOSettings());
    reader.SetTakeList(&mTakeInfo);
    reader.SetProgress(GetProgress());
    const bool ok = reader.Read(document);
    mReport.created = reader.GetCreatedCounts();
    mReport.skipped = reader.GetSkippedCounts();
    mReport.carried = reader.GetCarriedCounts();
    mReport.definitions = reader.GetDefinitionCounts();
    mReport.warnings = reader.GetWarnings();
    SetWarnings(mReport.warnings);
    if (!ok) {
        SetError(reader.GetErrorCode() >= 0 ? reader.GetErrorCode() : int(eUnidentifiedError), reader.GetErrorText());
        return false;
    }
    return true;
}

bool KFbxReaderFbx7::Read(KFbxDocument* document) {
    if (!BeginDocumentRead(document)) return false;
    detail::Fbx7DocumentReader reader(mFile, GetManager());
    return FinishDocumentRead(reader, document);
}

}  // namespace fbx
