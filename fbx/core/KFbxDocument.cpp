/*
 * Ties a document to its information object, its take list and the name of its active animation
 * stack. Stacks are looked up among the members by class name through the manager, and a
 * process-wide hook passes each stored take on to its stack. The document and its information
 * object point at each other, so code that replaces or destroys either one has to clear both
 * pointers.
 */
#include "fbx/core/KFbxDocument.h"

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxLibrary.h"
#include "fbx/core/KFbxObjectInternals.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxCollection, "Collection", "", "Collection::")
KFBXOBJECT_IMPLEMENT(KFbxDocument, "Document", "", "Document::")
KFBXOBJECT_IMPLEMENT(KFbxLibrary, "", "", "")

namespace {
// Null until SetTakeInfoStackHook is called; SetTakeInfo then stores takes without touching the
// stack.
detail::TakeInfoStackHook gTakeInfoHook = nullptr;

// Gives null both when the manager knows no class of that name and when no member of the class has
// the given name.
KFbxObject* FindMemberByClassName(const KFbxDocument& d, const char* className, const char* name) {
    kFbxClassId id = d.GetFbxSdkManager()->FindClass(className);
    return id.IsValid() ? d.FindSrcObject(id, name) : nullptr;
}
}  // namespace

void detail::SetTakeInfoStackHook(TakeInfoStackHook hook) { gTakeInfoHook = hook; }

bool KFbxDocument::ConstructProperties(bool forceSet) {
    if (!KFbxCollection::ConstructProperties(forceSet)) return false;
    KFbxProperty::Create(this, "SourceObject", DTObject);
    KFbxCreateTypedProperty<std::string>(this, "ActiveAnimStackName", DTString, std::string(), forceSet);
    return true;
}

void KFbxDocument::Construct(const KFbxObject* from) {
    KFbxCollection::Construct(from);
    mDocumentInfo = KFbxDocumentInfo::Create(GetFbxSdkManager(), "");
    if (mDocumentInfo) mDocumentInfo->mOwner = this;
    // A source that is not a document is ignored here. From a document, the values are copied into
    // the new information object, so the two documents do not share one.
    const auto* fromDoc = from && from->Is(KFbxDocument::ClassId) ? static_cast<const KFbxDocument*>(from) : nullptr;
    if (mDocumentInfo && fromDoc && fromDoc->mDocumentInfo) mDocumentInfo->Copy(*fromDoc->mDocumentInfo);
}

void KFbxDocument::Destruct(bool recursive, bool dependents) {
    if (mDocumentInfo) {
        KFbxDocumentInfo* info = mDocumentInfo;
        // Both links are cut before Destroy, so that the information object's own Destruct finds
        // no owner and does not call back into this document.
        mDocumentInfo = nullptr;
        info->mOwner = nullptr;
        info->Destroy();
    }
    mTakeInfos.clear();
    KFbxCollection::Destruct(recursive, dependents);
}

void KFbxDocument::ClearDocumentPart() {
    if (mDocumentInfo) {
        KFbxDocumentInfo* info = mDocumentInfo;
        mDocumentInfo = nullptr;
        info->mOwner = nullptr;
        info->Destroy();
    }
    DisconnectAllSrcObject();
}

void KFbxDocument::SetDocumentInfo(KFbxDocumentInfo* info) {
    // Without this return, setting the object already held would destroy it below as the old one.
    if (info == mDocumentInfo) return;
    KFbxDocumentInfo* old = mDocumentInfo;
    // An object held by another document is moved: that document drops its pointer without
    // destroying it, so there is a single owner.
    if (info && info->mOwner && info->mOwner != this) info->mOwner->ForgetDocumentInfo(info);
    mDocumentInfo = info;
    if (info) info->mOwner = this;
    if (old) {
        old->mOwner = nullptr;
        old->Destroy();
    }
}

std::string KFbxDocument::GetCurrentAnimationStack() const {
    return FindProperty("ActiveAnimStackName").Get<std::string>();
}

bool KFbxDocument::SetCurrentAnimationStack(const char* name) {
    const std::string n = name ? name : "";
    // Stored before the check, so a false return still leaves the property changed. Null counts as
    // an empty name.
    FindProperty("ActiveAnimStackName").Set(n);
    if (!FindMemberByClassName(*this, "KFbxAnimStack", n.c_str())) {
        mError = "Specified animation stack does not exist: " + n;
        return false;
    }
    return true;
}

std::vector<std::string> KFbxDocument::GetAnimationStackNames() const {
    std::vector<std::string> names;
    kFbxClassId id = GetFbxSdkManager()->FindClass("KFbxAnimStack");
    if (!id.IsValid()) return names;
    const int n = GetSrcObjectCount(id);
    for (int i = 0; i < n; ++i) names.emplace_back(GetSrcObject(id, i)->GetName());
    return names;
}

bool KFbxDocument::SetTakeInfo(const KFbxTakeInfo& info) {
    KFbxObject* stack = FindMemberByClassName(*this, "KFbxAnimStack", info.mName.c_str());
    if (!stack) return false;
    // A known take is overwritten in place, so pointers handed out by GetTakeInfo stay valid and
    // show the new values.
    KFbxTakeInfo* stored = GetTakeInfo(info.mName.c_str());
    if (stored) *stored = info;
    else {
        mTakeInfos.push_back(info);
        stored = &mTakeInfos.back();
    }
    if (gTakeInfoHook) gTakeInfoHook(*stack, *stored);
    return true;
}

KFbxTakeInfo* KFbxDocument::GetTakeInfo(const char* name) const {
    if (!name) return nullptr;
    for (KFbxTakeInfo& t : mTakeInfos)
        if (t.mName == name) return &t;
    return nullptr;
}

bool KFbxDocument::ConnectNotify(const KFbxConnectEvent& e) {
    // An object is a member of a document at most once.
    if (e.mType == detail::ConnectEventType::eConnectRequest && e.GetDstObject() == this && e.mDst.IsRoot() &&
        e.mSrc.IsRoot()) {
        KFbxObject* src = e.GetSrcObject();
        // Returning false turns down a second membership. Connections that involve a property at
        // either end skip this test and go to the base class.
        if (src && src->IsConnectedDstObject(this)) return false;
    }
    return KFbxCollection::ConnectNotify(e);
}

}  // namespace fbx
