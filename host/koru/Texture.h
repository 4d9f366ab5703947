/*
 * Keeps the sampling settings that textures have in common and leaves the images and the GL target
 * to subclasses. The target doubles as the associated mode, so setting a texture together with its
 * modes switches the matching target. A subclass's compare() has to combine
 * compareTextureParameters() with its own fields, as Texture2D does with its image and size. The
 * setters only store values and make no OpenGL call.
 */
#pragma once

#include "koru/Image.h"
#include "koru/StateAttribute.h"
#include "koru/Vec.h"

namespace koru {

// Base of textures: wrap modes, filters and border colour. Defaults: wrap
// REPEAT on S, T and R, min filter LINEAR_MIPMAP_LINEAR, mag filter LINEAR.
class KORU_EXPORT Texture : public StateAttribute {
public:
    enum WrapParameter { WRAP_S, WRAP_T, WRAP_R };
    enum WrapMode {
        CLAMP = gl::CLAMP,
        CLAMP_TO_EDGE = gl::CLAMP_TO_EDGE,
        CLAMP_TO_BORDER = gl::CLAMP_TO_BORDER,
        REPEAT = gl::REPEAT,
        MIRROR = gl::MIRRORED_REPEAT
    };
    enum FilterParameter { MIN_FILTER, MAG_FILTER };
    enum FilterMode {
        LINEAR = gl::LINEAR,
        LINEAR_MIPMAP_LINEAR = gl::LINEAR_MIPMAP_LINEAR,
        LINEAR_MIPMAP_NEAREST = gl::LINEAR_MIPMAP_NEAREST,
        NEAREST = gl::NEAREST,
        NEAREST_MIPMAP_LINEAR = gl::NEAREST_MIPMAP_LINEAR,
        NEAREST_MIPMAP_NEAREST = gl::NEAREST_MIPMAP_NEAREST
    };

    Texture() = default;
    Texture(const Texture& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : StateAttribute(t, copyop), _wrap{t._wrap[0], t._wrap[1], t._wrap[2]}, _minFilter(t._minFilter),
          _magFilter(t._magFilter), _borderColor(t._borderColor), _maxAnisotropy(t._maxAnisotropy) {}

    Type getType() const override { return TEXTURE; }
    bool isTextureAttribute() const override { return true; }
    // Lets code that holds a StateAttribute reach the texture interface without a cast.
    Texture* asTexture() override { return this; }
    const Texture* asTexture() const override { return this; }
    // The GL target (gl::TEXTURE_2D for 2D textures); it is also the mode
    // that setTextureAttributeAndModes switches.
    virtual unsigned getTextureTarget() const = 0;
    void getAssociatedModes(std::vector<GLMode>& modes) const override { modes.push_back(getTextureTarget()); }

    virtual unsigned getNumImages() const = 0;
    // Can return null: Texture2D does so for a face other than 0, and for face 0 while it has no
    // image.
    virtual Image* getImage(unsigned face) = 0;
    virtual const Image* getImage(unsigned face) const = 0;

    void setWrap(WrapParameter which, WrapMode mode) { _wrap[which] = mode; }
    WrapMode getWrap(WrapParameter which) const { return _wrap[which]; }
    // Anything but MIN_FILTER selects the mag filter. Keep the mipmap modes for MIN_FILTER, as
    // OpenGL accepts only NEAREST and LINEAR for magnification.
    void setFilter(FilterParameter which, FilterMode mode) { (which == MIN_FILTER ? _minFilter : _magFilter) = mode; }
    FilterMode getFilter(FilterParameter which) const { return which == MIN_FILTER ? _minFilter : _magFilter; }
    void setBorderColor(const Vec4d& c) { _borderColor = c; }
    const Vec4d& getBorderColor() const { return _borderColor; }
    void setMaxAnisotropy(float a) { _maxAnisotropy = a; }
    float getMaxAnisotropy() const { return _maxAnisotropy; }

protected:
    ~Texture() override = default;
    // Compares the parameters shared by all textures.
    int compareTextureParameters(const Texture& rhs) const;

    // Indexed by WrapParameter, so the enumerators must stay 0, 1 and 2.
    WrapMode _wrap[3] = {REPEAT, REPEAT, REPEAT};
    // This default samples mipmaps, so OpenGL needs the mipmap levels to be present.
    FilterMode _minFilter = LINEAR_MIPMAP_LINEAR;
    FilterMode _magFilter = LINEAR;
    Vec4d _borderColor{0, 0, 0, 0};
    float _maxAnisotropy = 1.0f;
};

} // namespace koru
