/*
 * Manages a leaf node's list of drawables and keeps each drawable's parent records in step with
 * it. The list holds counted references, while the parent link is registered by addParent and
 * withdrawn by removeParent. Any code that changes the list must therefore do both halves, as the
 * methods here do.
 */
#include "koru/Geode.h"

#include "koru/NodeVisitor.h"
#include "koru/detail/Accept.h"

namespace koru {

Geode::Geode(const Geode& geode, const CopyOp& copyop) : Node(geode, copyop) {
    for (const ref_ptr<Drawable>& d : geode._drawables) {
        Drawable* c = copyop.has(CopyOp::DEEP_COPY_DRAWABLES) ? koru::clone(d.get(), copyop) : d.get();
        // Going through addDrawable registers this new geode as a parent, for shared drawables as
        // well as cloned ones.
        if (c) addDrawable(c);
    }
}

Geode::~Geode() {
    // Shared drawables can outlive the geode, so their link back to it has to go first.
    for (ref_ptr<Drawable>& d : _drawables) d->removeParent(this);
}

KORU_DEFINE_ACCEPT(Geode)

void Geode::traverse(NodeVisitor& nv) {
    // Iterates over a copy, so a visitor or callback may add or remove drawables meanwhile; the
    // copied references also keep removed ones alive until the loop ends.
    DrawableList drawables = _drawables;
    for (ref_ptr<Drawable>& d : drawables) d->accept(nv);
}

bool Geode::addDrawable(Drawable* drawable) {
    if (!drawable) return false;
    // Duplicates are not filtered: adding a drawable twice lists it twice, and removeDrawable then
    // takes out the first occurrence only.
    _drawables.push_back(drawable);
    drawable->addParent(this);
    return true;
}

bool Geode::removeDrawable(Drawable* drawable) {
    unsigned i = getDrawableIndex(drawable);
    if (i >= getNumDrawables()) return false;
    return removeDrawables(i, 1);
}

bool Geode::removeDrawables(unsigned pos, unsigned numDrawables) {
    if (pos >= _drawables.size() || numDrawables == 0) return false;
    // Clamping the count before adding avoids unsigned wrap-around: with 5 drawables, pos 3 and
    // count 10, end is 3 + min(10, 2) = 5.
    unsigned end = pos + std::min<unsigned>(numDrawables, getNumDrawables() - pos);
    for (unsigned i = pos; i < end; ++i) _drawables[i]->removeParent(this);
    _drawables.erase(_drawables.begin() + pos, _drawables.begin() + end);
    return true;
}

bool Geode::replaceDrawable(Drawable* origDraw, Drawable* newDraw) {
    unsigned i = getDrawableIndex(origDraw);
    if (i >= getNumDrawables()) return false;
    return setDrawable(i, newDraw);
}

bool Geode::setDrawable(unsigned i, Drawable* drawable) {
    if (i >= _drawables.size() || !drawable) return false;
    if (_drawables[i] == drawable) return true;
    // The old drawable is detached before the assignment, which may release the last reference to
    // it.
    _drawables[i]->removeParent(this);
    _drawables[i] = drawable;
    drawable->addParent(this);
    return true;
}

unsigned Geode::getDrawableIndex(const Drawable* d) const {
    for (unsigned i = 0; i < _drawables.size(); ++i)
        if (_drawables[i] == d) return i;
    return getNumDrawables();
}

BoundingBox Geode::getBoundingBox() const {
    BoundingBox bb;
    // Computed afresh on each call; empty boxes are skipped by expandBy.
    for (const ref_ptr<Drawable>& d : _drawables) bb.expandBy(d->getBoundingBox());
    return bb;
}

} // namespace koru
