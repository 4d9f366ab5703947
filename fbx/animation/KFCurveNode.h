#pragma once
// KFCurveNode: the older hierarchical form of an animated property exchanged
// with FBX 6 files. A node has a name, optional sub-nodes (one per component:
// "X", "Y", "Z"...) and, for leaf channels, its own curve.
//
//   Channel: "T" {
//       Channel: "X" { Default: 0  KeyVer: 4005  KeyCount: 1  Key: ... }
//       ...
//       LayerType: 1
//   }

#include "fbx/animation/KFCurve.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fbx {

class KFbx;

class KFCurveNode {
public:
    // Layer types / transform kinds of a node.
    enum ELayerType { eLAYER_NONE = 0, eLAYER_TRANSLATION = 1, eLAYER_ROTATION = 2, eLAYER_SCALING = 3 };

    explicit KFCurveNode(const char* name = "", int layerType = eLAYER_NONE);
    ~KFCurveNode();
    KFCurveNode(const KFCurveNode&) = delete;
    KFCurveNode& operator=(const KFCurveNode&) = delete;

    const char* GetName() const { return mName.c_str(); }
    void SetName(const char* n) { mName = n ? n : ""; }
    const char* GetUserName() const { return mUserName.c_str(); }
    void SetUserName(const char* n) { mUserName = n ? n : ""; }

    // Transform kind (translation, rotation, scaling) chosen when the node was
    // made; store writes such nodes as "T", "R", "S" when asked.
    int GetTransformKind() const { return mKind; }
    void SetTransformKind(int k) { mKind = k; }

    // The node's own curve: null, a curve it owns, or one it borrows.
    KFCurve* FCurveGet() const { return mCurve; }
    KFCurve* FCurveCreate();                 // a fresh owned curve (replaces any previous one)
    void FCurveSetBorrowed(KFCurve* curve);  // not owned; the owner must outlive the node
    bool FCurveIsOwned() const { return mOwned != nullptr; }
    void FCurveDetach();                     // forgets a borrowed curve, deletes an owned one

    int GetCount() const { return int(mChildren.size()); }
    KFCurveNode* Get(int index) const;
    KFCurveNode* Find(const char* name) const;
    KFCurveNode* Add(std::unique_ptr<KFCurveNode> child);
    KFCurveNode* GetParent() const { return mParent; }

    int GetLayerType() const { return mLayerType; }
    void SetLayerType(int t) { mLayerType = t; }
    int GetLayerID() const { return mLayerId; }
    void SetLayerID(int id) { mLayerId = id; }
    KFCurveNode* GetLayerNode() const { return mLayerNode.get(); }
    void SetLayerNode(std::unique_ptr<KFCurveNode> n) { mLayerNode = std::move(n); }

    // Time warp, kept as a reference id only.
    bool HasTimeWarp() const { return mHasTimeWarp; }
    std::int64_t GetTimeWarpID() const { return mTimeWarpId; }
    void SetTimeWarpID(std::int64_t id) { mTimeWarpId = id; mHasTimeWarp = true; }

    // Writes `fieldName: "<name>" { ... }` (children as "Channel" records, curves
    // in the legacy key version 4005 with their colour).
    bool FbxStore(KFbx& file, const char* fieldName = "Channel", bool rotationNames = true,
                  bool layerChannel = true) const;
    // Reads the content of the current block (the record's own value, the name,
    // is read by the caller). Returns false when a curve was malformed.
    bool FbxRetrieve(KFbx& file);

private:
    std::string mName;
    std::string mUserName;
    int mKind = eLAYER_NONE;
    KFCurve* mCurve = nullptr;
    std::unique_ptr<KFCurve> mOwned;
    std::vector<std::unique_ptr<KFCurveNode>> mChildren;
    KFCurveNode* mParent = nullptr;
    std::unique_ptr<KFCurveNode> mLayerNode;
    int mLayerType = eLAYER_NONE;
    int mLayerId = 0;
    bool mHasTimeWarp = false;
    std::int64_t mTimeWarpId = 0;
};

}  // namespace fbx
