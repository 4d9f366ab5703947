#pragma once
// Importer: opens a file, finds the document reader that fits its format and
// version, reports the version, the takes and the header information, and
// fills a document.
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxIO.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace fbx {

class KFbxDocument;
class KFbxDocumentInfo;
class KFbxReader;

class KFbxImporter : public KFbxIO {
    KFBXOBJECT_DECLARE(KFbxImporter, KFbxIO)
public:
    // The importer code of the same meaning as a reader code; codes with no importer
    // counterpart become eUnidentifiedError.
    static int CodeFromReader(int readerCode);

    // Opens `fileName` with the reader `fileFormat` (-1: chosen by the file
    // name's extension). Without settings the manager's current settings are
    // used, or a settings object "IOSRoot" owned by the importer. True when a
    // reader was found and the file opened; the version and the header
    // information are then known.
    bool Initialize(const char* fileName, int fileFormat = -1, KFbxIOSettings* settings = nullptr);
    // Same on a byte stream (read from its current position; it must stay
    // valid and seekable while the importer uses it), with the FBX reader.
    bool Initialize(std::istream& stream, KFbxIOSettings* settings = nullptr);

    // Version of the open file (0, 0, 0 before initialisation).
    void GetFileVersion(int& major, int& minor, int& revision) const;
    // Whether the reader in use is an FBX reader.
    bool IsFBX() const;
    int GetFileFormat() const { return mReaderId; }

    // Takes of the file (read on first request); 0 and nothing for a non-FBX
    // reader, nothing for an index out of range. The select flag of a take
    // may be changed: only selected takes are imported.
    int GetTakeCount();
    KFbxTakeInfo* GetTakeInfo(int index);
    // The take the file marks as current.
    const char* GetCurrentTakeName();

    // Header information of the open file (nothing before initialisation).
    KFbxFileHeaderInfo* GetFileHeaderInfo() { return mHeaderInfoValid ? &mHeaderInfo : nullptr; }
    // Axis system and system unit announced by the file; false when unknown.
    bool GetAxisInfo(KFbxAxisSystem* axis, KFbxSystemUnit* unit) const;
    // Warnings of the last import (things the reader skipped, refused or repaired
    // without failing), whatever the file's format; empty before an import.
    const std::vector<std::string>& GetWarnings() const { return mWarnings; }
    // Statistics of the file's content; false when not gathered.
    bool GetStatistics(KFbxStatistics* stats) const;
    // Copy of the file's scene information (read with the take list), or nothing.
    KFbxDocumentInfo* GetSceneInfo();

    // Why the last probe of the file's format refused it (the field file's
    // cause and byte offset); the importer's error text carries it.
    void SetProbeError(std::string text) { mProbeError = std::move(text); }
    // The reader that probed the format of the file at `path`, still open, kept
    // for the reader chosen so that it takes over the bytes already read and
    // scanned instead of reading the file again (used by reader creation and
    // opening; dropped when the importer is initialised again).
    void KeepProbe(std::unique_ptr<KFbxReader> probe, std::string path);
    // The kept probe when it opened `path` (nothing otherwise); it is handed
    // over once.
    std::unique_ptr<KFbxReader> TakeProbe(const std::string& path);

    // Fills `document`. Non-blocking: runs on a worker thread and answers
    // whether the thread started; IsImporting tells when it is done.
    bool Import(KFbxDocument* document, bool nonBlocking = false);
    // True while a non-blocking import runs; then false with its result.
    bool IsImporting(bool& result) { return IsWorkerBusy(result); }

    // The stream given to Initialize, or nothing (used by reader creation).
    std::istream* GetInputStream() const { return mStream; }
    // The reader in use, or nothing.
    KFbxReader* GetReader() const { return mReader.get(); }

    // Open flags handed to the reader (KFbxReader::EOpenFlag bits); by
    // default the content is counted and the global settings are not read.
    void SetOpenFlags(int flags) { mOpenFlags = flags; }

protected:
    KFbxImporter(KFbxSdkManager& manager, const char* name);
    ~KFbxImporter() override;
    void Destruct(bool recursive, bool dependents) override;

private:
    void Reset();
    void ReleaseReader();
    bool OpenReader();            // steps: reader id known, create, open, query
    bool ReadTakeList();          // header and take list through the reader
    bool DoImport(KFbxDocument* document);
    void TakeReaderError(int readerCode, const char* message);
    // DoImport with anything it throws turned into the importer's error.
    bool GuardedImport(KFbxDocument* document);

    std::vector<std::string> mWarnings;
    int mReaderId = -1;
    std::unique_ptr<KFbxReader> mReader;
    std::istream* mStream = nullptr;
    std::streampos mStreamStart = 0;
    int mMajor = 0, mMinor = 0, mRevision = 0;
    KFbxFileHeaderInfo mHeaderInfo;
    bool mHeaderInfoValid = false;
    std::vector<KFbxTakeInfo> mTakeInfo;
    std::string mCurrentTakeName;
    KFbxDocumentInfo* mSceneInfo = nullptr;  // owned copy, connected as a source
    KFbxAxisSystem mAxisSystem;
    KFbxSystemUnit mSystemUnit;
    bool mAxisInfoValid = false;
    KFbxStatistics mStatistics;
    bool mStatisticsValid = false;
    bool mTakesRead = false;
    int mOpenFlags = KFbxReader::eCountContentAtOpen;
    std::string mProbeError;
    std::unique_ptr<KFbxReader> mProbe;
    std::string mProbePath;
};

}  // namespace fbx
