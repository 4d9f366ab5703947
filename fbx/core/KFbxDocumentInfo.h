#pragma once
// Document information ("SceneInfo"): URLs, the original and last-saved application
// records and six text fields.
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxDocument;
class KFbxThumbnail;

class KFbxDocumentInfo : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxDocumentInfo, KFbxObject)
public:
    // Text fields stored in files as "Title", "Subject", "Author", "Keywords", "Revision", "Comment".
    std::string mTitle, mSubject, mAuthor, mKeywords, mRevision, mComment;

    // Properties (found by name; these return the handles).
    KFbxProperty DocumentUrl() const { return FindProperty("DocumentUrl"); }
    KFbxProperty SrcDocumentUrl() const { return FindProperty("SrcDocumentUrl"); }
    KFbxProperty Original() const { return FindProperty("Original"); }
    KFbxProperty Original_ApplicationVendor() const { return FindPropertyHierarchical("Original|ApplicationVendor"); }
    KFbxProperty Original_ApplicationName() const { return FindPropertyHierarchical("Original|ApplicationName"); }
    KFbxProperty Original_ApplicationVersion() const { return FindPropertyHierarchical("Original|ApplicationVersion"); }
    KFbxProperty Original_DateTime_GMT() const { return FindPropertyHierarchical("Original|DateTime_GMT"); }
    KFbxProperty Original_FileName() const { return FindPropertyHierarchical("Original|FileName"); }
    KFbxProperty LastSaved() const { return FindProperty("LastSaved"); }
    KFbxProperty LastSaved_ApplicationVendor() const { return FindPropertyHierarchical("LastSaved|ApplicationVendor"); }
    KFbxProperty LastSaved_ApplicationName() const { return FindPropertyHierarchical("LastSaved|ApplicationName"); }
    KFbxProperty LastSaved_ApplicationVersion() const { return FindPropertyHierarchical("LastSaved|ApplicationVersion"); }
    KFbxProperty LastSaved_DateTime_GMT() const { return FindPropertyHierarchical("LastSaved|DateTime_GMT"); }
    KFbxProperty EmbeddedUrl() const { return FindProperty("DocumentEmbeddedUrl"); }

    // The scene's preview image (owned: a source object of the information
    // object, destroyed with it). Setting another destroys the previous one;
    // null removes it.
    KFbxThumbnail* GetSceneThumbnail() const;
    void SetSceneThumbnail(KFbxThumbnail* thumbnail);

    // Copies the text fields, property values and thumbnail (as a new
    // thumbnail object) of another information object.
    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxDocumentInfo(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive, bool dependents) override;

private:
    friend class KFbxDocument;
    KFbxDocument* mOwner = nullptr;  // the document that holds this information object
};

}  // namespace fbx
