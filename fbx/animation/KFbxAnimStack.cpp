/*
 * Keeps an animation stack's description and time spans in properties, and its take object and
 * thumbnail id in plain fields. Each span is split over a start and a stop property and put
 * together again when read. Take data arrives through Reset, either called directly or through the
 * hook that InstallAnimationServices registers, so that call has to come before documents can
 * reset stacks.
 */
#include "fbx/animation/KFbxAnimationLayer.h"
#include "fbx/animation/KFbxAnimStack.h"

#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxThumbnail.h"

#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/core/KFbxDocument.h"

#include <string>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxAnimStack, "AnimationStack", "", "AnimStack::")

namespace {

// The hook receives a plain object, so the class check is what makes the cast valid; objects of
// other classes are left alone.
void ResetStackFromTake(KFbxObject& stack, const KFbxTakeInfo& info) {
    if (stack.Is(KFbxAnimStack::ClassId)) static_cast<KFbxAnimStack&>(stack).Reset(&info);
}

}  // namespace

// Lets documents reset their stacks when a take info is set.
void detail::InstallAnimationServices() { SetTakeInfoStackHook(&ResetStackFromTake); }

bool KFbxAnimStack::ConstructProperties(bool forceSet) {
    if (!KFbxCollection::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "Description", DTString, std::string(), forceSet);
    KFbxCreateTypedProperty(this, "LocalStart", DTTime, KTime(0), forceSet);
    KFbxCreateTypedProperty(this, "LocalStop", DTTime, KTime(0), forceSet);
    KFbxCreateTypedProperty(this, "ReferenceStart", DTTime, KTime(0), forceSet);
    KFbxCreateTypedProperty(this, "ReferenceStop", DTTime, KTime(0), forceSet);
    return true;
}

KTimeSpan KFbxAnimStack::GetLocalTimeSpan() const {
    return KTimeSpan(LocalStart().Get<KTime>(), LocalStop().Get<KTime>());
}

void KFbxAnimStack::SetLocalTimeSpan(const KTimeSpan& span) {
    LocalStart().Set(span.GetStart());
    LocalStop().Set(span.GetStop());
}

KTimeSpan KFbxAnimStack::GetReferenceTimeSpan() const {
    return KTimeSpan(ReferenceStart().Get<KTime>(), ReferenceStop().Get<KTime>());
}

void KFbxAnimStack::SetReferenceTimeSpan(const KTimeSpan& span) {
    ReferenceStart().Set(span.GetStart());
    ReferenceStop().Set(span.GetStop());
}

void KFbxAnimStack::Reset(const KFbxTakeInfo* info) {
    Description().Set(std::string());
    SetLocalTimeSpan(KTimeSpan(0, 0));
    SetReferenceTimeSpan(KTimeSpan(0, 0));
    // Without a take info the spans stay at zero, but the take object keeps its earlier value.
    if (info) {
        SetLocalTimeSpan(info->mLocalTimeSpan);
        SetReferenceTimeSpan(info->mReferenceTimeSpan);
        mTakeObject = info->mTakeObject;
    }
}

KFbxAnimLayer* KFbxAnimStack::GetLayer(int index) const { return GetMember<KFbxAnimLayer>(index); }

// Searches the manager's objects for the stored id, so the cost grows with their number. An id
// that no longer matches a thumbnail gives null instead of a dangling pointer.
KFbxThumbnail* KFbxAnimStack::GetThumbnail() const {
    if (!mThumbnailId) return nullptr;
    KFbxSdkManager* m = GetFbxSdkManager();
    for (int i = 0; i < m->GetObjectCount(); ++i)
        if (KFbxObject* o = m->GetObject(i); o && o->GetUniqueID() == mThumbnailId && o->Is<KFbxThumbnail>())
            return static_cast<KFbxThumbnail*>(o);
    return nullptr;
}

void KFbxAnimStack::SetThumbnail(KFbxThumbnail* thumbnail) {
    // The old thumbnail has to be looked up before the id is overwritten. Setting the same one
    // again returns early, as it would otherwise be destroyed while still in use.
    KFbxThumbnail* old = GetThumbnail();
    if (old == thumbnail) return;
    mThumbnailId = thumbnail ? thumbnail->GetUniqueID() : 0;
    if (old) old->Destroy();
}

void KFbxAnimStack::Destruct(bool recursive, bool dependents) {
    SetThumbnail(nullptr);
    KFbxCollection::Destruct(recursive, dependents);
}

KFbxObject& KFbxAnimStack::Copy(const KFbxObject& from) {
    KFbxCollection::Copy(from);
    // The thumbnail id is not copied here: two stacks holding it would both destroy the same
    // image.
    if (from.Is(ClassId)) mTakeObject = static_cast<const KFbxAnimStack&>(from).mTakeObject;
    return *this;
}

}  // namespace fbx
