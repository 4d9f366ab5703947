/*
 * Manages a scene's root node, global settings, evaluator and current animation stack, all of them
 * held as source connections of the scene. The root node, evaluator and stack are also cached as
 * plain pointers, which ConnectNotify resets when the object is disconnected. Conversions before
 * writing and after reading are delegated to functions registered in a process-wide table through
 * SetSceneFixup.
 */
#include "fbx/core/KFbxScene.h"

#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxObjectInternals.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxScene, "Scene", "", "Scene::")

namespace {
detail::SceneFixupFn gFixups[detail::eSceneFixupCount] = {};

// An unregistered fixup counts as failed, so the combined passes below return false until the
// functions they use are set.
bool RunFixup(KFbxScene& s, detail::SceneFixup which) { return gFixups[which] ? gFixups[which](s) : false; }
}  // namespace

detail::SceneFixupFn detail::GetSceneFixup(SceneFixup which) {
    return which >= 0 && which < eSceneFixupCount ? gFixups[which] : nullptr;
}
void detail::SetSceneFixup(SceneFixup which, SceneFixupFn fn) {
    if (which >= 0 && which < eSceneFixupCount) gFixups[which] = fn;
}

void KFbxScene::Construct(const KFbxObject* from) {
    KFbxDocument::Construct(from);
    const KFbxObject* settingsFrom = nullptr;
    if (from && from->Is(KFbxScene::ClassId)) settingsFrom = static_cast<const KFbxScene*>(from)->GetGlobalSettings();
    CreateRootAndSettings(settingsFrom);
}

void KFbxScene::CreateRootAndSettings(const KFbxObject* settingsFrom) {
    KFbxSdkManager* m = GetFbxSdkManager();
    // An existing root node is reused and only reconnected, which is what Clear relies on.
    if (!mRootNode) mRootNode = m->CreateObject(m->FindClass("KFbxNode"), "RootNode");
    if (mRootNode) ConnectSrcObject(mRootNode);
    KFbxObject* gs = m->CreateObject(KFbxGlobalSettings::ClassId, "GlobalSettings", settingsFrom);
    if (gs) ConnectSrcObject(gs);
}

KFbxGlobalSettings* KFbxScene::GetGlobalSettings() const {
    return static_cast<KFbxGlobalSettings*>(GetSrcObject(KFbxGlobalSettings::ClassId, 0));
}

KFbxObject* KFbxScene::GetEvaluatorObject() {
    // Tries the cached pointer, then an evaluator already connected, and creates the default one
    // last. The result is null when the evaluator class is not registered or creation fails.
    if (mEvaluator) return mEvaluator;
    KFbxSdkManager* m = GetFbxSdkManager();
    const kFbxClassId base = m->FindClass("KFbxAnimEvaluator");
    if (!base.IsValid()) return nullptr;
    mEvaluator = GetSrcObject(base, 0);
    if (mEvaluator) return mEvaluator;
    KFbxObject* e = m->CreateObject(m->FindClass("KFbxAnimEvalClassic"), "FbxSdkDefaultEvaluator");
    if (!e) return nullptr;
    e->SetObjectFlags(KFbxObject::eSYSTEM_FLAG, true);
    ConnectSrcObject(e);
    mEvaluator = e;
    return e;
}

bool KFbxScene::SetCurrentAnimationStackObject(KFbxObject* stack) {
    // Only a connected object is accepted, because ConnectNotify can reset the pointer only for
    // members. Null clears the current stack.
    if (stack && !IsConnectedSrcObject(stack)) return false;
    mCurrentStack = stack;
    return true;
}

bool KFbxScene::ConnectNotify(const KFbxConnectEvent& e) {
    if (e.mType == detail::ConnectEventType::eDisconnected && e.GetDstObject() == this && e.mSrc.IsRoot()) {
        KFbxObject* src = e.GetSrcObject();
        // Pointers to members are kept only while they are members.
        if (src == mEvaluator) mEvaluator = nullptr;
        if (src == mCurrentStack) mCurrentStack = nullptr;
        // During Clear the pointer survives the disconnection, so that the same node can be
        // connected again.
        if (src == mRootNode && !mClearing) mRootNode = nullptr;
    }
    return KFbxDocument::ConnectNotify(e);
}

bool KFbxScene::IsOwnedSource(const KFbxObject&, bool) const { return true; }

void KFbxScene::Clear() {
    mClearing = true;
    mEvaluator = nullptr;
    mCurrentStack = nullptr;
    // Disconnecting the root node takes it out of the list that the loop below destroys.
    if (mRootNode) DisconnectSrcObject(mRootNode);
    // Destroy members from the last: each removal is then at the end of the lists.
    const detail::ConnectionPoint& root = ObjectAccess::Root(*this);
    for (std::size_t i = root.srcs.size(); i-- > 0;) {
        if (i >= root.srcs.size()) continue;
        const detail::ConnectionPoint* p = root.srcs[i].other;
        if (p->index != 0 || !p->object) continue;
        p->object->Destroy(true, true);
        // One Destroy can remove several members. If destroying index 9 of 10 leaves 6, i becomes
        // 6 and the loop goes on at 5.
        if (i > root.srcs.size()) i = root.srcs.size();
    }
    FindProperty("ActiveAnimStackName").Set("");
    ClearTakeInfos();
    ClearDocumentPart();
    CreateRootAndSettings(nullptr);
    mClearing = false;
}

void KFbxScene::Destruct(bool recursive, bool dependents) {
    // The pointers are dropped before the base class tears the scene down, so none refers to a
    // destroyed member meanwhile.
    mRootNode = nullptr;
    mEvaluator = nullptr;
    mCurrentStack = nullptr;
    KFbxDocument::Destruct(recursive, dependents);
}

std::vector<KFbxObject*> KFbxScene::GetMembersOfClass(const char* className) const {
    std::vector<KFbxObject*> out;
    const kFbxClassId id = GetFbxSdkManager()->FindClass(className);
    if (!id.IsValid()) return out;
    const int n = GetSrcObjectCount(id);
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(GetSrcObject(id, i));
    return out;
}
std::vector<KFbxObject*> KFbxScene::GetTextures() const { return GetMembersOfClass("KFbxTexture"); }
std::vector<KFbxObject*> KFbxScene::GetMaterials() const { return GetMembersOfClass("KFbxSurfaceMaterial"); }

bool KFbxScene::ConvertMaterialIndexes() { return RunFixup(*this, detail::eMaterialIndexConversion); }
bool KFbxScene::ConvertTextureIndexes() { return RunFixup(*this, detail::eTextureIndexConversion); }
bool KFbxScene::CorrectInheritTypes() { return RunFixup(*this, detail::eInheritTypeCorrection); }
bool KFbxScene::PrepareMaterialsForWrite() { return RunFixup(*this, detail::eMaterialPass); }
bool KFbxScene::PrepareTexturesForWrite() { return RunFixup(*this, detail::eTexturePass); }

bool KFbxScene::PostReadFixups(bool fbx6) {
    bool ok = true;
    // Each call stands to the left of &&, so a failed fixup does not keep the later ones from
    // running.
    if (fbx6) ok = ConvertMaterialIndexes() && ok;
    ok = ConvertTextureIndexes() && ok;
    ok = CorrectInheritTypes() && ok;
    return ok;
}

bool KFbxScene::PreWriteFixups() {
    bool ok = PrepareMaterialsForWrite();
    ok = PrepareTexturesForWrite() && ok;
    return ok;
}

}  // namespace fbx
