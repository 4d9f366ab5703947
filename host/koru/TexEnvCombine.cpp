/*
 * Orders two combiner setups field by field and stops at the first difference, so separate objects
 * with equal settings compare as 0.
 */
#include "koru/TexEnvCombine.h"

namespace koru {

int TexEnvCombine::compare(const StateAttribute& sa) const {
    int r;
    const TexEnvCombine* rhs = compareHeader<TexEnvCombine>(sa, r);
    if (!rhs) return r;
    if ((r = compareValues(_combineRGB, rhs->_combineRGB))) return r;
    if ((r = compareValues(_combineAlpha, rhs->_combineAlpha))) return r;
    // Goes argument by argument, not array by array: argument 0's alpha operand is weighed before
    // argument 1's RGB source.
    for (int i = 0; i < 3; ++i) {
        if ((r = compareValues(_sourceRGB[i], rhs->_sourceRGB[i]))) return r;
        if ((r = compareValues(_sourceAlpha[i], rhs->_sourceAlpha[i]))) return r;
        if ((r = compareValues(_operandRGB[i], rhs->_operandRGB[i]))) return r;
        if ((r = compareValues(_operandAlpha[i], rhs->_operandAlpha[i]))) return r;
    }
    if ((r = compareValues(_scaleRGB, rhs->_scaleRGB))) return r;
    if ((r = compareValues(_scaleAlpha, rhs->_scaleAlpha))) return r;
    return compareValues(_constantColor, rhs->_constantColor);
}

} // namespace koru
