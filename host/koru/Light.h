/*
 * Holds the parameters of one light as a plain value object within the state attribute system. The
 * light number ties the parts together: getMember() reports it as the attribute's slot and
 * getAssociatedModes() derives the GL mode from it, so the two stay in step. The remaining fields
 * are independent of each other, and their setters store what they are given without clamping or
 * normalising.
 */
#pragma once

#include "koru/StateAttribute.h"
#include "koru/Vec.h"

namespace koru {

// OpenGL light. The light number is the attribute member, and
// setAttributeAndModes switches gl::LIGHT0 + number. Defaults: ambient
// (0, 0, 0, 1), diffuse and specular (0.8, 0.8, 0.8, 1), position (0, 0, 1, 0)
// (w = 0: directional), direction (0, 0, -1), attenuation constant 1, linear
// 0, quadratic 0, spot exponent 0, spot cut-off 180 (no spot).
class KORU_EXPORT Light : public StateAttribute {
public:
    Light() = default;
    // Explicit, so a bare number does not turn into a Light by implicit conversion.
    explicit Light(unsigned lightNum) : _lightNum(lightNum) {}
    // Copies field by field; a field added to the class must be added here too, or copies silently
    // get its default. copyop matters only to the base, since the fields here are plain values.
    Light(const Light& l, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : StateAttribute(l, copyop), _lightNum(l._lightNum), _ambient(l._ambient), _diffuse(l._diffuse), _specular(l._specular), _position(l._position), _direction(l._direction), _constantAttenuation(l._constantAttenuation), _linearAttenuation(l._linearAttenuation), _quadraticAttenuation(l._quadraticAttenuation), _spotExponent(l._spotExponent), _spotCutoff(l._spotCutoff) {  }
    KORU_META_OBJECT(koru, Light)

    Type getType() const override { return LIGHT; }
    unsigned getMember() const override { return static_cast<unsigned>(_lightNum); }
    int compare(const StateAttribute& sa) const override;
    // Appends without clearing, so modes already in the vector stay. Light number 2 adds
    // gl::LIGHT0 + 2.
    void getAssociatedModes(std::vector<GLMode>& modes) const override { modes.push_back(gl::LIGHT0 + static_cast<unsigned>(_lightNum)); }

    // Changes the results of both getMember() and getAssociatedModes(); values read from them
    // earlier still describe the old number.
    void setLightNum(int num) { _lightNum = num; }
    int getLightNum() const { return _lightNum; }
    void setAmbient(const Vec4f& c) { _ambient = c; }
    const Vec4f& getAmbient() const { return _ambient; }
    void setDiffuse(const Vec4f& c) { _diffuse = c; }
    const Vec4f& getDiffuse() const { return _diffuse; }
    void setSpecular(const Vec4f& c) { _specular = c; }
    const Vec4f& getSpecular() const { return _specular; }
    void setPosition(const Vec4f& p) { _position = p; }
    const Vec4f& getPosition() const { return _position; }
    void setDirection(const Vec3f& d) { _direction = d; }
    const Vec3f& getDirection() const { return _direction; }
    void setConstantAttenuation(float a) { _constantAttenuation = a; }
    float getConstantAttenuation() const { return _constantAttenuation; }
    void setLinearAttenuation(float a) { _linearAttenuation = a; }
    float getLinearAttenuation() const { return _linearAttenuation; }
    void setQuadraticAttenuation(float a) { _quadraticAttenuation = a; }
    float getQuadraticAttenuation() const { return _quadraticAttenuation; }
    void setSpotExponent(float e) { _spotExponent = e; }
    float getSpotExponent() const { return _spotExponent; }
    void setSpotCutoff(float c) { _spotCutoff = c; }
    float getSpotCutoff() const { return _spotCutoff; }

protected:
    // Protected, so outside code can neither delete a Light directly nor create one on the stack.
    ~Light() override = default;

    int _lightNum = 0;
    Vec4f _ambient{0, 0, 0, 1};
    Vec4f _diffuse{0.8f, 0.8f, 0.8f, 1};
    Vec4f _specular{0.8f, 0.8f, 0.8f, 1};
    Vec4f _position{0, 0, 1, 0};
    Vec3f _direction{0, 0, -1};
    float _constantAttenuation = 1.0f;
    float _linearAttenuation = 0.0f;
    float _quadraticAttenuation = 0.0f;
    float _spotExponent = 0.0f;
    float _spotCutoff = 180.0f;
};

} // namespace koru
