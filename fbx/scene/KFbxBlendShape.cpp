#include "fbx/scene/KFbxBlendShape.h"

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
    if (from && from != this && dynamic_cast<const KFbxBlendShapeChannel*>(from)) Copy(*from);
}

bool KFbxBlendShapeChannel::AddTargetShape(KFbxShape* shape, double fullWeight) {
    if (!shape || !ConnectSrcObject(shape)) return false;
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

}  // namespace fbx
