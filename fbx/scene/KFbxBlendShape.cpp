/*
 * Implements the blend-shape deformer and its channels as object connections: channels are sources
 * of the deformer, target shapes are sources of a channel, and the deformer is a source of its
 * geometry, so the getters are queries over those links. Only the full weights are kept in a
 * vector beside the links. KFbxShapeListToBlendShape uses these classes to give a geometry's loose
 * shapes a deformer, and Build records what it changes so that Undo can reverse it; Undo has to
 * run while the recorded objects still exist.
 */
#include "fbx/scene/KFbxBlendShape.h"

#include <cstring>

#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/core/KFbxDocument.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxShape.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxBlendShape, "", "", "")
KFBXOBJECT_IMPLEMENT(KFbxBlendShapeChannel, "", "", "")

bool KFbxBlendShape::AddBlendShapeChannel(KFbxBlendShapeChannel* channel) {
    return channel && ConnectSrcObject(channel);
}

int KFbxBlendShape::GetBlendShapeChannelCount() const { return GetSrcObjectCount(KFbxBlendShapeChannel::ClassId); }

KFbxBlendShapeChannel* KFbxBlendShape::GetBlendShapeChannel(int index) const {
    if (index < 0 || index >= GetBlendShapeChannelCount()) return nullptr;
    return static_cast<KFbxBlendShapeChannel*>(GetSrcObject(KFbxBlendShapeChannel::ClassId, index));
}

KFbxGeometry* KFbxBlendShape::GetGeometry() const {
    return static_cast<KFbxGeometry*>(GetDstObject(KFbxGeometry::ClassId, 0));
}

bool KFbxBlendShape::IsOwnedSource(const KFbxObject& source, bool recursive) const {
    if (source.Is(KFbxBlendShapeChannel::ClassId)) return true;
    return KFbxDeformer::IsOwnedSource(source, recursive);
}

bool KFbxBlendShapeChannel::ConstructProperties(bool forceSet) {
    if (!KFbxSubDeformer::ConstructProperties(forceSet)) return false;
    KFbxCreateTypedProperty(this, "DeformPercent", DTNumber, 0.0, forceSet, KFbxPropertyFlags::eANIMATABLE);
    return true;
}

void KFbxBlendShapeChannel::Construct(const KFbxObject* from) {
    KFbxSubDeformer::Construct(from);
    mFullWeights.clear();
    // Copying is limited to another channel; given null or an object of another type, the channel
    // starts with no full weights.
    if (from && from != this && dynamic_cast<const KFbxBlendShapeChannel*>(from)) Copy(*from);
}

bool KFbxBlendShapeChannel::AddTargetShape(KFbxShape* shape, double fullWeight) {
    if (!shape || !ConnectSrcObject(shape)) return false;
    // The new shape is already counted here, so the list is cut or zero-padded to one entry per
    // earlier shape before its weight is added. With two shapes present and an empty list, the
    // count is 3, the list becomes 0, 0 and then 0, 0, 100 for a weight of 100.
    mFullWeights.resize(std::size_t(GetTargetShapeCount()) - 1);
    mFullWeights.push_back(fullWeight);
    return true;
}

int KFbxBlendShapeChannel::GetTargetShapeCount() const { return GetSrcObjectCount(KFbxShape::ClassId); }

KFbxShape* KFbxBlendShapeChannel::GetTargetShape(int index) const {
    if (index < 0 || index >= GetTargetShapeCount()) return nullptr;
    return static_cast<KFbxShape*>(GetSrcObject(KFbxShape::ClassId, index));
}

KFbxBlendShape* KFbxBlendShapeChannel::GetBlendShape() const {
    return static_cast<KFbxBlendShape*>(GetDstObject(KFbxBlendShape::ClassId, 0));
}

KFbxObject& KFbxBlendShapeChannel::Copy(const KFbxObject& from) {
    KFbxSubDeformer::Copy(from);
    if (auto* c = dynamic_cast<const KFbxBlendShapeChannel*>(&from); c && c != this) mFullWeights = c->mFullWeights;
    return *this;
}

namespace {
// A channel counts only when it leads through a blend shape to some geometry; a shape whose
// channels are detached is still treated as loose.
bool IsChannelTarget(const KFbxShape& s) {
    for (int i = 0; i < s.GetDstObjectCount<KFbxBlendShapeChannel>(); ++i)
        if (KFbxBlendShapeChannel* c = s.GetDstObject<KFbxBlendShapeChannel>(i))
            if (c->GetBlendShape() && c->GetBlendShape()->GetGeometry()) return true;
    return false;
}
// Gives a curve node's one channel another name: a channel of that name
// takes the value, flags and curves of the old one, which is removed.
void RenameChannel(KFbxAnimCurveNode& node, const char* name) {
    KFbxProperty old = node.GetChannel(0);
    KFbxProperty now = node.AddChannel(name, old.GetPropertyDataType(), old);
    if (!now.IsValid()) return;
    now.ModifyFlags(old.GetFlags(), true);
    // Disconnecting takes the curve out of slot 0, so the loop moves on to the next one and ends
    // when none are left.
    while (KFbxObject* curve = old.GetSrcObject(0)) {
        old.DisconnectSrcObject(curve);
        now.ConnectSrcObject(curve);
    }
    old.Destroy();
}
}  // namespace

bool KFbxShapeListToBlendShape::Build(KFbxGeometry& geometry) {
    std::vector<int> loose;
    for (int i = 0; i < geometry.GetShapeCount(); ++i)
        if (KFbxShape* s = geometry.GetShape(i); s && !IsChannelTarget(*s)) loose.push_back(i);
    // Leaving before any member is set or object created keeps the geometry and this object
    // unchanged.
    if (loose.empty()) return false;
    mGeometry = &geometry;
    KFbxSdkManager& manager = *geometry.GetFbxSdkManager();
    KFbxDocument* doc = geometry.GetDocument();
    mBlend = static_cast<KFbxBlendShape*>(manager.CreateObject(KFbxBlendShape::ClassId, geometry.GetName()));
    if (!mBlend) return false;
    if (doc) doc->AddMember(mBlend);
    geometry.ConnectSrcObject(mBlend);
    for (int i : loose) {
        KFbxShape* shape = geometry.GetShape(i);
        const std::string name = geometry.GetShapeName(i) ? geometry.GetShapeName(i) : "";
        auto* ch = static_cast<KFbxBlendShapeChannel*>(manager.CreateObject(KFbxBlendShapeChannel::ClassId, name.c_str()));
        if (!ch) continue;
        mChannels.push_back(ch);
        if (doc) doc->AddMember(ch);
        mBlend->AddBlendShapeChannel(ch);
        // Only shapes without a document are added and noted, so Undo does not remove a shape that
        // was a member before.
        if (doc && !shape->GetDocument()) {
            doc->AddMember(shape);
            mJoined.push_back(shape);
        }
        // A shape of a channel is listed under its own name.
        if (name != shape->GetName()) {
            mRenamed.emplace_back(shape, shape->GetName());
            shape->SetName(name.c_str());
        }
        ch->AddTargetShape(shape, 100.0);
        KFbxProperty weight = geometry.FindProperty(name.c_str());
        // Without a weight property of that name the channel keeps its default percent and has no
        // curve nodes to take over.
        if (!weight.IsValid()) continue;
        ch->DeformPercent().Set(weight.Get<double>());
        while (KFbxObject* node = weight.GetSrcObject(KFbxAnimCurveNode::ClassId, 0)) {
            // Curve nodes are found by the name of the property they animate.
            mMovedCurveNodes.push_back(MovedCurveNode{node, name, node->GetName(), ""});
            weight.DisconnectSrcObject(node);
            node->SetName("DeformPercent");
            // Its one channel, named after the property, too.
            auto* cn = static_cast<KFbxAnimCurveNode*>(node);
            if (cn->GetChannelsCount() == 1 && std::strcmp(cn->GetChannel(0).GetName(), "DeformPercent") != 0) {
                // Saved before the rename, which destroys the channel holding this name; a node
                // whose channel is not renamed keeps an empty formerChannel.
                mMovedCurveNodes.back().formerChannel = cn->GetChannel(0).GetName();
                RenameChannel(*cn, "DeformPercent");
            }
            ch->DeformPercent().ConnectSrcObject(node);
        }
    }
    return true;
}

void KFbxShapeListToBlendShape::Undo() {
    if (!mGeometry) return;
    // Curve nodes go back first, while the channels and their DeformPercent properties still
    // exist. A record does not hold which channel took the node, so it is disconnected from each
    // of them.
    for (const MovedCurveNode& m : mMovedCurveNodes) {
        for (KFbxBlendShapeChannel* ch : mChannels) ch->DeformPercent().DisconnectSrcObject(m.node);
        m.node->SetName(m.formerName.c_str());
        if (!m.formerChannel.empty()) RenameChannel(*static_cast<KFbxAnimCurveNode*>(m.node), m.formerChannel.c_str());
        KFbxProperty p = mGeometry->FindProperty(m.property.c_str());
        if (p.IsValid()) p.ConnectSrcObject(m.node);
    }
    for (KFbxBlendShapeChannel* ch : mChannels) {
        // The links are cut before Destroy, so the target shapes are no longer sources of the
        // channel when it goes.
        ch->DisconnectAllSrcObject();
        ch->DisconnectAllDstObject();
        ch->Destroy();
    }
    if (mBlend) {
        mBlend->DisconnectAllSrcObject();
        mBlend->DisconnectAllDstObject();
        mBlend->Destroy();
    }
    for (auto& [shape, name] : mRenamed) shape->SetName(name.c_str());
    if (KFbxDocument* doc = mGeometry->GetDocument())
        for (KFbxShape* s : mJoined) doc->RemoveMember(s);
    // With the geometry null again, a second Undo returns at once and a later Build starts from
    // empty records.
    mGeometry = nullptr;
    mBlend = nullptr;
    mChannels.clear();
    mMovedCurveNodes.clear();
    mRenamed.clear();
    mJoined.clear();
}

}  // namespace fbx
