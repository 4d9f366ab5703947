#include "fbx/core/KFbxSdkManager.h"

#include "fbx/core/KFbxClock.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxLibrary.h"
#include "fbx/core/KFbxObjectInternals.h"
#include "fbx/core/KFbxLayers.h"
#include "fbx/core/KFbxScene.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <new>

namespace fbx {
namespace {

// Process-wide state shared by every manager (data types, class registry, interned
// names) is built by the first live manager and released with the last, under one lock,
// so that managers may come and go on any number of threads at once.
int gLiveManagers = 0;
std::mutex& LifetimeMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Guards class templates and instance counts (objects of different managers may be
// created on different threads).
std::recursive_mutex& TemplateMutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

const char* const kListClassNames[] = {"KFbxObject", "KFbxNode", "KFbxTexture", "KFbxCluster",
                                       "KFbxScene", "KFbxDocument", "KFbxSurfaceMaterial"};

// Position of list `list` among the lists an object is in (the lists below it in the mask).
int SlotOf(std::uint8_t mask, int list) {
    int n = 0;
    for (unsigned m = mask & ((1u << list) - 1u); m; m &= m - 1) ++n;
    return n;
}

// The construct step: the object's page becomes an instance of its class template (built
// by the first instance) or a copy of the copy-from object's page; then the class's own
// per-instance construction runs.
void ConstructObject(KFbxObject& obj, const KFbxObject* from) {
    detail::ClassInfo* cls = obj.GetClassId().Info();
    detail::PropertyPage& page = ObjectAccess::Page(obj);
    {
        std::lock_guard lock(TemplateMutex());
        if (cls) ++cls->instanceCount;
        if (from && cls && from->GetClassId().Is(obj.GetClassId())) {
            page.CopyOwnContent(ObjectAccess::Page(*from));
            ObjectAccess::SetObjectFlagsRaw(obj, from->GetObjectFlags());
        } else if (cls) {
            if (!cls->templatePage) {
                page.InitRoot(cls->name.c_str());
                page.owner = nullptr;  // no notifications while the template is built
                ObjectAccess::ConstructProperties(obj, true);
                auto tmpl = std::make_shared<detail::PropertyPage>();
                page.MoveContentTo(*tmpl);
                cls->templatePage = std::move(tmpl);
            }
            page.InitInstance(cls->templatePage);
        } else {
            page.InitRoot("");
        }
        page.owner = &obj;
    }
    ObjectAccess::Construct(obj, from);
}

void ReleaseInstance(KFbxObject& obj) {
    detail::ClassInfo* cls = obj.GetClassId().Info();
    std::lock_guard lock(TemplateMutex());
    ObjectAccess::Page(obj).Clear();
    if (cls && cls->instanceCount > 0 && --cls->instanceCount == 0) cls->templatePage.reset();
}

void BeginDestroy(KFbxObject* o) {
    ObjectAccess::State(*o) |= ObjectAccess::kDestroying;
    o->GetFbxSdkManager()->UnregisterObject(o);
}

// Whether `s` is a source object of `owner` (seen from its own destinations, a short
// list) that `owner` destroys with itself.
bool SourceOfAndOwnedBy(KFbxObject& s, const KFbxObject& owner, bool recursive) {
    const auto& dsts = ObjectAccess::Root(s).dsts;
    const detail::ConnectionPoint* ownerRoot = &ObjectAccess::Root(owner);
    if (dsts.FindNearEnds([&](const detail::Link& l) { return l.other == ownerRoot; }) == dsts.size()) return false;
    return owner.IsOwnedSource(s, recursive);
}

// The destruction order from `object`: its owned sources first, depth first from the
// last source, then the object. `begin` marks an object as taken (it must set one of the
// `skip` state bits, which a taken or kept object carries), `finish` ends one.
template <class Begin, class Finish>
void WalkDestruction(KFbxObject* object, bool recursive, std::vector<detail::DestroyFrame>& stack,
                     std::uint8_t skip, Begin&& begin, Finish&& finish) {
    begin(object);
    const std::size_t base = stack.size();
    stack.push_back({object, static_cast<int>(ObjectAccess::Root(*object).srcs.size()) - 1});
    while (stack.size() > base) {
        detail::DestroyFrame& f = stack.back();
        KFbxObject* o = f.object;
        const auto& srcs = ObjectAccess::Root(*o).srcs;
        if (f.next >= static_cast<int>(srcs.size())) f.next = static_cast<int>(srcs.size()) - 1;
        if (f.next < 0) {
            stack.pop_back();
            finish(o);
            continue;
        }
        detail::ConnectionPoint* sp = srcs[f.next].other;
        --f.next;
        if (sp->index != 0 || !sp->object) continue;
        KFbxObject* s = sp->object;
        if (ObjectAccess::State(*s) & skip) continue;
        if (!o->IsOwnedSource(*s, recursive)) continue;
        // A source that the object this destruction started from also holds, and owns, is
        // left to that object's own walk, which reaches it later: its link there is then
        // near the end of the list and leaves it in constant time. Taken here, deep inside
        // a scene's member list, every such removal would cost a search and a shift of
        // the list, and tearing a scene down would grow with the square of its size.
        if (stack.size() > base + 1 && SourceOfAndOwnedBy(*s, *stack[base].object, recursive)) continue;
        begin(s);
        stack.push_back({s, static_cast<int>(ObjectAccess::Root(*s).srcs.size()) - 1});
    }
}

void FinishDestroy(KFbxObject* o, bool recursive, bool dependents) {
    ObjectAccess::Destruct(*o, recursive, dependents);
    detail::PropertyPage& page = ObjectAccess::Page(*o);
    page.ForEachPoint([](int, detail::ConnectionPoint& pt) { detail::DisconnectAll(pt); });
    detail::ConnectionPoint& root = ObjectAccess::Root(*o);
    root.flags |= detail::ConnectionPoint::kDestroying;
    detail::DisconnectAll(root);
    ManagerAccess::ForgetIOSettings(*o->GetFbxSdkManager(), o);
    ReleaseInstance(*o);
    ObjectAccess::Delete(o);
}

}  // namespace

namespace detail {

void DestroyObject(KFbxObject* object, bool recursive, bool dependents) {
    if (!object || (ObjectAccess::State(*object) & ObjectAccess::kDestroying)) return;
    // The outermost destruction reuses the manager's work stack (no allocation per object).
    KFbxSdkManager* manager = object->GetFbxSdkManager();
    // A job on another thread may be writing into this object (a scene being
    // imported) or into the manager's lists: destruction waits for it.
    manager->WaitForJobs();
    auto& scratch = ManagerAccess::DestroyStack(*manager);
    std::vector<DestroyFrame> local;
    std::vector<DestroyFrame>& stack = scratch.empty() ? scratch : local;
    WalkDestruction(object, recursive, stack, ObjectAccess::kDestroying | ObjectAccess::kKeep, BeginDestroy,
                    [&](KFbxObject* o) { FinishDestroy(o, recursive, dependents); });
}

}  // namespace detail

KFbxSdkManager* KFbxSdkManager::Create() {
    try {
        return new KFbxSdkManager();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KFbxSdkManager::KFbxSdkManager() {
    detail::CountManagerCreation();
    detail::InstallLayerServices();
    {
        std::lock_guard lock(LifetimeMutex());
        if (gLiveManagers++ == 0) {
            detail::RegisterBuiltInDataTypes();
            detail::BuildClassRegistry();
        }
    }
    for (int i = 0; i < kListCount; ++i) mListClass[i] = FindClass(kListClassNames[i]).Info();
    mRootLibrary = static_cast<KFbxLibrary*>(CreateObject(KFbxLibrary::ClassId, "Fbx Libraries"));
    mSystemLibrary = static_cast<KFbxLibrary*>(CreateObject(KFbxLibrary::ClassId, "Fbx System Libraries"));
    mUserLibrary = static_cast<KFbxLibrary*>(CreateObject(KFbxLibrary::ClassId, "Fbx User   Libraries"));
    if (mRootLibrary) {
        if (mSystemLibrary) mRootLibrary->AddMember(mSystemLibrary);
        if (mUserLibrary) mRootLibrary->AddMember(mUserLibrary);
    }
    for (KFbxObject* o : {static_cast<KFbxObject*>(mRootLibrary), static_cast<KFbxObject*>(mSystemLibrary),
                          static_cast<KFbxObject*>(mUserLibrary)})
        if (o) mSystemObjects.push_back(o);
}

KFbxSdkManager::~KFbxSdkManager() {
    mExtensions.clear();
    std::lock_guard lock(LifetimeMutex());
    if (--gLiveManagers == 0) {
        detail::ReleaseClassRegistry();
        detail::ReleaseDataTypes();
    }
}

void KFbxSdkManager::Destroy() {
    for (auto& entry : mExtensions)
        if (entry.second) entry.second->BeforeObjectsDestroyed(*this);
    DestroyAllObjects(false);
    delete this;
}

KFbxManagerExtension* KFbxSdkManager::GetExtension(const char* key) const {
    auto it = mExtensions.find(key ? key : "");
    return it == mExtensions.end() ? nullptr : it->second.get();
}

void KFbxSdkManager::SetExtension(const char* key, std::unique_ptr<KFbxManagerExtension> ext) {
    if (ext) mExtensions[key ? key : ""] = std::move(ext);
    else mExtensions.erase(key ? key : "");
}

void KFbxSdkManager::DestroyListBackwards(int list) {
    ObjectList& l = mLists[list];
    for (;;) {
        while (!l.items.empty() && !l.items.back()) {
            l.items.pop_back();
            --l.holes;
        }
        if (l.items.empty()) return;
        detail::DestroyObject(l.items.back(), false, false);
    }
}

// Every object goes at once, so no link needs taking apart one by one, and no object
// needs telling about the links it loses (the others die with it). First each object's
// own destruction runs, in the order one-by-one destruction would take (the graph is
// still whole, and an object destroyed by another's hook is already on its way); then
// every link is dropped on both ends together, and the memory released.
void KFbxSdkManager::DestroyAllAtOnce() {
    WaitForJobs();
    Compact(kAll);
    const std::vector<KFbxObject*> all = mLists[kAll].items;
    for (KFbxObject* o : all) {
        ObjectAccess::State(*o) |= ObjectAccess::kDestroying;
        ObjectAccess::Root(*o).flags |= detail::ConnectionPoint::kDestroying;
    }
    mDestroyingAll = true;
    std::vector<KFbxObject*> order;
    order.reserve(all.size());
    auto& stack = mDestroyStack;
    auto walk = [&](KFbxObject* from) {
        if (!from || !(ObjectAccess::State(*from) & ObjectAccess::kDestroying) ||
            (ObjectAccess::State(*from) & ObjectAccess::kWalked))
            return;
        WalkDestruction(
            from, false, stack, ObjectAccess::kWalked,
            [](KFbxObject* o) { ObjectAccess::State(*o) |= ObjectAccess::kWalked; },
            [&](KFbxObject* o) {
                // Only objects registered when the teardown began are taken.
                if (!(ObjectAccess::State(*o) & ObjectAccess::kDestroying)) return;
                ObjectAccess::Destruct(*o, false, false);
                order.push_back(o);
            });
    };
    for (std::size_t i = mSystemObjects.size(); i-- > 0;) walk(mSystemObjects[i]);
    for (int list : {kScenes, kNodes, kDocuments, kAll})
        for (std::size_t i = mLists[list].items.size(); i-- > 0;)
            if (i < mLists[list].items.size()) walk(mLists[list].items[i]);  // a hook may shorten it
    mSystemObjects.clear();
    mRootLibrary = mSystemLibrary = mUserLibrary = nullptr;
    // Normally every registered object is in `order` (none can be created meanwhile), and
    // the lists are emptied at the end in one go.
    const bool everyone = order.size() == all.size();
    // An object's links are forgotten before its memory goes, so that releasing it reads
    // nothing of the objects already gone; forgetting reads nothing of the peers either.
    for (KFbxObject* o : order) {
        if (!everyone) UnregisterObject(o);
        ObjectAccess::Page(*o).ForEachPoint([](int, detail::ConnectionPoint& pt) { detail::ForgetLinks(pt); });
        detail::ForgetLinks(ObjectAccess::Root(*o));
        ManagerAccess::ForgetIOSettings(*this, o);
        ReleaseInstance(*o);
        ObjectAccess::Delete(o);
    }
    if (everyone)
        for (ObjectList& list : mLists) {
            list.items.clear();
            list.holes = 0;
        }
    mDestroyingAll = false;
}

void KFbxSdkManager::DestroyAllObjects(bool keepSystem) {
    mDestroying = true;
    if (!keepSystem) {
        DestroyAllAtOnce();
        for (std::size_t i = mSystemObjects.size(); i-- > 0;) detail::DestroyObject(mSystemObjects[i], false, false);
        mSystemObjects.clear();
        mRootLibrary = mSystemLibrary = mUserLibrary = nullptr;
    }
    DestroyListBackwards(kScenes);
    DestroyListBackwards(kNodes);
    DestroyListBackwards(kDocuments);
    DestroyListBackwards(kAll);
    mDestroying = false;
}

void KFbxSdkManager::ClearAllButTheseClassesObjects(const std::vector<kFbxClassId>& keep) {
    // Kept: objects of the listed classes, the system objects, and the information objects
    // of kept documents; they are registered again in their original order.
    for (auto& entry : mExtensions)
        if (entry.second) entry.second->BeforeObjectsDestroyed(*this);
    const int n = GetObjectCount();
    std::vector<KFbxObject*> all(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = GetObject(i);
    std::vector<bool> keepIt(all.size(), false);
    for (std::size_t i = 0; i < all.size(); ++i) {
        KFbxObject* o = all[i];
        for (const kFbxClassId& id : keep) keepIt[i] = keepIt[i] || o->GetClassId() == id;
        for (KFbxObject* s : mSystemObjects) keepIt[i] = keepIt[i] || s == o;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!keepIt[i] || !all[i]->Is(KFbxDocument::ClassId)) continue;
        KFbxObject* info = static_cast<KFbxDocument*>(all[i])->GetDocumentInfo();
        for (std::size_t j = 0; info && j < all.size(); ++j)
            if (all[j] == info) keepIt[j] = true;
    }
    std::vector<KFbxObject*> kept;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (keepIt[i]) kept.push_back(all[i]);
    for (KFbxObject* o : kept) {
        UnregisterObject(o);
        ObjectAccess::State(*o) |= ObjectAccess::kKeep;
    }
    DestroyAllObjects(true);
    for (KFbxObject* o : kept) {
        ObjectAccess::State(*o) &= static_cast<std::uint8_t>(~ObjectAccess::kKeep);
        RegisterObject(o);
    }
}

KFbxObject* KFbxSdkManager::CreateObject(const kFbxClassId& id, const char* name, const KFbxObject* from) {
    detail::ClassInfo* c = id.Info();
    // Objects made while the manager destroys everything would never let it finish.
    if (!c || mDestroying) return nullptr;
    KFbxObjectCreateFn fn = nullptr;
    for (const detail::ClassInfo* p = c; p && !fn; p = p->parent) fn = p->create;
    if (!fn) return nullptr;
    try {
        KFbxObject* obj = fn(*this, name ? name : "", from, c->fbxType.c_str(), c->fbxSubType.c_str());
        if (!obj) return nullptr;
        ObjectAccess::SetRuntimeClass(*obj, from ? ObjectAccess::RuntimeClass(*from) : c);
        ConstructObject(*obj, from);
        RegisterObject(obj);
        return obj;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KFbxObject* KFbxSdkManager::CreateObjectByFbxType(const char* fbxType, const char* fbxSubType, const char* name) {
    return CreateObject(FindFbxFileClass(fbxType, fbxSubType), name);
}

KFbxObject* KFbxSdkManager::CreateObjectByClassName(const char* className, const char* name) {
    return CreateObject(FindClass(className), name);
}

KFbxObject* KFbxSdkManager::CreateObjectIn(KFbxObject* container, const kFbxClassId& id, const char* name) {
    if (!container) return nullptr;
    KFbxObject* o = container->GetFbxSdkManager()->CreateObject(id, name);
    if (o) container->ConnectSrcObject(o);
    return o;
}

namespace {
// The manager whose job runs on this thread, if any.
thread_local const KFbxSdkManager* tJobManager = nullptr;
}  // namespace

void KFbxSdkManager::BeginJob() { mJobs.fetch_add(1, std::memory_order_acq_rel); }

void KFbxSdkManager::EndJob() {
    {
        std::lock_guard<std::mutex> lock(mJobMutex);
        mJobs.fetch_sub(1, std::memory_order_acq_rel);
    }
    mJobEnded.notify_all();
    if (tJobManager == this) tJobManager = nullptr;
}

void KFbxSdkManager::EnterJobThread() { tJobManager = this; }

void KFbxSdkManager::WaitForJobs() const {
    if (tJobManager == this) return;
    std::unique_lock<std::mutex> lock(mJobMutex);
    mJobEnded.wait(lock, [this] { return mJobs.load(std::memory_order_acquire) == 0; });
}

bool KFbxSdkManager::RegisterObject(KFbxObject* object) {
    if (!object || object->GetFbxSdkManager() != this || ObjectAccess::ListMask(*object) != 0) return false;
    WaitIfJobRuns();
    detail::ClassInfo* rc = ObjectAccess::RuntimeClass(*object);
    if (!rc) return false;
    int cached = rc->managerListMask.load(std::memory_order_relaxed);
    if (cached < 0) {
        std::uint8_t m = 1;  // every object is in the all-objects list
        for (int l = 1; l < kListCount; ++l)
            if (mListClass[l] && rc->Is(mListClass[l]) && SlotOf(m, l) < 3) m |= static_cast<std::uint8_t>(1u << l);
        cached = m;
        rc->managerListMask.store(cached, std::memory_order_relaxed);  // the list classes are the same for every manager
    }
    const std::uint8_t mask = static_cast<std::uint8_t>(cached);
    ObjectAccess::ListMask(*object) = mask;
    std::int32_t* pos = ObjectAccess::ListPos(*object);
    for (int l = 0; l < kListCount; ++l)
        if (mask & (1u << l)) {
            pos[SlotOf(mask, l)] = static_cast<std::int32_t>(mLists[l].items.size());
            mLists[l].items.push_back(object);
        }
    return true;
}

bool KFbxSdkManager::UnregisterObject(KFbxObject* object) {
    if (!object) return false;
    WaitIfJobRuns();
    const std::uint8_t mask = ObjectAccess::ListMask(*object);
    if (!mask) return false;
    std::int32_t* pos = ObjectAccess::ListPos(*object);
    for (int l = 0; l < kListCount; ++l) {
        if (!(mask & (1u << l))) continue;
        ObjectList& list = mLists[l];
        const int slot = SlotOf(mask, l);
        const std::int32_t p = pos[slot];
        pos[slot] = -1;
        if (p < 0 || p >= static_cast<std::int32_t>(list.items.size()) || list.items[p] != object) continue;
        list.items[p] = nullptr;
        ++list.holes;
        while (!list.items.empty() && !list.items.back()) {
            list.items.pop_back();
            --list.holes;
        }
        if (list.holes > 64 && list.holes * 2 > list.items.size()) Compact(l);
    }
    ObjectAccess::ListMask(*object) = 0;
    return true;
}

void KFbxSdkManager::Compact(int l) const {
    ObjectList& list = mLists[l];
    if (!list.holes) return;
    std::size_t w = 0;
    for (std::size_t r = 0; r < list.items.size(); ++r) {
        KFbxObject* o = list.items[r];
        if (!o) continue;
        list.items[w] = o;
        ObjectAccess::ListPos(*o)[SlotOf(ObjectAccess::ListMask(*o), l)] = static_cast<std::int32_t>(w);
        ++w;
    }
    list.items.resize(w);
    list.holes = 0;
}

int KFbxSdkManager::ListCount(int l) const {
    WaitIfJobRuns();
    return static_cast<int>(mLists[l].items.size() - mLists[l].holes);
}

KFbxObject* KFbxSdkManager::ListItem(int l, int index) const {
    if (index < 0 || index >= ListCount(l)) return nullptr;
    Compact(l);
    return mLists[l].items[index];
}

int KFbxSdkManager::GetObjectCount() const { return ListCount(kAll); }
KFbxObject* KFbxSdkManager::GetObject(int i) const { return ListItem(kAll, i); }
int KFbxSdkManager::GetNodeCount() const { return ListCount(kNodes); }
int KFbxSdkManager::GetSceneCount() const { return ListCount(kScenes); }
KFbxScene* KFbxSdkManager::GetScene(int i) const { return static_cast<KFbxScene*>(ListItem(kScenes, i)); }
int KFbxSdkManager::GetDocumentCount() const { return ListCount(kDocuments); }
KFbxDocument* KFbxSdkManager::GetDocument(int i) const { return static_cast<KFbxDocument*>(ListItem(kDocuments, i)); }
int KFbxSdkManager::GetTextureCount() const { return ListCount(kTextures); }
KFbxObject* KFbxSdkManager::GetTexture(int i) const { return ListItem(kTextures, i); }
int KFbxSdkManager::GetClusterCount() const { return ListCount(kClusters); }
KFbxObject* KFbxSdkManager::GetCluster(int i) const { return ListItem(kClusters, i); }
int KFbxSdkManager::GetMaterialCount() const { return ListCount(kMaterials); }
KFbxObject* KFbxSdkManager::GetMaterial(int i) const { return ListItem(kMaterials, i); }

}  // namespace fbx
