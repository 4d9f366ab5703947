/*
 * Implements the primitive sets: each accept replays its set as draw calls on a functor, and the
 * counting methods report indices and primitives. A set made of several lengths is handled as
 * separate runs, both when drawing and when counting.
 */
#include "koru/PrimitiveSet.h"

#include <algorithm>
#include <limits>

#include "koru/PrimitiveIndexFunctor.h"

namespace koru {

namespace {

// Separate shapes are counted by whole groups, so 7 vertices make 2 TRIANGLES. A connected strip,
// loop, fan or polygon counts as one primitive once it has enough vertices for its first piece,
// not as its number of triangles or segments.
unsigned primitivesOf(unsigned mode, unsigned n) {
    switch (mode) {
    case PrimitiveSet::POINTS: return n;
    case PrimitiveSet::LINES: return n / 2;
    case PrimitiveSet::TRIANGLES: return n / 3;
    case PrimitiveSet::QUADS: return n / 4;
    case PrimitiveSet::LINE_STRIP:
    case PrimitiveSet::LINE_LOOP:
        return n >= 2 ? 1 : 0;
    case PrimitiveSet::TRIANGLE_STRIP:
    case PrimitiveSet::TRIANGLE_FAN:
    case PrimitiveSet::POLYGON:
        return n >= 3 ? 1 : 0;
    case PrimitiveSet::QUAD_STRIP: return n >= 4 ? 1 : 0;
    default: return 0;
    }
}

// Clamps an index count to what a draw call takes.
int toCount(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max())); }

} // namespace

unsigned PrimitiveSet::getNumPrimitives() const { return primitivesOf(_mode, getNumIndices()); }

// One more than the highest index used, thus the least vertex count that covers the set; 0 when
// there are no indices.
unsigned PrimitiveSet::getIndexBound() const {
    unsigned n = getNumIndices();
    unsigned bound = 0;
    for (unsigned i = 0; i < n; ++i) bound = std::max(bound, index(i) + 1);
    return bound;
}

const char* PrimitiveSet::modeName(unsigned mode) {
    // The order must follow the numeric mode values, since mode is the subscript.
    static const char* const names[] = {"POINTS",         "LINES",        "LINE_LOOP", "LINE_STRIP", "TRIANGLES",
                                        "TRIANGLE_STRIP", "TRIANGLE_FAN", "QUADS",     "QUAD_STRIP", "POLYGON"};
    return mode < 10 ? names[mode] : "UNKNOWN";
}

void DrawArrays::accept(PrimitiveIndexFunctor& functor) const { functor.drawArrays(_mode, _first, _count); }

void DrawArrayLengths::accept(PrimitiveIndexFunctor& functor) const {
    int first = _first;
    for (int len : *this) {
        if (len > 0) functor.drawArrays(_mode, first, len);
        // Runs lie back to back: with first 10 and lengths 3, -1, 4 the calls are (10, 3) and (13,
        // 4). A negative length counts as zero and must not move first backwards.
        first += std::max(len, 0);
    }
}

unsigned DrawArrayLengths::getNumIndices() const {
    unsigned n = 0;
    for (int len : *this) n += static_cast<unsigned>(std::max(len, 0));
    return n;
}

unsigned DrawArrayLengths::getNumPrimitives() const {
    unsigned n = 0;
    // Counted per run, because leftovers do not join up: TRIANGLES with lengths 4 and 5 give 1 + 1
    // = 2, not 9 / 3 = 3.
    for (int len : *this) n += primitivesOf(_mode, static_cast<unsigned>(std::max(len, 0)));
    return n;
}

template <class T, PrimitiveSet::Type TypeId>
void DrawElementsT<T, TypeId>::accept(PrimitiveIndexFunctor& functor) const {
    if (!this->empty()) functor.drawElements(_mode, toCount(this->size()), this->data());
}

// The template's accept is defined in this source file, so its element types are instantiated
// here; another type needs its own line.
template class DrawElementsT<std::uint8_t, PrimitiveSet::DrawElementsUBytePrimitiveType>;
template class DrawElementsT<std::uint16_t, PrimitiveSet::DrawElementsUShortPrimitiveType>;
template class DrawElementsT<std::uint32_t, PrimitiveSet::DrawElementsUIntPrimitiveType>;

} // namespace koru
