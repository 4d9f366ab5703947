/*
 * Keeps a list of node and matrix pairs, and searches or prunes such lists across a scene or all
 * scenes of a manager. Add goes through Find so that it makes one entry per node, and for bind
 * poses it can also compare against the other bind poses that ForEachPose visits. Entries hold
 * plain node pointers, so RemoveNodeFromAllPoses has to run before a node goes away, or poses
 * would keep dangling pointers.
 */
#include "fbx/scene/KFbxPose.h"

#include <cmath>

#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxPose, "Pose", "", "Pose::")

namespace {
const char* const kPoseErrors[] = {
    "Error",
    "This object is not a BindPose.",
    "The pRoot pointer is NULL.",
    "Not all the parents are stored in this BindPose.",
    "Not all the deformers are stored in this BindPose.",
    "Not all the deformers parents are stored in this BindPose.",
    "The relative matrices do not match.",
};

bool Differs(const KFbxXMatrix& a, const KFbxXMatrix& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.Get(r, c) - b.Get(r, c)) > 1e-6) return true;
    return false;
}

// Visits each pose of each scene of the manager; a null manager visits nothing. The count is read
// once per scene, so fn must not add or remove poses.
template <class Fn>
void ForEachPose(KFbxSdkManager* manager, Fn fn) {
    if (!manager) return;
    for (int s = 0; s < manager->GetSceneCount(); ++s) {
        auto* scene = static_cast<KFbxScene*>(manager->GetScene(s));
        if (!scene) continue;
        const int n = scene->GetSrcObjectCount(KFbxPose::ClassId);
        for (int i = 0; i < n; ++i) fn(*static_cast<KFbxPose*>(scene->GetSrcObject(KFbxPose::ClassId, i)));
    }
}
}  // namespace

void KFbxPose::Construct(const KFbxObject* from) {
    KFbxObject::Construct(from);
    mType = 'r';
    // Copy comes last so that the source's type replaces the default 'r'.
    if (from && from != this && dynamic_cast<const KFbxPose*>(from)) Copy(*from);
}

const char* KFbxPose::GetLastErrorString() const {
    return mLastError >= 0 && mLastError <= 6 ? kPoseErrors[mLastError] : "";
}

KFbxNode* KFbxPose::GetNode(int index) const {
    return index >= 0 && index < GetCount() ? mEntries[static_cast<std::size_t>(index)].mNode : nullptr;
}

KFbxXMatrix KFbxPose::GetMatrix(int index) const {
    return index >= 0 && index < GetCount() ? mEntries[static_cast<std::size_t>(index)].mMatrix : KFbxXMatrix();
}

bool KFbxPose::IsLocalMatrix(int index) const {
    return index >= 0 && index < GetCount() && mEntries[static_cast<std::size_t>(index)].mLocal;
}

int KFbxPose::Find(const KFbxNode* node) const {
    for (std::size_t i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].mNode == node) return static_cast<int>(i);
    return -1;
}

// With multipleBindPose true, the default, no matrix decides the result and a known node just gets
// its index back. With false on a bind pose, a node held at index 2 with an equal matrix returns 2
// if no other bind pose disagrees, and a differing matrix returns -1.
int KFbxPose::Add(KFbxNode* node, const KFbxXMatrix& matrix, bool local, bool multipleBindPose) {
    if (!node) return -1;
    const int found = Find(node);
    const bool conflict = found >= 0 && Differs(mEntries[static_cast<std::size_t>(found)].mMatrix, matrix);
    if (!multipleBindPose && IsBindPose()) {
        if (conflict) return -1;
        bool other = false;
        ForEachPose(GetFbxSdkManager(), [&](KFbxPose& p) {
            // This pose was already checked through conflict, and rest poses may hold other
            // matrices.
            if (&p == this || !p.IsBindPose()) return;
            const int i = p.Find(node);
            if (i >= 0 && Differs(p.mEntries[static_cast<std::size_t>(i)].mMatrix, matrix)) other = true;
        });
        if (other) return -1;
    }
    if (found >= 0) return found;
    mEntries.push_back({matrix, local, node});
    return GetCount() - 1;
}

void KFbxPose::Remove(int index) {
    if (index < 0 || index >= GetCount()) return;
    mEntries.erase(mEntries.begin() + index);
}

void KFbxPose::RemoveNode(const KFbxNode* node) {
    // Counting down keeps the indices still to be visited valid after an erase.
    for (int i = GetCount(); i-- > 0;)
        if (mEntries[static_cast<std::size_t>(i)].mNode == node) Remove(i);
}

KFbxObject& KFbxPose::Copy(const KFbxObject& from) {
    KFbxObject::Copy(from);
    if (auto* p = dynamic_cast<const KFbxPose*>(&from)) {
        mType = p->mType;
        // Node pointers are copied as they are, so both poses refer to the same nodes.
        mEntries = p->mEntries;
    }
    return *this;
}

bool KFbxPose::GetPosesContaining(KFbxScene* scene, KFbxNode* node, std::vector<KFbxPose*>& poses,
                                  std::vector<int>& indices, int type) {
    if (!scene || !node) return false;
    bool any = false;
    const int n = scene->GetSrcObjectCount(KFbxPose::ClassId);
    for (int i = 0; i < n; ++i) {
        auto* p = static_cast<KFbxPose*>(scene->GetSrcObject(KFbxPose::ClassId, i));
        if ((type == 1 && !p->IsBindPose()) || (type == 2 && !p->IsRestPose())) continue;
        const int at = p->Find(node);
        if (at < 0) continue;
        poses.push_back(p);
        indices.push_back(at);
        any = true;
    }
    return any;
}

bool KFbxPose::GetPosesContaining(KFbxSdkManager* manager, KFbxNode* node, std::vector<KFbxPose*>& poses,
                                  std::vector<int>& indices) {
    if (!manager) return false;
    bool any = false;
    // The call stands left of || so that every scene is searched; the other order would stop
    // searching after the first hit.
    for (int s = 0; s < manager->GetSceneCount(); ++s)
        any = GetPosesContaining(static_cast<KFbxScene*>(manager->GetScene(s)), node, poses, indices, 0) || any;
    return any;
}

void KFbxPose::RemoveNodeFromAllPoses(KFbxSdkManager* manager, const KFbxNode* node) {
    if (!node) return;
    ForEachPose(manager, [&](KFbxPose& p) { p.RemoveNode(node); });
}


}  // namespace fbx
