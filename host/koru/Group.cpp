/*
 * Maintains the two-way links between a group and its children: the group holds counted
 * references, and each child lists the group among its parents. Insertion and replacement first
 * pass through canAdopt, which climbs the parent links to keep the graph free of cycles. Edits
 * change the child list and the parent links together, since traversal follows the one and the
 * cycle check the other.
 */
#include "koru/Group.h"

#include "koru/Notify.h"
#include "koru/NodeVisitor.h"
#include "koru/detail/Accept.h"

namespace koru {

Group::Group(const Group& group, const CopyOp& copyop) : Node(group, copyop) {
    for (const ref_ptr<Node>& child : group._children) {
        Node* c = copyop.has(CopyOp::DEEP_COPY_NODES) ? koru::clone(child.get(), copyop) : child.get();
        // A clone that comes back null is skipped, so the copy can hold fewer children.
        if (c) addChild(c);
    }
}

Group::~Group() {
    // Children may outlive this group through other references, so each must drop its link back to
    // it.
    for (ref_ptr<Node>& child : _children) child->removeParent(this);
}

KORU_DEFINE_ACCEPT(Group)

void Group::traverse(NodeVisitor& nv) {
    // Hold the children: a visitor may edit the list while it walks it.
    NodeList children = _children;
    for (ref_ptr<Node>& child : children) child->accept(nv);
}

bool Group::canAdopt(Node* child) const {
    if (!child) {
        notify(WARN) << "Group::addChild: refused a null child of \"" << getName() << "\"" << std::endl;
        return false;
    }
    // Walk this group's ancestors; finding the child would close a cycle.
    std::vector<const Node*> pending{this};
    std::vector<const Node*> seen;
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        if (n == child) {
            notify(WARN) << "Group::addChild: refused \"" << child->getName() << "\" under \"" << getName()
                         << "\": it would become its own ancestor" << std::endl;
            return false;
        }
        // A node with several parents can be reached by several paths; expanding it once avoids
        // repeating the climb above it.
        bool visited = false;
        for (const Node* s : seen)
            if (s == n) visited = true;
        if (visited) continue;
        seen.push_back(n);
        for (const Node* p : n->getParents()) pending.push_back(p);
    }
    return true;
}

bool Group::addChild(Node* child) { return insertChild(getNumChildren(), child); }

bool Group::insertChild(unsigned index, Node* child) {
    if (!canAdopt(child)) return false;
    if (index > _children.size()) index = getNumChildren();
    _children.insert(_children.begin() + index, child);
    // A child inserted twice gets one parent link per occurrence, and removal drops one per
    // occurrence.
    child->addParent(this);
    return true;
}

bool Group::removeChild(Node* child) {
    unsigned i = getChildIndex(child);
    if (i >= getNumChildren()) return false;
    return removeChildren(i, 1);
}

bool Group::removeChildren(unsigned pos, unsigned numChildren) {
    if (pos >= _children.size() || numChildren == 0) return false;
    // Clamping the count before adding keeps the sum from wrapping: with 5 children, pos 2 and a
    // count of 4294967295, end is 2 + 3 = 5.
    unsigned end = pos + std::min<unsigned>(numChildren, getNumChildren() - pos);
    // Unlink before the erase, which may release the last reference to a child.
    for (unsigned i = pos; i < end; ++i) _children[i]->removeParent(this);
    _children.erase(_children.begin() + pos, _children.begin() + end);
    return true;
}

bool Group::replaceChild(Node* origChild, Node* newChild) {
    unsigned i = getChildIndex(origChild);
    if (i >= getNumChildren()) return false;
    return setChild(i, newChild);
}

bool Group::setChild(unsigned i, Node* node) {
    if (i >= _children.size()) return false;
    if (_children[i] == node) return true;
    // Check the cycle against the graph without the old child.
    ref_ptr<Node> old = _children[i];
    if (!canAdopt(node)) return false;
    old->removeParent(this);
    _children[i] = node;
    node->addParent(this);
    return true;
}

unsigned Group::getChildIndex(const Node* node) const {
    for (unsigned i = 0; i < _children.size(); ++i)
        if (_children[i] == node) return i;
    return getNumChildren();
}

} // namespace koru
