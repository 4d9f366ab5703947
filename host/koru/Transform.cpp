#include "koru/Transform.h"

#include "koru/NodeVisitor.h"
#include "koru/detail/Accept.h"

namespace koru {

KORU_DEFINE_ACCEPT(Transform)

bool Transform::computeLocalToWorldMatrix(Matrixd& m, NodeVisitor*) const {
    if (_referenceFrame == ABSOLUTE_RF) m.makeIdentity();
    return true;
}

bool Transform::computeWorldToLocalMatrix(Matrixd& m, NodeVisitor*) const {
    if (_referenceFrame == ABSOLUTE_RF) m.makeIdentity();
    return true;
}

Matrixd computeLocalToWorld(const NodePath& path) {
    Matrixd m;
    // Row vectors: world = p * L(leaf) * ... * L(root), so accumulate from the
    // leaf upwards; an absolute frame ends the chain.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Transform* t = (*it)->asTransform();
        if (!t) continue;
        Matrixd local;
        t->computeLocalToWorldMatrix(local, nullptr);
        m.postMult(local);
        if (t->getReferenceFrame() == Transform::ABSOLUTE_RF) break;
    }
    return m;
}

Matrixd computeWorldToLocal(const NodePath& path) { return Matrixd::inverse(computeLocalToWorld(path)); }

} // namespace koru
