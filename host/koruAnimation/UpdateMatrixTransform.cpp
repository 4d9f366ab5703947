/*
 * Binds channels to stacked elements by name, then composes those elements into the node's matrix
 * during update traversals.
 */
#include "koruAnimation/UpdateMatrixTransform.h"

#include "koru/NodeVisitor.h"
#include "koruAnimation/Channel.h"

namespace koruAnimation {

UpdateMatrixTransform::UpdateMatrixTransform(const UpdateMatrixTransform& cb, const koru::CopyOp& copyop)
    : AnimationUpdateCallback(cb, copyop), _transforms(cb._transforms, copyop) {}

// Fails for a null channel or an unmatched name; otherwise the result is whether the channel
// accepts the element's target.
bool UpdateMatrixTransform::link(Channel* channel) {
    if (!channel) return false;
    StackedTransformElement* e = _transforms.find(channel->getName());
    if (!e) return false;
    return channel->setTarget(e->getOrCreateTarget());
}

bool UpdateMatrixTransform::update(koru::MatrixTransform& transform) const {
    if (_transforms.empty()) return false;
    transform.setMatrix(_transforms.getMatrix());
    return true;
}

// The matrix is set before traverse, so whatever runs from there sees this frame's value. Other
// visitor types skip the update but still traverse.
void UpdateMatrixTransform::operator()(koru::Node* node, koru::NodeVisitor* nv) {
    if (node && nv && nv->getVisitorType() == koru::NodeVisitor::UPDATE_VISITOR) {
        if (koru::MatrixTransform* mt = node->asMatrixTransform()) update(*mt);
    }
    traverse(node, nv);
}

} // namespace koruAnimation
