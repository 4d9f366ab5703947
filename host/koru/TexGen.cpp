/*
 * Orders coordinate generators by mode, then planes, and lists the GL modes each generation mode
 * needs.
 */
#include "koru/TexGen.h"

namespace koru {

int TexGen::compare(const StateAttribute& sa) const {
    int r;
    const TexGen* rhs = compareHeader<TexGen>(sa, r);
    if (!rhs) return r;
    if ((r = compareValues(_mode, rhs->_mode))) return r;
    for (int i = 0; i < 4; ++i)
        if ((r = compareValues(_plane[i], rhs->_plane[i]))) return r;
    return 0;
}

void TexGen::getAssociatedModes(std::vector<GLMode>& modes) const {
    modes.push_back(gl::TEXTURE_GEN_S);
    modes.push_back(gl::TEXTURE_GEN_T);
    // SPHERE_MAP ends up with S and T, NORMAL_MAP with S, T and R, EYE_LINEAR with all four.
    if (_mode != SPHERE_MAP) modes.push_back(gl::TEXTURE_GEN_R);
    if (_mode == OBJECT_LINEAR || _mode == EYE_LINEAR) modes.push_back(gl::TEXTURE_GEN_Q);
}

} // namespace koru
