/*
 * Builds the property tree of a document's information object and manages its preview thumbnail.
 * The thumbnail has no field of its own: it is the first source object of its class, so reading,
 * replacing and destroying it all go through the connections. The link back to the owning document
 * is set by the document and cleared from whichever side is destroyed first.
 */
#include "fbx/core/KFbxDocumentInfo.h"

#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxThumbnail.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxDocumentInfo, "SceneInfo", "", "")

bool KFbxDocumentInfo::ConstructProperties(bool forceSet) {
    if (!KFbxObject::ConstructProperties(forceSet)) return false;
    const std::string empty;
    KFbxCreateTypedProperty(this, "DocumentUrl", DTUrl, empty, forceSet);
    KFbxCreateTypedProperty(this, "SrcDocumentUrl", DTUrl, empty, forceSet);
    // The two compounds hold children with the same names, so a child is reached by its path, as
    // in "Original|FileName". LastSaved has no FileName.
    KFbxProperty original = KFbxProperty::Create(this, "Original", DTCompound);
    KFbxCreateTypedProperty(original, "ApplicationVendor", DTString, empty, forceSet);
    KFbxCreateTypedProperty(original, "ApplicationName", DTString, empty, forceSet);
    KFbxCreateTypedProperty(original, "ApplicationVersion", DTString, empty, forceSet);
    KFbxCreateTypedProperty(original, "DateTime_GMT", DTDateTime, fbxDateTime(), forceSet);
    KFbxCreateTypedProperty(original, "FileName", DTString, empty, forceSet);
    KFbxProperty saved = KFbxProperty::Create(this, "LastSaved", DTCompound);
    KFbxCreateTypedProperty(saved, "ApplicationVendor", DTString, empty, forceSet);
    KFbxCreateTypedProperty(saved, "ApplicationName", DTString, empty, forceSet);
    KFbxCreateTypedProperty(saved, "ApplicationVersion", DTString, empty, forceSet);
    KFbxCreateTypedProperty(saved, "DateTime_GMT", DTDateTime, fbxDateTime(), forceSet);
    KFbxCreateTypedProperty(this, "DocumentEmbeddedUrl", DTUrl, empty, forceSet, KFbxPropertyFlags::eNOT_SAVABLE);
    return true;
}

void KFbxDocumentInfo::Destruct(bool recursive, bool dependents) {
    // Destroyed on its own: its document must not keep the pointer.
    if (mOwner) mOwner->ForgetDocumentInfo(this);
    mOwner = nullptr;
    // Done before the base class teardown, because the thumbnail can only be found while it is
    // still connected.
    SetSceneThumbnail(nullptr);
    KFbxObject::Destruct(recursive, dependents);
}

KFbxObject& KFbxDocumentInfo::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    if (from.Is(KFbxDocumentInfo::ClassId)) {
        const auto& f = static_cast<const KFbxDocumentInfo&>(from);
        mTitle = f.mTitle;
        mSubject = f.mSubject;
        mAuthor = f.mAuthor;
        mKeywords = f.mKeywords;
        mRevision = f.mRevision;
        mComment = f.mComment;
        // Stays null when the source has no thumbnail, and SetSceneThumbnail then removes the one
        // held here. The copy is made before the old thumbnail is destroyed, so copying an object
        // onto itself still reads a live one.
        KFbxThumbnail* copy = nullptr;
        if (const KFbxThumbnail* t = f.GetSceneThumbnail()) {
            copy = KFbxThumbnail::Create(GetFbxSdkManager(), t->GetName());
            if (copy) copy->Copy(*t);
        }
        SetSceneThumbnail(copy);
    }
    return *this;
}

KFbxThumbnail* KFbxDocumentInfo::GetSceneThumbnail() const { return GetSrcObject<KFbxThumbnail>(0); }

void KFbxDocumentInfo::SetSceneThumbnail(KFbxThumbnail* thumbnail) {
    KFbxThumbnail* old = GetSceneThumbnail();
    if (old == thumbnail) return;
    // The old thumbnail goes before the new one is connected, which leaves the new one at index 0,
    // where GetSceneThumbnail looks.
    if (old) old->Destroy();
    if (thumbnail) ConnectSrcObject(thumbnail);
}

}  // namespace fbx
