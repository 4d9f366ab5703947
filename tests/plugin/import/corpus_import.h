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

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "plugin/ReaderWriterFBX.h"

namespace corpustest {

inline std::string corpusDir() { return KORU_CORPUS_DIR; }

inline bool corpusPresent() { return std::ifstream(corpusDir() + "/MANIFEST.tsv").good(); }

struct Row {
    std::string path, expect;
    int version = 0;
};

// FBX 7 files of the manifest, and the damaged ones whose header gives no
// usable version.
inline std::vector<Row> fbx7Rows()
{
    std::vector<Row> rows;
    std::ifstream in(corpusDir() + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, '\t')) cols.push_back(c);
        if (cols.size() < 13) continue;
        Row r;
        r.path = cols[0];
        r.version = static_cast<int>(std::min(std::strtoll(cols[6].c_str(), nullptr, 10), 1000000LL));
        r.expect = cols[12];
        if (r.version >= 7000 || (r.version == 0 && r.expect != "ok")) rows.push_back(r);
    }
    return rows;
}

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
class Converter : public ReaderWriterFBX {
public:
    ReadResult convert(ImportedFile& file, const std::string& path, const koruDB::Options* options = nullptr) const
    {
        return convertScene(*file.manager, *file.scene, path, path, options);
    }

protected:
    ~Converter() override = default;
};

// A private folder removed with its contents.
class MediaFolder {
public:
    MediaFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "koru-corpus-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~MediaFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace corpustest
