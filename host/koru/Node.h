#pragma once

#include <vector>

#include "koru/Callback.h"
#include "koru/Object.h"

namespace koru {

class NodeVisitor;
class Group;
class Transform;
class MatrixTransform;
class PositionAttitudeTransform;
class Geode;
class Drawable;
class Geometry;
class StateSet;
class Node;

using NodePath = std::vector<Node*>;
using NodePathList = std::vector<NodePath>;

// Base of every scene-graph node: a name, an optional state set, an optional
// update callback (chain), a node mask and the list of its parents. Parents
// are not owned (a parent owns its children through counted references).
class KORU_EXPORT Node : public Object {
public:
    using ParentList = std::vector<Node*>;
    using NodeMask = unsigned int;

    Node();
    // Copies name, state set, callbacks and mask (deep by the copy options);
    // the copy has no parents.
    Node(const Node& node, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, Node)

    // Visits this node: dispatches to the visitor's apply overload for the
    // node's class (classes without their own overload reach that of their
    // nearest base), keeping the visitor's node path up to date.
    virtual void accept(NodeVisitor& nv);
    // Visits the parents (for TRAVERSE_PARENTS).
    virtual void ascend(NodeVisitor& nv);
    // Visits the children; a plain node has none.
    virtual void traverse(NodeVisitor& /*nv*/) {}

    virtual Group* asGroup() { return nullptr; }
    virtual const Group* asGroup() const { return nullptr; }
    virtual Transform* asTransform() { return nullptr; }
    virtual const Transform* asTransform() const { return nullptr; }
    virtual MatrixTransform* asMatrixTransform() { return nullptr; }
    virtual const MatrixTransform* asMatrixTransform() const { return nullptr; }
    virtual PositionAttitudeTransform* asPositionAttitudeTransform() { return nullptr; }
    virtual const PositionAttitudeTransform* asPositionAttitudeTransform() const { return nullptr; }
    virtual Geode* asGeode() { return nullptr; }
    virtual const Geode* asGeode() const { return nullptr; }
    virtual Drawable* asDrawable() { return nullptr; }
    virtual const Drawable* asDrawable() const { return nullptr; }
    virtual Geometry* asGeometry() { return nullptr; }
    virtual const Geometry* asGeometry() const { return nullptr; }

    const ParentList& getParents() const { return _parents; }
    // The parent at index i, nullptr when out of range.
    Node* getParent(unsigned i) const { return i < _parents.size() ? _parents[i] : nullptr; }
    unsigned getNumParents() const { return static_cast<unsigned>(_parents.size()); }
    // Every path from a root (a node without parents) down to this node.
    NodePathList getParentalNodePaths() const;

    void setNodeMask(NodeMask mask) { _nodeMask = mask; }
    NodeMask getNodeMask() const { return _nodeMask; }

    void setStateSet(StateSet* ss);
    StateSet* getStateSet() { return _stateSet.get(); }
    const StateSet* getStateSet() const { return _stateSet.get(); }
    StateSet* getOrCreateStateSet();

    // The update callback, run by the update traversal instead of the plain
    // traversal of this node (the callback continues it by calling traverse).
    void setUpdateCallback(NodeCallback* cb) { _updateCallback = cb; }
    NodeCallback* getUpdateCallback() { return _updateCallback.get(); }
    const NodeCallback* getUpdateCallback() const { return _updateCallback.get(); }
    // Sets cb when there is no update callback, else appends it to the chain.
    void addUpdateCallback(NodeCallback* cb);
    // Removes cb from the update callback or its chain.
    void removeUpdateCallback(NodeCallback* cb);

protected:
    ~Node() override;

    friend class Group;
    friend class Geode;
    void addParent(Node* parent);
    void removeParent(Node* parent);

    ParentList _parents;
    NodeMask _nodeMask = 0xffffffffu;
    ref_ptr<StateSet> _stateSet;
    ref_ptr<NodeCallback> _updateCallback;
};

} // namespace koru
