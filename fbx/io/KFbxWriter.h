#pragma once
// The document writer interface. The exporter creates one writer per export
// through the I/O plug-in registry, lets it create the file, write the
// document and close the file. Each writer keeps its own error (code and
// message).
#include "fbx/io/KFbxReader.h"  // KFbxProgress

#include <memory>
#include <string>

namespace fbx {

class KFbxSdkManager;
class KFbxDocument;
class KFbxScene;
class KFbxObject;
class KFbxExporter;
class KFbxIOSettings;
class KFbxFileHeaderInfo;

class KFbxWriter {
public:
    // Writer error codes; GetErrorText gives the default message of each.
    enum EError {
        eNoError = -1,
        eFileCorrupted = 0,
        eFileNotOpened = 1,
        eFileNotCreated = 2,
        eOutOfDiskSpace = 3,
        eEmbeddedOutOfSpace = 4,
        eInvalidDocumentHandle = 5,
        eDocumentNotSupported = 6,
        eUnidentifiedError = 7,
        eErrorCount = 8,
    };

    KFbxWriter(KFbxSdkManager& manager, int id) : mManager(manager), mId(id) {}
    virtual ~KFbxWriter() = default;
    KFbxWriter(const KFbxWriter&) = delete;
    KFbxWriter& operator=(const KFbxWriter&) = delete;

    // Creates the output file (or prepares it: the data may reach the disk
    // only when the document is written).
    virtual bool FileCreate(const char* path) = 0;
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    // Resets the writer's options in its settings to the values it wants.
    virtual void SetWriteOptions() {}
    // Writes the document; false with the writer's error set on failure.
    virtual bool Write(KFbxDocument* document) = 0;
    // Hooks run around the write on the scene being written.
    virtual bool PreprocessScene(KFbxScene& /*scene*/) { return true; }
    virtual bool PostprocessScene(KFbxScene& /*scene*/) { return true; }

    // Common services.
    int GetLastErrorCode() const { return mErrorCode; }
    const char* GetLastErrorString() const;
    void SetError(int code, const std::string& message = std::string());
    void ClearError();
    static const char* GetErrorText(int code);
    void SetProgress(KFbxProgress* progress) { mProgress = progress; }
    KFbxProgress* GetProgress() const { return mProgress; }
    void SetIOSettings(KFbxIOSettings* settings) { mSettings = settings; }
    KFbxIOSettings* GetIOSettings() const { return mSettings; }
    void SetExporter(KFbxExporter* exporter) { mExporter = exporter; }
    KFbxExporter* GetExporter() const { return mExporter; }
    void SetHeaderInfo(KFbxFileHeaderInfo* info) { mHeaderInfo = info; }
    KFbxFileHeaderInfo* GetHeaderInfo() const { return mHeaderInfo; }
    KFbxSdkManager& GetManager() const { return mManager; }
    int GetWriterId() const { return mId; }

    // Values the exporter hands over before writing (a number and a
    // resampling rate; 0 when not set).
    void SetExportParameters(int number, double resamplingRate) {
        mExportNumber = number;
        mResamplingRate = resamplingRate;
    }
    int GetExportNumber() const { return mExportNumber; }
    double GetResamplingRate() const { return mResamplingRate; }

    // Whether a file can be created at `path`: its folder exists and is
    // writable and the path is not a folder. `why` receives the reason.
    static bool CanCreateFile(const char* path, std::string& why);
    // The name of the file the field file creates for `path`: ".fbx" is appended
    // unless the name already ends in "fbx" or "tmp" (in any case).
    static std::string CreatedFileName(const std::string& path);

private:
    KFbxSdkManager& mManager;
    int mId;
    int mErrorCode = eNoError;
    std::string mErrorText;
    KFbxProgress* mProgress = nullptr;
    KFbxIOSettings* mSettings = nullptr;
    KFbxExporter* mExporter = nullptr;
    KFbxFileHeaderInfo* mHeaderInfo = nullptr;
    int mExportNumber = 0;
    double mResamplingRate = 0.0;
};

// Output modes of the FBX 7 writer.
enum EFbx7WriterMode { eFbx7Ascii = 0, eFbx7Binary = 1, eFbx7Encrypted = 2 };


}  // namespace fbx
