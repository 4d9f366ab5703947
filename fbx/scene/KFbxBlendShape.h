#pragma once
// Blend shapes as current FBX files hold them: a blend-shape deformer on a
// geometry, its channels, and per channel the target shapes in order of their
// full weights (in-between shapes first, the full-weight shape last).
//
// The geometry presents each channel's full-weight shape in its shape list
// (KFbxGeometry::GetShape and friends), so code that plays shapes needs no
// special case; the channel keeps every target and its "DeformPercent".
#include <string>
#include <utility>
#include <vector>

#include "fbx/scene/KFbxDeformer.h"
#include "fbx/scene/KFbxSubDeformer.h"

namespace fbx {

class KFbxBlendShapeChannel;
class KFbxGeometry;
class KFbxShape;

class KFbxBlendShape : public KFbxDeformer {
    KFBXOBJECT_DECLARE(KFbxBlendShape, KFbxDeformer)
public:
    const char* GetTypeName() const override { return "BlendShape"; }
    bool AddBlendShapeChannel(KFbxBlendShapeChannel* channel);
    int GetBlendShapeChannelCount() const;
    KFbxBlendShapeChannel* GetBlendShapeChannel(int index) const;
    // The geometry it deforms (its first geometry destination), or null.
    KFbxGeometry* GetGeometry() const;
    bool IsOwnedSource(const KFbxObject& source, bool recursive) const override;

protected:
    KFbxBlendShape(KFbxSdkManager& manager, const char* name) : KFbxDeformer(manager, name) {}
};

class KFbxBlendShapeChannel : public KFbxSubDeformer {
    KFBXOBJECT_DECLARE(KFbxBlendShapeChannel, KFbxSubDeformer)
public:
    const char* GetTypeName() const override { return "BlendShapeChannel"; }
    // "DeformPercent": the channel's weight, 0 to 100 (animatable).
    KFbxProperty DeformPercent() const { return FindProperty("DeformPercent"); }

    // Target shapes in order, each with the weight (percent) at which it is
    // reached; the last one is the full-weight shape.
    bool AddTargetShape(KFbxShape* shape, double fullWeight = 100.0);
    int GetTargetShapeCount() const;
    KFbxShape* GetTargetShape(int index) const;
    const std::vector<double>& GetTargetShapeFullWeights() const { return mFullWeights; }
    void SetTargetShapeFullWeights(std::vector<double> weights) { mFullWeights = std::move(weights); }
    KFbxBlendShape* GetBlendShape() const;

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxBlendShapeChannel(KFbxSdkManager& manager, const char* name) : KFbxSubDeformer(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;
    std::vector<double> mFullWeights;
};

// Shapes a geometry keeps only in its shape list (the older form, with no
// blend-shape deformer) moved onto a blend-shape deformer of that geometry:
// one channel per shape, named like the shape's list entry, with the shape as
// its full-weight target (100), the channel's "DeformPercent" taking the value
// of the geometry's weight property for the shape and the curve nodes
// animating that property (it and its channel renamed after it). The geometry's shape list and its weight curves
// (GetShapeChannel) read the same before and after.
class KFbxShapeListToBlendShape {
public:
    // Returns false (and changes nothing) when the geometry has no shape that
    // is not already the target of a blend-shape channel.
    bool Build(KFbxGeometry& geometry);
    // Takes back what Build did: the deformer and channels are destroyed, the
    // curve nodes go back to the geometry's properties, shape names return.
    void Undo();
    KFbxBlendShape* GetBlendShape() const { return mBlend; }

private:
    KFbxGeometry* mGeometry = nullptr;
    KFbxBlendShape* mBlend = nullptr;
    std::vector<KFbxBlendShapeChannel*> mChannels;
    struct MovedCurveNode {
        KFbxObject* node;
        std::string property;    // the geometry's weight property it animated
        std::string formerName;
        std::string formerChannel;  // empty when the channel kept its name
    };
    std::vector<MovedCurveNode> mMovedCurveNodes;
    std::vector<std::pair<KFbxShape*, std::string>> mRenamed;          // shape, former name
    std::vector<KFbxShape*> mJoined;                                     // shapes made document members
};

}  // namespace fbx
