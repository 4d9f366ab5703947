/*
 * Gives each element a MatrixTarget of its own, which holds the matrix; the shorter constructors
 * delegate to the named one.
 */
#include "koruAnimation/StackedMatrixElement.h"

namespace koruAnimation {

StackedMatrixElement::StackedMatrixElement() : StackedMatrixElement("matrix", koru::Matrixd()) {}

StackedMatrixElement::StackedMatrixElement(const koru::Matrixd& m) : StackedMatrixElement("matrix", m) {}

StackedMatrixElement::StackedMatrixElement(const std::string& name, const koru::Matrixd& m) : _target(new MatrixTarget(m)) {
    setName(name);
}

// Only the value carries over: the copy's new target starts unblended, and channels bound to the
// source do not drive it.
StackedMatrixElement::StackedMatrixElement(const StackedMatrixElement& e, const koru::CopyOp& copyop)
    : StackedTransformElement(e, copyop), _target(new MatrixTarget(e.getMatrix())) {}

void StackedMatrixElement::applyToMatrix(koru::Matrixd& m) const { m.preMult(getMatrix()); }

} // namespace koruAnimation
