/*
 * Orders two texture matrices by delegating to the matrix's own comparison.
 */
#include "koru/TexMat.h"

namespace koru {

int TexMat::compare(const StateAttribute& sa) const {
    int r;
    const TexMat* rhs = compareHeader<TexMat>(sa, r);
    if (!rhs) return r;
    return _matrix.compare(rhs->_matrix);
}

} // namespace koru
