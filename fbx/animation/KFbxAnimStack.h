#pragma once
// An animation stack: one named animation (a take). Its members are its
// layers, in order.
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxCollection.h"

namespace fbx {

class KFbxThumbnail;

class KFbxAnimLayer;

class KFbxAnimStack : public KFbxCollection {
    KFBXOBJECT_DECLARE(KFbxAnimStack, KFbxCollection)
public:
    // "Description", "LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop".
    KFbxProperty Description() const { return FindProperty("Description"); }
    KFbxProperty LocalStart() const { return FindProperty("LocalStart"); }
    KFbxProperty LocalStop() const { return FindProperty("LocalStop"); }
    KFbxProperty ReferenceStart() const { return FindProperty("ReferenceStart"); }
    KFbxProperty ReferenceStop() const { return FindProperty("ReferenceStop"); }

    KTimeSpan GetLocalTimeSpan() const;
    void SetLocalTimeSpan(const KTimeSpan& span);
    KTimeSpan GetReferenceTimeSpan() const;
    void SetReferenceTimeSpan(const KTimeSpan& span);

    // Empties the description and the four times; with a take info, the times
    // and the associated object come from it.
    void Reset(const KFbxTakeInfo* takeInfo = nullptr);

    // The object associated with the take the stack was made from (not owned).
    KFbxObject* GetTakeObject() const { return mTakeObject; }
    void SetTakeObject(KFbxObject* o) { mTakeObject = o; }

    // The stack's preview image (owned: destroyed with the stack or when
    // another is set; not a member, so it is no layer). Null when none.
    KFbxThumbnail* GetThumbnail() const;
    void SetThumbnail(KFbxThumbnail* thumbnail);

    int GetLayerCount() const { return GetMemberCount(); }
    KFbxAnimLayer* GetLayer(int index) const;

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxAnimStack(KFbxSdkManager& manager, const char* name) : KFbxCollection(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive, bool dependents) override;

private:
    KFbxObject* mTakeObject = nullptr;
    std::uint32_t mThumbnailId = 0;  // unique id of the owned thumbnail
};

}  // namespace fbx
