/*
 * Keeps a rotation in a QuatTarget and turns it into matrix form on request; nothing is cached, so
 * a channel's change shows at the next call.
 */
#include "koruAnimation/StackedQuaternionElement.h"

namespace koruAnimation {

StackedQuaternionElement::StackedQuaternionElement() : StackedQuaternionElement("quaternion", koru::Quat()) {}

StackedQuaternionElement::StackedQuaternionElement(const koru::Quat& q) : StackedQuaternionElement("quaternion", q) {}

StackedQuaternionElement::StackedQuaternionElement(const std::string& name, const koru::Quat& q) : _target(new QuatTarget(q)) {
    setName(name);
}

// A new target seeded with the current rotation keeps later changes to the source out of the copy.
StackedQuaternionElement::StackedQuaternionElement(const StackedQuaternionElement& e, const koru::CopyOp& copyop)
    : StackedTransformElement(e, copyop), _target(new QuatTarget(e.getQuaternion())) {}

// Multiplies in place on the left, m = R * m, so the rotation acts on a point before what m
// already holds.
void StackedQuaternionElement::applyToMatrix(koru::Matrixd& m) const { m.preMultRotate(getQuaternion()); }

koru::Matrixd StackedQuaternionElement::getAsMatrix() const { return koru::Matrixd::rotate(getQuaternion()); }

bool StackedQuaternionElement::isIdentity() const { return getQuaternion().zeroRotation(); }

} // namespace koruAnimation
