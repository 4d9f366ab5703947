#pragma once
// An animation stack: one named animation (a take). Its members are its
// layers, in order.
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxCollection.h"

namespace fbx {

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

    int GetLayerCount() const { return GetMemberCount(); }
    KFbxAnimLayer* GetLayer(int index) const;

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxAnimStack(KFbxSdkManager& manager, const char* name) : KFbxCollection(manager, name) {}
    bool ConstructProperties(bool forceSet) override;

private:
    KFbxObject* mTakeObject = nullptr;
};

}  // namespace fbx
