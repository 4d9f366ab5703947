#pragma once
// Animation conversion: FBX curves become koruAnimation channels, grouped in
// one koruAnimation::Animation per named animation stack under a single
// koruAnimation::BasicAnimationManager.
//
// Played values follow the curves' own evaluation:
//   - a translation or scale whose X, Y and Z curves have keys at different
//     times gets keys at the union of those times, each component taking its
//     own curve's value there (not its next key's value);
//   - cubic channels carry, per segment, the control points that reproduce
//     the curve's Bezier between the two times (value ± slope × span / 3),
//     taken from the curve's own slopes at both ends.
// The interpolation of a channel is that of key 0 of its (first) curve.
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fbx/core/KFbxProperty.h"
#include "koru/Quat.h"
#include "koru/Vec3d.h"
#include "koru/ref_ptr.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Channel.h"

namespace fbx {
class KFbxAnimCurve;
class KFbxAnimLayer;
class KFbxAnimStack;
class KFbxGeometry;
class KFbxNode;
class KFbxScene;
}  // namespace fbx

namespace pluginfbx {

// Three angles in degrees and a rotation order (0..6) to a quaternion.
using EulerToQuatFunction = koru::Quat (*)(const koru::Vec3d& degrees, int order);

// What the conversion had to repair.
struct AnimationConversionStats {
    unsigned nonFiniteValues = 0;  // NaN or infinite values replaced by the default
    unsigned keysOutOfOrder = 0;   // curves whose keys are not in time order
};

// Three-float channel (translation, scale) from up to three curves (null
// for a missing one) and the property's value for components without keys.
// Null when no curve has keys.
koru::ref_ptr<koruAnimation::Channel> makeVec3Channel(fbx::KFbxAnimCurve* const curves[3], const koru::Vec3d& defaults,
                                                      const std::string& name, const std::string& targetName,
                                                      AnimationConversionStats* stats = nullptr);

// Float rotation channel of one axis, angles in radians. A curve without
// keys gives a step channel without keys (it binds and drives nothing).
koru::ref_ptr<koruAnimation::Channel> makeRotationChannel(fbx::KFbxAnimCurve* curve, double defaultDegrees,
                                                          const std::string& name, const std::string& targetName,
                                                          AnimationConversionStats* stats = nullptr);

// Quaternion channel "quaternion" from the three rotation curves, keys at
// the union of their key times. Null when no curve has keys.
koru::ref_ptr<koruAnimation::Channel> makeQuaternionChannel(fbx::KFbxAnimCurve* const curves[3],
                                                            const koru::Vec3d& defaultDegrees, int order,
                                                            EulerToQuatFunction eulerToQuat,
                                                            const std::string& targetName,
                                                            AnimationConversionStats* stats = nullptr);

// Float linear weight channel (percent to 0..1) named after the target index.
// Null when the curve has no keys.
koru::ref_ptr<koruAnimation::Channel> makeShapeWeightChannel(fbx::KFbxAnimCurve* curve, unsigned targetIndex,
                                                             const std::string& targetName,
                                                             AnimationConversionStats* stats = nullptr);

// Per-import animation state: the named stacks of the scene, the manager
// (made on first need), unique update-callback names.
class AnimationConverter {
public:
    // makeManager, when given, supplies the manager on first need (the node
    // converter's); otherwise the converter makes its own.
    AnimationConverter(fbx::KFbxScene* scene, EulerToQuatFunction eulerToQuat,
                       std::function<koruAnimation::BasicAnimationManager*()> makeManager = {});

    // The named stacks (stacks with an empty name are left out), in order.
    const std::vector<fbx::KFbxAnimStack*>& getStacks() const { return _stacks; }

    // True when some layer of some named stack has a curve for the property
    // on the channel ("X", "Y", "Z"; null: any of the three).
    bool isAnimated(const fbx::KFbxProperty& property, const char* channel = nullptr) const;

    // Makes the translation, rotation and scale channels of the node for
    // every layer of every named stack, targeting targetName. True when at
    // least one channel was made.
    bool convertNode(fbx::KFbxNode* node, const std::string& targetName);

    // One layer of one stack; the animation that received channels, or null.
    koruAnimation::Animation* convertLayer(fbx::KFbxNode* node, fbx::KFbxAnimLayer* layer, const std::string& stackName,
                                           const std::string& targetName);

    // Adds a channel to the animation of the stack (made and registered if missing).
    void addChannel(koruAnimation::Channel* channel, const std::string& stackName);

    // The weight channels of shape shapeIndex of a geometry, for every layer
    // of every named stack, driving target index targetIndex of the update
    // callback targetName. Returns how many were made.
    unsigned addShapeWeightChannels(const std::string& targetName, fbx::KFbxGeometry* geometry, int shapeIndex,
                                    unsigned targetIndex);

    // A name for an update callback that no earlier call returned: the name
    // itself, else the name followed by "_1", "_2", ...
    std::string uniqueCallbackName(const std::string& name);

    // Null until some channel was made.
    koruAnimation::BasicAnimationManager* getManager() const { return _manager.get(); }
    const AnimationConversionStats& getStats() const { return _stats; }
    // One-key channels that hold an element at rest in stacks that do not
    // animate it while another stack does.
    unsigned getNumRestChannels() const { return _restChannels; }

private:
    koruAnimation::Animation* animationFor(const std::string& stackName);
    void addRestChannels(fbx::KFbxNode* node, const std::string& targetName);

    fbx::KFbxScene* _scene;
    EulerToQuatFunction _eulerToQuat;
    std::vector<fbx::KFbxAnimStack*> _stacks;
    std::function<koruAnimation::BasicAnimationManager*()> _makeManager;
    koru::ref_ptr<koruAnimation::BasicAnimationManager> _manager;
    std::set<std::string> _usedNames;
    std::map<std::string, unsigned> _nextSuffix;
    AnimationConversionStats _stats;
    std::set<std::pair<std::string, std::string>> _made;  // (stack, channel) of the node being converted
    unsigned _restChannels = 0;
};

}  // namespace pluginfbx
