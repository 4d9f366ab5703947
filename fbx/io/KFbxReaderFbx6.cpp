#include "fbx/io/KFbxReaderFbx6.h"

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOSettings.h"

namespace fbx {

KFbxReaderFbx6::KFbxReaderFbx6(KFbxSdkManager& manager, int id) : KFbxReader(manager, id) {}

KFbxReaderFbx6::~KFbxReaderFbx6() { FileClose(); }

void KFbxReaderFbx6::GetVersion(int& major, int& minor, int& revision) {
    const int v = mFile.IsOpen() ? mFile.ProjectGetSectionVersion(0) : 0;
    major = v / 1000;
    minor = (v % 1000) / 100;
    revision = v % 100;
}

bool KFbxReaderFbx6::FileOpen(const char* path) {
    FileClose();
    ClearError();
    mFile.SetFbx7Support(false);
    mHeaderInfo = std::make_unique<KFbxFileHeaderInfo>();
    if (!mFile.ProjectOpen(path, mHeaderInfo.get(), true, false, false)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool KFbxReaderFbx6::FileOpen(std::istream& stream, const char* name) {
    FileClose();
    ClearError();
    mFile.SetFbx7Support(false);
    mHeaderInfo = std::make_unique<KFbxFileHeaderInfo>();
    if (!mFile.ProjectOpen(stream, name ? name : "", mHeaderInfo.get(), true, false, false)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool KFbxReaderFbx6::AfterOpen() {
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
        // The summary counts of these types are offered as options too.
        if (KFbxIOSettings* s = GetIOSettings()) {
            static const char* const kCounted[][2] = {
                {"Model", "Import|AdvOptGrp|FileFormat|Fbx|Model_Count"},
                {"Device", "Import|AdvOptGrp|FileFormat|Fbx|Device_Count"},
                {"Character", "Import|AdvOptGrp|FileFormat|Fbx|Character_Count"},
                {"Actor", "Import|AdvOptGrp|FileFormat|Fbx|Actor_Count"},
                {"Constraint", "Import|AdvOptGrp|FileFormat|Fbx|Constraint_Count"},
                {"Media", "Import|AdvOptGrp|FileFormat|Fbx|Media_Count"},
            };
            for (const auto& c : kCounted) s->SetIntProp(c[1], mStatistics.GetCount(c[0]));
        }
    }
    return true;
}

bool KFbxReaderFbx6::ReadGlobalSettingsAtOpen() {
    if (!mFile.ProjectOpenSection(0)) return false;
    bool ok = false;
    if (mFile.FieldReadBegin("Objects")) {
        if (mFile.FieldReadBlockBegin()) {
            if (mFile.FieldReadBegin("GlobalSettings")) {
                if (mFile.FieldReadBlockBegin()) {
                    KFbxGlobalSettings* gs = KFbxGlobalSettings::Create(&GetManager(), "GlobalSettings");
                    if (gs) {
                        if (mFile.FieldReadBegin("Properties60")) {
                            if (mFile.FieldReadBlockBegin()) {
                                ok = detail::ReadSimpleProperties(mFile, *gs, false);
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
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }
    return ok;
}

void KFbxReaderFbx6::ReleaseSceneInfo() { detail::ReleaseOwnedObject(GetImporterObject(), mSceneInfo); }

bool KFbxReaderFbx6::FileClose() {
    const bool wasOpen = mFile.IsOpen();
    if (wasOpen) mFile.ProjectClose();
    mHeaderInfo.reset();
    ReleaseSceneInfo();
    mTakeInfo.clear();
    mStatistics.Reset();
    mStatisticsRead = false;
    mAxisInfoRead = false;
    mResolutionPresent = false;
    mResolution = KFbxRenderResolution();
    return wasOpen;
}

bool KFbxReaderFbx6::IsFileOpen() { return mFile.IsOpen(); }

bool KFbxReaderFbx6::ReadSceneInfo() {
    ReleaseSceneInfo();
    if (!mFile.ProjectOpenSection(0)) return false;
    if (mFile.FieldReadBegin("Objects")) {
        if (mFile.FieldReadBlockBegin()) {
            if (mFile.FieldReadBegin("SceneInfo")) {
                std::string name = mFile.FieldReadS();
                const size_t sep = name.find("::");
                if (sep != std::string::npos) name = name.substr(sep + 2);
                mSceneInfo = KFbxDocumentInfo::Create(&GetManager(), name.c_str());
                if (mSceneInfo) {
                    if (KFbxObject* owner = GetImporterObject()) owner->ConnectSrcObject(mSceneInfo);
                    if (mFile.FieldReadBlockBegin()) {
                        if (mFile.FieldReadBegin("MetaData")) {
                            if (mFile.FieldReadBlockBegin()) {
                                mSceneInfo->mTitle = mFile.FieldReadS("Title", "");
                                mSceneInfo->mSubject = mFile.FieldReadS("Subject", "");
                                mSceneInfo->mAuthor = mFile.FieldReadS("Author", "");
                                mSceneInfo->mKeywords = mFile.FieldReadS("Keywords", "");
                                mSceneInfo->mRevision = mFile.FieldReadS("Revision", "");
                                mSceneInfo->mComment = mFile.FieldReadS("Comment", "");
                                mFile.FieldReadBlockEnd();
                            }
                            mFile.FieldReadEnd();
                        }
                        for (const char* block : {"Properties60", "Properties70"}) {
                            if (mFile.FieldReadBegin(block)) {
                                if (mFile.FieldReadBlockBegin()) {
                                    detail::ReadSimpleProperties(mFile, *mSceneInfo, block[10] == '7');
                                    mFile.FieldReadBlockEnd();
                                }
                                mFile.FieldReadEnd();
                            }
                        }
                        mFile.FieldReadBlockEnd();
                    }
                }
                mFile.FieldReadEnd();
            }
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }
    return true;
}

bool KFbxReaderFbx6::GetReadOptions(bool /*parseFileAsNeeded*/) {
    if (!mFile.IsOpen()) {
        SetError(eFileNotOpened);
        return false;
    }
    if (!ReadSceneInfo() || !detail::ReadTakeList(mFile, GetIOSettings(), mFile.GetFullPath(), mTakeInfo)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        return false;
    }
    return true;
}

bool KFbxReaderFbx6::GetAxisInfo(KFbxAxisSystem* axis, KFbxSystemUnit* unit) {
    if (!mAxisInfoRead) return false;
    if (axis) *axis = mAxisSystem;
    if (unit) *unit = mSystemUnit;
    return true;
}

bool KFbxReaderFbx6::GetStatistics(KFbxStatistics* stats) {
    if (!mStatisticsRead) return false;
    if (stats) *stats = mStatistics;
    return true;
}

KFbxDocumentInfo* KFbxReaderFbx6::GetSceneInfo() {
    KFbxObject* owner = GetImporterObject();
    if (mSceneInfo && owner && !detail::HasSourceObject(*owner, mSceneInfo)) return nullptr;
    return mSceneInfo;
}

bool KFbxReaderFbx6::GetDefaultRenderResolution(KFbxRenderResolution& out) {
    if (!mResolutionPresent) return false;
    out = mResolution;
    return true;
}

}  // namespace fbx
