/*
 * Caches evaluated node transforms and recomputes them when the time, the animation stack, a node
 * or one of its ancestors changes. A getter goes through GetNodeTransformRecord, which settles the
 * stack, moves the cache to the requested time, gathers unmuted layers and lets Update evaluate
 * from the topmost ancestor down. The actual maths is left to the virtual EvaluateNodeTransform
 * and EvaluatePropertyValue. Records are addressed by index because adding one can move the others
 * in memory.
 */
#include "fbx/evaluation/KFbxEvaluationLayer.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"

#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxNode.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT_ABSTRACT(KFbxAnimEvaluator, "", "", "AnimEvaluator::")

namespace {

// Nodes tell the evaluators of their scene when "Lcl Translation", "Lcl Rotation"
// or "Lcl Scaling" is set.
void NodeTransformChanged(KFbxScene& scene, KFbxNode& node) {
    // Just the changed node is marked; its descendants notice through the parent stamps compared
    // in Update.
    const int n = scene.GetSrcObjectCount(KFbxAnimEvaluator::ClassId);
    for (int i = 0; i < n; ++i)
        static_cast<KFbxAnimEvaluator*>(scene.GetSrcObject(KFbxAnimEvaluator::ClassId, i))->SetNodeChanged(&node);
}

}  // namespace

void detail::InstallEvaluationServices() { SetNodeTransformChangedHook(&NodeTransformChanged); }

// ---------------------------------------------------------------------------
// State

void KFbxAnimEvalState::SetTime(KTime t) {
    mTime = t;
    // Records are kept, so indices and cached lookups survive a change of time.
    for (auto& r : mRecords) r.mDirty = true;
}

void KFbxAnimEvalState::Reset() {
    // Records and index map must be cleared together, as the map stores positions in the vector.
    // Record pointers and indices handed out earlier become invalid.
    mTime = KTIME_INFINITE;
    mRecords.clear();
    mIndex.clear();
}

// Lookup that never creates a record. The unique ID is checked too, because a new node can occupy
// the address of a destroyed one.
int KFbxAnimEvalState::FindRecordIndex(const KFbxNode* node) const {
    auto it = mIndex.find(node);
    if (it == mIndex.end()) return -1;
    const KFbxNodeEvalRecord& r = mRecords[std::size_t(it->second)];
    return (node && r.mNodeId == node->GetUniqueID()) ? it->second : -1;
}

// Finds or creates the record; node must not be null. Creating one may reallocate the vector, so
// references to records do not survive this call.
int KFbxAnimEvalState::GetRecordIndex(KFbxNode* node) {
    auto it = mIndex.find(node);
    if (it != mIndex.end()) {
        KFbxNodeEvalRecord& r = mRecords[std::size_t(it->second)];
        if (r.mNodeId != node->GetUniqueID()) {
            // Another node at the address of a destroyed one: start afresh.
            r = KFbxNodeEvalRecord();
            r.mNode = node;
            r.mNodeId = node->GetUniqueID();
        }
        return it->second;
    }
    KFbxNodeEvalRecord r;
    r.mNode = node;
    r.mNodeId = node->GetUniqueID();
    mRecords.push_back(r);
    const int i = int(mRecords.size()) - 1;
    mIndex.emplace(node, i);
    return i;
}

void KFbxAnimEvalState::SetNodeDirty(const KFbxNode* node) {
    const int i = FindRecordIndex(node);
    if (i >= 0) mRecords[std::size_t(i)].mDirty = true;
}

// ---------------------------------------------------------------------------
// Evaluator

KFbxAnimStack* KFbxAnimEvaluator::GetContext() {
    // A stack given to SetContext is used while it is connected to the scene; otherwise the
    // scene's first stack is chosen, and a changed choice empties the cache.
    KFbxScene* scene = GetScene();
    KFbxAnimStack* s = nullptr;
    if (mContextSet) {
        // A context stack that left the scene is no longer used.
        if (mContext && scene && scene->IsConnectedSrcObject(mContext)) return mContext;
        // With no scene there is no connection to test, so the chosen stack stays.
        if (mContext && !scene) return mContext;
        mContextSet = false;
    }
    if (scene) s = scene->GetSrcObject<KFbxAnimStack>(0);
    const std::uint32_t id = s ? s->GetUniqueID() : 0;
    // Comparing the ID as well catches a new stack created at the old one's address.
    if (s != mContext || id != mContextId) {
        mState.Reset();
        mContext = s;
        mContextId = id;
    }
    return mContext;
}

// Passing null returns to the automatic choice. Passing the current stack keeps the cache but pins
// that stack.
void KFbxAnimEvaluator::SetContext(KFbxAnimStack* stack) {
    const std::uint32_t id = stack ? stack->GetUniqueID() : 0;
    if (stack != mContext || id != mContextId) mState.Reset();
    mContext = stack;
    mContextId = id;
    mContextSet = stack != nullptr;
}

void KFbxAnimEvaluator::Update(int index, KTime time, KFbxAnimStack* stack, int pivotSet, bool applyConstraints,
                               bool force, int /*depth*/) {
    // The chain from the topmost ancestor down to the node, evaluated in that order.
    std::vector<int> chain;
    chain.push_back(index);
    KFbxNode* n = mState.Record(index).mNode;
    // The size cap bounds the walk should parent links ever form a loop.
    for (KFbxNode* p = n ? n->GetParent() : nullptr; p && chain.size() < 100000; p = p->GetParent()) {
        // The parent's record index is kept while it still names that parent.
        const int known = mState.Record(chain.back()).mParent;
        const bool valid = known >= 0 && known < mState.GetRecordCount() && mState.Record(known).mNode == p &&
                           mState.Record(known).mNodeId == p->GetUniqueID();
        const int pi = valid ? known : mState.GetRecordIndex(p);
        // The record is fetched again because GetRecordIndex may have moved the vector.
        mState.Record(chain.back()).mParent = pi;
        chain.push_back(pi);
    }
    // Clears an index left over from when this node still had a parent.
    mState.Record(chain.back()).mParent = -1;
    // Ancestors go first, since a child's evaluation reads its parent's global matrix.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        KFbxNodeEvalRecord& r = mState.Record(*it);
        const std::uint64_t ps = r.mParent >= 0 ? mState.Record(r.mParent).mStamp : 0;
        // Each evaluation takes a new stamp, and a child remembers the parent stamp it was built
        // with. If the parent goes from 7 to 9, the child still holding 7 is re-evaluated although
        // it is not dirty; moving to another parent shows up the same way. Stamp 0 marks a record
        // not yet evaluated, or no parent.
        if (r.mDirty || force || r.mParentStamp != ps || r.mStamp == 0) {
            EvaluateNodeTransform(r, r.mNode, time, stack, pivotSet, applyConstraints);
            // Looked up again in case the virtual call added records and left r dangling.
            KFbxNodeEvalRecord& again = mState.Record(*it);
            again.mDirty = false;
            again.mStamp = ++mStampCounter;
            again.mParentStamp = ps;
        }
    }
}

const KFbxNodeEvalRecord* KFbxAnimEvaluator::GetNodeTransformRecord(KFbxNode* node, KTime time, int pivotSet,
                                                                    bool applyConstraints, bool force) {
    if (!node) return nullptr;
    // Must precede the time check: a changed stack resets the cache and its time to
    // KTIME_INFINITE.
    KFbxAnimStack* stack = GetContext();
    if (time != mState.GetTime()) mState.SetTime(time);
    GatherLayers(stack, time);
    const int i = mState.GetRecordIndex(node);
    Update(i, time, stack, pivotSet, applyConstraints, force, 0);
    // Taken after Update, which may have grown the vector. The pointer returned is good until a
    // record is added or the cache is reset.
    KFbxNodeEvalRecord& r = mState.Record(i);
    if (!r.mLocalValid) {
        // Local = global times the inverse of the parent's global.
        r.mLocal = r.mParent >= 0 ? r.mGlobal * mState.Record(r.mParent).mGlobal.Inverse() : r.mGlobal;
        r.mLocalValid = true;
    }
    return &r;
}

KFbxXMatrix KFbxAnimEvaluator::GetNodeGlobalTransform(KFbxNode* node, KTime time, int pivotSet,
                                                      bool applyConstraints, bool force) {
    const KFbxNodeEvalRecord* r = GetNodeTransformRecord(node, time, pivotSet, applyConstraints, force);
    return r ? r->mGlobal : KFbxXMatrix();
}

KFbxXMatrix KFbxAnimEvaluator::GetNodeLocalTransform(KFbxNode* node, KTime time, int pivotSet,
                                                     bool applyConstraints, bool force) {
    const KFbxNodeEvalRecord* r = GetNodeTransformRecord(node, time, pivotSet, applyConstraints, force);
    return r ? r->mLocal : KFbxXMatrix();
}

// Returns the evaluated property value, not the translation of mLocal, which can also contain
// pivot and offset terms.
KFbxVector4 KFbxAnimEvaluator::GetNodeLocalTranslation(KFbxNode* node, KTime time) {
    const KFbxNodeEvalRecord* r = GetNodeTransformRecord(node, time);
    return r ? KFbxVector4(r->mT[0], r->mT[1], r->mT[2]) : KFbxVector4(0, 0, 0);
}

KFbxVector4 KFbxAnimEvaluator::GetNodeLocalRotation(KFbxNode* node, KTime time) {
    const KFbxNodeEvalRecord* r = GetNodeTransformRecord(node, time);
    return r ? KFbxVector4(r->mR[0], r->mR[1], r->mR[2]) : KFbxVector4(0, 0, 0);
}

KFbxVector4 KFbxAnimEvaluator::GetNodeLocalScaling(KFbxNode* node, KTime time) {
    const KFbxNodeEvalRecord* r = GetNodeTransformRecord(node, time);
    return r ? KFbxVector4(r->mS[0], r->mS[1], r->mS[2]) : KFbxVector4(1, 1, 1);
}

std::vector<double> KFbxAnimEvaluator::GetPropertyValue(const KFbxProperty& property, KTime time) {
    std::vector<double> result;
    // Not cached: each call evaluates the property afresh.
    EvaluatePropertyValue(result, property, time, GetContext());
    return result;
}

void KFbxAnimEvaluator::GatherLayers(KFbxAnimStack* stack, KTime time) {
    mLayers.clear();
    if (!stack || time == KTIME_INFINITE) return;
    const int n = stack->GetMemberCount<KFbxAnimLayer>();
    for (int p = 0; p < n; ++p) {
        KFbxAnimLayer* layer = stack->GetMember<KFbxAnimLayer>(p);
        // Stores the position in the stack, not a running count: with layer 0 muted the list
        // starts at 1, which tells evaluators that the base layer is absent.
        if (layer && !layer->Mute().Get<bool>()) mLayers.emplace_back(p, layer);
    }
}

void KFbxAnimEvaluator::SetNodeChanged(const KFbxNode* node) { mState.SetNodeDirty(node); }

void KFbxAnimEvaluator::Reset() { mState.Reset(); }

}  // namespace fbx
