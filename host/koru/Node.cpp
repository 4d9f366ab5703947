/*
 * Implements the scene-graph node: copying, upward traversal, update-callback chain and parent
 * list. Parent links are plain pointers, changed through addParent and removeParent, and both
 * ascend and getParentalNodePaths follow them towards the roots. State set and callbacks are held
 * by counted references, so a shallow copy shares them with its source.
 */
#include "koru/Node.h"

#include <algorithm>

#include "koru/NodeVisitor.h"
#include "koru/StateSet.h"
#include "koru/detail/Accept.h"

namespace koru {

Node::Node() = default;

Node::Node(const Node& node, const CopyOp& copyop) : Object(node, copyop), _nodeMask(node._nodeMask) {
    if (node._stateSet)
        _stateSet = copyop.has(CopyOp::DEEP_COPY_STATESETS) ? koru::clone(node._stateSet.get(), copyop) : node._stateSet.get();
    if (node._updateCallback)
        _updateCallback = copyop.has(CopyOp::DEEP_COPY_CALLBACKS) ? koru::clone(node._updateCallback.get(), copyop)
                                                                  : node._updateCallback.get();
}

Node::~Node() = default;

KORU_DEFINE_ACCEPT(Node)

void Node::ascend(NodeVisitor& nv) {
    // Copy: a visitor may change the parent list while it ascends.
    ParentList parents = _parents;
    for (Node* p : parents) p->accept(nv);
}

// A node without parents yields one path holding just itself. A node reachable by two routes
// yields one path per route, and a parent listed twice yields the same path twice.
NodePathList Node::getParentalNodePaths() const {
    NodePathList result;
    // Depth-first walk upwards; each finished path is reversed to run root first.
    struct Frame {
        const Node* node;
        NodePath path;
    };
    std::vector<Frame> stack;
    stack.push_back({this, {const_cast<Node*>(this)}});
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        if (f.node->_parents.empty()) {
            std::reverse(f.path.begin(), f.path.end());
            result.push_back(std::move(f.path));
            continue;
        }
        for (Node* p : f.node->_parents) {
            // Skips a parent already on this path; otherwise a cycle in the graph would keep the
            // loop running forever.
            if (std::find(f.path.begin(), f.path.end(), p) != f.path.end()) continue;
            Frame next{p, f.path};
            next.path.push_back(p);
            stack.push_back(std::move(next));
        }
    }
    return result;
}

void Node::setStateSet(StateSet* ss) { _stateSet = ss; }

StateSet* Node::getOrCreateStateSet() {
    if (!_stateSet) _stateSet = new StateSet;
    return _stateSet.get();
}

void Node::addUpdateCallback(NodeCallback* cb) {
    if (!cb) return;
    // A callback that is already the head is ignored, so it never gets nested inside itself.
    if (!_updateCallback) _updateCallback = cb;
    else if (_updateCallback != cb) _updateCallback->addNestedCallback(cb);
}

void Node::removeUpdateCallback(NodeCallback* cb) {
    if (!cb || !_updateCallback) return;
    if (_updateCallback == cb) {
        Callback* nested = cb->getNestedCallback();
        // The counted reference holds the rest of the chain while cb drops its link to it. The
        // head is replaced last, because that may release the final reference to cb.
        ref_ptr<NodeCallback> next = nested ? nested->asNodeCallback() : nullptr;
        cb->setNestedCallback(nullptr);
        _updateCallback = next;
    } else {
        _updateCallback->removeNestedCallback(cb);
    }
}

void Node::addParent(Node* parent) { _parents.push_back(parent); }

void Node::removeParent(Node* parent) {
    auto it = std::find(_parents.begin(), _parents.end(), parent);
    // Erases one entry only, so a parent added twice stays listed once.
    if (it != _parents.end()) _parents.erase(it);
}

} // namespace koru
