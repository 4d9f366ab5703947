/*
 * Turns position and attitude into the local-to-world matrix and its inverse, combined with the
 * incoming matrix for a relative frame and replacing it otherwise.
 */
#include "koru/CameraView.h"

#include "koru/NodeVisitor.h"
#include "koru/detail/Accept.h"

namespace koru {

KORU_DEFINE_ACCEPT(CameraView)

Matrixd CameraView::getMatrix() const { return Matrixd::rotate(_attitude) * Matrixd::translate(_position); }

bool CameraView::computeLocalToWorldMatrix(Matrixd& m, NodeVisitor*) const {
    if (_referenceFrame == RELATIVE_RF) m.preMult(getMatrix());
    else m = getMatrix();
    return true;
}

bool CameraView::computeWorldToLocalMatrix(Matrixd& m, NodeVisitor*) const {
    // Inverts by parts: each factor is inverted and the order reversed, so no general matrix
    // inversion is needed.
    Matrixd inv = Matrixd::translate(-_position) * Matrixd::rotate(_attitude.inverse());
    if (_referenceFrame == RELATIVE_RF) m.postMult(inv);
    else m = inv;
    return true;
}

} // namespace koru
