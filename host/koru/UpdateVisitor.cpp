#include "koru/UpdateVisitor.h"

namespace koru {

void UpdateVisitor::setSimulationTime(double t) {
    if (!_frameStamp) _frameStamp = new FrameStamp;
    _frameStamp->setSimulationTime(t);
}

void UpdateVisitor::handleCallbacksAndTraverse(Node& node) {
    // Hold the callback: it may replace itself on the node while it runs.
    ref_ptr<NodeCallback> cb = node.getUpdateCallback();
    if (cb) (*cb)(&node, this);
    else traverse(node);
}

} // namespace koru
