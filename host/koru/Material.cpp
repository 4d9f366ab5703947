#include "koru/Material.h"

#include <algorithm>

namespace koru {

int Material::compare(const StateAttribute& sa) const {
    int r;
    const Material* rhs = compareHeader<Material>(sa, r);
    if (!rhs) return r;
    if ((r = compareValues(_colorMode, rhs->_colorMode))) return r;
    for (int f = 0; f < 2; ++f) {
        if ((r = compareValues(_ambient[f], rhs->_ambient[f]))) return r;
        if ((r = compareValues(_diffuse[f], rhs->_diffuse[f]))) return r;
        if ((r = compareValues(_specular[f], rhs->_specular[f]))) return r;
        if ((r = compareValues(_emission[f], rhs->_emission[f]))) return r;
        if ((r = compareValues(_shininess[f], rhs->_shininess[f]))) return r;
    }
    return 0;
}

void Material::setShininess(Face face, float s) {
    // Kept as given: files carry exponents above OpenGL's 128, and a value
    // read from one must be written back unchanged. Only values that are no
    // exponent at all (negative, NaN) become 0.
    if (!(s >= 0.0f)) s = 0.0f;
    set(_shininess, face, s);
}

void Material::setAlpha(Face face, float alpha) {
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    alpha = std::min(alpha, 1.0f);
    for (int f = 0; f < 2; ++f) {
        if ((f == 0 && face == BACK) || (f == 1 && face == FRONT)) continue;
        _ambient[f][3] = alpha;
        _diffuse[f][3] = alpha;
        _specular[f][3] = alpha;
        _emission[f][3] = alpha;
    }
}

} // namespace koru
