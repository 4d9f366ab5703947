/*
 * Compares cull-face attributes by header first, then by the selected face mode.
 */
#include "koru/CullFace.h"

namespace koru {

int CullFace::compare(const StateAttribute& sa) const {
    int r;
    const CullFace* rhs = compareHeader<CullFace>(sa, r);
    if (!rhs) return r;
    return compareValues(_mode, rhs->_mode);
}

} // namespace koru
