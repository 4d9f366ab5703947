#pragma once
// The I/O plug-in registry of a manager: the ordered lists of readers and
// writers, each with its description, file extension, offered file-format
// versions, creation function and options function. An entry's index in its
// list is its id. The FBX entries are registered first, while the registry
// is built; they are the built-in ones.
#include "fbx/core/KFbxSdkManager.h"

#include <memory>
#include <string>
#include <vector>

namespace fbx {

class KFbxReader;
class KFbxWriter;
class KFbxImporter;
class KFbxExporter;
class KFbxIOSettings;

// Creation functions: (manager, front end, sub-index within the registering
// call, id). A reader creation function may answer nothing (no reader fits
// the file).
using KFbxReaderCreateFn = std::unique_ptr<KFbxReader> (*)(KFbxSdkManager& manager, KFbxImporter& importer,
                                                           int subIndex, int id);
using KFbxWriterCreateFn = std::unique_ptr<KFbxWriter> (*)(KFbxSdkManager& manager, KFbxExporter& exporter,
                                                           int subIndex, int id);
// Adds the entry's option group to a settings tree.
using KFbxIOSettingsFillFn = void (*)(KFbxIOSettings& settings);

class KFbxIOPluginRegistry : public KFbxManagerExtension {
public:
    struct ReaderEntry {
        std::string description;
        std::string extension;
        KFbxReaderCreateFn create = nullptr;
        KFbxIOSettingsFillFn options = nullptr;
        int groupStart = 0;
        bool isFbx = false;
        bool builtIn = false;
    };
    struct WriterEntry {
        std::string description;
        std::string extension;
        std::vector<std::string> versions;
        KFbxWriterCreateFn create = nullptr;
        KFbxIOSettingsFillFn options = nullptr;
        int groupStart = 0;
        bool isFbx = false;
        bool builtIn = false;
    };

    // The manager's registry, built on first use; nothing without a manager.
    static KFbxIOPluginRegistry* Get(KFbxSdkManager* manager);

    explicit KFbxIOPluginRegistry(KFbxSdkManager& manager);

    // Registering (plug-ins of other formats). Returns the id of the entry.
    int RegisterReader(const ReaderEntry& entry);
    int RegisterWriter(const WriterEntry& entry);

    int GetReaderFormatCount() const { return int(mReaders.size()); }
    int GetWriterFormatCount() const { return int(mWriters.size()); }
    // Texts of an entry; "" for an id out of range.
    const char* GetReaderFormatDescription(int id) const;
    const char* GetReaderFormatExtension(int id) const;
    const char* GetWriterFormatDescription(int id) const;
    const char* GetWriterFormatExtension(int id) const;
    // Versions offered by a writer (empty for an id out of range).
    std::vector<std::string> GetWritableVersions(int id) const;

    // Id of the first entry whose extension equals `ext` (compared without
    // regard to case, a leading '.' ignored), or -1.
    int FindReaderIDByExtension(const char* ext) const;
    int FindWriterIDByExtension(const char* ext) const;
    int FindReaderIDByDescription(const char* description) const;
    int FindWriterIDByDescription(const char* description) const;
    // Reader or writer for a file name: the first entry whose extension equals
    // the text after the file name's last '.', else the default one.
    int DetectReaderFileFormat(const char* fileName) const;
    int DetectWriterFileFormat(const char* fileName) const;
    static int GetNativeReaderFormat() { return 0; }  // "FBX (*.fbx)"
    static int GetNativeWriterFormat() { return 0; }  // "FBX binary (*.fbx)"

    bool ReaderIsFBX(int id) const;
    bool WriterIsFBX(int id) const;
    bool ReaderIsBuiltIn(int id) const;
    bool WriterIsBuiltIn(int id) const;

    // Creates the reader or writer of an id for a front end; nothing for an
    // id out of range or when the creation function finds none.
    std::unique_ptr<KFbxReader> CreateReader(int id, KFbxImporter& importer);
    std::unique_ptr<KFbxWriter> CreateWriter(int id, KFbxExporter& exporter);

    // Runs every entry's options function on the settings object.
    void FillIOSettings(KFbxIOSettings& settings) const;

    // Waits for the non-blocking imports and exports of the manager, whose jobs
    // use the objects the manager is about to destroy.
    void BeforeObjectsDestroyed(KFbxSdkManager& manager) override;

    // The text after the last '.' of a file name's last path component, or "".
    static std::string GetFileExtension(const char* fileName);

private:
    KFbxSdkManager& mManager;
    std::vector<ReaderEntry> mReaders;
    std::vector<WriterEntry> mWriters;
    bool mBuilding = false;
};

}  // namespace fbx
