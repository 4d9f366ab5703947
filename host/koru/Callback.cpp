/*
 * Maintains the singly linked chain of nested callbacks and runs it over a node. Each link owns
 * the next through a counted reference, and control passes down the chain only as each callback
 * calls traverse().
 */
#include "koru/Callback.h"

#include "koru/Node.h"
#include "koru/NodeVisitor.h"

namespace koru {

Callback::Callback(const Callback& cb, const CopyOp& copyop) : Object(cb, copyop) {
    if (cb._nestedCallback)
        _nestedCallback = copyop.has(CopyOp::DEEP_COPY_CALLBACKS) ? koru::clone(cb._nestedCallback.get(), copyop)
                                                                  : cb._nestedCallback.get();
}

void Callback::addNestedCallback(Callback* cb) {
    if (!cb || cb == this) return;
    Callback* last = this;
    for (Callback* c = _nestedCallback.get(); c; c = c->_nestedCallback.get()) {
        if (c == cb) return;
        last = c;
    }
    // Keep the chain acyclic: cb must not lead back to anything in it.
    for (Callback* c = cb; c; c = c->_nestedCallback.get())
        if (c == this) return;
    last->_nestedCallback = cb;
}

void Callback::removeNestedCallback(Callback* cb) {
    if (!cb) return;
    for (Callback* c = this; c && c->_nestedCallback; c = c->_nestedCallback.get()) {
        if (c->_nestedCallback.get() == cb) {
            // Unlinking drops the chain's reference, which may be the last one; this extra
            // reference keeps cb alive for the next two lines.
            ref_ptr<Callback> keep = cb;
            // The successor is taken over before cb lets go of it, so the rest of the chain
            // survives.
            c->_nestedCallback = cb->_nestedCallback;
            cb->_nestedCallback = nullptr;
            return;
        }
    }
}

void NodeCallback::traverse(Node* node, NodeVisitor* nv) {
    if (_nestedCallback) {
        if (NodeCallback* nested = _nestedCallback->asNodeCallback()) {
            (*nested)(node, nv);
            return;
        }
    }
    // Reached at the end of the chain, or when the nested callback is not a NodeCallback.
    if (node && nv) nv->traverse(*node);
}

} // namespace koru
