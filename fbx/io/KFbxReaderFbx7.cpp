#include "fbx/io/KFbxReaderFbx7.h"

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxSdkManager.h"

#include <filesystem>

namespace fbx {

namespace {

// Exporters write "FileName" (a take file that is normally not shipped) and the
// take's own "LocalTime"/"ReferenceTime". When the named file is not there, the
// take's own records are read, so that the take (and the animation stack the
// document resets from it) keeps its time span.
void ReadOwnTimesOfMissingTakeFiles(KFbx& f, std::vector<KFbxTakeInfo>& takes) {
    namespace fs = std::filesystem;
    if (!f.ProjectOpenSection(0) || !f.FieldReadBegin("Takes")) return;
    const fs::path folder = fs::path(f.GetFullPath()).parent_path();
    if (f.FieldReadBlockBegin()) {
        for (size_t i = 0; f.FieldReadBegin("Take"); ++i) {
            if (i < takes.size() && f.FieldReadBlockBegin()) {
                if (f.FieldReadBegin("FileName")) {
                    fs::path p(f.FieldReadS());
                    f.FieldReadEnd();
                    if (p.is_relative()) p = folder / p;
                    std::error_code ec;
                    if (!fs::is_regular_file(p, ec)) {
                        KFbxTakeInfo& take = takes[i];
                        take.mDescription = f.FieldReadS("Comments", "");
                        if (f.FieldReadBegin("LocalTime")) {
                            int64_t a = 0, b = 0;
                            f.FieldReadTS(a, b);
                            take.mLocalTimeSpan.Set(KTime(a), KTime(b));
                            f.FieldReadEnd();
                        }
                        if (f.FieldReadBegin("ReferenceTime")) {
                            int64_t a = 0, b = 0;
                            f.FieldReadTS(a, b);
                            take.mReferenceTimeSpan.Set(KTime(a), KTime(b));
                            f.FieldReadEnd();
                        }
                    }
                }
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
}

}  // namespace

// ---- KFbx7FileHeaderInfo ------------------------------------------------------

KFbx7FileHeaderInfo::KFbx7FileHeaderInfo(KFbxSdkManager& manager, KFbxObject* owner)
    : mManager(manager), mOwner(owner) {}

KFbx7FileHeaderInfo::~KFbx7FileHeaderInfo() { ReleaseSceneInfo(); }

void KFbx7FileHeaderInfo::ReleaseSceneInfo() {
    // With an owner the object may already have gone with the manager; it is
    // destroyed only while still connected to the owner.
    detail::ReleaseOwnedObject(mOwner, mSceneInfo);
}

KFbxDocumentInfo* KFbx7FileHeaderInfo::GetSceneInfo() const {
    if (mSceneInfo && mOwner && !detail::HasSourceObject(*mOwner, mSceneInfo)) return nullptr;
    return mSceneInfo;
}

void KFbx7FileHeaderInfo::Reset() {
    KFbxFileHeaderInfo::Reset();
    ReleaseSceneInfo();
}

bool KFbx7FileHeaderInfo::ReadExtendedHeaderInformation(KFbx& f) {
    if (!f.FieldReadBegin("SceneInfo")) return true;
    ReleaseSceneInfo();
    std::string name = f.FieldReadS();
    const size_t sep = name.find("::");
    if (sep != std::string::npos) name = name.substr(sep + 2);
    KFbxDocumentInfo* info = KFbxDocumentInfo::Create(&mManager, name.c_str());
    if (!info) {
        f.FieldReadEnd();
        return true;  // the header stays usable without its scene information
    }
    if (mOwner) mOwner->ConnectSrcObject(info);
    mSceneInfo = info;
    if (f.FieldReadBlockBegin()) {
        if (f.FieldReadBegin("MetaData")) {
            if (f.FieldReadBlockBegin()) {
                info->mTitle = f.FieldReadS("Title", "");
                info->mSubject = f.FieldReadS("Subject", "");
                info->mAuthor = f.FieldReadS("Author", "");
                info->mKeywords = f.FieldReadS("Keywords", "");
                info->mRevision = f.FieldReadS("Revision", "");
                info->mComment = f.FieldReadS("Comment", "");
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        if (f.FieldReadBegin("Properties70")) {
            if (f.FieldReadBlockBegin()) {
                detail::ReadSimpleProperties(f, *info, true);
                f.FieldReadBlockEnd();
            }
            f.FieldReadEnd();
        }
        f.FieldReadBlockEnd();
    }
    f.FieldReadEnd();
    return true;
}

// ---- KFbxReaderFbx7 -------------------------------------------------------------

KFbxReaderFbx7::KFbxReaderFbx7(KFbxSdkManager& manager, int id) : KFbxReader(manager, id) {}

KFbxReaderFbx7::~KFbxReaderFbx7() { FileClose(); }

void KFbxReaderFbx7::GetVersion(int& major, int& minor, int& revision) {
    const int v = mFile.IsOpen() ? mFile.ProjectGetSectionVersion(0) : 0;
    major = v / 1000;
    minor = (v % 1000) / 100;
    revision = v % 100;
}

bool KFbxReaderFbx7::FileOpen(const char* path) {
    FileClose();
    ClearError();
    mFile.SetFbx7Support(true);
    mHeaderInfo = std::make_unique<KFbx7FileHeaderInfo>(GetManager(), GetImporterObject());
    if (!mFile.ProjectOpen(path, mHeaderInfo.get(), true, false, false)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool KFbxReaderFbx7::FileOpen(std::istream& stream, const char* name) {
    FileClose();
    ClearError();
    mFile.SetFbx7Support(true);
    mHeaderInfo = std::make_unique<KFbx7FileHeaderInfo>(GetManager(), GetImporterObject());
    if (!mFile.ProjectOpen(stream, name ? name : "", mHeaderInfo.get(), true, false, false)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool KFbxReaderFbx7::AfterOpen() {
    const KFbxFileHeaderInfo& h = *mHeaderInfo;
    mResolutionPresent = h.mCameraResolutionW != 0.0 && h.mCameraResolutionH != 0.0 &&
                         !h.mCameraResolutionMode.empty();
    if (mResolutionPresent) {
        mResolution.mCameraName = h.mCameraName;
        mResolution.mResolutionMode = h.mCameraResolutionMode;
        mResolution.mWidth = h.mCameraResolutionW;
        mResolution.mHeight = h.mCameraResolutionH;
    }
    if ((GetOpenFlags() & eReadGlobalSettingsAtOpen) != 0) mAxisInfoRead = ReadGlobalSettingsAtOpen();
    if ((GetOpenFlags() & eCountContentAtOpen) != 0) {
        mStatistics.Reset();
        mStatisticsRead = detail::CountDefinitions(mFile, mStatistics);
        if (!mStatisticsRead) {
            SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
            FileClose();
            return false;
        }
    }
    return true;
}

bool KFbxReaderFbx7::ReadGlobalSettingsAtOpen() {
    if (!mFile.ProjectOpenSection(0)) return false;
    bool ok = false;
    if (mFile.FieldReadBegin("GlobalSettings")) {
        if (mFile.FieldReadBlockBegin()) {
            KFbxGlobalSettings* gs = KFbxGlobalSettings::Create(&GetManager(), "GlobalSettings");
            if (gs) {
                if (mFile.FieldReadBegin("Properties70")) {
                    if (mFile.FieldReadBlockBegin()) {
                        ok = detail::ReadSimpleProperties(mFile, *gs, true);
                        mFile.FieldReadBlockEnd();
                    }
                    mFile.FieldReadEnd();
                }
                mAxisSystem = gs->GetAxisSystem();
                mSystemUnit = gs->GetSystemUnit();
                gs->Destroy();
            }
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }
    return ok;
}

bool KFbxReaderFbx7::FileClose() {
    const bool wasOpen = mFile.IsOpen();
    if (wasOpen) mFile.ProjectClose();
    mHeaderInfo.reset();
    mStatistics.Reset();
    mStatisticsRead = false;
    mAxisInfoRead = false;
    mResolutionPresent = false;
    mResolution = KFbxRenderResolution();
    mTakeInfo.clear();
    return wasOpen;
}

bool KFbxReaderFbx7::IsFileOpen() { return mFile.IsOpen(); }

bool KFbxReaderFbx7::GetReadOptions(bool /*parseFileAsNeeded*/) {
    if (!mFile.IsOpen()) {
        SetError(eFileNotOpened);
        return false;
    }
    if (!detail::ReadTakeList(mFile, GetIOSettings(), mFile.GetFullPath(), mTakeInfo)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        return false;
    }
    ReadOwnTimesOfMissingTakeFiles(mFile, mTakeInfo);
    return true;
}

bool KFbxReaderFbx7::GetAxisInfo(KFbxAxisSystem* axis, KFbxSystemUnit* unit) {
    if (!mAxisInfoRead) return false;
    if (axis) *axis = mAxisSystem;
    if (unit) *unit = mSystemUnit;
    return true;
}

bool KFbxReaderFbx7::GetStatistics(KFbxStatistics* stats) {
    if (!mStatisticsRead) return false;
    if (stats) *stats = mStatistics;
    return true;
}

KFbxDocumentInfo* KFbxReaderFbx7::GetSceneInfo() { return mHeaderInfo ? mHeaderInfo->GetSceneInfo() : nullptr; }

bool KFbxReaderFbx7::GetDefaultRenderResolution(KFbxRenderResolution& out) {
    if (!mResolutionPresent) return false;
    out = mResolution;
    return true;
}

}  // namespace fbx
