/*
 * Keeps the process-wide registry of document-model classes and answers the queries that class
 * identifiers and the manager make of it. Definitions from the layers and from programs are
 * merged, sorted and registered parent first when the registry is built; creator overrides are
 * applied after that. An identifier is just a pointer to a registry entry, so it is usable only
 * between build and release. The tables of program additions outlive a release and feed the next
 * build.
 */
#include "fbx/core/KFbxClassId.h"

#include "fbx/core/KFbxLayers.h"
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxPropertyPage.h"
#include "fbx/core/KFbxSdkManager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

namespace fbx {
namespace detail {
namespace {

// Classes and creator overrides that programs add besides the document model's own.
std::vector<ClassDefinition>& UserDefinitions() {
    // Allocated on first use and not deleted, so the table can be used from static initialisers in
    // other source files and until the process ends.
    static auto* defs = new std::vector<ClassDefinition>;
    return *defs;
}
std::vector<CreatorOverride>& UserCreatorOverrides() {
    static auto* v = new std::vector<CreatorOverride>;
    return *v;
}
// Guards the two tables of program additions: both Add functions and the build lock it before
// touching them.
std::mutex& UserTableMutex() {
    static auto* m = new std::mutex;
    return *m;
}

struct TypeKey {
    std::string type, subType;
    friend bool operator<(const TypeKey& a, const TypeKey& b) {
        const int c = a.type.compare(b.type);
        return c != 0 ? c < 0 : a.subType.compare(b.subType) < 0;
    }
};

// byName owns the entries; byType and order hold plain pointers to them. The transparent
// comparator lets lookups use a string_view without building a string. The order list gives the
// indices used by GetClass.
struct ClassRegistry {
    bool live = false;
    std::map<std::string, std::unique_ptr<ClassInfo>, std::less<>> byName;
    std::map<TypeKey, ClassInfo*> byType;
    std::vector<ClassInfo*> order;
};

ClassRegistry& Registry() {
    static auto* r = new ClassRegistry;
    return *r;
}

// The standard registration order of the document model's classes.
constexpr const char* kStandardOrder[] = {
    "KFbxObject", "KFbxDocumentInfo", "KFbxGeometryWeightedMap", "KFbxPose", "KFbxIOSettings",
    "KFbxGlobalSettings", "KFbxIO", "KFbxCollection", "KFbxDocument", "KFbxScene", "KFbxLibrary",
    "KFbxAnimStack", "KFbxAnimLayer", "KFbxAnimCurveNode", "KFbxAnimCurveBase", "KFbxAnimCurve",
    "KFbxAnimCurveKFCurve", "KFbxAnimEvaluator", "KFbxAnimEvalClassic", "KFbxImporter", "KFbxExporter",
    "KFbxNode", "KFbxDeformer", "KFbxSubDeformer", "KFbxTexture", "KFbxVideo", "KFbxSurfaceMaterial",
    "KFbxNodeAttribute", "KFbxSkin", "KFbxCluster", "KFbxCachedEffect", "KFbxLodGroup", "KFbxNull",
    "KFbxMarker", "KFbxCamera", "KFbxCameraSwitcher", "KFbxLight", "KFbxSkeleton", "KFbxOpticalReference",
    "KFbxLayerContainer", "KFbxGeometryBase", "KFbxShape", "KFbxGeometry", "KFbxMesh", "KFbxPatch",
    "KFbxNurb", "KFbxNurbsSurface", "KFbxNurbsCurve", "KFbxTrimNurbsSurface", "KFbxBoundary",
    "KFbxImplementation", "KFbxLayeredTexture", "KFbxSurfaceLambert", "KFbxSurfacePhong",
};

// Building a std::string from a null pointer is undefined, so null becomes empty.
const char* Str(const char* s) { return s ? s : ""; }

// The parent must already be registered, since the depth is computed from it. If the name is
// taken, the existing entry is returned and the new creation function, types and slot are ignored.
ClassInfo* Register(ClassRegistry& r, const char* name, ClassInfo* parent, KFbxObjectCreateFn create,
                    const char* type, const char* subType, const char* prefix, kFbxClassId* slot) {
    auto it = r.byName.find(std::string_view(name));
    if (it != r.byName.end()) return it->second.get();  // already present: unchanged
    auto info = std::make_unique<ClassInfo>();
    info->name = name;
    info->parent = parent;
    // The root has depth 0. ClassInfo::Is climbs by the difference in depth: a class at depth 3
    // tested against one at depth 1 goes up two parents and compares once.
    info->depth = parent ? parent->depth + 1 : 0;
    info->create = create;
    info->fbxType = Str(type);
    info->fbxSubType = Str(subType);
    info->prefix = Str(prefix);
    info->slot = slot;
    // Taken before the move below, which leaves info empty.
    ClassInfo* raw = info.get();
    r.byName.emplace(info->name, std::move(info));
    r.order.push_back(raw);
    // Later classes with the same type and subtype stay reachable by name but not through
    // FindFbxFileClass, so registration order matters here.
    if (!raw->fbxType.empty()) r.byType.emplace(TypeKey{raw->fbxType, raw->fbxSubType}, raw);  // first wins
    if (slot) *slot = kFbxClassId(raw);
    return raw;
}

}  // namespace

// The definition is stored before anything else, so it is registered again with each later build.
// Only its pointers are copied; the strings and the slot must therefore outlive the registry's
// last build and release.
void AddClassDefinition(const ClassDefinition& def) {
    if (!def.name) return;
    std::lock_guard lock(UserTableMutex());
    UserDefinitions().push_back(def);
    ClassRegistry& r = Registry();
    if (!r.live) return;
    ClassInfo* parent = nullptr;
    if (def.parentName) {
        auto it = r.byName.find(std::string_view(def.parentName));
        if (it == r.byName.end()) return;  // registered with the next build, once its parent is there
        parent = it->second.get();
    }
    Register(r, def.name, parent, def.create, def.fbxType, def.fbxSubType, def.prefix, def.slot);
}

// Only recorded here. The build applies it, so a call made while the registry is live takes effect
// after the next build.
void AddCreatorOverride(const char* target, const char* source) {
    if (!target || !source) return;
    std::lock_guard lock(UserTableMutex());
    UserCreatorOverrides().push_back({target, source});
}

// KFbxObject ranks 0 and KFbxPose 3; names not in the list share the rank just past the end and so
// sort after all listed ones.
int StandardClassRank(const char* name) {
    for (std::size_t i = 0; i < std::size(kStandardOrder); ++i)
        if (std::strcmp(kStandardOrder[i], name) == 0) return static_cast<int>(i);
    return static_cast<int>(std::size(kStandardOrder));
}

bool ClassRegistryLive() { return Registry().live; }

void BuildClassRegistry() {
    ClassRegistry& r = Registry();
    if (r.live) return;
    r.live = true;
    std::vector<ClassDefinition> defs;
    std::vector<CreatorOverride> overrides;
    CollectLayerClasses(defs, overrides);
    {
        std::lock_guard lock(UserTableMutex());
        defs.insert(defs.end(), UserDefinitions().begin(), UserDefinitions().end());
        overrides.insert(overrides.end(), UserCreatorOverrides().begin(), UserCreatorOverrides().end());
    }
    // Equal ranks fall back to the name. For equal names the stable sort keeps layer definitions
    // ahead of program ones, and since Register keeps the first, a program cannot replace a
    // layer's class this way.
    std::stable_sort(defs.begin(), defs.end(), [](const ClassDefinition& a, const ClassDefinition& b) {
        const int ra = StandardClassRank(a.name), rb = StandardClassRank(b.name);
        if (ra != rb) return ra < rb;
        return std::strcmp(a.name, b.name) < 0;
    });
    // A class is registered once its parent is; classes whose parent never appears stay out.
    std::vector<bool> done(defs.size(), false);
    // Sorting does not guarantee that a parent precedes its child. If an unlisted class A derives
    // from an unlisted B, the first pass skips A and registers B, and the second registers A. A
    // pass that registers nothing ends the loop, so a missing parent cannot make it run forever.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < defs.size(); ++i) {
            if (done[i]) continue;
            ClassInfo* parent = nullptr;
            if (defs[i].parentName) {
                auto it = r.byName.find(std::string_view(defs[i].parentName));
                if (it == r.byName.end()) continue;
                parent = it->second.get();
            }
            Register(r, defs[i].name, parent, defs[i].create, defs[i].fbxType, defs[i].fbxSubType, defs[i].prefix,
                     defs[i].slot);
            done[i] = true;
            progress = true;
        }
    }
    // Runs after registration because both classes must be found. Overrides apply in sequence,
    // layers first, so a program's override wins for the same target. A source without a creation
    // function changes nothing.
    for (const auto& [target, source] : overrides) {
        auto t = r.byName.find(std::string_view(target));
        auto s = r.byName.find(std::string_view(source));
        if (t != r.byName.end() && s != r.byName.end() && s->second->create) t->second->create = s->second->create;
    }
}

void ReleaseClassRegistry() {
    ClassRegistry& r = Registry();
    // Slots are reset while the entries still exist. Copies of an identifier held elsewhere are
    // not reset and must not be used after this.
    for (ClassInfo* c : r.order)
        if (c->slot) *c->slot = kFbxClassId();
    r.byType.clear();
    r.order.clear();
    r.byName.clear();
    r.live = false;
    ReleaseInternedNames();
}

// The typed Create operations of the class macros come through here, so their header needs only a
// forward declaration of the manager.
KFbxObject* CreateObjectOfClass(KFbxSdkManager* manager, const kFbxClassId& id, const char* name) {
    return manager ? manager->CreateObject(id, name) : nullptr;
}
KFbxObject* CreateObjectInContainer(KFbxObject* container, const kFbxClassId& id, const char* name) {
    return KFbxSdkManager::CreateObjectIn(container, id, name);
}
// A creator override can make a class's creation function yield another type. The macro's Checked
// tests for that here before its static_cast and destroys an object that does not fit.
bool ObjectIsOfClass(const KFbxObject* object, const kFbxClassId& id) { return object && object->Is(id); }
void DestroyMistypedObject(KFbxObject* object) {
    if (object) object->Destroy();
}

}  // namespace detail

// The text belongs to the registry entry, so the pointer is lost when the registry is released.
const char* kFbxClassId::GetName() const { return mInfo ? mInfo->name.c_str() : ""; }
kFbxClassId kFbxClassId::GetParent() const { return kFbxClassId(mInfo ? mInfo->parent : nullptr); }
bool kFbxClassId::Is(const kFbxClassId& other) const { return mInfo && mInfo->Is(other.mInfo); }

const char* kFbxClassId::GetFbxFileTypeName(bool askParent) const {
    if (!mInfo) return "";
    if (!askParent) return mInfo->fbxType.c_str();
    for (const detail::ClassInfo* c = mInfo; c; c = c->parent)
        if (!c->fbxType.empty()) return c->fbxType.c_str();
    return "";
}
const char* kFbxClassId::GetFbxFileSubTypeName() const { return mInfo ? mInfo->fbxSubType.c_str() : ""; }
// An empty prefix means inherit, so the search goes on to the parents.
const char* kFbxClassId::GetObjectTypePrefix() const {
    for (const detail::ClassInfo* c = mInfo; c; c = c->parent)
        if (!c->prefix.empty()) return c->prefix.c_str();
    return "";
}
// Changes the entry shared by all identifiers of the class. Passing null or an empty string makes
// the class inherit its prefix again.
void kFbxClassId::SetObjectTypePrefix(const char* prefix) {
    if (mInfo) mInfo->prefix = prefix ? prefix : "";
}
// The entry keeps ownership of the template page; the property is given a plain pointer to it.
KFbxProperty kFbxClassId::GetRootClassDefaultPropertyHandle() const {
    if (!mInfo || !mInfo->templatePage) return KFbxProperty();
    return KFbxProperty(mInfo->templatePage.get(), 0);
}
int kFbxClassId::GetInstanceCount() const { return mInfo ? mInfo->instanceCount : 0; }
KFbxObjectCreateFn kFbxClassId::GetCreateFunction() const { return mInfo ? mInfo->create : nullptr; }
void kFbxClassId::SetCreateFunction(KFbxObjectCreateFn fn) {
    if (mInfo) mInfo->create = fn;
}

// Registry access through the manager.
kFbxClassId KFbxSdkManager::RegisterFbxClass(const char* name, const kFbxClassId& parent, KFbxObjectCreateFn create,
                                             const char* fbxType, const char* fbxSubType) {
    // Works only while the registry is live, and needs a registered parent. Unlike
    // AddClassDefinition, it leaves no record for a later build, so the class is gone after a
    // release. A name already in use returns the existing class.
    if (!name || !*name || !parent.IsValid()) return kFbxClassId();
    auto& r = detail::Registry();
    if (!r.live) return kFbxClassId();
    return kFbxClassId(detail::Register(r, name, parent.Info(), create, fbxType, fbxSubType, "", nullptr));
}

kFbxClassId KFbxSdkManager::FindClass(const char* name) const {
    if (!name) return kFbxClassId();
    auto& r = detail::Registry();
    auto it = r.byName.find(std::string_view(name));
    return it == r.byName.end() ? kFbxClassId() : kFbxClassId(it->second.get());
}

kFbxClassId KFbxSdkManager::FindFbxFileClass(const char* fbxType, const char* fbxSubType) const {
    if (!fbxType || !*fbxType) return kFbxClassId();
    auto& r = detail::Registry();
    // The pair must match exactly, with a null subtype taken as empty. A type registered only with
    // an empty subtype is not found when another subtype is asked for.
    auto it = r.byType.find(detail::TypeKey{fbxType, fbxSubType ? fbxSubType : ""});
    return it == r.byType.end() ? kFbxClassId() : kFbxClassId(it->second);
}

int KFbxSdkManager::GetClassCount() const { return static_cast<int>(detail::Registry().order.size()); }
// Indices follow registration order, so a parent has a lower index than its children.
kFbxClassId KFbxSdkManager::GetClass(int index) const {
    auto& r = detail::Registry();
    if (index < 0 || index >= static_cast<int>(r.order.size())) return kFbxClassId();
    return kFbxClassId(r.order[index]);
}

}  // namespace fbx
