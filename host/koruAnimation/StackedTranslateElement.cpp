/*
 * Keeps an offset in a Vec3Target and widens it to double when it is composed into a matrix;
 * without arguments the offset is zero.
 */
#include "koruAnimation/StackedTranslateElement.h"

namespace koruAnimation {

StackedTranslateElement::StackedTranslateElement() : StackedTranslateElement("translate", koru::Vec3f(0, 0, 0)) {}

StackedTranslateElement::StackedTranslateElement(const koru::Vec3f& translate)
    : StackedTranslateElement("translate", translate) {}

StackedTranslateElement::StackedTranslateElement(const std::string& name, const koru::Vec3f& translate)
    : _target(new Vec3Target(translate)) {
    setName(name);
}

// Seeds a separate target with the source's present offset, so moving one element leaves the other
// where it is.
StackedTranslateElement::StackedTranslateElement(const StackedTranslateElement& e, const koru::CopyOp& copyop)
    : StackedTransformElement(e, copyop), _target(new Vec3Target(e.getTranslate())) {}

// Multiplying on the left means factors already in m also act on the offset: after a scale by 2,
// an offset of 3 moves a point by 6.
void StackedTranslateElement::applyToMatrix(koru::Matrixd& m) const { m.preMultTranslate(koru::Vec3d(getTranslate())); }

koru::Matrixd StackedTranslateElement::getAsMatrix() const { return koru::Matrixd::translate(koru::Vec3d(getTranslate())); }

bool StackedTranslateElement::isIdentity() const { return getTranslate() == koru::Vec3f(0, 0, 0); }

} // namespace koruAnimation
