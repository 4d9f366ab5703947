#pragma once

#include "koru/FrameStamp.h"
#include "koru/Node.h"
#include "koru/ref_ptr.h"

namespace koru {

class Group;
class Transform;
class MatrixTransform;
class PositionAttitudeTransform;
class CameraView;
class LightSource;
class Geode;
class Drawable;
class Geometry;

// Walks a scene graph. node.accept(visitor) calls the apply overload for the
// node's class; the default overloads pass on to the overload of the base
// class (Geometry -> Drawable -> Node, MatrixTransform -> Transform -> Group
// -> Node, ...) and apply(Node&) calls traverse(node), which visits the
// children according to the traversal mode. Node kinds defined elsewhere
// (bones, skeletons) that add no overload of their own arrive at the overload
// of their nearest base. Override the overloads you need (add
// `using NodeVisitor::apply;` to keep the others visible) and call
// traverse(node) to go deeper.
class KORU_EXPORT NodeVisitor : public Referenced {
public:
    enum TraversalMode { TRAVERSE_NONE, TRAVERSE_PARENTS, TRAVERSE_ALL_CHILDREN, TRAVERSE_ACTIVE_CHILDREN };
    enum VisitorType {
        NODE_VISITOR = 0,
        UPDATE_VISITOR,
        EVENT_VISITOR,
        COLLECT_OCCLUDER_VISITOR,
        CULL_VISITOR,
        INTERSECTION_VISITOR
    };

    explicit NodeVisitor(TraversalMode tm = TRAVERSE_NONE) : _traversalMode(tm) {}
    NodeVisitor(VisitorType type, TraversalMode tm = TRAVERSE_NONE) : _visitorType(type), _traversalMode(tm) {}

    virtual const char* libraryName() const { return "koru"; }
    virtual const char* className() const { return "NodeVisitor"; }

    void setVisitorType(VisitorType type) { _visitorType = type; }
    VisitorType getVisitorType() const { return _visitorType; }
    void setTraversalMode(TraversalMode mode) { _traversalMode = mode; }
    TraversalMode getTraversalMode() const { return _traversalMode; }

    // A node is visited when (node mask & (traversal mask | override mask)) != 0.
    void setTraversalMask(Node::NodeMask mask) { _traversalMask = mask; }
    Node::NodeMask getTraversalMask() const { return _traversalMask; }
    void setNodeMaskOverride(Node::NodeMask mask) { _nodeMaskOverride = mask; }
    Node::NodeMask getNodeMaskOverride() const { return _nodeMaskOverride; }
    bool validNodeMask(const Node& node) const { return (node.getNodeMask() & (_traversalMask | _nodeMaskOverride)) != 0; }

    void setFrameStamp(FrameStamp* fs) { _frameStamp = fs; }
    FrameStamp* getFrameStamp() { return _frameStamp.get(); }
    const FrameStamp* getFrameStamp() const { return _frameStamp.get(); }
    // Simulation time of the frame stamp, 0 without one.
    double getSimulationTime() const { return _frameStamp ? _frameStamp->getSimulationTime() : 0.0; }

    // Visits the node's children (or parents with TRAVERSE_PARENTS).
    void traverse(Node& node) {
        if (_traversalMode == TRAVERSE_PARENTS) node.ascend(*this);
        else if (_traversalMode != TRAVERSE_NONE) node.traverse(*this);
    }

    // The nodes from the start of the traversal down to the current node.
    void pushOntoNodePath(Node* node) { _nodePath.push_back(node); }
    void popFromNodePath() { if (!_nodePath.empty()) _nodePath.pop_back(); }
    NodePath& getNodePath() { return _nodePath; }
    const NodePath& getNodePath() const { return _nodePath; }

    virtual void apply(Node& node);
    virtual void apply(Drawable& drawable);
    virtual void apply(Geometry& geometry);
    virtual void apply(Geode& node);
    virtual void apply(Group& node);
    virtual void apply(Transform& node);
    virtual void apply(MatrixTransform& node);
    virtual void apply(PositionAttitudeTransform& node);
    virtual void apply(CameraView& node);
    virtual void apply(LightSource& node);

protected:
    ~NodeVisitor() override = default;

    VisitorType _visitorType = NODE_VISITOR;
    TraversalMode _traversalMode;
    Node::NodeMask _traversalMask = 0xffffffffu;
    Node::NodeMask _nodeMaskOverride = 0x0u;
    ref_ptr<FrameStamp> _frameStamp;
    NodePath _nodePath;
};

} // namespace koru
