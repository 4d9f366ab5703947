/*
 * Holds a quaternion rotation as one factor of a transform stack. Channels and setQuaternion write
 * to the same target, and the matrix functions read it back, so the last write decides the
 * rotation.
 */
#pragma once

#include <string>

#include "koruAnimation/StackedTransformElement.h"

namespace koruAnimation {

// Rotation by a quaternion, driven by a quaternion channel.
class KORUANIMATION_EXPORT StackedQuaternionElement : public StackedTransformElement {
public:
    StackedQuaternionElement();
    explicit StackedQuaternionElement(const koru::Quat& q);
    StackedQuaternionElement(const std::string& name, const koru::Quat& q);
    StackedQuaternionElement(const StackedQuaternionElement& e, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, StackedQuaternionElement)

    void applyToMatrix(koru::Matrixd& m) const override;
    koru::Matrixd getAsMatrix() const override;
    bool isIdentity() const override;
    Target* getOrCreateTarget() override { return _target.get(); }
    const Target* getTarget() const override { return _target.get(); }

    // The reference points into the target, so it shows later updates and must not outlive the
    // element's target.
    const koru::Quat& getQuaternion() const { return _target->getValue(); }
    // Leaves the target's blend weights as they are.
    void setQuaternion(const koru::Quat& q) { _target->setValue(q); }

protected:
    ~StackedQuaternionElement() override = default;
    koru::ref_ptr<QuatTarget> _target;
};

} // namespace koruAnimation
