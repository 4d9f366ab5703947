/*
 * Presents an object's source connections as a list of members. Adding, removing, counting and
 * finding all forward to the source-object calls inherited from KFbxObject, and no second list is
 * kept, so a source connected or disconnected through the base class changes the membership too.
 */
#pragma once
// A collection: its members are its source objects, in connection order.
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxCollection : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxCollection, KFbxObject)
public:
    bool AddMember(KFbxObject* member) { return ConnectSrcObject(member); }
    bool RemoveMember(KFbxObject* member) { return DisconnectSrcObject(member); }
    int GetMemberCount() const { return GetSrcObjectCount(); }
    int GetMemberCount(const kFbxClassId& id) const { return GetSrcObjectCount(id); }
    KFbxObject* GetMember(int index) const { return GetSrcObject(index); }
    KFbxObject* GetMember(const kFbxClassId& id, int index) const { return GetSrcObject(id, index); }
    KFbxObject* FindMember(const kFbxClassId& id, const char* name) const { return FindSrcObject(id, name); }
    bool IsMember(const KFbxObject* member) const { return IsConnectedSrcObject(member); }
    template <class T>
    int GetMemberCount() const { return GetSrcObjectCount(T::ClassId); }
    // The cast is unchecked and relies on the lookup being filtered by T::ClassId; a null result
    // stays null.
    template <class T>
    T* GetMember(int index) const { return static_cast<T*>(GetSrcObject(T::ClassId, index)); }
    template <class T>
    T* FindMember(const char* name) const { return static_cast<T*>(FindSrcObject(T::ClassId, name)); }
    // Disconnects every member.
    void ClearMembers() { DisconnectAllSrcObject(); }

protected:
    // Protected, so code outside the class hierarchy cannot construct a collection directly.
    KFbxCollection(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
};

}  // namespace fbx
