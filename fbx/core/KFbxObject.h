#pragma once
// Base of every document-model object: name, unique id, manager, class, flags, the
// property tree and the object's end of the connection graph.
#include "fbx/core/KFbxClassId.h"
#include "fbx/core/KFbxConnectionPoint.h"
#include "fbx/core/KFbxEmitter.h"
#include "fbx/core/KFbxProperty.h"
#include "fbx/core/KFbxPropertyPage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fbx {

class KFbxSdkManager;
class KFbxDocument;
class KFbxScene;

// A connection notification as the owners of both ends receive it.
struct KFbxConnectEvent {
    using EType = detail::ConnectEventType;
    EType mType;
    KFbxProperty mSrc;  // the source end
    KFbxProperty mDst;  // the destination end
    KFbxObject* mSrcObject = nullptr;  // owners of the two ends
    KFbxObject* mDstObject = nullptr;
    KFbxObject* GetSrcObject() const { return mSrcObject; }
    KFbxObject* GetDstObject() const { return mDstObject; }
};

class KFbxObject {
public:
    static constexpr const char* kClassName = "KFbxObject";
    static kFbxClassId ClassId;
    virtual kFbxClassId GetClassId() const { return ClassId; }
    static KFbxObject* Create(KFbxSdkManager* manager, const char* name);
    static KFbxObject* Create(KFbxObject* container, const char* name);

    enum EObjectFlag : std::uint32_t {
        eNONE = 0,
        eSYSTEM_FLAG = 1,  // made by the system for its own use; writers skip it
    };
    enum ECloneType { eREFERENCE_CLONE = 1, eDEEP_CLONE = 2 };

    // Destroys the object (and the sources its ownership rule covers, see IsOwnedSource),
    // disconnects it and frees it. The pointer is invalid afterwards.
    void Destroy(bool recursive = false, bool dependents = false);

    KFbxSdkManager* GetFbxSdkManager() const { return mManager; }
    KFbxSdkManager* GetManager() const { return mManager; }

    // Is-a on the object's class and on its run-time class.
    bool Is(const kFbxClassId& id) const { return GetClassId().Is(id); }
    bool IsRuntime(const kFbxClassId& id) const { return id.Info() && mRuntimeClass && mRuntimeClass->Is(id.Info()); }
    template <class T>
    bool Is() const { return Is(T::ClassId); }
    kFbxClassId GetRuntimeClassId() const { return kFbxClassId(mRuntimeClass); }
    // Changes the run-time class; the filtered views of the points linked to the object
    // are dropped (they are rebuilt on demand with the new class).
    void SetRuntimeClassId(const kFbxClassId& id);
    bool IsRuntimePlug() const { return mRuntimeClass != GetClassId().Info(); }

    const char* GetName() const { return mName.c_str(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    // The name without its name-space prefix: the text after the first "::".
    std::string GetNameWithoutNameSpacePrefix() const { return GetNameOnly(); }
    const char* GetNameOnly() const;
    std::string GetNameSpaceOnly() const;
    std::uint32_t GetUniqueID() const { return mUniqueId; }

    bool GetObjectFlags(EObjectFlag flag) const { return (mObjectFlags & flag) != 0; }
    void SetObjectFlags(EObjectFlag flag, bool on) { mObjectFlags = on ? (mObjectFlags | flag) : (mObjectFlags & ~std::uint32_t(flag)); }
    std::uint32_t GetObjectFlags() const { return mObjectFlags; }
    void SetObjectFlags(std::uint32_t flags) { mObjectFlags = flags; }
    bool GetSelected() const { return mMark; }
    void SetSelected(bool on) { mMark = on; }
    std::uint32_t GetChangeCount() const { return mChangeCount; }
    void MarkChanged() { ++mChangeCount; }

    // Properties.
    KFbxProperty GetRootProperty() const { return KFbxProperty(const_cast<detail::PropertyPage*>(&mPage), 0); }
    KFbxProperty GetClassRootProperty() const { return GetClassId().GetRootClassDefaultPropertyHandle(); }
    KFbxProperty FindProperty(const char* name, bool caseSensitive = true) const;
    // Makes room for `count` more inherited property values set on this object (readers
    // that are about to set many call it once, instead of growing the storage step by step).
    void ReservePropertyValues(int count);
    KFbxProperty FindPropertyHierarchical(const char* name, bool caseSensitive = true) const;
    // Depth-first walk over the tree below the root.
    KFbxProperty GetFirstProperty() const;
    KFbxProperty GetNextProperty(const KFbxProperty& p) const;
    // Property at an index of the class template (for cached indexes); checks the name.
    KFbxProperty GetPropertyAt(int index, const char* internedName) const;
    // "Url" property, when the object has one.
    std::string GetUrl() const;
    bool SetUrl(const char* url);

    // Connections between objects (the object end is its root property).
    bool ConnectSrcObject(KFbxObject* object, kFbxConnectionType type = kFbxConnectionNone);
    bool IsConnectedSrcObject(const KFbxObject* object) const;
    bool DisconnectSrcObject(KFbxObject* object);
    bool DisconnectAllSrcObject();
    int GetSrcObjectCount() const;
    int GetSrcObjectCount(const kFbxClassId& classId) const;
    KFbxObject* GetSrcObject(int index = 0) const;
    KFbxObject* GetSrcObject(const kFbxClassId& classId, int index = 0) const;
    KFbxObject* FindSrcObject(const kFbxClassId& classId, const char* name, int startIndex = 0) const;
    bool ConnectDstObject(KFbxObject* object, kFbxConnectionType type = kFbxConnectionNone);
    bool IsConnectedDstObject(const KFbxObject* object) const;
    bool DisconnectDstObject(KFbxObject* object);
    bool DisconnectAllDstObject();
    int GetDstObjectCount() const;
    int GetDstObjectCount(const kFbxClassId& classId) const;
    KFbxObject* GetDstObject(int index = 0) const;
    KFbxObject* GetDstObject(const kFbxClassId& classId, int index = 0) const;
    KFbxObject* FindDstObject(const kFbxClassId& classId, const char* name, int startIndex = 0) const;
    // Properties (of other objects) connected to this object.
    bool ConnectSrcProperty(const KFbxProperty& p, kFbxConnectionType type = kFbxConnectionNone);
    bool DisconnectSrcProperty(const KFbxProperty& p);
    int GetSrcPropertyCount() const;
    KFbxProperty GetSrcProperty(int index = 0) const;
    bool ConnectDstProperty(const KFbxProperty& p, kFbxConnectionType type = kFbxConnectionNone);
    bool DisconnectDstProperty(const KFbxProperty& p);
    int GetDstPropertyCount() const;
    KFbxProperty GetDstProperty(int index = 0) const;

    template <class T>
    int GetSrcObjectCount() const { return GetSrcObjectCount(T::ClassId); }
    template <class T>
    T* GetSrcObject(int index = 0) const { return static_cast<T*>(GetSrcObject(T::ClassId, index)); }
    template <class T>
    T* FindSrcObject(const char* name, int startIndex = 0) const {
        return static_cast<T*>(FindSrcObject(T::ClassId, name, startIndex));
    }
    template <class T>
    int GetDstObjectCount() const { return GetDstObjectCount(T::ClassId); }
    template <class T>
    T* GetDstObject(int index = 0) const { return static_cast<T*>(GetDstObject(T::ClassId, index)); }
    template <class T>
    T* FindDstObject(const char* name, int startIndex = 0) const {
        return static_cast<T*>(FindDstObject(T::ClassId, name, startIndex));
    }

    // The document the object belongs to: its first destination that is a document.
    KFbxDocument* GetDocument() const;
    KFbxScene* GetScene() const;

    // Events.
    KFbxEmitter& GetEmitter() { return mEmitter; }
    template <class TEvent>
    int AddEventHandler(std::function<void(const TEvent&)> h) { return mEmitter.AddEventHandler<TEvent>(std::move(h)); }
    bool RemoveEventHandler(int handle) { return mEmitter.RemoveEventHandler(handle); }
    void Emit(const KFbxEventBase& e) const { mEmitter.Emit(e); }

    // A new object of the same class with this object's name and values (a copy clone);
    // with a container, connected to it. Nothing when creation fails. A
    // reference clone (eREFERENCE_CLONE) also remembers this object as the one
    // it references (GetReferencedObject).
    virtual KFbxObject* Clone(KFbxObject* container = nullptr, ECloneType type = eDEEP_CLONE) const;
    // The object this one is a reference clone of: its values stand for the
    // clone's unless the clone holds others, and files write only the
    // differences. Null when it is no reference clone or when that object is
    // gone. Setting null (or the object itself) makes it a plain object.
    KFbxObject* GetReferencedObject() const;
    void SetReferencedObject(const KFbxObject* object);
    bool IsReferenceClone() const { return mReferencedId != 0 && GetReferencedObject() != nullptr; }
    // The unique id of the referenced object (0: none); cheap to test.
    std::uint32_t GetReferencedObjectId() const { return mReferencedId; }
    // Copies the name and the property values of an object of the same class.
    virtual KFbxObject& Copy(const KFbxObject& from);

    // Type name (the class's FBX type, asking the parents) and type flags as written in files.
    virtual const char* GetTypeName() const;
    virtual std::vector<std::string> GetTypeFlags() const;

    // Connection notification (see KFbxConnectEvent); answering false to a request refuses.
    virtual bool ConnectNotify(const KFbxConnectEvent& event);
    // Property notification; answering false to a request refuses it.
    virtual bool PropertyNotify(eFbxPropertyNotify kind, const KFbxProperty& property);

    // Ownership rule: whether destroying this object destroys `source`, one of its
    // source objects. The base answers false; KFbxScene answers true for every source.
    virtual bool IsOwnedSource(const KFbxObject& source, bool recursive) const;

    KFbxObject(const KFbxObject&) = delete;
    KFbxObject& operator=(const KFbxObject&) = delete;

protected:
    KFbxObject(KFbxSdkManager& manager, const char* name);
    virtual ~KFbxObject();

    // Adds the class's properties with their defaults. Runs once per class template (the
    // first instance, forceSet true, while the object's page is the template being built);
    // later instances see the properties through the template. Subclasses call the
    // parent's version first.
    virtual bool ConstructProperties(bool forceSet);
    // Per-instance setup after the properties exist (from: the copy-from object or none).
    virtual void Construct(const KFbxObject* from);
    // Cleanup before the object is disconnected and freed (sub-objects it owns...).
    virtual void Destruct(bool recursive, bool dependents);

private:
    friend class KFbxSdkManager;
    friend class KFbxProperty;
    friend struct ObjectAccess;
    friend struct detail::ClassAccess;

    KFbxSdkManager* mManager;
    std::string mName;
    std::uint32_t mUniqueId;
    std::uint32_t mObjectFlags = 0;
    std::uint32_t mReferencedId = 0;  // unique id of the referenced object (reference clones)
    detail::ClassInfo* mRuntimeClass = nullptr;
    detail::PropertyPage mPage;
    detail::ConnectionPoint mRootPoint;
    KFbxEmitter mEmitter;
    std::int32_t mListPos[3] = {-1, -1, -1};
    std::uint8_t mListMask = 0;
    std::uint8_t mState = 0;  // see ObjectAccess
    bool mMark = false;
    std::uint32_t mChangeCount = 0;
};

}  // namespace fbx
