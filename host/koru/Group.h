#pragma once

#include <vector>

#include "koru/Node.h"

namespace koru {

// Node with an ordered list of children (counted references).
class KORU_EXPORT Group : public Node {
public:
    using NodeList = std::vector<ref_ptr<Node>>;

    Group() = default;
    // Shares the children, or clones them with DEEP_COPY_NODES.
    Group(const Group& group, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, Group)

    void accept(NodeVisitor& nv) override;
    void traverse(NodeVisitor& nv) override;
    Group* asGroup() override { return this; }
    const Group* asGroup() const override { return this; }

    // Appends child. Refused (false, with a warning) for null, for this group
    // itself and for an ancestor of this group (that would make a cycle).
    virtual bool addChild(Node* child);
    // Inserts child before index (appends when index is past the end).
    virtual bool insertChild(unsigned index, Node* child);
    // Removes the first occurrence of child; false if it is not a child.
    bool removeChild(Node* child);
    // Removes numChildren children starting at pos; false if pos is out of range.
    bool removeChild(unsigned pos, unsigned numChildren = 1) { return removeChildren(pos, numChildren); }
    virtual bool removeChildren(unsigned pos, unsigned numChildren);
    // Replaces the first occurrence of origChild by newChild.
    virtual bool replaceChild(Node* origChild, Node* newChild);
    // Replaces the child at index i.
    virtual bool setChild(unsigned i, Node* node);

    unsigned getNumChildren() const { return static_cast<unsigned>(_children.size()); }
    Node* getChild(unsigned i) { return i < _children.size() ? _children[i].get() : nullptr; }
    const Node* getChild(unsigned i) const { return i < _children.size() ? _children[i].get() : nullptr; }
    bool containsNode(const Node* node) const { return getChildIndex(node) < getNumChildren(); }
    // Index of the first occurrence, getNumChildren() if absent.
    unsigned getChildIndex(const Node* node) const;
    const NodeList& getChildren() const { return _children; }

protected:
    ~Group() override;
    bool canAdopt(Node* child) const;

    NodeList _children;
};

} // namespace koru
