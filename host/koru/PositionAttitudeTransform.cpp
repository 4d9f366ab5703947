/*
 * Builds the local matrix from the stored parts and combines it with a matrix accumulated by the
 * caller.
 */
#include "koru/PositionAttitudeTransform.h"

#include "koru/NodeVisitor.h"
#include "koru/detail/Accept.h"

namespace koru {

KORU_DEFINE_ACCEPT(PositionAttitudeTransform)

Matrixd PositionAttitudeTransform::getMatrix() const {
    // Each preMult puts its factor in front, so the calls run in reverse of the order in which a
    // point meets them.
    Matrixd m = Matrixd::translate(_position);
    m.preMultRotate(_attitude);
    m.preMultScale(_scale);
    m.preMultTranslate(-_pivotPoint);
    return m;
}

bool PositionAttitudeTransform::computeLocalToWorldMatrix(Matrixd& m, NodeVisitor*) const {
    if (_referenceFrame == RELATIVE_RF) m.preMult(getMatrix());
    else m = getMatrix();
    return true;
}

bool PositionAttitudeTransform::computeWorldToLocalMatrix(Matrixd& m, NodeVisitor*) const {
    Matrixd inv;
    // A zero scale component makes the matrix singular; m is then left untouched.
    if (!inv.invert(getMatrix())) return false;
    if (_referenceFrame == RELATIVE_RF) m.postMult(inv);
    else m = inv;
    return true;
}

} // namespace koru
