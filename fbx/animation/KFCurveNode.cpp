/*
 * Writes a tree of curve nodes as nested "Channel" records and reads it back. Storing and reading
 * both recurse: a node handles its own curve and fields, its children, then an optional
 * "LayerChannel" node. For reading, the caller must already have read the record's name and
 * entered its block, as RetrieveNode itself does for sub-records. mCurve is the curve in use and
 * mOwned holds it only when the node owns it, so the curve methods change both together.
 */
#include "fbx/animation/KFCurveNode.h"

#include "fbx/fieldfile/KFbx.h"

#include <cstring>

namespace fbx {
namespace {

// The root is depth 0. A node at depth 32 still reads its own curve and layer fields, but none of
// its sub-records, and the whole read returns false.
constexpr int kMaxDepth = 32;  // nesting bound for hostile files

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

bool RetrieveNode(KFCurveNode& node, KFbx& f, int depth);

}  // namespace

KFCurveNode::KFCurveNode(const char* name, int layerType) : mName(name ? name : ""), mKind(layerType) {}

KFCurveNode::~KFCurveNode() = default;

KFCurve* KFCurveNode::FCurveCreate() {
    // Assigning deletes any curve owned before, so pointers obtained earlier from FCurveGet become
    // invalid.
    mOwned = std::make_unique<KFCurve>();
    mCurve = mOwned.get();
    return mCurve;
}

void KFCurveNode::FCurveSetBorrowed(KFCurve* curve) {
    // An owned curve is deleted here, so the argument must not be that same curve.
    mOwned.reset();
    mCurve = curve;
}

void KFCurveNode::FCurveDetach() {
    mOwned.reset();
    mCurve = nullptr;
}

KFCurveNode* KFCurveNode::Get(int index) const {
    if (index < 0 || index >= int(mChildren.size())) return nullptr;
    return mChildren[std::size_t(index)].get();
}

KFCurveNode* KFCurveNode::Find(const char* name) const {
    if (!name) return nullptr;
    // Searches direct children only; with duplicate names the first one added wins.
    for (const auto& c : mChildren)
        if (c->mName == name) return c.get();
    return nullptr;
}

KFCurveNode* KFCurveNode::Add(std::unique_ptr<KFCurveNode> child) {
    if (!child) return nullptr;
    // A raw back pointer is enough because nodes cannot be copied and live on the heap, so growing
    // mChildren never moves them.
    child->mParent = this;
    mChildren.push_back(std::move(child));
    return mChildren.back().get();
}

bool KFCurveNode::FbxStore(KFbx& f, const char* fieldName, bool rotationNames, bool layerChannel) const {
    const char* name = mName.c_str();
    if (rotationNames) {
        if (mKind == eLAYER_TRANSLATION) name = "T";
        else if (mKind == eLAYER_ROTATION) name = "R";
        else if (mKind == eLAYER_SCALING) name = "S";
    }
    f.FieldWriteBegin(fieldName ? fieldName : "Channel");
    f.FieldWriteS(name);
    f.FieldWriteBlockBegin();
    if (mUserName != mName && !mUserName.empty()) f.FieldWriteS("UserName", mUserName.c_str());
    if (mHasTimeWarp) f.FieldWriteLL("TimeWarpID", mTimeWarpId);
    bool ok = true;
    // The call stands left of && so that writing goes on after an earlier failure. Version 4005 is
    // below 4007 and selects the letter-coded key list.
    if (mCurve) ok = mCurve->FbxStore(f, false, true, 4005) && ok;
    for (const auto& c : mChildren) ok = c->FbxStore(f, "Channel", rotationNames, layerChannel) && ok;
    if (mLayerId != 0) f.FieldWriteI("LayerID", mLayerId);
    if (mLayerType != 0) f.FieldWriteI("LayerType", mLayerType);
    if (mLayerNode && layerChannel) ok = mLayerNode->FbxStore(f, "LayerChannel", rotationNames, layerChannel) && ok;
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
    // A negative error code means no error.
    return ok && f.GetLastErrorCode() < 0;
}

bool KFCurveNode::FbxRetrieve(KFbx& f) { return RetrieveNode(*this, f, 0); }

namespace {

bool RetrieveNode(KFCurveNode& node, KFbx& f, int depth) {
    bool ok = true;
    if (f.FieldReadBegin("UserName")) {
        std::string u = f.FieldReadS();
        node.SetUserName(u.c_str());
        f.FieldReadEnd();
    } else {
        node.SetUserName(node.GetName());
    }
    // The node's own curve, when the block carries one.
    if (f.FieldGetInstanceCount("KeyVer") > 0 || f.FieldGetInstanceCount("Default") > 0 ||
        f.FieldGetInstanceCount("KeyCount") > 0) {
        // A "Default" alone is enough to create a curve; without any of the three fields the
        // node's curve is left as it was.
        KFCurve* c = node.FCurveCreate();
        ok = c->FbxRetrieve(f, true) && ok;
    }
    node.SetLayerID(f.FieldReadI("LayerID", 0));
    node.SetLayerType(f.FieldReadI("LayerType", 0));
    if (depth < kMaxDepth) {
        while (f.FieldReadBegin("Channel")) {
            std::string name = f.FieldReadS();
            auto child = std::make_unique<KFCurveNode>(name.c_str());
            if (f.FieldReadBlockBegin()) {
                ok = RetrieveNode(*child, f, depth + 1) && ok;
                f.FieldReadBlockEnd();
            }
            node.Add(std::move(child));
            f.FieldReadEnd();
        }
        if (f.FieldReadBegin("LayerChannel")) {
            std::string name = f.FieldReadS();
            auto layer = std::make_unique<KFCurveNode>(name.c_str());
            if (f.FieldReadBlockBegin()) {
                ok = RetrieveNode(*layer, f, depth + 1) && ok;
                f.FieldReadBlockEnd();
            }
            node.SetLayerNode(std::move(layer));
            f.FieldReadEnd();
        }
    } else {
        ok = false;
    }
    if (f.FieldReadBegin("TimeWarpID")) {
        const std::int64_t id = f.FieldReadLL();
        const std::string n = node.GetName();
        KFCurveNode* target = &node;
        if ((n == "X" || n == "Y" || n == "Z") && node.GetParent()) target = node.GetParent();
        target->SetTimeWarpID(id);
        f.FieldReadEnd();
    }
    // Layer type from the name.
    const std::string n = node.GetName();
    // Must run after the children are read, since rotation needs exactly three. An "R" node with
    // only X and Y and a stored LayerType of 2 ends up as 0.
    if ((n == "R" || node.GetTransformKind() == KFCurveNode::eLAYER_ROTATION) && node.GetCount() == 3)
        node.SetLayerType(KFCurveNode::eLAYER_ROTATION);
    else if (node.GetLayerType() == KFCurveNode::eLAYER_ROTATION)
        node.SetLayerType(KFCurveNode::eLAYER_NONE);
    // The name overrides the LayerType that was read.
    if (n == "T" || Contains(n, "Translation")) node.SetLayerType(KFCurveNode::eLAYER_TRANSLATION);
    if (n == "S" || Contains(n, "Scaling")) node.SetLayerType(KFCurveNode::eLAYER_SCALING);
    // A transform kind that was already set is kept.
    if (node.GetTransformKind() == KFCurveNode::eLAYER_NONE) node.SetTransformKind(node.GetLayerType());
    return ok;
}

}  // namespace
}  // namespace fbx
