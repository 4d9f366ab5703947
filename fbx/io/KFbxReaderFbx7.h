#pragma once
// Reader of FBX files of major version 7 (binary or ASCII). This file and
// KFbxReaderFbx7.cpp hold the opening, the header, the version and the take
// list; the reading of the document (Read) lives in KFbxReaderFbx7_Read.cpp.
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxFieldFileReader.h"
#include "fbx/io/KFbxReader.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fbx {

class KFbxDocumentInfo;
class KFbxObject;

// Header information of FBX 7 files: adds the document information read from
// the header extension's "SceneInfo" record.
class KFbx7FileHeaderInfo : public KFbxFileHeaderInfo {
public:
    // `owner`: when given, the document information made here is connected to
    // it as a source, so that it is released safely whatever the order in
    // which a manager destroys its objects.
    explicit KFbx7FileHeaderInfo(KFbxSdkManager& manager, KFbxObject* owner = nullptr);
    ~KFbx7FileHeaderInfo() override;
    KFbx7FileHeaderInfo(const KFbx7FileHeaderInfo&) = delete;
    KFbx7FileHeaderInfo& operator=(const KFbx7FileHeaderInfo&) = delete;

    // Clears the fields and releases the document information.
    void Reset() override;
    // Reads "SceneInfo" (when present) into a new document information.
    bool ReadExtendedHeaderInformation(KFbx& file) override;

    // The document information read from the file, or nothing.
    KFbxDocumentInfo* GetSceneInfo() const;

private:
    void ReleaseSceneInfo();
    KFbxSdkManager& mManager;
    KFbxObject* mOwner;
    KFbxDocumentInfo* mSceneInfo = nullptr;
};

class KFbxReaderFbx7 : public KFbxFieldFileReader {
public:
    KFbxReaderFbx7(KFbxSdkManager& manager, int id);
    ~KFbxReaderFbx7() override;

    bool Read(KFbxDocument* document) override;  // KFbxReaderFbx7_Read.cpp
    KFbxDocumentInfo* GetSceneInfo() override;

protected:
    std::unique_ptr<KFbxFileHeaderInfo> MakeHeaderInfo() override;
    bool ReadGlobalSettingsAtOpen() override;
};

}  // namespace fbx
