#pragma once
// Reader of FBX files of major version 6 (binary or ASCII). Its field file
// runs with FBX 7 mode off, so files of version 7 fail its opening. This file
// and KFbxReaderFbx6.cpp hold the opening, the header, the version and the
// take list; the reading of the document (Read) lives in
// KFbxReaderFbx6_Read.cpp.
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxFieldFileReader.h"
#include "fbx/io/KFbxReader.h"

#include <memory>
#include <string>
#include <vector>

namespace fbx {

class KFbxDocumentInfo;

class KFbxReaderFbx6 : public KFbxFieldFileReader {
public:
    KFbxReaderFbx6(KFbxSdkManager& manager, int id);
    ~KFbxReaderFbx6() override;

    bool Read(KFbxDocument* document) override;  // KFbxReaderFbx6_Read.cpp
    KFbxDocumentInfo* GetSceneInfo() override;

protected:
    std::unique_ptr<KFbxFileHeaderInfo> MakeHeaderInfo() override;
    bool ReadGlobalSettingsAtOpen() override;
    // The summary counts of some types are offered as settings too.
    void ContentCounted() override;
    void Closed() override;
    // Reads "Objects" -> "SceneInfo" into the scene information.
    bool ReadBeforeTakeList() override;

private:
    void ReleaseSceneInfo();
    KFbxDocumentInfo* mSceneInfo = nullptr;  // connected to the importer when there is one
};

}  // namespace fbx
