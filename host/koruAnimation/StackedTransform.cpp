/*
 * Clones, composes and searches an ordered list of elements, passing over null entries.
 */
#include "koruAnimation/StackedTransform.h"

namespace koruAnimation {

// Null entries are kept as null, so positions in the copy match those in the source.
StackedTransform::StackedTransform(const StackedTransform& st, const koru::CopyOp& copyop) {
    reserve(st.size());
    for (const auto& e : st) push_back(e ? koru::clone(e.get(), copyop) : nullptr);
}

koru::Matrixd StackedTransform::getMatrix() const {
    koru::Matrixd m;
    for (const auto& e : *this)
        if (e) e->applyToMatrix(m);
    return m;
}

// With duplicate names, the earliest in list order wins.
StackedTransformElement* StackedTransform::find(const std::string& name) const {
    for (const auto& e : *this)
        if (e && e->getName() == name) return e.get();
    return nullptr;
}

} // namespace koruAnimation
