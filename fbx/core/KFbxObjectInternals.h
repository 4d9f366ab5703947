#pragma once
// Access to object internals for the core's own sources (not part of the public API).
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxSdkManager.h"

namespace fbx {

struct ObjectAccess {
    // kWalked marks the objects a whole-manager teardown has already ordered.
    enum State : std::uint8_t { kDestroying = 1, kKeep = 2, kWalked = 4 };
    static detail::ConnectionPoint& Root(KFbxObject& o) { return o.mRootPoint; }
    static const detail::ConnectionPoint& Root(const KFbxObject& o) { return o.mRootPoint; }
    static detail::PropertyPage& Page(KFbxObject& o) { return o.mPage; }
    static const detail::PropertyPage& Page(const KFbxObject& o) { return o.mPage; }
    static std::uint8_t& State(KFbxObject& o) { return o.mState; }
    static std::uint8_t& ListMask(KFbxObject& o) { return o.mListMask; }
    static std::int32_t* ListPos(KFbxObject& o) { return o.mListPos; }
    static void SetRuntimeClass(KFbxObject& o, detail::ClassInfo* c) { o.mRuntimeClass = c; }
    static detail::ClassInfo* RuntimeClass(const KFbxObject& o) { return o.mRuntimeClass; }
    static bool ConstructProperties(KFbxObject& o, bool force) { return o.ConstructProperties(force); }
    static void Construct(KFbxObject& o, const KFbxObject* from) { o.Construct(from); }
    static void Destruct(KFbxObject& o, bool r, bool d) { o.Destruct(r, d); }
    static void Delete(KFbxObject* o) { delete o; }
    static void SetObjectFlagsRaw(KFbxObject& o, std::uint32_t f) { o.mObjectFlags = f; }
};

struct ManagerAccess {
    static int& JoinDepth(KFbxSdkManager& m) { return m.mJoinDepth; }
    static std::vector<KFbxObject*>& JoinWork(KFbxSdkManager& m) { return m.mJoinWork; }
    static std::vector<detail::DestroyFrame>& DestroyStack(KFbxSdkManager& m) { return m.mDestroyStack; }
    // Whether the manager is tearing down all its objects at once (see DestroyAllAtOnce):
    // a destruction hook may then skip work on other objects, which all go too.
    static bool DestroyingAll(const KFbxSdkManager& m) { return m.mDestroyingAll; }
    static void ForgetIOSettings(KFbxSdkManager& m, KFbxObject* o) {
        if (m.mIOSettings == o) m.mIOSettings = nullptr;
    }
};

namespace detail {
// Object destruction with the ownership rule (iterative: deep hierarchies do not recurse).
void DestroyObject(KFbxObject* object, bool recursive, bool dependents);
// Joins `object` (and what hangs below it) to `document`.
void JoinDocument(KFbxObject* object, KFbxDocument* document);
// Connection point of a property, created on demand (nullptr for template pages).
ConnectionPoint* PropertyPoint(const KFbxProperty& p, bool create);
KFbxProperty PointProperty(const ConnectionPoint& p);
}  // namespace detail

}  // namespace fbx
