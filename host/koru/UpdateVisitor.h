#pragma once

#include "koru/NodeVisitor.h"

namespace koru {

// Update traversal: visits all children; at every node and drawable with an
// update callback it runs the callback (which continues the traversal by
// calling its traverse), elsewhere it just traverses. Give it a FrameStamp
// for the simulation time (setFrameStamp, or setSimulationTime which makes
// one if needed).
class KORU_EXPORT UpdateVisitor : public NodeVisitor {
public:
    UpdateVisitor() : NodeVisitor(UPDATE_VISITOR, TRAVERSE_ALL_CHILDREN) {}

    const char* className() const override { return "UpdateVisitor"; }

    // Sets the frame stamp's simulation time, creating a frame stamp when
    // there is none.
    void setSimulationTime(double t);

    // Runs node's update callback, or traverses the node.
    void handleCallbacksAndTraverse(Node& node);

    using NodeVisitor::apply;
    void apply(Node& node) override { handleCallbacksAndTraverse(node); }

protected:
    ~UpdateVisitor() override = default;
};

} // namespace koru
