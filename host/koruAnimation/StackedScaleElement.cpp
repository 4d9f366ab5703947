/*
 * Keeps three scale factors in a Vec3Target and widens them to double when they are composed into
 * a matrix; without arguments the factors are 1, which leaves points unchanged.
 */
#include "koruAnimation/StackedScaleElement.h"

namespace koruAnimation {

StackedScaleElement::StackedScaleElement() : StackedScaleElement("scale", koru::Vec3f(1, 1, 1)) {}

StackedScaleElement::StackedScaleElement(const koru::Vec3f& scale) : StackedScaleElement("scale", scale) {}

StackedScaleElement::StackedScaleElement(const std::string& name, const koru::Vec3f& scale) : _target(new Vec3Target(scale)) {
    setName(name);
}

// The copy starts from the source's current, possibly animated, scale but has its own target.
StackedScaleElement::StackedScaleElement(const StackedScaleElement& e, const koru::CopyOp& copyop)
    : StackedTransformElement(e, copyop), _target(new Vec3Target(e.getScale())) {}

void StackedScaleElement::applyToMatrix(koru::Matrixd& m) const { m.preMultScale(koru::Vec3d(getScale())); }

koru::Matrixd StackedScaleElement::getAsMatrix() const { return koru::Matrixd::scale(koru::Vec3d(getScale())); }

// No tolerance is added here: a scale of (1, 1, 1.001) is not identity.
bool StackedScaleElement::isIdentity() const { return getScale() == koru::Vec3f(1, 1, 1); }

} // namespace koruAnimation
