#pragma once
// Description of one take (one animation) of a file, listed by the importer
// before the import so that callers can select the takes to read.

#include "fbx/time/KTime.h"

#include <string>
#include <vector>

namespace fbx {

class KFbxObject;

// One layer description of a take: carried along, not interpreted.
struct KFbxTakeLayerInfo {
    std::string mName;
    int mId = 0;
};

class KFbxTakeInfo {
public:
    KFbxTakeInfo() = default;
    KFbxTakeInfo(const KFbxTakeInfo&) = default;
    KFbxTakeInfo& operator=(const KFbxTakeInfo&) = default;

    std::string mName;
    std::string mImportName;            // the readers set it equal to the name
    std::string mDescription;           // a separate take file's "Comments"
    bool mSelect = true;                // whether the take is imported
    KTimeSpan mLocalTimeSpan;           // default 0, 0
    KTimeSpan mReferenceTimeSpan;       // default 0, 0
    KTime mImportOffset;                // default 0
    int mImportOffsetType = 1;
    std::vector<KFbxTakeLayerInfo> mLayerInfoList;
    int mCurrentLayer = -1;
    KFbxObject* mTakeObject = nullptr;  // associated object (not owned)

    const std::string& GetName() const { return mName; }
    void SetName(const std::string& n) { mName = n; }
    const std::string& GetImportName() const { return mImportName; }
    void SetImportName(const std::string& n) { mImportName = n; }
    const std::string& GetDescription() const { return mDescription; }
    void SetDescription(const std::string& d) { mDescription = d; }
    bool GetSelect() const { return mSelect; }
    void SetSelect(bool s) { mSelect = s; }
    const KTimeSpan& GetLocalTimeSpan() const { return mLocalTimeSpan; }
    void SetLocalTimeSpan(const KTimeSpan& s) { mLocalTimeSpan = s; }
    const KTimeSpan& GetReferenceTimeSpan() const { return mReferenceTimeSpan; }
    void SetReferenceTimeSpan(const KTimeSpan& s) { mReferenceTimeSpan = s; }
};

}  // namespace fbx
