/*
 * Combines a fixed axis with an angle held in a FloatTarget, building the quaternion anew at each
 * use so that an animated angle takes effect at once.
 */
#include "koruAnimation/StackedRotateAxisElement.h"

namespace koruAnimation {

StackedRotateAxisElement::StackedRotateAxisElement() : StackedRotateAxisElement("rotate", koru::Vec3d(0, 0, 1), 0.0) {}

StackedRotateAxisElement::StackedRotateAxisElement(const koru::Vec3d& axis, double angle)
    : StackedRotateAxisElement("rotate", axis, angle) {}

StackedRotateAxisElement::StackedRotateAxisElement(const std::string& name, const koru::Vec3d& axis, double angle)
    : _axis(axis), _target(new FloatTarget(static_cast<float>(angle))) {
    setName(name);
}

// The axis is copied by value and the angle goes into a new target, so the two elements can then
// be animated apart.
StackedRotateAxisElement::StackedRotateAxisElement(const StackedRotateAxisElement& e, const koru::CopyOp& copyop)
    : StackedTransformElement(e, copyop), _axis(e._axis), _target(new FloatTarget(e._target->getValue())) {}

void StackedRotateAxisElement::applyToMatrix(koru::Matrixd& m) const { m.preMultRotate(koru::Quat(getAngle(), _axis)); }

koru::Matrixd StackedRotateAxisElement::getAsMatrix() const { return koru::Matrixd::rotate(koru::Quat(getAngle(), _axis)); }

// A zero axis gives no direction to turn about, so it counts as identity whatever the angle. A
// full turn is not recognised, as only an angle of exactly 0 passes.
bool StackedRotateAxisElement::isIdentity() const { return getAngle() == 0.0 || _axis.length2() == 0.0; }

} // namespace koruAnimation
