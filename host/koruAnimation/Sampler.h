/*
 * Pairs a reference-counted container of keyframes with an interpolator that computes a value at a
 * given time. Code that does not know the value type works through Sampler for the container and
 * the time span, while typed code calls getValueAt() on TemplateSampler, which passes the keys to
 * the functor. A container has to be set or created before any value can be read.
 */
#pragma once

#include "koru/Referenced.h"
#include "koru/ref_ptr.h"
#include "koruAnimation/Export.h"
#include "koruAnimation/Interpolator.h"
#include "koruAnimation/Keyframe.h"

namespace koruAnimation {

// Type-erased base of the samplers: a keyframe container and an interpolator.
class KORUANIMATION_EXPORT Sampler : public koru::Referenced {
public:
    Sampler() = default;
    virtual KeyframeContainer* getKeyframeContainer() = 0;
    virtual const KeyframeContainer* getKeyframeContainer() const = 0;
    // Time of the first and last key; both 0 without keys.
    virtual double getStartTime() const = 0;
    virtual double getEndTime() const = 0;

protected:
    // Protected so that samplers are released through reference counting and not deleted directly.
    ~Sampler() override = default;
};

// Samples the keys of one container with interpolator F.
template <class F>
class TemplateSampler : public Sampler {
public:
    using FunctorType = F;
    using UsingType = typename F::UsingType;
    using KeyframeType = typename F::KeyframeType;
    using KeyframeContainerType = TemplateKeyframeContainer<KeyframeType>;

    TemplateSampler() = default;

    // Value at time; false (result untouched) without keys.
    bool getValueAt(double time, UsingType& result) const {
        // Covers a missing container; one that exists but is empty is left to the interpolator.
        if (!_keyframes) return false;
        return _functor.getValue(*_keyframes, time, result);
    }

    // Shares the container with the caller, so later edits to its keys show up in this sampler.
    void setKeyframeContainer(KeyframeContainerType* kf) { _keyframes = kf; }
    KeyframeContainerType* getKeyframeContainerTyped() { return _keyframes.get(); }
    const KeyframeContainerType* getKeyframeContainerTyped() const { return _keyframes.get(); }
    // Keeps an existing container and its keys. The sampler holds the reference, so the returned
    // pointer needs its own ref_ptr to outlive it.
    KeyframeContainerType* getOrCreateKeyframeContainer() {
        if (!_keyframes) _keyframes = new KeyframeContainerType;
        return _keyframes.get();
    }
    // Null until a container is set or created, like the typed getter.
    KeyframeContainer* getKeyframeContainer() override { return _keyframes.get(); }
    const KeyframeContainer* getKeyframeContainer() const override { return _keyframes.get(); }

    double getStartTime() const override {
        // Reads the front key without searching, so it is the earliest time only if the keys are
        // stored in ascending order.
        return (_keyframes && !_keyframes->empty()) ? _keyframes->front().getTime() : 0.0;
    }
    double getEndTime() const override {
        return (_keyframes && !_keyframes->empty()) ? _keyframes->back().getTime() : 0.0;
    }

protected:
    ~TemplateSampler() override = default;
    F _functor;
    koru::ref_ptr<KeyframeContainerType> _keyframes;
};

using FloatStepSampler = TemplateSampler<FloatStepInterpolator>;
using FloatLinearSampler = TemplateSampler<FloatLinearInterpolator>;
using FloatCubicBezierSampler = TemplateSampler<FloatCubicBezierInterpolator>;
using DoubleLinearSampler = TemplateSampler<DoubleLinearInterpolator>;
using Vec3StepSampler = TemplateSampler<Vec3StepInterpolator>;
using Vec3LinearSampler = TemplateSampler<Vec3LinearInterpolator>;
using Vec3CubicBezierSampler = TemplateSampler<Vec3CubicBezierInterpolator>;
using QuatStepSampler = TemplateSampler<QuatStepInterpolator>;
using QuatSphericalLinearSampler = TemplateSampler<QuatSphericalLinearInterpolator>;
using MatrixStepSampler = TemplateSampler<MatrixStepInterpolator>;
using MatrixLinearSampler = TemplateSampler<MatrixLinearInterpolator>;

} // namespace koruAnimation
