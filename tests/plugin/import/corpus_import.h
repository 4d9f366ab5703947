#pragma once
// Reading files of the shared corpus and converting them, without writing
// anything beside the corpus: embedded media go to a private folder.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../corpus_manifest.h"
#include "../../temp_dir.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "plugin/ReaderWriterFBX.h"

namespace corpustest {

// One file imported into a fresh manager (destroyed with this object).
class ImportedFile {
public:
    ImportedFile(const std::string& path, const std::string& mediaFolder)
    {
        manager = fbx::KFbxSdkManager::Create();
        fbx::KFbxIOSettings* ios = fbx::KFbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(ios);
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", mediaFolder.c_str());
        scene = fbx::KFbxScene::Create(manager, "");
        fbx::KFbxImporter* importer = fbx::KFbxImporter::Create(manager, "");
        read = importer->Initialize(path.c_str(), -1, ios) && importer->IsFBX() && importer->Import(scene) &&
               scene->GetRootNode();
        if (!read) error = importer->GetLastErrorString();
    }
    ~ImportedFile()
    {
        if (manager) manager->Destroy();
    }
    ImportedFile(const ImportedFile&) = delete;
    ImportedFile& operator=(const ImportedFile&) = delete;

    fbx::KFbxSdkManager* manager = nullptr;
    fbx::KFbxScene* scene = nullptr;
    bool read = false;
    std::string error;
};

// The read procedure from the conversion on (everything after the import).
// Like the plug-in's own read, it lets the conversion release the mesh data
// it has converted, unless the caller still wants to read the document.
class Converter : public ReaderWriterFBX {
public:
    ReadResult convert(ImportedFile& file, const std::string& path, const koruDB::Options* options = nullptr,
                       bool documentDisposable = true) const
    {
        return convertScene(*file.manager, *file.scene, path, path, options, documentDisposable);
    }

protected:
    ~Converter() override = default;
};

// A private folder removed with its contents.
class MediaFolder : public tmptest::TempDir {
public:
    MediaFolder() : tmptest::TempDir("koru-corpus") {}
};

}  // namespace corpustest
