#include "fbx/io/KFbxIO.h"

#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOSettings.h"

#include <system_error>

namespace fbx {

KFBXOBJECT_IMPLEMENT_ABSTRACT(KFbxIO, "", "", "")

namespace {
const char* const kIOErrorText[KFbxIO::eErrorCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Uninitialized filename, use method Initialize(char* pFilename) first",
    "Unidentified error",
    "Index out of range",
    "Password error",
    "Out of memory resources for embedding textures",
};
}  // namespace

const char* KFbxIO::GetErrorText(int code) { return code >= 0 && code < eErrorCount ? kIOErrorText[code] : ""; }

const char* KFbxIO::GetLastErrorString() const {
    if (mErrorCode == eNoError) return "";
    return mErrorText.empty() ? GetErrorText(mErrorCode) : mErrorText.c_str();
}

void KFbxIO::SetError(int code, const std::string& message) {
    mErrorCode = (code >= 0 && code < eErrorCount) ? code : eUnidentifiedError;
    mErrorText = message;
}

void KFbxIO::ClearError() {
    mErrorCode = eNoError;
    mErrorText.clear();
}

KFbxIOSettings* KFbxIO::GetIOSettings() const { return mSettings; }

void KFbxIO::UseSettings(KFbxIOSettings* settings) {
    if (!settings) settings = GetFbxSdkManager()->GetIOSettings();
    if (settings && settings == mSettings) return;
    // An own settings object is kept across initialisations, with the values
    // the caller may have set on it.
    if (!settings && mOwnsSettings && mSettings && detail::HasSourceObject(*this, mSettings)) return;
    ReleaseOwnedSettings();
    if (settings) {
        mSettings = settings;
        return;
    }
    mSettings = KFbxIOSettings::Create(GetFbxSdkManager(), "IOSRoot");
    if (mSettings) {
        mOwnsSettings = true;
        ConnectSrcObject(mSettings);
    }
}

void KFbxIO::ReleaseOwnedSettings() {
    if (mOwnsSettings) detail::ReleaseOwnedObject(this, mSettings);
    mSettings = nullptr;
    mOwnsSettings = false;
}

void KFbxIO::Destruct(bool recursive, bool dependents) {
    JoinWorker();
    ReleaseOwnedSettings();
    KFbxObject::Destruct(recursive, dependents);
}

bool KFbxIO::StartWorker(std::function<bool()> job) {
    if (RefuseWhileBusy()) return false;
    if (mWorker.joinable()) mWorker.join();
    mBusy = true;
    KFbxSdkManager* manager = GetFbxSdkManager();
    // Until the job ends, other threads that create, destroy or list the
    // manager's objects (destroying the scene being read, say) wait for it.
    manager->BeginJob();
    try {
        mWorker = std::thread([this, manager, job = std::move(job)] {
            manager->EnterJobThread();
            mJobResult = job();
            mBusy = false;
            // Last: a thread let go by this sees the job as done. Nothing of
            // this object is touched after it (the caller may destroy it).
            manager->EndJob();
        });
    } catch (const std::system_error&) {
        manager->EndJob();
        mBusy = false;
        SetError(eUnidentifiedError, "Unable to start the worker thread");
        return false;
    }
    return true;
}

bool KFbxIO::IsWorkerBusy(bool& result) {
    if (mBusy) return true;
    if (mWorker.joinable()) mWorker.join();
    result = mJobResult;
    return false;
}

void KFbxIO::JoinWorker() {
    if (mWorker.joinable()) mWorker.join();
}

bool KFbxIO::RefuseWhileBusy() {
    // The running job owns the error fields, so the refusal leaves them alone.
    return mBusy.load();
}

}  // namespace fbx
