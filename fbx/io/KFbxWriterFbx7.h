#pragma once
// Writer of FBX 7 documents (version 7100), binary or ASCII. The exporter
// creates it for the FBX writers of the I/O plug-in registry; it writes a
// document (normally a scene) through the field file: header extension with
// scene information, global settings, documents, definitions with property
// templates, objects, connections and takes.
#include "fbx/io/KFbxWriter.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace fbx {

class KFbx;
class KFbxProperty;

class KFbxWriterFbx7 : public KFbxWriter {
public:
    KFbxWriterFbx7(KFbxSdkManager& manager, KFbxExporter& exporter, int id, EFbx7WriterMode mode);
    ~KFbxWriterFbx7() override;

    bool FileCreate(const char* path) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    void SetWriteOptions() override;
    bool Write(KFbxDocument* document) override;

    // Writes the document into an open field file whose header was not yet
    // written (the body every Write ends in).
    bool Write(KFbxDocument* document, KFbx& file);

    EFbx7WriterMode GetMode() const { return mMode; }

private:
    struct Impl;
    EFbx7WriterMode mMode;
    std::unique_ptr<KFbx> mFile;
    std::string mPath;
    bool mOpen = false;
};

}  // namespace fbx
