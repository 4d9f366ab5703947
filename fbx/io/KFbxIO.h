#pragma once
// Common base of the importer and the exporter: the file name, the error
// (code and message), the I/O settings in use, the progress report and the
// worker thread of the non-blocking forms.
#include "fbx/core/KFbxObject.h"
#include "fbx/io/KFbxReader.h"  // KFbxProgress

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace fbx {

class KFbxIOSettings;

class KFbxIO : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxIO, KFbxObject)
public:
    // Error codes; GetErrorText gives the default message of each.
    enum EError {
        eNoError = -1,
        eFileCorrupted = 0,
        eFileVersionNotSupportedYet = 1,
        eFileVersionNotSupportedAnymore = 2,
        eFileNotOpened = 3,
        eFileNotCreated = 4,
        eOutOfDiskSpace = 5,
        eUninitializedFilename = 6,
        eUnidentifiedError = 7,
        eIndexOutOfRange = 8,
        ePasswordError = 9,
        eEmbeddedOutOfSpace = 10,
        eErrorCount = 11,
    };

    const std::string& GetFileName() const { return mFileName; }
    // -1 when no error is recorded.
    int GetLastErrorCode() const { return mErrorCode; }
    // The specific text given with the error, else the table's text; "" when
    // no error is recorded.
    const char* GetLastErrorString() const;
    static const char* GetErrorText(int code);

    // The settings in use (given to Initialize, the manager's current
    // settings, or a settings object "IOSRoot" made and owned by this object).
    KFbxIOSettings* GetIOSettings() const;

    // While a non-blocking import or export runs, the caller's thread may:
    //  - ask IsImporting / IsExporting (the result once it is done),
    //  - wait with WaitForJob,
    //  - receive progress through the callback (called on the job's thread),
    //  - destroy the importer or exporter, the document, any object of the
    //    manager, or the manager: each waits for the job to end first,
    //  - create objects of the manager or walk its object lists: these wait too.
    // Anything else on the job's document, its objects or this object (errors,
    // settings, file name) must wait until the job is done.
    // Waits until a non-blocking import or export has ended (at once when none runs).
    void WaitForJob() { JoinWorker(); }

    // Progress report of the import or export.
    void SetProgressCallback(KFbxProgress::Callback callback) { mProgress.SetCallback(std::move(callback)); }

protected:
    KFbxIO(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    void Destruct(bool recursive, bool dependents) override;

    void SetError(int code, const std::string& message = std::string());
    void ClearError();
    // Uses `settings`, or else the manager's current settings, or else the
    // settings object "IOSRoot" owned by this object (made on first need).
    void UseSettings(KFbxIOSettings* settings);
    void ReleaseOwnedSettings();

    // Non-blocking forms: runs `job` on a worker thread. False when a job is
    // still running, or (with code 7) when the thread cannot be started.
    bool StartWorker(std::function<bool()> job);
    // True while a job runs; `result` receives the last job's result once done.
    bool IsWorkerBusy(bool& result);
    // Waits for a running job.
    void JoinWorker();
    // Whether a call must be refused because a job runs (the error fields
    // then belong to the job and are left unchanged).
    bool RefuseWhileBusy();

    std::string mFileName;
    KFbxProgress mProgress;

private:
    int mErrorCode = eNoError;
    std::string mErrorText;
    KFbxIOSettings* mSettings = nullptr;
    bool mOwnsSettings = false;
    std::thread mWorker;
    std::atomic<bool> mBusy{false};
    std::atomic<bool> mJobResult{false};
};

}  // namespace fbx
