#pragma once

#include <string>

#include "koru/Object.h"
#include "koru/ref_ptr.h"
#include "koruAnimation/Export.h"
#include "koruAnimation/Sampler.h"
#include "koruAnimation/Target.h"

namespace koruAnimation {

// An animated value: a sampler over keys and the target that it drives. The
// channel's name says which value of the target callback it drives (a stacked
// transform element's name, a morph target's index or name); the target name
// is the name of that update callback.
class KORUANIMATION_EXPORT Channel : public koru::Object {
public:
    Channel() = default;
    Channel(const Channel& c, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
        : koru::Object(c, copyop), _targetName(c._targetName) {}

    const std::string& getTargetName() const { return _targetName; }
    void setTargetName(const std::string& name) { _targetName = name; }

    // Samples the keys at time and feeds the value to the target with the
    // weight and priority.
    virtual void update(double time, float weight, int priority) = 0;
    // Resets the target's blend for a new frame.
    virtual void reset() = 0;

    virtual Target* getTarget() = 0;
    virtual const Target* getTarget() const = 0;
    // Binds the channel to target; false (binding unchanged) when target is
    // null or holds another value type than the channel.
    virtual bool setTarget(Target* target) = 0;
    // Gives the channel a fresh private target (unbinds it).
    virtual void resetTarget() = 0;

    virtual Sampler* getSampler() = 0;
    virtual const Sampler* getSampler() const = 0;

    double getStartTime() const;
    double getEndTime() const;

protected:
    ~Channel() override = default;
    std::string _targetName;
};

// Channel over a TemplateSampler; its target holds the sampler's value type.
template <class SamplerType>
class TemplateChannel : public Channel {
public:
    using UsingType = typename SamplerType::UsingType;
    using TargetType = TemplateTarget<UsingType>;
    using KeyframeContainerType = typename SamplerType::KeyframeContainerType;

    TemplateChannel() : _target(new TargetType), _sampler(new SamplerType) {}
    TemplateChannel(SamplerType* sampler, TargetType* target)
        : _target(target ? target : new TargetType), _sampler(sampler ? sampler : new SamplerType) {}
    // The copy shares the keys and has its own target with the same value.
    TemplateChannel(const TemplateChannel& c, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
        : Channel(c, copyop), _target(new TargetType(c._target->getValue())), _sampler(c._sampler) {}

    koru::Object* cloneType() const override { return new TemplateChannel(); }
    koru::Object* clone(const koru::CopyOp& copyop) const override { return new TemplateChannel(*this, copyop); }
    bool isSameKindAs(const koru::Object* obj) const override { return dynamic_cast<const TemplateChannel*>(obj) != nullptr; }
    const char* libraryName() const override { return "koruAnimation"; }
    const char* className() const override { return "TemplateChannel"; }

    void update(double time, float weight, int priority) override {
        UsingType value;
        if (_sampler->getValueAt(time, value)) _target->update(weight, value, priority);
    }
    void reset() override { _target->reset(); }

    Target* getTarget() override { return _target.get(); }
    const Target* getTarget() const override { return _target.get(); }
    TargetType* getTargetTyped() { return _target.get(); }
    bool setTarget(Target* target) override {
        auto* t = dynamic_cast<TargetType*>(target);
        if (!t) return false;
        _target = t;
        return true;
    }
    void resetTarget() override { _target = new TargetType(_target->getValue()); }

    Sampler* getSampler() override { return _sampler.get(); }
    const Sampler* getSampler() const override { return _sampler.get(); }
    SamplerType* getSamplerTyped() { return _sampler.get(); }
    void setSampler(SamplerType* sampler) { _sampler = sampler ? sampler : new SamplerType; }
    KeyframeContainerType* getOrCreateKeyframeContainer() { return _sampler->getOrCreateKeyframeContainer(); }

protected:
    ~TemplateChannel() override = default;
    koru::ref_ptr<TargetType> _target;
    koru::ref_ptr<SamplerType> _sampler;
};

using FloatStepChannel = TemplateChannel<FloatStepSampler>;
using FloatLinearChannel = TemplateChannel<FloatLinearSampler>;
using FloatCubicBezierChannel = TemplateChannel<FloatCubicBezierSampler>;
using DoubleLinearChannel = TemplateChannel<DoubleLinearSampler>;
using Vec3StepChannel = TemplateChannel<Vec3StepSampler>;
using Vec3LinearChannel = TemplateChannel<Vec3LinearSampler>;
using Vec3CubicBezierChannel = TemplateChannel<Vec3CubicBezierSampler>;
using QuatStepChannel = TemplateChannel<QuatStepSampler>;
using QuatSphericalLinearChannel = TemplateChannel<QuatSphericalLinearSampler>;
using MatrixStepChannel = TemplateChannel<MatrixStepSampler>;
using MatrixLinearChannel = TemplateChannel<MatrixLinearSampler>;

} // namespace koruAnimation
