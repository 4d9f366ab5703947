/*
 * Splits a rotation into a plain axis member and an animatable angle. Channels reach only the
 * angle through the target; the axis changes only through setAxis, and both are read whenever a
 * matrix is made.
 */
#pragma once

#include <string>

#include "koruAnimation/StackedTransformElement.h"

namespace koruAnimation {

// Rotation by an angle (radians, float) about a fixed axis, driven by a
// float channel.
class KORUANIMATION_EXPORT StackedRotateAxisElement : public StackedTransformElement {
public:
    StackedRotateAxisElement();
    StackedRotateAxisElement(const koru::Vec3d& axis, double angle);
    StackedRotateAxisElement(const std::string& name, const koru::Vec3d& axis, double angle);
    StackedRotateAxisElement(const StackedRotateAxisElement& e, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, StackedRotateAxisElement)

    void applyToMatrix(koru::Matrixd& m) const override;
    koru::Matrixd getAsMatrix() const override;
    bool isIdentity() const override;
    Target* getOrCreateTarget() override { return _target.get(); }
    const Target* getTarget() const override { return _target.get(); }

    const koru::Vec3d& getAxis() const { return _axis; }
    void setAxis(const koru::Vec3d& axis) { _axis = axis; }
    double getAngle() const { return _target->getValue(); }
    // The angle is narrowed to float on the way in and widened again by getAngle, so 0.1 reads
    // back as about 0.1000000015. Compare with a tolerance.
    void setAngle(double angle) { _target->setValue(static_cast<float>(angle)); }

protected:
    ~StackedRotateAxisElement() override = default;
    // Needs no unit length for isIdentity, which tests only for zero.
    koru::Vec3d _axis{0, 0, 1};
    koru::ref_ptr<FloatTarget> _target;
};

} // namespace koruAnimation
