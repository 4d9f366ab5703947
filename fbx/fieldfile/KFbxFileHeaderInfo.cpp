/*
 * Returns the header values to their empty defaults and supplies extension hooks that succeed
 * without touching the file.
 */
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"

namespace fbx {

// The constructor runs this too, and at that point a derived class's override is not yet reached.
void KFbxFileHeaderInfo::Reset() {
    mCameraResolutionPresent = false;
    mCameraName.clear();
    mCameraResolutionMode.clear();
    mCameraResolutionW = mCameraResolutionH = 0.0;
    mFileVersion = 0;
    mCreationTimeStampPresent = false;
    mYear = mMonth = mDay = mHour = mMinute = mSecond = mMillisecond = 0;
    mCreator.clear();
    mIOPlugin = false;
    mPLE = false;
}

bool KFbxFileHeaderInfo::ReadExtendedHeaderInformation(KFbx&) { return true; }

bool KFbxFileHeaderInfo::WriteExtendedHeaderInformation(KFbx&) { return true; }

}  // namespace fbx
