/*
 * Orders blend functions for comparison: the header check decides first, and when it yields null,
 * r already holds the answer. Otherwise the first differing factor decides, source RGB foremost.
 */
#include "koru/BlendFunc.h"

namespace koru {

int BlendFunc::compare(const StateAttribute& sa) const {
    int r;
    const BlendFunc* rhs = compareHeader<BlendFunc>(sa, r);
    if (!rhs) return r;
    if ((r = compareValues(_sourceRGB, rhs->_sourceRGB))) return r;
    if ((r = compareValues(_destinationRGB, rhs->_destinationRGB))) return r;
    if ((r = compareValues(_sourceAlpha, rhs->_sourceAlpha))) return r;
    return compareValues(_destinationAlpha, rhs->_destinationAlpha);
}

} // namespace koru
