/*
 * Orders the settings textures share, from wrap modes to anisotropy; 0 means they all match and
 * the subclass's own fields decide.
 */
#include "koru/Texture.h"

namespace koru {

int Texture::compareTextureParameters(const Texture& rhs) const {
    int r;
    for (int i = 0; i < 3; ++i)
        if ((r = compareValues(_wrap[i], rhs._wrap[i]))) return r;
    if ((r = compareValues(_minFilter, rhs._minFilter))) return r;
    if ((r = compareValues(_magFilter, rhs._magFilter))) return r;
    if ((r = compareValues(_borderColor, rhs._borderColor))) return r;
    if ((r = compareValues(_maxAnisotropy, rhs._maxAnisotropy))) return r;
    return 0;
}

} // namespace koru
