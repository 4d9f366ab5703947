#pragma once

#include "koru/Matrixd.h"
#include "koru/Quat.h"
#include "koru/Referenced.h"
#include "koru/Vec.h"
#include "koruAnimation/Export.h"
#include "koruAnimation/Interpolator.h"

namespace koruAnimation {

// A value that channels drive: a stacked transform element's translation or
// angle, a morph target's weight. Several channels may drive one target in a
// frame; their values are blended by weight and priority (see update).
class KORUANIMATION_EXPORT Target : public koru::Referenced {
public:
    Target() = default;

    // Forgets the blend of the previous frame; the value is kept.
    void reset() {
        _weight = 0.0f;
        _priorityWeight = 0.0f;
        _updated = false;
    }
    // True when some channel updated the target since the last reset.
    bool isUpdated() const { return _updated; }
    // Weight consumed so far in this frame (earlier priorities and the current one).
    float getWeight() const { return _weight + _priorityWeight * (1.0f - _weight); }

protected:
    ~Target() override = default;

    // Blend factor that the next value gets, or -1 when the value replaces
    // the target outright (first contribution of the frame).
    float blendFactor(float weight, int priority) {
        _updated = true;
        if (_weight <= 0.0f && _priorityWeight <= 0.0f) {
            _priorityWeight = weight;
            _lastPriority = priority;
            return -1.0f;
        }
        if (priority != _lastPriority) {
            // A new (lower) priority level shares what the earlier levels left.
            _weight += _priorityWeight * (1.0f - _weight);
            _priorityWeight = 0.0f;
            _lastPriority = priority;
        }
        _priorityWeight += weight;
        return (1.0f - _weight) * weight / _priorityWeight;
    }

    float _weight = 0.0f;
    float _priorityWeight = 0.0f;
    int _lastPriority = 0;
    bool _updated = false;
};

// Target holding a value of type T.
//
// Blending within one frame: the first contribution sets the value. Further
// contributions of the same priority average with it by weight; when the
// priority changes (animations are applied from the highest priority down),
// the levels before keep the share of their accumulated weight and the new
// level fills the rest. Contributions of weight 0 or less (or NaN) are ignored.
template <class T>
class TemplateTarget : public Target {
public:
    using ValueType = T;

    TemplateTarget() = default;
    explicit TemplateTarget(const T& value) : _target(value) {}

    void update(float weight, const T& value, int priority) {
        if (!(weight > 0.0f)) return;
        const float t = blendFactor(weight, priority);
        if (t < 0.0f)
            _target = value;
        else
            _target = detail::lerp<T>(_target, value, t);
    }
    const T& getValue() const { return _target; }
    void setValue(const T& value) { _target = value; }

protected:
    ~TemplateTarget() override = default;
    T _target{};
};

using FloatTarget = TemplateTarget<float>;
using DoubleTarget = TemplateTarget<double>;
using Vec3Target = TemplateTarget<koru::Vec3f>;
using QuatTarget = TemplateTarget<koru::Quat>;
using MatrixTarget = TemplateTarget<koru::Matrixd>;

} // namespace koruAnimation
