#pragma once

#include <string>
#include <vector>

#include "koru/Matrixd.h"
#include "koru/ref_ptr.h"
#include "koruAnimation/Export.h"
#include "koruAnimation/StackedTransformElement.h"

namespace koruAnimation {

// Ordered list of transform elements. The matrix is composed in list order,
// each element applying inside the ones before it: for the list
// (translate, rotate, scale) a point is scaled first, then rotated, then
// translated (row vectors: M = S * R * T).
class KORUANIMATION_EXPORT StackedTransform : public std::vector<koru::ref_ptr<StackedTransformElement>> {
public:
    StackedTransform() = default;
    // Deep copies the elements (each copy gets its own target).
    StackedTransform(const StackedTransform& st, const koru::CopyOp& copyop);
    StackedTransform(const StackedTransform&) = default;
    StackedTransform& operator=(const StackedTransform&) = default;

    // The composed matrix of the current element values (null entries skipped).
    koru::Matrixd getMatrix() const;
    // The first element with the name, or null.
    StackedTransformElement* find(const std::string& name) const;
};

} // namespace koruAnimation
