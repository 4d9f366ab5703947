/*
 * Opens an FBX field file and keeps what the opening learns from it, so that later queries are
 * answered from members. Both FileOpen forms clear the old state, configure mFile, open it and end
 * in AfterOpen, which derives the render resolution and, depending on the open flags, the axis
 * system and content counts. Presence flags tell the getters whether those values may be used.
 * Virtual hooks supply the header object and the steps that differ between readers. FileClose also
 * serves as the cleanup after a failed open.
 */
#include "fbx/io/KFbxFieldFileReader.h"

#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/core/KFbxSdkManager.h"

#include <algorithm>

namespace fbx {

KFbxFieldFileReader::KFbxFieldFileReader(KFbxSdkManager& manager, int id, bool fbx7)
    : KFbxReader(manager, id), mFbx7(fbx7) {}

// Closes the field file directly instead of through FileClose, whose Closed hook would no longer
// reach a derived class during destruction.
KFbxFieldFileReader::~KFbxFieldFileReader() {
    if (mFile.IsOpen()) mFile.ProjectClose();
}

// Splits the version number by decimal digits: 7450 gives 7, 4 and 50. With no file open, all
// three are 0.
void KFbxFieldFileReader::GetVersion(int& major, int& minor, int& revision) {
    const int v = mFile.IsOpen() ? mFile.ProjectGetSectionVersion(0) : 0;
    major = v / 1000;
    minor = (v % 1000) / 100;
    revision = v % 100;
}

uint64_t KFbxFieldFileReader::MemoryBudgetSetting(const KFbxIOSettings* settings) {
    const double v = settings ? settings->GetDoubleProp("Import|AdvOptGrp|MaxMemory", 0.0) : 0.0;
    if (!(v >= 1.0)) return 0;  // unset, zero, negative or not a number: the default
    // Converting a double of 2^64 (about 1.845e19) or more to uint64_t is undefined, so values
    // from 1.8e19 up saturate instead.
    return v >= 1.8e19 ? UINT64_MAX : uint64_t(v);
}

// The cap applies to the setting alone: 100 becomes 64, while the default count is returned as it
// is.
int KFbxFieldFileReader::ReadThreadsSetting(const KFbxIOSettings* settings) {
    const int v = settings ? settings->GetIntProp("Import|AdvOptGrp|ReadThreads", 0) : 0;
    return v <= 0 ? KFbx::DefaultReadThreads() : std::min(v, 64);
}

bool KFbxFieldFileReader::FileOpen(const char* path) {
    FileClose();
    ClearError();
    mFile.SetFbx7Support(mFbx7);
    mFile.SetMemoryBudget(MemoryBudgetSetting(GetIOSettings()));
    mFile.SetReadThreads(ReadThreadsSetting(GetIOSettings()));
    mHeaderInfo = MakeHeaderInfo();
    // The bytes the format probe read and scanned, when it opened this file.
    std::unique_ptr<KFbxReader> probe = GetImporter() && path ? GetImporter()->TakeProbe(path) : nullptr;
    auto* probed = dynamic_cast<KFbxFieldFileReader*>(probe.get());
    // A probe holding an open field file passes it on through ProjectOpenFrom; otherwise the path
    // is opened afresh. The probe must outlive this call because probed points into it.
    const bool opened = probed && probed->mFile.IsOpen()
                            ? mFile.ProjectOpenFrom(probed->mFile, mHeaderInfo.get(), true, false, false)
                            : mFile.ProjectOpen(path, mHeaderInfo.get(), true, false, false);
    probe.reset();
    if (!opened) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool KFbxFieldFileReader::FileOpen(std::istream& stream, const char* name) {
    FileClose();
    ClearError();
    mFile.SetFbx7Support(mFbx7);
    mFile.SetMemoryBudget(MemoryBudgetSetting(GetIOSettings()));
    mFile.SetReadThreads(ReadThreadsSetting(GetIOSettings()));
    mHeaderInfo = MakeHeaderInfo();
    if (!mFile.ProjectOpen(stream, name ? name : "", mHeaderInfo.get(), true, false, false)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool KFbxFieldFileReader::AfterOpen() {
    const KFbxFileHeaderInfo& h = *mHeaderInfo;
    // Width, height and mode must all be present; the camera name may be empty.
    mResolutionPresent = h.mCameraResolutionW != 0.0 && h.mCameraResolutionH != 0.0 &&
                         !h.mCameraResolutionMode.empty();
    if (mResolutionPresent) {
        mResolution.mCameraName = h.mCameraName;
        mResolution.mResolutionMode = h.mCameraResolutionMode;
        mResolution.mWidth = h.mCameraResolutionW;
        mResolution.mHeight = h.mCameraResolutionH;
    }
    // Global settings that cannot be read leave the open successful and just make GetAxisInfo
    // answer false, whereas a failed content count below closes the file and fails the open.
    if ((GetOpenFlags() & eReadGlobalSettingsAtOpen) != 0) mAxisInfoRead = ReadGlobalSettingsAtOpen();
    if ((GetOpenFlags() & eCountContentAtOpen) != 0) {
        mStatistics.Reset();
        mStatisticsRead = detail::CountDefinitions(mFile, mStatistics);
        if (!mStatisticsRead) {
            SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
            FileClose();
            return false;
        }
        ContentCounted();
    }
    return true;
}

bool KFbxFieldFileReader::ReadAxisFromGlobalSettingsBlock(bool properties70) {
    KFbxGlobalSettings* gs = KFbxGlobalSettings::Create(&GetManager(), "GlobalSettings");
    if (!gs) return false;
    bool ok = false;
    // Each End call matches a Begin that succeeded, which keeps the field file's nesting balanced
    // on the failing paths too.
    if (mFile.FieldReadBegin(properties70 ? "Properties70" : "Properties60")) {
        if (mFile.FieldReadBlockBegin()) {
            ok = detail::ReadSimpleProperties(mFile, *gs, properties70);
            mFile.FieldReadBlockEnd();
        }
        mFile.FieldReadEnd();
    }
    // Stored even when ok is false, so the result must decide whether these two are used. They are
    // copied out before the scratch object is destroyed.
    mAxisSystem = gs->GetAxisSystem();
    mSystemUnit = gs->GetSystemUnit();
    gs->Destroy();
    return ok;
}

// Clears the state even when no file was open, and the result tells which case it was. mAxisSystem
// and mSystemUnit keep old values behind the cleared mAxisInfoRead, and mReport survives the
// close.
bool KFbxFieldFileReader::FileClose() {
    const bool wasOpen = mFile.IsOpen();
    if (wasOpen) mFile.ProjectClose();
    mHeaderInfo.reset();
    mTakeInfo.clear();
    mStatistics.Reset();
    mStatisticsRead = false;
    mAxisInfoRead = false;
    mResolutionPresent = false;
    mResolution = KFbxRenderResolution();
    Closed();
    return wasOpen;
}

bool KFbxFieldFileReader::IsFileOpen() { return mFile.IsOpen(); }

bool KFbxFieldFileReader::GetReadOptions(bool /*parseFileAsNeeded*/) {
    if (!mFile.IsOpen()) {
        SetError(eFileNotOpened);
        return false;
    }
    // If the hook fails, the take list is not read; either failure reports the field file's last
    // error.
    if (!ReadBeforeTakeList() || !detail::ReadTakeList(mFile, GetIOSettings(), mFile.GetFullPath(), mTakeInfo)) {
        SetErrorFromFieldFile(mFile.GetLastErrorCode(), mFile.GetLastErrorString());
        return false;
    }
    return true;
}

// On false the outputs are left untouched. Either pointer may be null when the caller wants just
// the other value.
bool KFbxFieldFileReader::GetAxisInfo(KFbxAxisSystem* axis, KFbxSystemUnit* unit) {
    if (!mAxisInfoRead) return false;
    if (axis) *axis = mAxisSystem;
    if (unit) *unit = mSystemUnit;
    return true;
}

bool KFbxFieldFileReader::GetStatistics(KFbxStatistics* stats) {
    if (!mStatisticsRead) return false;
    if (stats) *stats = mStatistics;
    return true;
}

bool KFbxFieldFileReader::GetDefaultRenderResolution(KFbxRenderResolution& out) {
    if (!mResolutionPresent) return false;
    out = mResolution;
    return true;
}

}  // namespace fbx
