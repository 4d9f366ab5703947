#pragma once

#include "koru/Object.h"

namespace koru {

class Node;
class NodeVisitor;
class NodeCallback;

// Base of callbacks that can be chained: each callback may hold a nested
// callback that runs after it (when the callback calls traverse()).
class KORU_EXPORT Callback : public Object {
public:
    Callback() = default;
    Callback(const Callback& cb, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, Callback)

    virtual NodeCallback* asNodeCallback() { return nullptr; }
    virtual const NodeCallback* asNodeCallback() const { return nullptr; }

    void setNestedCallback(Callback* cb) { _nestedCallback = cb; }
    Callback* getNestedCallback() { return _nestedCallback.get(); }
    const Callback* getNestedCallback() const { return _nestedCallback.get(); }
    // Appends cb at the end of the chain (ignored if null or already in it).
    void addNestedCallback(Callback* cb);
    // Removes cb from the chain below this callback.
    void removeNestedCallback(Callback* cb);

protected:
    ~Callback() override = default;
    ref_ptr<Callback> _nestedCallback;
};

// Callback run on a node during a traversal (update callbacks). The default
// operator() just calls traverse(), which runs the nested callback if there
// is one, else lets the visitor continue into the node's children. An
// override that wants the children visited must call traverse(node, nv).
class KORU_EXPORT NodeCallback : public Callback {
public:
    NodeCallback() = default;
    NodeCallback(const NodeCallback& cb, const CopyOp& copyop = CopyOp::SHALLOW_COPY) : Callback(cb, copyop) {}
    KORU_META_OBJECT(koru, NodeCallback)

    NodeCallback* asNodeCallback() override { return this; }
    const NodeCallback* asNodeCallback() const override { return this; }

    virtual void operator()(Node* node, NodeVisitor* nv) { traverse(node, nv); }
    void traverse(Node* node, NodeVisitor* nv);

protected:
    ~NodeCallback() override = default;
};

} // namespace koru
