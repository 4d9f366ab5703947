#pragma once
// An animation curve node animates one property of one object: one channel per
// component of the property, each channel a child of the compound property "d"
// (full names d|X, d|Y, d|Z) whose source curves drive it. Curve nodes are
// members of a layer and sources of the animated property.
#include "fbx/animation/KFCurveNode.h"
#include "fbx/time/KTime.h"
#include "fbx/core/KFbxObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fbx {

class KFbxAnimCurve;
class KFbxAnimLayer;
class KFbxScene;

class KFbxAnimCurveNode : public KFbxObject {
    KFBXOBJECT_DECLARE(KFbxAnimCurveNode, KFbxObject)
public:
    enum ETransformKind { eOTHER = 0, eTRANSLATION = 1, eROTATION = 2, eSCALING = 3, eQUATERNION = 4 };

    // A curve node made from a property: channels per its data type (X, Y[, Z[, W]]
    // for vectors, 0..9 A..F for matrices, else one channel named after the property
    // with its data type), holding the property's current value; named after the
    // property ("T", "R", "S" for the local transform). Created in `scene`; not
    // connected to anything. Null for an invalid property or without a scene.
    static KFbxAnimCurveNode* CreateTypedCurveNode(const KFbxProperty& property, KFbxScene* scene);

    // Curve node name used for a property name ("Lcl Translation" -> "T", ...).
    static const char* CurveNodeNameFor(const char* propertyName);

    // The compound property "d" holding the channels.
    KFbxProperty GetChannels() const { return FindProperty("d"); }
    unsigned GetChannelsCount() const;
    // Index of the channel of that name, -1 when none; 0 for a missing or empty name.
    int GetChannelIndex(const char* name) const;
    KFbxProperty GetChannel(int index) const;
    KFbxProperty GetChannel(const char* name = nullptr) const;  // the first for no name
    double GetChannelValue(const char* name, double def = 0.0) const;
    double GetChannelValue(int index, double def = 0.0) const;
    bool SetChannelValue(int index, double value);
    // Adds a channel (animatable and animated) under "d". The readers use it for
    // the "d|X"-style properties of a file; returns the channel, invalid on failure.
    KFbxProperty AddChannel(const char* name, double value);
    KFbxProperty AddChannel(const char* name, const KFbxDataType& type, const KFbxProperty& valueFrom);

    // Curves of a channel (sources of class KFbxAnimCurve). With a curve-node name
    // other than this node's, the curve node of that name connected below is asked.
    int GetCurveCount(int channel, const char* curveNodeName = nullptr) const;
    KFbxAnimCurve* GetCurve(int channel, int index = 0, const char* curveNodeName = nullptr) const;
    // Connects a curve as a source of the channel; with putFirst it becomes the first source.
    bool ConnectToChannel(KFbxAnimCurve* curve, int channel, bool putFirst = false);
    bool ConnectToChannel(KFbxAnimCurve* curve, const char* channel, bool putFirst = false);
    // Creates a curve in the node's scene, connects it to the channel and gives it
    // the channel's value as default. Null when the channel or the scene is missing.
    KFbxAnimCurve* CreateCurve(const char* curveNodeName, int channel);
    KFbxAnimCurve* CreateCurve(const char* curveNodeName, const char* channel);

    // Values of every channel at a time (first curve, or the channel value without one).
    void Evaluate(double* values, int count, KTime time);
    std::vector<double> Evaluate(KTime time);

    // Union of the key intervals of every curve of this node and of the curve nodes
    // connected below it. start and stop are taken as given (initially infinite and
    // minus infinite); false when no curve had keys.
    bool GetAnimationInterval(KTime& start, KTime& stop) const;
    bool IsAnimated(bool recursive = false) const;

    int GetTransformKind() const { return mTransformKind; }
    void SetTransformKind(int k) { mTransformKind = k; }
    unsigned char GetRotationInterpolation() const { return mRotationInterpolation; }
    void SetRotationInterpolation(unsigned char v) { mRotationInterpolation = v; }

    // The legacy hierarchical form, built on demand from the channels: a single
    // channel gives the node its curve; several give one sub-node per channel.
    // Curves are borrowed from the connected curves, or fresh (default = channel
    // value) for channels without one.
    KFCurveNode* GetKFCurveNode(bool build = true);
    void ReleaseKFCurveNode();
    // Each channel's value becomes its curve's default value.
    void SyncChannelsWithKFCurve();

    // Makes (or completes) the property's curve node in a layer from a legacy node
    // read from a file: each channel gets a curve copied from the legacy sub-node of
    // the same name (or the legacy node's own curve for a single channel), and the
    // channel value becomes the curve's default value. Null for a property that cannot
    // be animated.
    static KFbxAnimCurveNode* CreateFromKFCurveNode(const KFCurveNode& legacy, const KFbxProperty& property,
                                                    KFbxAnimLayer* layer);

protected:
    KFbxAnimCurveNode(KFbxSdkManager& manager, const char* name) : KFbxObject(manager, name) {}
    void Construct(const KFbxObject* from) override;
    void Destruct(bool recursive, bool dependents) override;

private:
    unsigned char mChannelCountAtCreation = 0;
    int mTransformKind = eOTHER;
    unsigned char mRotationInterpolation = 0;
    std::unique_ptr<KFCurveNode> mLegacy;
    std::vector<bool> mLegacyCreated;
    std::vector<int> mHints;

    // Channel handles and first curves, rebuilt when the node's connections change.
    struct Channel {
        KFbxProperty property;
        KFbxAnimCurve* curve;  // the first curve
        KFCurve* keys;         // its key container
    };
    struct ChannelCache {
        bool valid = false;
        std::uint32_t changeCount = 0;
        std::vector<Channel> channels;
    };
    mutable ChannelCache mCache;
    const ChannelCache& Channels() const;
};

// Property-side lookups.
// The curve node of a property in a layer: the first source curve node that is a
// member of the layer; made (typed, added to the layer, connected) when create is set.
KFbxAnimCurveNode* KFbxGetCurveNode(const KFbxProperty& property, KFbxAnimLayer* layer, bool create = false);
// Makes the typed curve node of an animatable property of an object in a scene,
// adds it to the layer, marks the property animated and connects it.
KFbxAnimCurveNode* KFbxCreateCurveNode(const KFbxProperty& property, KFbxAnimLayer* layer);
// The first curve of a channel of the property's curve node in a layer ("X", "Y",
// "Z"...; null for the property's only channel); made when create is set.
KFbxAnimCurve* KFbxGetCurve(const KFbxProperty& property, KFbxAnimLayer* layer, const char* channel = nullptr,
                            bool create = false);
KFbxAnimCurve* KFbxGetCurve(const KFbxProperty& property, KFbxAnimLayer* layer, const char* curveNodeName,
                            const char* channel, bool create);
// The legacy curve of a property's channel for the scene's first stack and layer.
KFCurve* KFbxGetKFCurve(const KFbxProperty& property, const char* channel = nullptr);

}  // namespace fbx
