#pragma once

#include "koru/Texture.h"

namespace koru {

// Two-dimensional texture over one image (shared, counted reference).
class KORU_EXPORT Texture2D : public Texture {
public:
    Texture2D() = default;
    explicit Texture2D(Image* image) : _image(image) {}
    // Shares the image, or copies it with DEEP_COPY_IMAGES.
    Texture2D(const Texture2D& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, Texture2D)

    unsigned getTextureTarget() const override { return gl::TEXTURE_2D; }
    // Orders by the image object's identity, then by the parameters.
    int compare(const StateAttribute& sa) const override;

    void setImage(Image* image) { _image = image; }
    Image* getImage() { return _image.get(); }
    const Image* getImage() const { return _image.get(); }
    unsigned getNumImages() const override { return 1; }
    Image* getImage(unsigned face) override { return face == 0 ? _image.get() : nullptr; }
    const Image* getImage(unsigned face) const override { return face == 0 ? _image.get() : nullptr; }

    // Size of the texture: that of the image unless set explicitly.
    void setTextureSize(int width, int height) { _textureWidth = width; _textureHeight = height; }
    int getTextureWidth() const { return _textureWidth ? _textureWidth : (_image ? _image->s() : 0); }
    int getTextureHeight() const { return _textureHeight ? _textureHeight : (_image ? _image->t() : 0); }

protected:
    ~Texture2D() override = default;
    ref_ptr<Image> _image;
    int _textureWidth = 0;
    int _textureHeight = 0;
};

} // namespace koru
