/*
 * Turns draw calls into points, lines and triangles. The drawArrays, drawElements and end methods
 * wrap their index source in a small lambda and pass it to decompose, which maps positions 0 to
 * n-1 to vertex indices and calls the virtual point, line or triangle. Immediate-form indices
 * collect in _pending between begin and end.
 */
#include "koru/PrimitiveIndexFunctor.h"

#include "koru/PrimitiveSet.h"

namespace koru {

PrimitiveIndexFunctor::~PrimitiveIndexFunctor() = default;

template <class Index>
void PrimitiveIndexDecomposer::decompose(unsigned mode, unsigned n, Index idx) {
    switch (mode) {
    case PrimitiveSet::POINTS:
        for (unsigned i = 0; i < n; ++i) point(idx(i));
        break;
    case PrimitiveSet::LINES:
        // Writing the bound as i + 1 < n, not i < n - 1, avoids unsigned wrap-around when n is 0.
        for (unsigned i = 0; i + 1 < n; i += 2) line(idx(i), idx(i + 1));
        break;
    case PrimitiveSet::LINE_STRIP:
        for (unsigned i = 0; i + 1 < n; ++i) line(idx(i), idx(i + 1));
        break;
    case PrimitiveSet::LINE_LOOP:
        if (n < 2) break;
        for (unsigned i = 0; i + 1 < n; ++i) line(idx(i), idx(i + 1));
        // With two vertices the closing segment would only repeat the first one backwards, so it
        // needs at least three.
        if (n > 2) line(idx(n - 1), idx(0));
        break;
    case PrimitiveSet::TRIANGLES:
        for (unsigned i = 0; i + 2 < n; i += 3) triangle(idx(i), idx(i + 1), idx(i + 2));
        break;
    case PrimitiveSet::TRIANGLE_STRIP:
        for (unsigned k = 2; k < n; ++k) {
            // Odd steps swap the last two indices to keep the winding: five vertices give (0,1,2),
            // (1,3,2), (2,3,4).
            if (k % 2 == 0) triangle(idx(k - 2), idx(k - 1), idx(k));
            else triangle(idx(k - 2), idx(k), idx(k - 1));
        }
        break;
    case PrimitiveSet::TRIANGLE_FAN:
    case PrimitiveSet::POLYGON:
        for (unsigned k = 2; k < n; ++k) triangle(idx(0), idx(k - 1), idx(k));
        break;
    case PrimitiveSet::QUADS:
        for (unsigned i = 0; i + 3 < n; i += 4) {
            triangle(idx(i), idx(i + 1), idx(i + 2));
            triangle(idx(i), idx(i + 2), idx(i + 3));
        }
        break;
    case PrimitiveSet::QUAD_STRIP:
        // Neighbouring quads share an edge, hence the step of two: six vertices give quads
        // starting at 0 and 2, and a fifth vertex alone adds nothing.
        for (unsigned i = 0; i + 3 < n; i += 2) {
            triangle(idx(i), idx(i + 1), idx(i + 2));
            triangle(idx(i + 1), idx(i + 3), idx(i + 2));
        }
        break;
    default:
        break;
    }
}

void PrimitiveIndexDecomposer::drawArrays(unsigned mode, int first, int count) {
    if (first < 0 || count <= 0) return;
    unsigned f = static_cast<unsigned>(first);
    // Both values are non-negative ints, so their unsigned sum cannot wrap.
    decompose(mode, static_cast<unsigned>(count), [f](unsigned i) { return f + i; });
}

void PrimitiveIndexDecomposer::drawElements(unsigned mode, int count, const std::uint32_t* indices) {
    if (!indices || count <= 0) return;
    decompose(mode, static_cast<unsigned>(count), [indices](unsigned i) { return static_cast<unsigned>(indices[i]); });
}

void PrimitiveIndexDecomposer::drawElements(unsigned mode, int count, const std::uint16_t* indices) {
    if (!indices || count <= 0) return;
    decompose(mode, static_cast<unsigned>(count), [indices](unsigned i) { return static_cast<unsigned>(indices[i]); });
}

void PrimitiveIndexDecomposer::drawElements(unsigned mode, int count, const std::uint8_t* indices) {
    if (!indices || count <= 0) return;
    decompose(mode, static_cast<unsigned>(count), [indices](unsigned i) { return static_cast<unsigned>(indices[i]); });
}

void PrimitiveIndexDecomposer::begin(unsigned mode) {
    _pendingMode = mode;
    _pending.clear();
}

void PrimitiveIndexDecomposer::end() {
    if (_pending.empty()) return;
    std::vector<unsigned> indices;
    // Taking the indices out first leaves _pending empty before the callbacks run, so a callback
    // may start a new begin/end sequence without disturbing the indices being read.
    indices.swap(_pending);
    decompose(_pendingMode, static_cast<unsigned>(indices.size()), [&indices](unsigned i) { return indices[i]; });
}

} // namespace koru
