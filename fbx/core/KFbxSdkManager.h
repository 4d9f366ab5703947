#pragma once
// The root of the document model: creates, lists and destroys objects and owns the
// access to the class registry.
#include "fbx/core/KFbxClassId.h"
#include "fbx/core/KFbxDataType.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fbx {

class KFbxObject;
class KFbxNode;
class KFbxScene;
class KFbxDocument;
class KFbxLibrary;
class KFbxIOSettings;
class KFbxIOPluginRegistry;

namespace detail {
struct DestroyFrame {
    KFbxObject* object;
    int next;  // next source index to examine, walking from the last
};
}  // namespace detail

// Something another layer keeps per manager (the I/O plug-in registry...), destroyed with
// the manager after its objects.
class KFbxManagerExtension {
public:
    virtual ~KFbxManagerExtension() = default;
    // Called before the manager destroys its objects (destroy, clear-all-but): work
    // still using them, such as a job on another thread, must end here.
    virtual void BeforeObjectsDestroyed(KFbxSdkManager&) {}
};

class KFbxSdkManager {
public:
    // A new manager, or nothing when memory runs out.
    static KFbxSdkManager* Create();
    // Destroys every object of the manager, then the manager.
    virtual void Destroy();

    // Current I/O settings object (not owned; cleared when that object is destroyed).
    template <class T = KFbxIOSettings>
    T* GetIOSettings() const { return static_cast<T*>(mIOSettings); }
    template <class T>
    void SetIOSettings(T* settings) { SetIOSettingsObject(settings); }
    KFbxObject* GetIOSettingsObject() const { return mIOSettings; }
    void SetIOSettingsObject(KFbxObject* settings) { mIOSettings = settings; }

    // Per-manager extension slots, addressed by a key text.
    KFbxManagerExtension* GetExtension(const char* key) const;
    void SetExtension(const char* key, std::unique_ptr<KFbxManagerExtension> ext);

    // Destroys every object except those whose class identifier is in `keep` (and the
    // system objects: the libraries).
    virtual void ClearAllButTheseClassesObjects(const std::vector<kFbxClassId>& keep);

    // Class registry.
    kFbxClassId RegisterFbxClass(const char* name, const kFbxClassId& parent, KFbxObjectCreateFn create,
                                 const char* fbxType = "", const char* fbxSubType = "");
    kFbxClassId FindClass(const char* name) const;
    kFbxClassId FindFbxFileClass(const char* fbxType, const char* fbxSubType = "") const;
    int GetClassCount() const;
    kFbxClassId GetClass(int index) const;  // in registration order

    // Creates an object of a class (through the nearest creation function on its parent
    // chain) and registers it. Nothing for an invalid or abstract-only class.
    KFbxObject* CreateObject(const kFbxClassId& id, const char* name, const KFbxObject* from = nullptr);
    KFbxObject* CreateClass(const kFbxClassId& id, const char* name, const KFbxObject* from = nullptr) {
        return CreateObject(id, name, from);
    }
    // Creates by FBX type and subtype (as the readers do), or by class name.
    KFbxObject* CreateObjectByFbxType(const char* fbxType, const char* fbxSubType, const char* name);
    KFbxObject* CreateObjectByClassName(const char* className, const char* name);
    // Creates in a container: same manager, connected as a source of the container.
    static KFbxObject* CreateObjectIn(KFbxObject* container, const kFbxClassId& id, const char* name);

    // Data types.
    KFbxDataType GetDataTypeFromName(const char* name) const { return FbxFindDataType(name); }
    KFbxDataType CreateFbxDataType(const char* name, EFbxType type) { return FbxRegisterDataType(name, type); }

    // Object lists (insertion order).
    int GetObjectCount() const;
    KFbxObject* GetObject(int index) const;
    int GetNodeCount() const;
    KFbxNode* GetNode(int index) const;
    int GetSceneCount() const;
    KFbxScene* GetScene(int index) const;
    int GetDocumentCount() const;
    KFbxDocument* GetDocument(int index) const;
    int GetTextureCount() const;
    KFbxObject* GetTexture(int index) const;
    int GetClusterCount() const;
    KFbxObject* GetCluster(int index) const;
    int GetMaterialCount() const;
    KFbxObject* GetMaterial(int index) const;

    // "Fbx Libraries" and its children "Fbx System Libraries" and "Fbx User   Libraries".
    KFbxLibrary* GetRootLibrary() const { return mRootLibrary; }
    KFbxLibrary* GetSystemLibraries() const { return mSystemLibrary; }
    KFbxLibrary* GetUserLibraries() const { return mUserLibrary; }

    // Jobs on worker threads (non-blocking imports and exports) that use this
    // manager. While one runs, any other thread that creates or destroys an
    // object of the manager, or walks its object lists, first waits for the job
    // to end: the job writes into those. The job's own thread never waits.
    void BeginJob();             // by the thread that starts a job, before it starts
    void EndJob();               // by the job's thread, once the job no longer uses the manager
    void EnterJobThread();       // by the job's thread, first: it is exempt from waiting
    void WaitForJobs() const;    // at once on a job's thread or when none runs

    // Registration with the object lists (done by object creation and destruction).
    bool RegisterObject(KFbxObject* object);
    bool UnregisterObject(KFbxObject* object);

    KFbxSdkManager(const KFbxSdkManager&) = delete;
    KFbxSdkManager& operator=(const KFbxSdkManager&) = delete;

protected:
    KFbxSdkManager();
    virtual ~KFbxSdkManager();

private:
    friend struct ManagerAccess;
    enum ListId { kAll, kNodes, kTextures, kClusters, kScenes, kDocuments, kMaterials, kListCount };
    struct ObjectList {
        std::vector<KFbxObject*> items;
        std::size_t holes = 0;
    };
    void WaitIfJobRuns() const {
        if (mJobs.load(std::memory_order_acquire) != 0) WaitForJobs();
    }
    void Compact(int list) const;
    KFbxObject* ListItem(int list, int index) const;
    int ListCount(int list) const;
    void DestroyAllObjects(bool keepSystem);
    void DestroyAllAtOnce();
    void DestroyListBackwards(int list);

    mutable ObjectList mLists[kListCount];
    const detail::ClassInfo* mListClass[kListCount] = {};
    KFbxObject* mIOSettings = nullptr;
    KFbxLibrary* mRootLibrary = nullptr;
    KFbxLibrary* mSystemLibrary = nullptr;
    KFbxLibrary* mUserLibrary = nullptr;
    std::vector<KFbxObject*> mSystemObjects;
    std::map<std::string, std::unique_ptr<KFbxManagerExtension>> mExtensions;
    int mJoinDepth = 0;  // document joins in progress
    std::vector<KFbxObject*> mJoinWork;
    std::vector<detail::DestroyFrame> mDestroyStack;
    bool mDestroying = false;
    bool mDestroyingAll = false;  // every object goes: see DestroyAllAtOnce
    std::atomic<int> mJobs{0};
    mutable std::mutex mJobMutex;
    mutable std::condition_variable mJobEnded;
};

}  // namespace fbx
