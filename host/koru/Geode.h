#pragma once

#include <vector>

#include "koru/Drawable.h"
#include "koru/Node.h"

namespace koru {

// Leaf node holding drawables (counted references). Its traversal visits the
// drawables, so visitors see them through apply(Drawable&)/apply(Geometry&).
class KORU_EXPORT Geode : public Node {
public:
    using DrawableList = std::vector<ref_ptr<Drawable>>;

    Geode() = default;
    // Shares the drawables, or clones them with DEEP_COPY_DRAWABLES.
    Geode(const Geode& geode, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, Geode)

    void accept(NodeVisitor& nv) override;
    void traverse(NodeVisitor& nv) override;
    Geode* asGeode() override { return this; }
    const Geode* asGeode() const override { return this; }

    // Appends the drawable; false for null.
    bool addDrawable(Drawable* drawable);
    bool removeDrawable(Drawable* drawable);
    bool removeDrawables(unsigned pos, unsigned numDrawables = 1);
    bool replaceDrawable(Drawable* origDraw, Drawable* newDraw);
    bool setDrawable(unsigned i, Drawable* drawable);
    unsigned getNumDrawables() const { return static_cast<unsigned>(_drawables.size()); }
    Drawable* getDrawable(unsigned i) { return i < _drawables.size() ? _drawables[i].get() : nullptr; }
    const Drawable* getDrawable(unsigned i) const { return i < _drawables.size() ? _drawables[i].get() : nullptr; }
    bool containsDrawable(const Drawable* d) const { return getDrawableIndex(d) < getNumDrawables(); }
    unsigned getDrawableIndex(const Drawable* d) const;
    const DrawableList& getDrawableList() const { return _drawables; }

    BoundingBox getBoundingBox() const;

protected:
    ~Geode() override;
    DrawableList _drawables;
};

} // namespace koru
