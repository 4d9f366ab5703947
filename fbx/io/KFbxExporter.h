#pragma once
// Exporter: writes a document to a file through a document writer.
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxIO.h"

#include <memory>
#include <string>

namespace fbx {

class KFbxDocument;
class KFbxWriter;

class KFbxExporter : public KFbxIO {
    KFBXOBJECT_DECLARE(KFbxExporter, KFbxIO)
public:
    // Stores the file name and the writer: `fileFormat`, or (-1) the first
    // writer whose extension equals the file name's, or the default writer
    // "FBX binary (*.fbx)". Without settings the manager's current settings
    // are used, or a settings object "IOSRoot" owned by the exporter. Opens
    // nothing; always true.
    bool Initialize(const char* fileName, int fileFormat = -1, KFbxIOSettings* settings = nullptr);

    // Creates the file, writes the document and closes the file. Non-blocking:
    // runs on a worker thread and answers whether the thread started;
    // IsExporting tells when it is done.
    bool Export(KFbxDocument* document, bool nonBlocking = false);
    // True while a non-blocking export runs; then false with its result.
    bool IsExporting(bool& result) { return IsWorkerBusy(result); }

    int GetFileFormat() const { return mWriterId; }
    KFbxFileHeaderInfo* GetFileHeaderInfo() { return &mHeaderInfo; }

    // Values handed to the writer before writing (0 when not set).
    void SetExportNumber(int number) { mExportNumber = number; }
    void SetResamplingRate(double rate) { mResamplingRate = rate; }

protected:
    KFbxExporter(KFbxSdkManager& manager, const char* name);
    ~KFbxExporter() override;
    void Destruct(bool recursive, bool dependents) override;

private:
    bool DoExport(KFbxDocument* document);
    // DoExport with anything it throws turned into the exporter's error.
    bool GuardedExport(KFbxDocument* document);
    void ReleaseWriter();
    void TakeWriterError(int writerCode, const char* message);

    int mWriterId = -1;
    std::unique_ptr<KFbxWriter> mWriter;
    KFbxFileHeaderInfo mHeaderInfo;
    int mExportNumber = 0;
    double mResamplingRate = 0.0;
};

}  // namespace fbx
