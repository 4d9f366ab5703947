#pragma once
// Class identifiers and the class registry.
//
// Every document-model class declares itself with KFBXOBJECT_DECLARE in its class body
// and registers itself with KFBXOBJECT_IMPLEMENT (or KFBXOBJECT_IMPLEMENT_ABSTRACT) in its
// own source file. The registrar adds a definition to a process-wide table while the
// library is loaded; the first live manager builds the registry from that table and the
// last destroyed manager releases it. No central list has to be edited to add a class.
#include <atomic>
#include <memory>
#include <string>

namespace fbx {

class KFbxObject;
class KFbxSdkManager;
class KFbxProperty;

namespace detail {
struct ClassInfo;
class PropertyPage;
}  // namespace detail

// Creation function: allocates a new, not yet constructed instance.
using KFbxObjectCreateFn = KFbxObject* (*)(KFbxSdkManager& manager, const char* name, const KFbxObject* from,
                                           const char* fbxType, const char* fbxSubType);

class kFbxClassId {
public:
    constexpr kFbxClassId() = default;
    explicit kFbxClassId(detail::ClassInfo* info) : mInfo(info) {}

    bool IsValid() const { return mInfo != nullptr; }
    // Class name ("KFbxNode"); empty for an invalid identifier.
    const char* GetName() const;
    kFbxClassId GetParent() const;
    // True when this class is `other` or derives from it. False when either is invalid.
    bool Is(const kFbxClassId& other) const;
    // FBX type name. With askParent, the first non-empty name on the way to the root.
    const char* GetFbxFileTypeName(bool askParent = false) const;
    const char* GetFbxFileSubTypeName() const;
    // Object-name prefix ("Model::"): the class's own or the nearest ancestor's.
    const char* GetObjectTypePrefix() const;
    void SetObjectTypePrefix(const char* prefix);
    // Root of the class template (invalid until the first instance exists).
    KFbxProperty GetRootClassDefaultPropertyHandle() const;
    int GetInstanceCount() const;
    KFbxObjectCreateFn GetCreateFunction() const;
    void SetCreateFunction(KFbxObjectCreateFn fn);

    friend bool operator==(const kFbxClassId& a, const kFbxClassId& b) { return a.mInfo == b.mInfo; }
    friend bool operator!=(const kFbxClassId& a, const kFbxClassId& b) { return a.mInfo != b.mInfo; }
    detail::ClassInfo* Info() const { return mInfo; }

private:
    detail::ClassInfo* mInfo = nullptr;
};

namespace detail {

struct ClassInfo {
    std::string name;
    ClassInfo* parent = nullptr;
    KFbxObjectCreateFn create = nullptr;
    std::string fbxType;
    std::string fbxSubType;
    std::string prefix;
    int depth = 0;
    int instanceCount = 0;
    std::shared_ptr<PropertyPage> templatePage;  // the class root property's page
    kFbxClassId* slot = nullptr;                 // the class's static ClassId, when it has one
    // Which object lists of a manager its objects enter (-1 until first worked out; the
    // same for every manager, so threads that work it out at once agree).
    std::atomic<int> managerListMask{-1};

    bool Is(const ClassInfo* other) const {
        if (!other) return false;
        const ClassInfo* c = this;
        for (int d = depth - other->depth; d > 0; --d) c = c->parent;
        return c == other;
    }
};

// One entry of the process-wide table of class definitions.
struct ClassDefinition {
    const char* name;
    const char* parentName;  // nullptr only for KFbxObject
    KFbxObjectCreateFn create;
    const char* fbxType;
    const char* fbxSubType;
    const char* prefix;
    kFbxClassId* slot;
};

// Adds a class definition to the process-wide table. Each layer of the document model
// lists its classes in one function that the manager's creation calls (see
// KFbxLayers.h); programs add classes of their own with this before they create a
// manager, or while one is alive (the class is then registered at once).
void AddClassDefinition(const ClassDefinition& def);
// After the classes are registered, `target`'s creation function is replaced by the one
// of `source` (creating a `target` then yields a `source`).
void AddCreatorOverride(const char* target, const char* source);

// Gives the registry access to protected constructors.
struct ClassAccess {
    template <class T>
    static KFbxObject* Create(KFbxSdkManager& manager, const char* name, const KFbxObject*, const char*,
                              const char*) {
        return new T(manager, name);
    }
};

// Creates an object of a class through the manager (used by the typed Create operations).
KFbxObject* CreateObjectOfClass(KFbxSdkManager* manager, const kFbxClassId& id, const char* name);
KFbxObject* CreateObjectInContainer(KFbxObject* container, const kFbxClassId& id, const char* name);
// Destroys an object that a typed Create made but that is not of the expected C++ type.
void DestroyMistypedObject(KFbxObject* object);
bool ObjectIsOfClass(const KFbxObject* object, const kFbxClassId& id);

// Process-wide registry (built and released by the managers).
void BuildClassRegistry();
void ReleaseClassRegistry();
bool ClassRegistryLive();
// Ranks the classes of the standard table so that registration follows its order whatever
// the order of static initialisation.
int StandardClassRank(const char* name);

}  // namespace detail
}  // namespace fbx

// In the class body of every document-model class (public section follows).
// The class must have a constructor `Class(fbx::KFbxSdkManager&, const char* name)`.
#define KFBXOBJECT_DECLARE(Class, Parent)                                                           \
public:                                                                                            \
    using ParentClass = Parent;                                                                    \
    static constexpr const char* kClassName = #Class;                                              \
    static ::fbx::kFbxClassId ClassId;                                                             \
    static ::fbx::detail::ClassDefinition Definition();                                            \
    ::fbx::kFbxClassId GetClassId() const override { return ClassId; }                             \
    static Class* Create(::fbx::KFbxSdkManager* manager, const char* name) {                       \
        return Checked(::fbx::detail::CreateObjectOfClass(manager, ClassId, name));                \
    }                                                                                              \
    static Class* Create(::fbx::KFbxObject* container, const char* name) {                         \
        return Checked(::fbx::detail::CreateObjectInContainer(container, ClassId, name));          \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    static Class* Checked(::fbx::KFbxObject* o) {                                                  \
        if (!o) return nullptr;                                                                    \
        if (!::fbx::detail::ObjectIsOfClass(o, ClassId)) {                                         \
            ::fbx::detail::DestroyMistypedObject(o);                                               \
            return nullptr;                                                                        \
        }                                                                                          \
        return static_cast<Class*>(o);                                                             \
    }                                                                                              \
    friend struct ::fbx::detail::ClassAccess;                                                      \
                                                                                                   \
public:


// In the class's source file, inside namespace fbx (or the class's namespace): defines the
// class identifier and the class's definition (FBX type name, subtype and prefix). The
// definition enters the registry through its layer's class list, or AddClassDefinition.
#define KFBXOBJECT_IMPLEMENT(Class, FbxType, FbxSubType, Prefix)                                     \
    ::fbx::kFbxClassId Class::ClassId;                                                             \
    ::fbx::detail::ClassDefinition Class::Definition() {                                           \
        return ::fbx::detail::ClassDefinition{#Class, Class::ParentClass::kClassName,              \
                                              &::fbx::detail::ClassAccess::Create<Class>, FbxType, \
                                              FbxSubType, Prefix, &Class::ClassId};                \
    }

// Same for a class whose instances are never created directly (no creation function).
#define KFBXOBJECT_IMPLEMENT_ABSTRACT(Class, FbxType, FbxSubType, Prefix)                            \
    ::fbx::kFbxClassId Class::ClassId;                                                             \
    ::fbx::detail::ClassDefinition Class::Definition() {                                           \
        return ::fbx::detail::ClassDefinition{#Class, Class::ParentClass::kClassName, nullptr,      \
                                              FbxType, FbxSubType, Prefix, &Class::ClassId};       \
    }
