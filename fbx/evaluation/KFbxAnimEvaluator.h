#pragma once
// Animation evaluator of a scene: a node's animated local translation, rotation
// and scaling, its local and global matrices, and blended property values, for a
// time and an animation stack (the context). Results are cached per node until
// the time or the node changes.
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxObject.h"
#include "fbx/core/KFbxXMatrix.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace fbx {

class KFbxAnimCurveNode;
class KFbxAnimLayer;
class KFbxAnimStack;
class KFbxNode;

// What the evaluator keeps for one node.
struct KFbxNodeEvalRecord {
    double mT[3] = {0, 0, 0};
    double mR[3] = {0, 0, 0};  // degrees
    double mS[3] = {1, 1, 1};
    KFbxXMatrix mLocal;   // valid when mLocalValid (made for the nodes that are asked for)
    KFbxXMatrix mGlobal;
    bool mLocalValid = false;
    KFbxNode* mNode = nullptr;
    std::uint32_t mNodeId = 0;
    int mParent = -1;
    int mLookAt = -1;
    int mUpVector = -1;
    // Curve nodes of "Lcl Translation", "Lcl Rotation", "Lcl Scaling" in mCachedLayer.
    KFbxAnimCurveNode* mCurveNodes[3] = {nullptr, nullptr, nullptr};
    KFbxAnimLayer* mCachedLayer = nullptr;
    std::uint32_t mCachedLayerChange = 0;
    // Handles of the three transform properties, found once.
    KFbxProperty mProps[3];
    bool mPropsFound = false;
    bool mDirty = true;
    std::uint64_t mStamp = 0;        // changes each time the record is evaluated
    std::uint64_t mParentStamp = 0;  // the parent's stamp this record was computed with
};

// Cached results: the time they hold and one record per node evaluated so far.
class KFbxAnimEvalState {
public:
    KTime GetTime() const { return mTime; }
    void SetTime(KTime t);
    void Reset();
    // The node's record, created (dirty) when missing.
    int GetRecordIndex(KFbxNode* node);
    int FindRecordIndex(const KFbxNode* node) const;
    KFbxNodeEvalRecord& Record(int index) { return mRecords[std::size_t(index)]; }
    int GetRecordCount() const { return int(mRecords.size()); }
    void SetNodeDirty(const KFbxNode* node);

private:
    KTime mTime = KTIME_INFINITE;
    std::vector<KFbxNodeEvalRecord> mRecords;
    std::unordered_map<const KFbxNode*, int> mIndex;
};

class KFbxAnimEvaluator : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxAnimEvaluator, KFbxObject)
public:
    // The stack whose layers are evaluated: when none was set, the scene's first
    // animation stack. Changing it drops the cached results.
    KFbxAnimStack* GetContext();
    void SetContext(KFbxAnimStack* stack);

    // The node's record evaluated for a time (KTIME_INFINITE: static values).
    const KFbxNodeEvalRecord* GetNodeTransformRecord(KFbxNode* node, KTime time = KTIME_INFINITE,
                                                     int pivotSet = 0, bool applyConstraints = false,
                                                     bool force = false);
    KFbxXMatrix GetNodeGlobalTransform(KFbxNode* node, KTime time = KTIME_INFINITE, int pivotSet = 0,
                                       bool applyConstraints = false, bool force = false);
    KFbxXMatrix GetNodeLocalTransform(KFbxNode* node, KTime time = KTIME_INFINITE, int pivotSet = 0,
                                      bool applyConstraints = false, bool force = false);
    KFbxVector4 GetNodeLocalTranslation(KFbxNode* node, KTime time = KTIME_INFINITE);
    KFbxVector4 GetNodeLocalRotation(KFbxNode* node, KTime time = KTIME_INFINITE);
    KFbxVector4 GetNodeLocalScaling(KFbxNode* node, KTime time = KTIME_INFINITE);

    // The value of a property at a time, blended over the context's unmuted layers
    // (1, 2, 3, 4 or 16 numbers; empty for other kinds).
    std::vector<double> GetPropertyValue(const KFbxProperty& property, KTime time);

    // The node's cached results are stale (its transform properties changed).
    void SetNodeChanged(const KFbxNode* node);
    // Time back to infinite, every record dropped.
    void Reset();

    KFbxAnimEvalState& GetState() { return mState; }

protected:
    KFbxAnimEvaluator(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}

    virtual void EvaluateNodeTransform(KFbxNodeEvalRecord& record, KFbxNode* node, KTime time, KFbxAnimStack* stack,
                                       int pivotSet, bool applyConstraints) = 0;
    virtual void EvaluatePropertyValue(std::vector<double>& result, const KFbxProperty& property, KTime time,
                                       KFbxAnimStack* stack) = 0;

    // Brings record `index` up to date (its parent first).
    void Update(int index, KTime time, KFbxAnimStack* stack, int pivotSet, bool applyConstraints, bool force,
                int depth);

    // The unmuted layers of the stack being evaluated, with their positions in it,
    // gathered once per request.
    void GatherLayers(KFbxAnimStack* stack, KTime time);
    std::vector<std::pair<int, KFbxAnimLayer*>> mLayers;

    KFbxAnimEvalState mState;
    KFbxAnimStack* mContext = nullptr;
    std::uint32_t mContextId = 0;
    bool mContextSet = false;
    std::uint64_t mStampCounter = 0;
};

}  // namespace fbx
