/*
 * Folds the node's matrix, or its inverse, into an accumulated matrix, or replaces that matrix
 * when the frame is not relative.
 */
#include "koru/MatrixTransform.h"

#include "koru/NodeVisitor.h"
#include "koru/detail/Accept.h"

namespace koru {

KORU_DEFINE_ACCEPT(MatrixTransform)

bool MatrixTransform::computeLocalToWorldMatrix(Matrixd& m, NodeVisitor*) const {
    if (_referenceFrame == RELATIVE_RF) m.preMult(_matrix);
    else m = _matrix;
    return true;
}

bool MatrixTransform::computeWorldToLocalMatrix(Matrixd& m, NodeVisitor*) const {
    Matrixd inv;
    // Checked before m is written, so a singular matrix leaves m as it was.
    if (!inv.invert(_matrix)) return false;
    // Inverses multiply in reverse order: (matrix * m)^-1 = m^-1 * matrix^-1.
    if (_referenceFrame == RELATIVE_RF) m.postMult(inv);
    else m = inv;
    return true;
}

} // namespace koru
