#pragma once
// Header information exchanged between the field file and the document readers
// and writers: the contents of the "FBXHeaderExtension" record.

#include <cstdint>
#include <string>

namespace fbx {

class KFbx;

class KFbxFileHeaderInfo {
public:
    KFbxFileHeaderInfo() { Reset(); }
    virtual ~KFbxFileHeaderInfo() = default;

    // Clears every flag and number and empties the strings.
    virtual void Reset();

    // Called by KFbx::ProjectOpen while the header-extension block is the
    // current level (after the standard children were read). A document reader
    // overrides it to read its own children. Its result becomes the result of
    // reading the header; the default does nothing and returns true.
    virtual bool ReadExtendedHeaderInformation(KFbx& file);

    // Called by KFbx::ProjectWriteHeader inside the header-extension block,
    // after the standard children were written and before the block is closed.
    // A document writer overrides it to add its own children (scene info).
    // The default writes nothing and returns true.
    virtual bool WriteExtendedHeaderInformation(KFbx& file);

    bool mCameraResolutionPresent = false;
    std::string mCameraName;
    std::string mCameraResolutionMode;
    double mCameraResolutionW = 0.0;
    double mCameraResolutionH = 0.0;

    int32_t mFileVersion = 0;  // version announced by a document writer (7100)

    bool mCreationTimeStampPresent = false;
    int32_t mYear = 0, mMonth = 0, mDay = 0, mHour = 0, mMinute = 0, mSecond = 0, mMillisecond = 0;

    std::string mCreator;  // "Creator" of the header extension
    bool mIOPlugin = false;  // "FlagIOPlugin" = 1
    bool mPLE = false;       // "FlagPLE" = 1
};

}  // namespace fbx
