/*
 * Front end for reading a file or stream into a document. Initialize clears the earlier state,
 * chooses a reader id and calls OpenReader, which has the plug-in registry create the reader,
 * opens it and caches version, header, axis and statistics data. The take list and scene info are
 * read on first request and again by each FBX import. Import runs DoImport inside GuardedImport,
 * on the calling thread or on a worker. The worker uses the same members, so Initialize, Import
 * and the take queries refuse while it is busy.
 */
#include "fbx/io/KFbxImporter.h"

#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOPluginRegistry.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxReader.h"

#include <filesystem>
#include <system_error>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxImporter, "", "", "")

namespace {

// Must match the group and option name that KFbxIOSettings::AddFbxImportOptions creates; otherwise
// the current take name is always empty.
constexpr const char* kCurrentTakeOption = "Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name";

// Makes the path absolute and folds "." and ".." by text alone: with the current folder /work,
// "a/../b.fbx" becomes "/work/b.fbx". Symbolic links are not resolved. On failure the path is
// returned as given.
std::string NormalizedFullPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

KFbxImporter::KFbxImporter(KFbxSdkManager& manager, const char* name) : KFbxIO(manager, name) {}

KFbxImporter::~KFbxImporter() = default;

void KFbxImporter::Destruct(bool recursive, bool dependents) {
    // The worker must have ended before Reset frees the reader it is using.
    JoinWorker();
    Reset();
    KFbxIO::Destruct(recursive, dependents);
}

// Closes before destroying, and does nothing without a reader, so it can be called repeatedly. The
// reader id stays, which lets OpenReader create the reader anew.
void KFbxImporter::ReleaseReader() {
    if (mReader) mReader->FileClose();
    mReader.reset();
}

// Called by the FBX creation function while OpenReader is inside CreateReader. The path is kept so
// that the open probe is handed out for that same file alone.
void KFbxImporter::KeepProbe(std::unique_ptr<KFbxReader> probe, std::string path) {
    mProbe = std::move(probe);
    mProbePath = std::move(path);
}

// Hands the probe over at most once. Paths are compared as text, so "./a.fbx" does not match
// "a.fbx"; the caller then gets null and has no opened file to take over.
std::unique_ptr<KFbxReader> KFbxImporter::TakeProbe(const std::string& path) {
    if (!mProbe || path != mProbePath) return nullptr;
    mProbePath.clear();
    return std::move(mProbe);
}

// Forgets what was learned from the last file. File name, stream and settings are left for
// Initialize to replace.
void KFbxImporter::Reset() {
    ReleaseReader();
    mProbe.reset();
    mProbePath.clear();
    mProbeError.clear();
    mReaderId = -1;
    mMajor = mMinor = mRevision = 0;
    mHeaderInfo.Reset();
    mHeaderInfoValid = false;
    mTakeInfo.clear();
    mCurrentTakeName.clear();
    detail::ReleaseOwnedObject(this, mSceneInfo);
    mAxisInfoValid = false;
    mStatistics.Reset();
    mStatisticsValid = false;
    mTakesRead = false;
}

bool KFbxImporter::Initialize(const char* fileName, int fileFormat, KFbxIOSettings* settings) {
    if (RefuseWhileBusy()) return false;
    ClearError();
    Reset();
    // OpenReader prefers a stream over a file name, so one left from an earlier call would be read
    // instead of this file.
    mStream = nullptr;
    UseSettings(settings);
    mFileName = fileName ? fileName : "";
    if (mFileName.empty()) {
        SetError(eUninitializedFilename);
        return false;
    }
    KFbxIOPluginRegistry* registry = KFbxIOPluginRegistry::Get(GetFbxSdkManager());
    // A negative format asks for detection by extension. A given id is not checked here: one out
    // of range makes CreateReader return null, which OpenReader reports as an error.
    mReaderId = fileFormat >= 0 ? fileFormat : (registry ? registry->DetectReaderFileFormat(mFileName.c_str()) : 0);
    return OpenReader();
}

bool KFbxImporter::Initialize(std::istream& stream, KFbxIOSettings* settings) {
    if (RefuseWhileBusy()) return false;
    ClearError();
    Reset();
    UseSettings(settings);
    mFileName.clear();
    // Just the address is kept, so the stream must outlive the reading, including an Import that
    // opens the reader again.
    mStream = &stream;
    mStreamStart = stream.tellg();
    if (mStreamStart == std::streampos(-1) || !stream.good()) {
        // The version probe reads the stream more than once.
        mStream = nullptr;
        SetError(eFileNotOpened, "The stream cannot be read or repositioned");
        return false;
    }
    // There is no file name to detect from. The native entry's creation function probes the stream
    // to choose between the FBX 6 and FBX 7 readers.
    mReaderId = KFbxIOPluginRegistry::GetNativeReaderFormat();
    return OpenReader();
}

bool KFbxImporter::OpenReader() {
    ReleaseReader();
    if (mFileName.empty() && !mStream) {
        SetError(eUninitializedFilename);
        return false;
    }
    KFbxIOPluginRegistry* registry = KFbxIOPluginRegistry::Get(GetFbxSdkManager());
    // Cleared before the creation function runs, since that function leaves its reason here
    // through SetProbeError.
    mProbeError.clear();
    if (registry) mReader = registry->CreateReader(mReaderId, *this);
    if (!mReader) {
        SetError(eFileCorrupted, mProbeError.empty() ? std::string("Corrupted or invalid file.")
                                                     : "Corrupted or invalid file: " + mProbeError);
        return false;
    }
    // The importer is attached before the opening, which is when the reader can take over the kept
    // probe.
    mReader->SetImporter(this);
    mReader->SetIOSettings(GetIOSettings());
    bool opened = false;
    if (mStream) {
        // The flags are cleared first because seekg fails while the fail bit is set. Reading
        // starts at the position the caller handed over, which need not be byte 0.
        mStream->clear();
        mStream->seekg(mStreamStart);
        mReader->SetOpenFlags(mOpenFlags);
        opened = mReader->FileOpen(*mStream, mFileName.c_str());
    } else {
        opened = mReader->FileOpen(mFileName.c_str(), mOpenFlags);
    }
    mProbe.reset();  // taken by the reader's opening, or of no more use
    mProbePath.clear();
    if (!opened) {
        // Code and text are copied before the reader that holds them is released.
        TakeReaderError(mReader->GetLastErrorCode(), mReader->GetLastErrorString());
        ReleaseReader();
        return false;
    }
    mAxisInfoValid = mReader->GetAxisInfo(&mAxisSystem, &mSystemUnit);
    mStatistics.Reset();
    mStatisticsValid = mReader->GetStatistics(&mStatistics);
    mReader->GetVersion(mMajor, mMinor, mRevision);
    if (IsFBX()) {
        const KFbxFileHeaderInfo* header = mReader->GetHeaderInfo();
        if (!header) {
            SetError(eFileCorrupted, "File header information is missing");
            ReleaseReader();
            return false;
        }
        // A version such as 8 is refused here, but mMajor keeps it, so GetFileVersion can still
        // report what was found.
        if (mMajor > 7) {
            SetError(eFileVersionNotSupportedYet,
                     "FBX File version " + std::to_string(mMajor) + " is not supported in this product");
            ReleaseReader();
            return false;
        }
        mHeaderInfo = *header;
        KFbxRenderResolution res;
        // The render resolution comes from a separate query and is merged into the header copy;
        // the camera fields are filled only when the reader has one.
        mHeaderInfo.mCameraResolutionPresent = mReader->GetDefaultRenderResolution(res);
        if (mHeaderInfo.mCameraResolutionPresent) {
            mHeaderInfo.mCameraName = res.mCameraName;
            mHeaderInfo.mCameraResolutionMode = res.mResolutionMode;
            mHeaderInfo.mCameraResolutionW = res.mWidth;
            mHeaderInfo.mCameraResolutionH = res.mHeight;
        }
        mHeaderInfoValid = true;
    }
    return true;
}

void KFbxImporter::GetFileVersion(int& major, int& minor, int& revision) const {
    major = mMajor;
    minor = mMinor;
    revision = mRevision;
}

bool KFbxImporter::IsFBX() const {
    if (mReaderId < 0) return false;
    KFbxIOPluginRegistry* registry = KFbxIOPluginRegistry::Get(GetFbxSdkManager());
    return registry && registry->ReaderIsFBX(mReaderId);
}

// Copies the reader's takes and scene info into the importer. It runs on the first take query and
// again in each FBX import, so pointers from GetTakeInfo do not survive an import.
bool KFbxImporter::ReadTakeList() {
    if (!mReader || !mReader->GetReadOptions(true)) {
        SetError(eUnidentifiedError, mReader && *mReader->GetLastErrorString()
                                         ? mReader->GetLastErrorString()
                                         : "Unable to read the take list");
        return false;
    }
    // Selections made on the earlier copies survive a new reading of the list.
    std::vector<std::pair<std::string, bool>> selection;
    for (const KFbxTakeInfo& t : mTakeInfo) selection.emplace_back(t.mName, t.mSelect);
    mTakeInfo.clear();
    if (std::vector<KFbxTakeInfo>* takes = mReader->GetTakeInfo()) {
        for (KFbxTakeInfo& t : *takes) {
            // `t` refers to the reader's own entry, so a selection reaches the reader as well as
            // the copy: a take "Walk" deselected before Import stays deselected for the read.
            // Takes are matched by name.
            for (const auto& s : selection)
                if (s.first == t.mName) t.mSelect = s.second;
            mTakeInfo.push_back(t);
            mTakeInfo.back().mTakeObject = nullptr;
        }
    }
    detail::ReleaseOwnedObject(this, mSceneInfo);
    if (KFbxDocumentInfo* info = mReader->GetSceneInfo()) {
        // The importer gets its own object, connected as a source, instead of pointing at the one
        // the reader holds.
        mSceneInfo = KFbxDocumentInfo::Create(GetFbxSdkManager(), info->GetName());
        if (mSceneInfo) {
            mSceneInfo->Copy(*info);
            ConnectSrcObject(mSceneInfo);
        }
    }
    KFbxIOSettings* settings = GetIOSettings();
    mCurrentTakeName = settings ? settings->GetStringProp(kCurrentTakeOption, "") : std::string();
    // Set only on success, so a failed reading is tried again by the next query.
    mTakesRead = true;
    return true;
}

int KFbxImporter::GetTakeCount() {
    // Zero also stands for busy, not open, not FBX or a failed reading.
    if (RefuseWhileBusy() || !mReader || !IsFBX()) return 0;
    if (!mTakesRead && !ReadTakeList()) return 0;
    return int(mTakeInfo.size());
}

KFbxTakeInfo* KFbxImporter::GetTakeInfo(int index) {
    if (RefuseWhileBusy() || !mReader || !IsFBX()) return nullptr;
    if (!mTakesRead && !ReadTakeList()) return nullptr;
    if (index < 0 || index >= int(mTakeInfo.size())) return nullptr;
    return &mTakeInfo[size_t(index)];
}

const char* KFbxImporter::GetCurrentTakeName() {
    // A failed reading is not reported by the return value; the name is then whatever was held
    // before, empty after Reset.
    if (!RefuseWhileBusy() && mReader && IsFBX() && !mTakesRead) ReadTakeList();
    return mCurrentTakeName.c_str();
}

bool KFbxImporter::GetAxisInfo(KFbxAxisSystem* axis, KFbxSystemUnit* unit) const {
    if (!mAxisInfoValid) return false;
    if (axis) *axis = mAxisSystem;
    if (unit) *unit = mSystemUnit;
    return true;
}

bool KFbxImporter::GetStatistics(KFbxStatistics* stats) const {
    if (!mStatisticsValid) return false;
    if (stats) *stats = mStatistics;
    return true;
}

KFbxDocumentInfo* KFbxImporter::GetSceneInfo() {
    // Once the object is no longer connected to the importer, the pointer is dropped rather than
    // returned.
    if (mSceneInfo && !detail::HasSourceObject(*this, mSceneInfo)) mSceneInfo = nullptr;
    return mSceneInfo;
}

// Maps the reader's error codes to the importer's own. Codes without a case become
// eUnidentifiedError.
int KFbxImporter::CodeFromReader(int readerCode) {
    switch (readerCode) {
        case KFbxReader::eFileCorrupted: return eFileCorrupted;
        case KFbxReader::eFileVersionNotSupportedYet: return eFileVersionNotSupportedYet;
        case KFbxReader::eFileVersionNotSupportedAnymore: return eFileVersionNotSupportedAnymore;
        case KFbxReader::eFileNotOpened: return eFileNotOpened;
        case KFbxReader::eFileNotCreated: return eFileNotCreated;
        case KFbxReader::eWrongPassword: return ePasswordError;
        default: return eUnidentifiedError;
    }
}

void KFbxImporter::TakeReaderError(int readerCode, const char* message) {
    SetError(CodeFromReader(readerCode), message ? message : "");
}

bool KFbxImporter::DoImport(KFbxDocument* document) {
    if (!document) {
        SetError(eUnidentifiedError, "No document to import into");
        return false;
    }
    // Opens the same file or stream again when no reader is left, for instance after a failed
    // opening.
    if (!mReader && !OpenReader()) return false;
    // Passed again because the settings may have been replaced since the reader was opened.
    mReader->SetIOSettings(GetIOSettings());
    mReader->SetProgress(&mProgress);
    mProgress.Start("Importing");
    if (IsFBX() && !ReadTakeList()) {
        mProgress.End();
        return false;
    }
    mWarnings.clear();
    const bool ok = mReader->Read(document);
    // Taken whether or not the read succeeded, so warnings that precede a failure are kept.
    mWarnings = mReader->GetWarnings();
    if (ok) {
        KFbxDocumentInfo* docInfo = document->GetDocumentInfo();
        if (!docInfo) {
            docInfo = KFbxDocumentInfo::Create(GetFbxSdkManager(), "SceneInfo");
            if (docInfo) document->SetDocumentInfo(docInfo);
        }
        if (docInfo) {
            if (KFbxDocumentInfo* fileInfo = GetSceneInfo()) {
                // Copy would overwrite the embedded URL already in the document's info, so it is
                // saved and put back when not empty.
                const std::string embedded = docInfo->EmbeddedUrl().Get<std::string>();
                docInfo->Copy(*fileInfo);
                if (!embedded.empty()) docInfo->EmbeddedUrl().Set(embedded);
            }
            // A stream has no file name, and the source URL is then left alone.
            if (!mFileName.empty()) docInfo->SrcDocumentUrl().Set(NormalizedFullPath(mFileName));
        }
    } else {
        TakeReaderError(mReader->GetLastErrorCode(), mReader->GetLastErrorString());
    }
    mReader->SetProgress(nullptr);
    mProgress.End();
    return ok;
}

// Turns exceptions into an error and a false result, for an exception that escapes a thread's
// function ends the program. std::bad_alloc is caught before std::exception, its base, to keep its
// own message.
bool KFbxImporter::GuardedImport(KFbxDocument* document) {
    std::string why;
    try {
        return DoImport(document);
    } catch (const std::bad_alloc&) {
        why = "Out of memory while reading the file";
    } catch (const std::exception& e) {
        why = std::string("Reading the file failed: ") + e.what();
    } catch (...) {
        why = "Reading the file failed with an unexpected error";
    }
    SetError(eUnidentifiedError, why);
    // Repeats the clean-up at the end of DoImport, which an exception skips.
    if (mReader) mReader->SetProgress(nullptr);
    mProgress.End();
    return false;
}

bool KFbxImporter::Import(KFbxDocument* document, bool nonBlocking) {
    if (RefuseWhileBusy()) return false;
    // Cleared only after the busy check, so a refused call does not wipe the error state of the
    // running job.
    ClearError();
    if (!nonBlocking) return GuardedImport(document);
    // The document is captured as a plain pointer and must stay alive until the worker has
    // finished.
    return StartWorker([this, document] { return GuardedImport(document); });
}

}  // namespace fbx
