#pragma once

#include "koru/StateAttribute.h"
#include "koru/Vec.h"

namespace koru {

// Phong material with separate front and back values. Defaults are OpenGL's:
// ambient (0.2, 0.2, 0.2, 1), diffuse (0.8, 0.8, 0.8, 1), specular and
// emission (0, 0, 0, 1), shininess 0, colour mode OFF.
class KORU_EXPORT Material : public StateAttribute {
public:
    enum Face { FRONT = gl::FRONT, BACK = gl::BACK, FRONT_AND_BACK = gl::FRONT_AND_BACK };
    enum ColorMode {
        AMBIENT = gl::AMBIENT,
        DIFFUSE = gl::DIFFUSE,
        SPECULAR = gl::SPECULAR,
        EMISSION = gl::EMISSION,
        AMBIENT_AND_DIFFUSE = gl::AMBIENT_AND_DIFFUSE,
        OFF = 0
    };

    Material() = default;
    Material(const Material& m, const CopyOp& copyop = CopyOp::SHALLOW_COPY) : StateAttribute(m, copyop),
        _colorMode(m._colorMode), _ambient{m._ambient[0], m._ambient[1]}, _diffuse{m._diffuse[0], m._diffuse[1]},
        _specular{m._specular[0], m._specular[1]}, _emission{m._emission[0], m._emission[1]}, _shininess{m._shininess[0], m._shininess[1]} {}
    KORU_META_OBJECT(koru, Material)

    Type getType() const override { return MATERIAL; }
    int compare(const StateAttribute& sa) const override;
    // Colour mode other than OFF switches gl::COLOR_MATERIAL.
    void getAssociatedModes(std::vector<GLMode>& modes) const override {
        if (_colorMode != OFF) modes.push_back(gl::COLOR_MATERIAL);
    }

    void setColorMode(ColorMode mode) { _colorMode = mode; }
    ColorMode getColorMode() const { return _colorMode; }

    // Setters take FRONT, BACK or FRONT_AND_BACK; getters take FRONT or BACK
    // (FRONT_AND_BACK reads the front value).
    void setAmbient(Face face, const Vec4f& c) { set(_ambient, face, c); }
    const Vec4f& getAmbient(Face face) const { return _ambient[index(face)]; }
    bool getAmbientFrontAndBack() const { return _ambient[0] == _ambient[1]; }
    void setDiffuse(Face face, const Vec4f& c) { set(_diffuse, face, c); }
    const Vec4f& getDiffuse(Face face) const { return _diffuse[index(face)]; }
    bool getDiffuseFrontAndBack() const { return _diffuse[0] == _diffuse[1]; }
    void setSpecular(Face face, const Vec4f& c) { set(_specular, face, c); }
    const Vec4f& getSpecular(Face face) const { return _specular[index(face)]; }
    bool getSpecularFrontAndBack() const { return _specular[0] == _specular[1]; }
    void setEmission(Face face, const Vec4f& c) { set(_emission, face, c); }
    const Vec4f& getEmission(Face face) const { return _emission[index(face)]; }
    bool getEmissionFrontAndBack() const { return _emission[0] == _emission[1]; }
    // Shininess exponent, stored as given (not limited to OpenGL's 0..128);
    // negative and NaN values become 0.
    void setShininess(Face face, float s);
    float getShininess(Face face) const { return _shininess[index(face)]; }
    bool getShininessFrontAndBack() const { return _shininess[0] == _shininess[1]; }
    // Sets the alpha of all four colours of the face(s) (clamped to 0..1).
    void setAlpha(Face face, float alpha);
    // Sets alpha to 1 - transparency.
    void setTransparency(Face face, float transparency) { setAlpha(face, 1.0f - transparency); }

protected:
    ~Material() override = default;

private:
    static int index(Face face) { return face == BACK ? 1 : 0; }
    template <class T>
    static void set(T (&v)[2], Face face, const T& value) {
        if (face != BACK) v[0] = value;
        if (face != FRONT) v[1] = value;
    }

    ColorMode _colorMode = OFF;
    Vec4f _ambient[2] = {{0.2f, 0.2f, 0.2f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f}};
    Vec4f _diffuse[2] = {{0.8f, 0.8f, 0.8f, 1.0f}, {0.8f, 0.8f, 0.8f, 1.0f}};
    Vec4f _specular[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Vec4f _emission[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    float _shininess[2] = {0, 0};
};

} // namespace koru
