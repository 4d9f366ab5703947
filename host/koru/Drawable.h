#pragma once

#include "koru/BoundingBox.h"
#include "koru/Node.h"

namespace koru {

class PrimitiveIndexFunctor;

// Something a geode draws. A drawable is a node, so it has a name, a state
// set and an update callback (run by the update traversal when the geode
// visits its drawables); its parents are the geodes that hold it.
class KORU_EXPORT Drawable : public Node {
public:
    Drawable() = default;
    Drawable(const Drawable& d, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : Node(d, copyop), _useDisplayList(d._useDisplayList), _useVertexBufferObjects(d._useVertexBufferObjects) {}
    KORU_META_OBJECT(koru, Drawable)

    void accept(NodeVisitor& nv) override;
    Drawable* asDrawable() override { return this; }
    const Drawable* asDrawable() const override { return this; }

    void setUseDisplayList(bool flag) { _useDisplayList = flag; }
    bool getUseDisplayList() const { return _useDisplayList; }
    void setUseVertexBufferObjects(bool flag) { _useVertexBufferObjects = flag; }
    bool getUseVertexBufferObjects() const { return _useVertexBufferObjects; }
    void dirtyDisplayList() {}
    void dirtyBound() {}

    // Box around the drawable's vertices (empty box if none).
    virtual BoundingBox computeBoundingBox() const { return BoundingBox(); }
    BoundingBox getBoundingBox() const { return computeBoundingBox(); }

    // Feeds the drawable's primitives to the functor; a plain drawable has none.
    virtual void accept(PrimitiveIndexFunctor& /*functor*/) const {}

protected:
    ~Drawable() override = default;
    bool _useDisplayList = true;
    bool _useVertexBufferObjects = false;
};

} // namespace koru
