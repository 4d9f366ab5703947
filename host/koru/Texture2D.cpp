#include "koru/Texture2D.h"


namespace koru {

Texture2D::Texture2D(const Texture2D& t, const CopyOp& copyop)
    : Texture(t, copyop), _textureWidth(t._textureWidth), _textureHeight(t._textureHeight) {
    if (t._image) _image = copyop.has(CopyOp::DEEP_COPY_IMAGES) ? koru::clone(t._image.get(), copyop) : t._image.get();
}

int Texture2D::compare(const StateAttribute& sa) const {
    int r;
    const Texture2D* rhs = compareHeader<Texture2D>(sa, r);
    if (!rhs) return r;
    // Images compare by contents: two image objects holding the same file
    // name, layout and pixels are the same texture source.
    if ((r = Image::compare(_image.get(), rhs->_image.get()))) return r;
    if ((r = compareTextureParameters(*rhs))) return r;
    if ((r = compareValues(_textureWidth, rhs->_textureWidth))) return r;
    return compareValues(_textureHeight, rhs->_textureHeight);
}

} // namespace koru
