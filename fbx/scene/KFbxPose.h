#pragma once
// Pose: a matrix per node, as a bind pose ('b') or a rest pose ('r').
#include <vector>

#include "fbx/core/KFbxXMatrix.h"
#include "fbx/core/KFbxObject.h"

namespace fbx {

class KFbxNode;
class KFbxScene;

class KFbxPose : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxPose, KFbxObject)
public:
    bool IsBindPose() const { return mType == 'b'; }
    bool IsRestPose() const { return mType == 'r'; }
    void SetIsBindPose(bool bind) { mType = bind ? 'b' : 'r'; }
    const char* GetTypeName() const override { return IsBindPose() ? "BindPose" : "RestPose"; }

    int GetCount() const { return static_cast<int>(mEntries.size()); }
    KFbxNode* GetNode(int index) const;
    // The entry's matrix, or the identity outside the range.
    KFbxXMatrix GetMatrix(int index) const;
    bool IsLocalMatrix(int index) const;
    int Find(const KFbxNode* node) const;
    // Adds an entry; an existing entry for the node keeps its matrix and its index is
    // returned. A bind pose refuses (-1) a node whose matrix differs (by more than 1e-6)
    // from its entry here or, unless multiple bind poses are allowed, in any other bind
    // pose of the manager's scenes.
    int Add(KFbxNode* node, const KFbxXMatrix& matrix, bool local = false, bool multipleBindPose = true);
    void Remove(int index);
    // Removes every entry of a node (a node being destroyed).
    void RemoveNode(const KFbxNode* node);

    int GetLastErrorID() const { return mLastError; }
    const char* GetLastErrorString() const;

    KFbxObject& Copy(const KFbxObject& from) override;

    // Poses of the scene holding the node (type 0 any, 1 bind, 2 rest), appended with
    // the node's index in each; true when at least one was found.
    static bool GetPosesContaining(KFbxScene* scene, KFbxNode* node, std::vector<KFbxPose*>& poses,
                                   std::vector<int>& indices, int type = 0);
    static bool GetPosesContaining(KFbxSdkManager* manager, KFbxNode* node, std::vector<KFbxPose*>& poses,
                                   std::vector<int>& indices);
    // Removes the node from every pose of the manager's scenes.
    static void RemoveNodeFromAllPoses(KFbxSdkManager* manager, const KFbxNode* node);

protected:
    KFbxPose(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    void Construct(const KFbxObject* from) override;

    struct Entry {
        KFbxXMatrix mMatrix;
        bool mLocal;
        KFbxNode* mNode;
    };
    char mType = 'r';
    std::vector<Entry> mEntries;
    int mLastError = -1;
};

}  // namespace fbx
