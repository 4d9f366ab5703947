#pragma once
// A document: a collection with document information, take information and an error text.
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/core/KFbxCollection.h"

#include <deque>
#include <string>
#include <vector>

namespace fbx {

class KFbxDocumentInfo;

class KFbxDocument : public KFbxCollection {
    KFBXOBJECT_DECLARE(KFbxDocument, KFbxCollection)
public:
    // The information object (owned, not a member). Setting another destroys the previous one.
    KFbxDocumentInfo* GetDocumentInfo() const { return mDocumentInfo; }
    void SetDocumentInfo(KFbxDocumentInfo* info);

    // "ActiveAnimStackName".
    std::string GetCurrentAnimationStack() const;
    // Stores the name; false (and the error text) when no animation stack member has it.
    bool SetCurrentAnimationStack(const char* name);
    // Names of the animation stack members, in member order.
    std::vector<std::string> GetAnimationStackNames() const;

    // Take information, by take name (the returned pointer stays valid until the list is cleared).
    bool SetTakeInfo(const KFbxTakeInfo& info);
    KFbxTakeInfo* GetTakeInfo(const char* name) const;
    int GetTakeInfoCount() const { return static_cast<int>(mTakeInfos.size()); }
    void ClearTakeInfos() { mTakeInfos.clear(); }

    const std::string& GetLastErrorString() const { return mError; }
    void SetLastErrorString(std::string text) { mError = std::move(text); }

    bool ConnectNotify(const KFbxConnectEvent& event) override;

protected:
    KFbxDocument(KFbxSdkManager& manager, const char* name) : KFbxCollection(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;
    void Destruct(bool recursive, bool dependents) override;
    // Destroys the information object and disconnects every member.
    void ClearDocumentPart();

private:
    friend class KFbxDocumentInfo;
    void ForgetDocumentInfo(KFbxDocumentInfo* info) {
        if (mDocumentInfo == info) mDocumentInfo = nullptr;
    }

protected:

private:
    KFbxDocumentInfo* mDocumentInfo = nullptr;
    mutable std::deque<KFbxTakeInfo> mTakeInfos;  // stable addresses for GetTakeInfo
    std::string mError;
};

namespace detail {
// Resets the animation stack `stack` from a take info (provided by the animation layer).
using TakeInfoStackHook = void (*)(KFbxObject& stack, const KFbxTakeInfo& info);
void SetTakeInfoStackHook(TakeInfoStackHook hook);
}  // namespace detail

}  // namespace fbx
