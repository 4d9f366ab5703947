/*
 * Runs an export from a stored file name to a closed file. Initialize records the name, settings
 * and writer id; Export then goes through GuardedExport to DoExport, on the caller's thread or on
 * the base class's worker. DoExport makes the writer, creates the file, hands over progress,
 * settings and header information, then writes and closes. The writer in mWriter serves a single
 * export, and its errors are translated into the exporter's own codes.
 */
#include "fbx/io/KFbxExporter.h"

#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOPluginRegistry.h"
#include "fbx/io/KFbxWriter.h"

#include <filesystem>
#include <system_error>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxExporter, "", "", "")

namespace {
// Normalises the path as text, without resolving links: with /work as the current directory,
// "out/../a.fbx" gives "/work/a.fbx". When no absolute path can be formed, the input comes back
// unchanged.
std::string NormalizedFullPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}
}  // namespace

KFbxExporter::KFbxExporter(KFbxSdkManager& manager, const char* name) : KFbxIO(manager, name) {}

KFbxExporter::~KFbxExporter() = default;

// The order matters: a running job uses mWriter, so it must end before the writer goes, and the
// writer was handed the settings pointer, so it goes before the base class releases settings it
// owns.
void KFbxExporter::Destruct(bool recursive, bool dependents) {
    JoinWorker();
    ReleaseWriter();
    KFbxIO::Destruct(recursive, dependents);
}

void KFbxExporter::ReleaseWriter() {
    if (mWriter && mWriter->IsFileOpen()) mWriter->FileClose();
    mWriter.reset();
}

bool KFbxExporter::Initialize(const char* fileName, int fileFormat, KFbxIOSettings* settings) {
    if (RefuseWhileBusy()) return false;
    ClearError();
    ReleaseWriter();
    // Header values set before this call are dropped; those set between here and Export reach the
    // writer.
    mHeaderInfo.Reset();
    UseSettings(settings);
    // A null name still succeeds here; DoExport later refuses the empty name with
    // eUninitializedFilename.
    mFileName = fileName ? fileName : "";
    KFbxIOPluginRegistry* registry = KFbxIOPluginRegistry::Get(GetFbxSdkManager());
    if (fileFormat >= 0) mWriterId = fileFormat;
    else mWriterId = registry ? registry->DetectWriterFileFormat(mFileName.c_str())
                              : KFbxIOPluginRegistry::GetNativeWriterFormat();
    return true;
}

// Codes without a case become eUnidentifiedError. A null message is stored as empty text, which
// makes GetLastErrorString fall back to the table's text.
void KFbxExporter::TakeWriterError(int writerCode, const char* message) {
    // Writer codes translated to the exporter's codes of the same meaning.
    int code = eUnidentifiedError;
    switch (writerCode) {
        case KFbxWriter::eFileCorrupted: code = eFileCorrupted; break;
        case KFbxWriter::eFileNotOpened: code = eFileNotOpened; break;
        case KFbxWriter::eFileNotCreated: code = eFileNotCreated; break;
        case KFbxWriter::eOutOfDiskSpace: code = eOutOfDiskSpace; break;
        case KFbxWriter::eEmbeddedOutOfSpace: code = eEmbeddedOutOfSpace; break;
        default: break;
    }
    SetError(code, message ? message : "");
}

bool KFbxExporter::DoExport(KFbxDocument* document) {
    if (mFileName.empty()) {
        SetError(eUninitializedFilename);
        return false;
    }
    if (!document) {
        SetError(eUnidentifiedError, "No document to export");
        return false;
    }
    ReleaseWriter();
    KFbxIOPluginRegistry* registry = KFbxIOPluginRegistry::Get(GetFbxSdkManager());
    if (registry) mWriter = registry->CreateWriter(mWriterId, *this);
    std::string why;
    // The target is checked first: a writer may put off touching the disk
    // until it writes, and a file that cannot be created must fail here. The
    // file checked and recorded is the one written, whose name may gain ".fbx".
    const std::string written = KFbxWriter::CreatedFileName(mFileName);
    if (!mWriter || !KFbxWriter::CanCreateFile(written.c_str(), why) || !mWriter->FileCreate(mFileName.c_str())) {
        ReleaseWriter();
        SetError(eFileNotCreated);
        return false;
    }
    mWriter->SetExporter(this);
    mWriter->SetProgress(&mProgress);
    mWriter->SetIOSettings(GetIOSettings());
    mWriter->SetHeaderInfo(&mHeaderInfo);
    mWriter->SetExportParameters(mExportNumber, mResamplingRate);
    mProgress.Start("Exporting");
    // This changes the caller's document, and must come before Write for the new URLs to be there
    // when it is written.
    if (KFbxDocumentInfo* info = document->GetDocumentInfo()) {
        const std::string url = NormalizedFullPath(written);
        info->SrcDocumentUrl().Set(url);
        info->DocumentUrl().Set(url);
    }
    const bool ok = mWriter->Write(document);
    if (!ok) TakeWriterError(mWriter->GetLastErrorCode(), mWriter->GetLastErrorString());
    // The file is closed even after a failed Write, but that close's result is ignored so the
    // first error stays. After a good Write, a failed close still fails the export.
    if (mWriter->IsFileOpen() && !mWriter->FileClose() && ok) {
        TakeWriterError(mWriter->GetLastErrorCode(), mWriter->GetLastErrorString());
        mWriter.reset();
        mProgress.End();
        return false;
    }
    mWriter.reset();
    mProgress.End();
    return ok;
}

// On the worker thread an exception leaving the job would end the process, so each one becomes an
// error and a false result here.
bool KFbxExporter::GuardedExport(KFbxDocument* document) {
    std::string why;
    try {
        return DoExport(document);
    } catch (const std::bad_alloc&) {
        why = "Out of memory while writing the file";
    } catch (const std::exception& e) {
        why = std::string("Writing the file failed: ") + e.what();
    } catch (...) {
        why = "Writing the file failed with an unexpected error";
    }
    SetError(eUnidentifiedError, why);
    // The writer goes, and with it any partly written file it holds.
    mWriter.reset();
    mProgress.End();
    return false;
}

bool KFbxExporter::Export(KFbxDocument* document, bool nonBlocking) {
    if (RefuseWhileBusy()) return false;
    ClearError();
    if (!nonBlocking) return GuardedExport(document);
    return StartWorker([this, document] { return GuardedExport(document); });
}

}  // namespace fbx
