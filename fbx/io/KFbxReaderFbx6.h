#pragma once
// Reader of FBX files of major version 6 (binary or ASCII). Its field file
// runs with FBX 7 mode off, so files of version 7 fail its opening. This file
// and KFbxReaderFbx6.cpp hold the opening, the header, the version and the
// take list; the reading of the document (Read) lives in
// KFbxReaderFbx6_Read.cpp.
#include "fbx/io/KFbx.h"
#include "fbx/io/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxReader.h"

#include <memory>
#include <string>
#include <vector>

namespace fbx {

class KFbxDocumentInfo;

class KFbxReaderFbx6 : public KFbxReader {
public:
    KFbxReaderFbx6(KFbxSdkManager& manager, int id);
    ~KFbxReaderFbx6() override;

    void GetVersion(int& major, int& minor, int& revision) override;
    using KFbxReader::FileOpen;
    bool FileOpen(const char* path) override;
    bool FileOpen(std::istream& stream, const char* name) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    // Reads "Objects" -> "SceneInfo" into the scene information, then the
    // take list.
    bool GetReadOptions(bool parseFileAsNeeded = true) override;
    bool Read(KFbxDocument* document) override;  // KFbxReaderFbx6_Read.cpp

    bool GetAxisInfo(KFbxAxisSystem* axis, KFbxSystemUnit* unit) override;
    bool GetStatistics(KFbxStatistics* stats) override;
    KFbxDocumentInfo* GetSceneInfo() override;
    std::vector<KFbxTakeInfo>* GetTakeInfo() override { return &mTakeInfo; }
    bool GetDefaultRenderResolution(KFbxRenderResolution& out) override;
    const KFbxFileHeaderInfo* GetHeaderInfo() const override { return mHeaderInfo.get(); }

    KFbx& GetFieldFile() { return mFile; }

private:
    bool AfterOpen();
    bool ReadGlobalSettingsAtOpen();
    bool ReadSceneInfo();
    void ReleaseSceneInfo();

    KFbx mFile;
    std::unique_ptr<KFbxFileHeaderInfo> mHeaderInfo;
    std::vector<KFbxTakeInfo> mTakeInfo;
    KFbxDocumentInfo* mSceneInfo = nullptr;  // connected to the importer when there is one
    KFbxStatistics mStatistics;
    bool mStatisticsRead = false;
    KFbxAxisSystem mAxisSystem;
    KFbxSystemUnit mSystemUnit;
    bool mAxisInfoRead = false;
    KFbxRenderResolution mResolution;
    bool mResolutionPresent = false;
};

}  // namespace fbx
