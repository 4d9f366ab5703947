#pragma once

// Body of accept(NodeVisitor&) for a node class: visit only nodes that pass
// the visitor's mask, keep the node path, and dispatch on the static type so
// that the visitor's overload for exactly this class runs.
#define KORU_DEFINE_ACCEPT(Class)                      \
    void Class::accept(::koru::NodeVisitor& nv) {      \
        if (!nv.validNodeMask(*this)) return;          \
        nv.pushOntoNodePath(this);                     \
        nv.apply(*this);                               \
        nv.popFromNodePath();                          \
    }
