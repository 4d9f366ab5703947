/*
 * Turns the keyed curves of an FBX node's translation, rotation and scaling, and of shape weights,
 * into animation channels, gathered in one Animation per stack name. For a node, convertNode
 * visits the layers of each stack, and convertLayer hands the curves to the channel makers. These
 * wrap each curve in a Component, take the union of the key times and write one keyframe at each
 * time. Finished channels go to the Animation that animationFor finds or registers in a manager
 * obtained on first need. The names made for a node collect in _made, which addRestChannels reads
 * afterwards to fill in the stacks that lack a channel, so it has to run after the last layer.
 */
#include "plugin/import/AnimationConverter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxNode.h"
#include "plugin/import/SceneReader.h"

using namespace fbx;
using namespace koruAnimation;

namespace pluginfbx {

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

bool hasKeys(KFbxAnimCurve* c) { return c && c->KeyGetCount() > 0; }

// Key data straight from the key container where the curve has one (the
// curve object's own accessors refresh its settings on every call).
struct KeyReader {
    // A null curve leaves both pointers null. The accessors below then have nothing to read from,
    // so they may be called only for a reader built on a real curve.
    explicit KeyReader(KFbxAnimCurve* c) : curve(c), keys(c ? static_cast<const KFbxAnimCurve*>(c)->GetKFCurve() : nullptr) {}
    int count() const { return keys ? keys->KeyGetCount() : curve->KeyGetCount(); }
    KTime time(int k) const { return keys ? keys->KeyGetTime(k) : curve->KeyGetTime(k); }
    float value(int k) const { return keys ? keys->KeyGetValue(k) : curve->KeyGetValue(k); }
    unsigned interpolation(int k) const {
        return (keys ? keys->KeyGetInterpolation(k) : curve->KeyGetInterpolation(k)) &
               (KFCURVE_INTERPOLATION_CONSTANT | KFCURVE_INTERPOLATION_LINEAR | KFCURVE_INTERPOLATION_CUBIC);
    }
    float leftDerivative(int k) const { return keys ? keys->KeyGetLeftDerivative(k) : curve->KeyGetLeftDerivative(k); }
    float rightDerivative(int k) const {
        return keys ? keys->KeyGetRightDerivative(k) : curve->KeyGetRightDerivative(k);
    }
    KFbxAnimCurve* curve;
    const KFCurve* keys;
};

// The first key decides for the whole curve, so there must be at least one; callers test hasKeys
// before. The mask drops other flag bits, which would make the comparisons with a single
// interpolation constant fail.
unsigned interpolationOf(KFbxAnimCurve* c) {
    return c->KeyGetInterpolation(0) & (KFCURVE_INTERPOLATION_CONSTANT | KFCURVE_INTERPOLATION_LINEAR |
                                        KFCURVE_INTERPOLATION_CUBIC);
}

// One component of a channel: its curve (null without keys) evaluated
// through the curve's own evaluation, with a search hint for increasing times.
class Component {
public:
    // A null or keyless curve is stored as null, and the component then yields its default at
    // every time. Default and curve values are both in the curve's unit; the scale is applied when
    // a value or slope is returned.
    Component(KFbxAnimCurve* curve, double def, double scale, AnimationConversionStats* stats)
        : _curve(hasKeys(curve) ? curve : nullptr), _keys(curve), _default(def), _scale(scale), _stats(stats) {
        if (!_curve) return;
        // One pass over the keys: their times, values and derivatives (read
        // in bulk from the key container, which works out each segment's
        // slope once for the tangents of both its keys), then their order.
        _count = _keys.count();
        const std::size_t n = std::size_t(_count);
        _times.resize(n);
        if (_keys.keys) {
            // The arrays need their full size here, because KeyGetAll writes through the bare
            // pointers.
            _values.resize(n);
            _left.resize(n);
            _right.resize(n);
            _keys.keys->KeyGetAll(_times.data(), _values.data(), _left.data(), _right.data());
        } else {
            // Without a key container only the times are copied. The value and slope arrays stay
            // empty, which tells keyValue, keyLeft and keyRight to ask the curve instead.
            for (int k = 0; k < _count; ++k) _times[std::size_t(k)] = _keys.time(k);
        }
        bool unordered = false;
        for (int k = 0; k < _count; ++k) {
            const KTime t = _times[std::size_t(k)];
            if (k == 0) {
                _first = _last = t;
            } else {
                // Equal times also clear the flag, since keyAt needs strictly increasing times,
                // but they do not count as out of order. Times 0, 2, 2 only clear _sorted, while
                // 0, 2, 1 also set unordered.
                if (t <= _last) _sorted = false;
                if (t < _times[std::size_t(k - 1)]) unordered = true;
                // Minimum and maximum instead of first and last key, so that slope knows the true
                // ends even when the keys are out of order.
                _first = std::min(_first, t);
                _last = std::max(_last, t);
            }
        }
        // Counted once per component, however many of its keys are misplaced.
        if (stats && unordered) ++stats->keysOutOfOrder;
    }

    const std::vector<KTime>& times() const { return _times; }
    bool sorted() const { return _sorted; }

    // Exactly at a key the stored value is returned, and between keys the curve is evaluated. A
    // result that is not finite is counted and replaced by the scaled default, or by 0 if the
    // default is not finite either, so that it cannot reach a keyframe.
    double value(KTime t) {
        if (!_curve) return _default * _scale;
        const int k = keyAt(t);
        const double v = k >= 0 ? double(keyValue(k)) : double(_curve->Evaluate(t, &_hint));
        if (std::isfinite(v)) return v * _scale;
        if (_stats) ++_stats->nonFiniteValues;
        return std::isfinite(_default) ? _default * _scale : 0.0;
    }
    // Slope (per second) just after and just before t.
    double rightSlope(KTime t) { return slope(t, false); }
    double leftSlope(KTime t) { return slope(t, true); }

private:
    // The key at exactly t, when the keys are in strictly increasing time
    // order; -1 otherwise. Times are asked for in increasing order, so a
    // cursor finds them in constant time.
    int keyAt(KTime t) {
        // With repeated or unordered times a time does not point to one definite key, so the
        // caller falls back on evaluating the curve.
        if (!_sorted) return -1;
        while (_cursor < _count && _times[std::size_t(_cursor)] < t) ++_cursor;
        while (_cursor > 0 && _times[std::size_t(_cursor - 1)] >= t) --_cursor;
        // For times 0, 1, 2, asking for 1 moves the cursor to index 1 and returns it; asking for
        // 1.5 then moves it to index 2, where the time differs, and gives -1. Past the last key
        // the cursor equals _count, so the bound is tested before the array is read.
        return _cursor < _count && _times[std::size_t(_cursor)] == t ? _cursor : -1;
    }

    float keyValue(int k) const { return _values.empty() ? _keys.value(k) : _values[std::size_t(k)]; }
    float keyLeft(int k) const { return _left.empty() ? _keys.leftDerivative(k) : _left[std::size_t(k)]; }
    float keyRight(int k) const { return _right.empty() ? _keys.rightDerivative(k) : _right[std::size_t(k)]; }

    double slope(KTime t, bool left) {
        // The channel holds its end values outside the keys, so the curve is
        // flat before its first and after its last key.
        if (!_curve || (left && t <= _first) || (!left && t >= _last)) return 0.0;
        // At a key the slopes are the key's own (what the evaluation uses there).
        const int k = keyAt(t);
        // A copy of the hint, so that looking up a derivative does not move the search position
        // that value uses.
        int hint = _hint;
        const double d = k >= 0 ? double(left ? keyLeft(k) : keyRight(k))
                                : double(left ? _curve->EvaluateLeftDerivative(t, &hint)
                                              : _curve->EvaluateRightDerivative(t, &hint));
        // A slope that is not finite becomes flat and, unlike a bad value, is not counted in the
        // statistics.
        return std::isfinite(d) ? d * _scale : 0.0;
    }

    KFbxAnimCurve* _curve;
    KeyReader _keys;
    std::vector<KTime> _times;
    std::vector<float> _values, _left, _right;  // per key, when read in bulk
    double _default;
    double _scale;
    // May be null; then nothing is counted.
    AnimationConversionStats* _stats;
    // Earliest and latest key time, set only when the component has a curve.
    KTime _first, _last;
    int _count = 0;
    int _cursor = 0;
    bool _sorted = true;
    int _hint = 0;
};

// Ascending, distinct key times of the components that have keys (merged
// when each is in order, sorted otherwise).
std::vector<KTime> unionOfKeyTimes(const std::vector<Component>& comps) {
    // X keys at 0, 1, 2 and Y keys at 0, 1.5 give 0, 1, 1.5, 2. The result is empty only if no
    // component has keys.
    std::vector<KTime> times;
    bool allSorted = true;
    for (const Component& c : comps) {
        if (c.times().empty()) continue;
        // Updated before the merge below, because std::merge needs both inputs in order. Once one
        // component is unsorted, later times are simply appended and the sort at the end puts them
        // right.
        allSorted = allSorted && c.sorted();
        if (times.empty()) {
            times = c.times();
        } else if (times != c.times()) {
            // Reached only when the two lists differ; axes keyed at the same times cost no more
            // than the comparison.
            std::vector<KTime> merged;
            merged.reserve(times.size() + c.times().size());
            if (allSorted)
                std::merge(times.begin(), times.end(), c.times().begin(), c.times().end(), std::back_inserter(merged));
            else
                merged = times, merged.insert(merged.end(), c.times().begin(), c.times().end());
            times.swap(merged);
        }
    }
    if (!allSorted) std::sort(times.begin(), times.end());
    // Merging keeps a time once for each input that has it. std::unique removes only neighbouring
    // duplicates, so it has to come after the sort.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

double seconds(KTime t) { return t.GetSecondDouble(); }

template <class ChannelType>
ChannelType* newChannel(const std::string& name, const std::string& targetName) {
    // Returned as a bare pointer; the callers pass it on to a ref_ptr or to an animation.
    auto* ch = new ChannelType;
    ch->setName(name);
    ch->setTargetName(targetName);
    return ch;
}

// Bezier control points of every component between consecutive times, from
// the components' values and slopes at both ends of each span.
template <class Value, int N>
void buildCubicKeys(std::vector<Component>& comps, const std::vector<KTime>& times,
                    TemplateKeyframeContainer<TemplateCubicBezier<Value>>& keys, Value (*make)(const double*)) {
    keys.reserve(times.size());
    // Holds each component's value at the start of the coming span. It is the end value of the
    // span before, so each time is evaluated only once per component.
    double next[N] = {};
    for (int c = 0; c < N && !times.empty(); ++c) next[c] = comps[c].value(times[0]);
    for (std::size_t i = 0; i < times.size(); ++i) {
        double p0[N], p1[N], p2[N];
        const bool last = i + 1 == times.size();
        const double span = last ? 0.0 : seconds(times[i + 1]) - seconds(times[i]);
        for (int c = 0; c < N; ++c) {
            p0[c] = next[c];
            if (last) {
                // No span follows the last key, so both its control points fall on the value
                // itself.
                p1[c] = p2[c] = p0[c];
                continue;
            }
            // Right slope at the start, then value and left slope at the end: each component is
            // asked for times that never go back, which suits the cursor in keyAt.
            const double r = comps[c].rightSlope(times[i]);
            const double p3 = comps[c].value(times[i + 1]);
            const double l = comps[c].leftSlope(times[i + 1]);
            // A cubic Bezier leaves its start with slope 3 * (p1 - p0) / span, hence the third of
            // the span; the end is mirrored. With p0 = 0, p3 = 3, a span of 0.5 s, a right slope
            // of 6 and a left slope of 0, p1 is 0 + 6 * 0.5 / 3 = 1 and p2 is 3.
            p1[c] = p0[c] + r * span / 3.0;
            p2[c] = p3 - l * span / 3.0;
            next[c] = p3;
        }
        // The end point p3 is not stored in this key; it becomes p0 of the next one.
        keys.push_back(TemplateKeyframe<TemplateCubicBezier<Value>>(
            seconds(times[i]), TemplateCubicBezier<Value>(make(p0), make(p1), make(p2))));
    }
}

koru::Vec3f makeVec3(const double* v) { return koru::Vec3f(float(v[0]), float(v[1]), float(v[2])); }
float makeFloat(const double* v) { return float(v[0]); }

}  // namespace

// Returns null when no axis has keys. Otherwise each key time of any axis gets a complete vector:
// with X keyed at 0 and 1 and Y at 0.5 there are three keys, X and Y are evaluated where they have
// no key of their own, and Z stays at its default.
koru::ref_ptr<Channel> makeVec3Channel(KFbxAnimCurve* const curves[3], const koru::Vec3d& defaults,
                                       const std::string& name, const std::string& targetName,
                                       AnimationConversionStats* stats) {
    int first = -1;
    for (int i = 0; i < 3 && first < 0; ++i)
        if (hasKeys(curves[i])) first = i;
    if (first < 0) return nullptr;
    // One channel has one interpolation type, so the first axis with keys decides for all three.
    const unsigned interp = interpolationOf(curves[first]);
    std::vector<Component> comps;
    for (int i = 0; i < 3; ++i) comps.emplace_back(curves[i], defaults[i], 1.0, stats);
    const std::vector<KTime> times = unionOfKeyTimes(comps);

    if (interp == KFCURVE_INTERPOLATION_CUBIC) {
        auto* ch = newChannel<Vec3CubicBezierChannel>(name, targetName);
        buildCubicKeys<koru::Vec3f, 3>(comps, times, *ch->getOrCreateKeyframeContainer(), makeVec3);
        return ch;
    }
    // Generic over the channel class, because step and linear channels take the same keyframes and
    // differ only in how they are played back.
    auto fill = [&](auto* ch) {
        auto* keys = ch->getOrCreateKeyframeContainer();
        keys->reserve(times.size());
        for (KTime t : times) {
            const koru::Vec3f v(float(comps[0].value(t)), float(comps[1].value(t)), float(comps[2].value(t)));
            keys->push_back(Vec3Keyframe(seconds(t), v));
        }
        return ch;
    };
    if (interp == KFCURVE_INTERPOLATION_CONSTANT) return fill(newChannel<Vec3StepChannel>(name, targetName));
    // Anything that is neither cubic nor constant ends up here as linear.
    return fill(newChannel<Vec3LinearChannel>(name, targetName));
}

// A curve without keys gives an empty step channel and not null, unlike the other makers.
// convertLayer therefore treats it as made and records its name.
koru::ref_ptr<Channel> makeRotationChannel(KFbxAnimCurve* curve, double defaultDegrees, const std::string& name,
                                           const std::string& targetName, AnimationConversionStats* stats) {
    if (!hasKeys(curve)) return newChannel<FloatStepChannel>(name, targetName);
    std::vector<Component> comps;
    // Curve and default are in degrees, the channel in radians: 90 becomes about 1.5708. Component
    // scales the slopes by the same factor, so the Bezier control points agree with the values.
    comps.emplace_back(curve, defaultDegrees, kDegToRad, stats);
    const std::vector<KTime> times = unionOfKeyTimes(comps);
    const unsigned interp = interpolationOf(curve);
    if (interp == KFCURVE_INTERPOLATION_CUBIC) {
        auto* ch = newChannel<FloatCubicBezierChannel>(name, targetName);
        buildCubicKeys<float, 1>(comps, times, *ch->getOrCreateKeyframeContainer(), makeFloat);
        return ch;
    }
    auto fill = [&](auto* ch) {
        auto* keys = ch->getOrCreateKeyframeContainer();
        keys->reserve(times.size());
        for (KTime t : times) keys->push_back(FloatKeyframe(seconds(t), float(comps[0].value(t))));
        return ch;
    };
    if (interp == KFCURVE_INTERPOLATION_CONSTANT) return fill(newChannel<FloatStepChannel>(name, targetName));
    return fill(newChannel<FloatLinearChannel>(name, targetName));
}

// The three angles are sampled together at each key time and turned into one quaternion, as a
// rotation cannot be interpolated by its axes separately here. The curves' own interpolation type
// is not consulted; the channel is spherical linear. Returns null without a conversion function or
// without keys on any axis.
koru::ref_ptr<Channel> makeQuaternionChannel(KFbxAnimCurve* const curves[3], const koru::Vec3d& defaultDegrees,
                                             int order, EulerToQuatFunction eulerToQuat,
                                             const std::string& targetName, AnimationConversionStats* stats) {
    if (!eulerToQuat || (!hasKeys(curves[0]) && !hasKeys(curves[1]) && !hasKeys(curves[2]))) return nullptr;
    std::vector<Component> comps;
    for (int i = 0; i < 3; ++i) comps.emplace_back(curves[i], defaultDegrees[i], 1.0, stats);
    const std::vector<KTime> times = unionOfKeyTimes(comps);
    auto* ch = newChannel<QuatSphericalLinearChannel>("quaternion", targetName);
    auto* keys = ch->getOrCreateKeyframeContainer();
    keys->reserve(times.size());
    for (KTime t : times) {
        // Left in degrees (scale 1.0), since the conversion function is given the angles as the
        // file has them.
        const koru::Vec3d deg(comps[0].value(t), comps[1].value(t), comps[2].value(t));
        keys->push_back(QuatKeyframe(seconds(t), eulerToQuat(deg, order)));
    }
    return ch;
}

// The factor 0.01 turns a curve value of 50 into a weight of 0.5. The channel is named after the
// target's index, so index 2 gives "2". Keys are joined linearly whatever the curve's
// interpolation, and a curve without keys gives null.
koru::ref_ptr<Channel> makeShapeWeightChannel(KFbxAnimCurve* curve, unsigned targetIndex, const std::string& targetName,
                                              AnimationConversionStats* stats) {
    if (!hasKeys(curve)) return nullptr;
    std::vector<Component> comps;
    comps.emplace_back(curve, 0.0, 0.01, stats);
    Component& comp = comps[0];
    const std::vector<KTime> times = unionOfKeyTimes(comps);
    auto* ch = newChannel<FloatLinearChannel>(std::to_string(targetIndex), targetName);
    auto* keys = ch->getOrCreateKeyframeContainer();
    keys->reserve(times.size());
    for (KTime t : times) keys->push_back(FloatKeyframe(seconds(t), float(comp.value(t))));
    return ch;
}

AnimationConverter::AnimationConverter(KFbxScene* scene, EulerToQuatFunction eulerToQuat,
                                       std::function<BasicAnimationManager*()> makeManager)
    : _scene(scene), _eulerToQuat(eulerToQuat), _makeManager(std::move(makeManager)) {
    // Without a scene the stack list stays empty, so isAnimated and convertNode return false and
    // no channels are made.
    if (!scene) return;
    const int n = scene->GetSrcObjectCount<KFbxAnimStack>();
    for (int i = 0; i < n; ++i) {
        KFbxAnimStack* stack = scene->GetSrcObject<KFbxAnimStack>(i);
        // The stack's name becomes the name of its animation and part of the entries in _made, so
        // a stack without a name is left out.
        if (stack && stack->GetName()[0] != '\0') _stacks.push_back(stack);
    }
}

// With a channel name only that curve is looked for; with null, X, Y and Z are tried. The test is
// whether a curve exists in some layer of a named stack, not whether it has keys.
bool AnimationConverter::isAnimated(const KFbxProperty& property, const char* channel) const {
    if (!property.IsValid()) return false;
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    for (KFbxAnimStack* stack : _stacks) {
        const int layers = stack->GetLayerCount();
        for (int l = 0; l < layers; ++l) {
            KFbxAnimLayer* layer = stack->GetLayer(l);
            if (!layer) continue;
            if (channel) {
                if (KFbxGetCurve(property, layer, channel)) return true;
                continue;
            }
            for (const char* axis : kAxes)
                if (KFbxGetCurve(property, layer, axis)) return true;
        }
    }
    return false;
}

bool AnimationConverter::convertNode(KFbxNode* node, const std::string& targetName) {
    if (!node) return false;
    // Names left over from the node before would make addRestChannels create channels that this
    // node does not need.
    _made.clear();
    for (KFbxAnimStack* stack : _stacks) {
        const int layers = stack->GetLayerCount();
        for (int l = 0; l < layers; ++l)
            if (KFbxAnimLayer* layer = stack->GetLayer(l)) convertLayer(node, layer, stack->GetName(), targetName);
    }
    // convertLayer notes each channel in _made, so an empty set means that no layer produced
    // anything and the caller needs no callback.
    if (_made.empty()) return false;
    addRestChannels(node, targetName);
    return true;
}

// A stack that does not animate an element another stack animates must
// still set it: otherwise, after switching animations, the element keeps
// the other stack's last value, where the file says it is at rest. Each
// such stack gets a one-key channel holding the property's own value.
void AnimationConverter::addRestChannels(KFbxNode* node, const std::string& targetName) {
    // With fewer than two stacks there is no other animation whose values could linger.
    if (_stacks.size() < 2) return;
    std::set<std::string> names;
    // Names from all stacks together. If one stack made "translate" and "rotateX" and another only
    // "translate", the second gets a rest channel for "rotateX".
    for (const auto& m : _made) names.insert(m.second);
    const auto valueOf = [](const KFbxProperty& p) {
        if (!p.IsValid()) return koru::Vec3d(0, 0, 0);
        const fbxDouble3 v = p.Get<fbxDouble3>();
        return koru::Vec3d(v[0], v[1], v[2]);
    };
    const koru::Vec3d t = valueOf(node->LclTranslation());
    const koru::Vec3d r = valueOf(node->LclRotation());
    // An invalid scaling property counts as 1, because the 0 that valueOf returns would shrink the
    // element to nothing.
    const koru::Vec3d sc = node->LclScaling().IsValid() ? valueOf(node->LclScaling()) : koru::Vec3d(1, 1, 1);
    const KFbxProperty orderProp = node->RotationOrder();
    const int order = orderProp.IsValid() ? orderProp.Get<int>() : 0;
    for (KFbxAnimStack* stack : _stacks) {
        const std::string stackName = stack->GetName();
        for (const std::string& name : names) {
            // This stack already animates the element, and a second channel would compete with the
            // real one.
            if (_made.count({stackName, name})) continue;
            koru::ref_ptr<Channel> ch;
            if (name == "translate" || name == "scale") {
                auto* c = newChannel<Vec3StepChannel>(name, targetName);
                const koru::Vec3d& v = name == "translate" ? t : sc;
                c->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(0.0, koru::Vec3f(v)));
                ch = c;
            } else if (name == "quaternion") {
                if (!_eulerToQuat) continue;
                auto* c = newChannel<QuatSphericalLinearChannel>(name, targetName);
                // Same function and rotation order as in makeQuaternionChannel, so the rest pose
                // is expressed just like the animated keys.
                c->getOrCreateKeyframeContainer()->push_back(QuatKeyframe(0.0, _eulerToQuat(r, order)));
                ch = c;
            } else if (name.size() == 7 && name.compare(0, 6, "rotate") == 0) {
                // The seventh character is the axis: "rotateZ" gives 'Z' - 'X' = 2, the index into
                // r. Other letters are skipped.
                const int axis = name[6] - 'X';
                if (axis < 0 || axis > 2) continue;
                auto* c = newChannel<FloatStepChannel>(name, targetName);
                // In radians, like the keys from makeRotationChannel.
                c->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(0.0, float(r[axis] * kDegToRad)));
                ch = c;
            }
            if (ch) {
                addChannel(ch.get(), stackName);
                ++_restChannels;
            }
        }
    }
}

// Makes the channels of one layer and adds them to the animation of its stack; layers of the same
// stack thus share one animation. Returns null when the layer has nothing for this node.
Animation* AnimationConverter::convertLayer(KFbxNode* node, KFbxAnimLayer* layer, const std::string& stackName,
                                            const std::string& targetName) {
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    koru::ref_ptr<Channel> slots[5];  // translation, three rotation slots, scale
    auto curvesOf = [&](const KFbxProperty& p, KFbxAnimCurve* out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = KFbxGetCurve(p, layer, kAxes[i]);
    };
    // Reads without a validity test, so it is called only after IsValid has been checked.
    auto valueOf = [](const KFbxProperty& p) {
        const fbxDouble3 v = p.Get<fbxDouble3>();
        return koru::Vec3d(v[0], v[1], v[2]);
    };

    const KFbxProperty rotation = node->LclRotation();
    if (rotation.IsValid()) {
        KFbxAnimCurve* curves[3];
        curvesOf(rotation, curves);
        const KFbxProperty orderProp = node->RotationOrder();
        const int order = orderProp.IsValid() ? orderProp.Get<int>() : 0;
        const KFbxProperty quat = node->QuaternionInterpolate();
        const koru::Vec3d r = valueOf(rotation);
        if (quat.IsValid() && quat.Get<bool>()) {
            // One channel covers all three axes, so slots 2 and 3 stay empty in this case.
            slots[1] = makeQuaternionChannel(curves, r, order, _eulerToQuat, targetName, &_stats);
        } else {
            // One channel per axis, and only for axes that have a curve in this layer.
            for (int i = 0; i < 3; ++i)
                if (curves[i])
                    slots[1 + i] = makeRotationChannel(curves[i], r[i], std::string("rotate") + kAxes[i], targetName,
                                                       &_stats);
        }
    }
    const KFbxProperty translation = node->LclTranslation();
    if (translation.IsValid()) {
        KFbxAnimCurve* curves[3];
        curvesOf(translation, curves);
        slots[0] = makeVec3Channel(curves, valueOf(translation), "translate", targetName, &_stats);
    }
    const KFbxProperty scaling = node->LclScaling();
    if (scaling.IsValid()) {
        KFbxAnimCurve* curves[3];
        curvesOf(scaling, curves);
        slots[4] = makeVec3Channel(curves, valueOf(scaling), "scale", targetName, &_stats);
    }
    bool any = false;
    for (const auto& s : slots) any = any || s.valid();
    // Tested before animationFor, which would otherwise create a manager and an empty animation
    // for a layer without channels.
    if (!any) return nullptr;
    Animation* animation = animationFor(stackName);
    for (const auto& s : slots) {
        if (!s.valid()) continue;
        animation->addChannel(s.get());
        // Tells addRestChannels that this stack sets the element. A set is enough, since two
        // layers may make the same channel.
        _made.insert({stackName, s->getName()});
    }
    return animation;
}

// The manager is created on the first call, through the supplied function if there is one, so a
// scene without channels gets none. Stacks with equal names end up in the same animation, because
// the lookup goes by name.
Animation* AnimationConverter::animationFor(const std::string& stackName) {
    if (!_manager) _manager = _makeManager ? _makeManager() : new BasicAnimationManager;
    if (Animation* a = _manager->findAnimation(stackName)) return a;
    koru::ref_ptr<Animation> a = new Animation;
    a->setName(stackName);
    _manager->registerAnimation(a.get());
    // The local reference ends here, so the returned pointer relies on the manager holding the
    // animation it has just registered.
    return a.get();
}

void AnimationConverter::addChannel(Channel* channel, const std::string& stackName) {
    if (!channel) return;
    animationFor(stackName)->addChannel(channel);
}

// Returns the number of channels made from curves; rest channels are not included. A null geometry
// or a shape index out of range gives 0.
unsigned AnimationConverter::addShapeWeightChannels(const std::string& targetName, KFbxGeometry* geometry,
                                                    int shapeIndex, unsigned targetIndex) {
    if (!geometry || shapeIndex < 0 || shapeIndex >= geometry->GetShapeCount()) return 0;
    unsigned made = 0;
    std::set<std::string> withChannel;
    for (KFbxAnimStack* stack : _stacks) {
        const int layers = stack->GetLayerCount();
        for (int l = 0; l < layers; ++l) {
            KFbxAnimLayer* layer = stack->GetLayer(l);
            if (!layer) continue;
            koru::ref_ptr<Channel> ch =
                makeShapeWeightChannel(geometry->GetShapeChannel(shapeIndex, layer, false), targetIndex, targetName,
                                       &_stats);
            if (!ch) continue;
            addChannel(ch.get(), stack->GetName());
            withChannel.insert(stack->GetName());
            ++made;
        }
    }
    // As for transforms: stacks that leave the weight alone hold it at 0.
    if (made > 0)
        for (KFbxAnimStack* stack : _stacks) {
            // Needs no check for a single stack: if anything was made, that stack is in
            // withChannel and is skipped.
            if (withChannel.count(stack->GetName())) continue;
            auto* c = newChannel<FloatStepChannel>(std::to_string(targetIndex), targetName);
            c->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(0.0, 0.0f));
            addChannel(c, stack->GetName());
            ++_restChannels;
        }
    return made;
}

// Returns the callback name that the channels were given as their target, or an empty string when
// the node is not animated. The name is reserved before the conversion and stays taken even then,
// so a later node of the same name gets a suffix.
std::string SceneReader::convertAnimation(KFbxNode* node, const std::string& nodeName) {
    AnimationConverter& converter = animation();
    // Channels find their update callback by name, and two nodes of a file
    // may share one: each animated node's callback gets a name of its own.
    const std::string target = converter.uniqueCallbackName(nodeName);
    return converter.convertNode(node, target) ? target : std::string();
}

// Three calls with "arm" give "arm", "arm_1" and "arm_2". If a node was itself called "arm_1", the
// insertion fails and the loop tries the next number.
std::string AnimationConverter::uniqueCallbackName(const std::string& name) {
    if (_usedNames.insert(name).second) return name;
    // A reference into the map, so the count is kept between calls and numbers already tried for
    // this name are not tried again.
    unsigned& n = _nextSuffix[name];
    for (;;) {
        const std::string candidate = name + "_" + std::to_string(++n);
        if (_usedNames.insert(candidate).second) return candidate;
    }
}

}  // namespace pluginfbx
