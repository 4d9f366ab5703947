/*
 * Holds the settings of one texture unit's combiner as plain values, for a StateSet to file under
 * that unit. RGB and alpha are set up separately: each has a combine function, three arguments and
 * a scale, and argument n is made of the source and the operand at index n of their arrays. The
 * setters store what they are given and make no OpenGL call, so callers must pass values OpenGL
 * accepts. A field added here has to go into the copy constructor and compare() too, or clones
 * lose it and differing objects compare equal.
 */
#pragma once

#include "koru/StateAttribute.h"
#include "koru/Vec.h"

namespace koru {

// Texture environment in combine mode: how a unit's texture is combined with
// the colour coming from the previous unit. Defaults are OpenGL's: combine
// MODULATE for RGB and alpha, sources TEXTURE, PREVIOUS, CONSTANT, operands
// SRC_COLOR, SRC_COLOR, SRC_ALPHA (alpha: SRC_ALPHA each), scale 1, constant
// colour (0, 0, 0, 0).
class KORU_EXPORT TexEnvCombine : public StateAttribute {
public:
    // The function decides which arguments count: REPLACE reads argument 0 alone, while
    // INTERPOLATE reads all three as a0 * a2 + a1 * (1 - a2), so 0.8, 0.2 and 0.25 give 0.35.
    enum CombineParam {
        REPLACE = gl::REPLACE,
        MODULATE = gl::MODULATE,
        ADD = gl::ADD,
        ADD_SIGNED = gl::ADD_SIGNED,
        INTERPOLATE = gl::INTERPOLATE,
        SUBTRACT = gl::SUBTRACT,
        DOT3_RGB = gl::DOT3_RGB,
        DOT3_RGBA = gl::DOT3_RGBA
    };
    // Inside this class TEXTURE means this enumerator and hides the attribute type of the same
    // name that Texture::getType() returns. TEXTURE0 + n names the texture of unit n, whichever
    // unit this attribute is on.
    enum SourceParam {
        CONSTANT = gl::CONSTANT,
        PRIMARY_COLOR = gl::PRIMARY_COLOR,
        PREVIOUS = gl::PREVIOUS,
        TEXTURE = gl::TEXTURE,
        TEXTURE0 = gl::TEXTURE0,
        TEXTURE1 = gl::TEXTURE0 + 1,
        TEXTURE2 = gl::TEXTURE0 + 2,
        TEXTURE3 = gl::TEXTURE0 + 3
    };
    enum OperandParam {
        SRC_COLOR = gl::SRC_COLOR,
        ONE_MINUS_SRC_COLOR = gl::ONE_MINUS_SRC_COLOR,
        SRC_ALPHA = gl::SRC_ALPHA,
        ONE_MINUS_SRC_ALPHA = gl::ONE_MINUS_SRC_ALPHA
    };

    TexEnvCombine() = default;
    // The arrays are copied element by element, with lengths taken from sizeof; copyop matters
    // only to the base, since the fields here are plain values.
    TexEnvCombine(const TexEnvCombine& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : StateAttribute(t, copyop), _combineRGB(t._combineRGB), _combineAlpha(t._combineAlpha), _scaleRGB(t._scaleRGB), _scaleAlpha(t._scaleAlpha), _constantColor(t._constantColor) { for (int i = 0; i < int(sizeof(_sourceRGB) / sizeof(_sourceRGB[0])); ++i) _sourceRGB[i] = t._sourceRGB[i]; for (int i = 0; i < int(sizeof(_sourceAlpha) / sizeof(_sourceAlpha[0])); ++i) _sourceAlpha[i] = t._sourceAlpha[i]; for (int i = 0; i < int(sizeof(_operandRGB) / sizeof(_operandRGB[0])); ++i) _operandRGB[i] = t._operandRGB[i]; for (int i = 0; i < int(sizeof(_operandAlpha) / sizeof(_operandAlpha[0])); ++i) _operandAlpha[i] = t._operandAlpha[i]; }
    KORU_META_OBJECT(koru, TexEnvCombine)

    Type getType() const override { return TEXENV; }
    bool isTextureAttribute() const override { return true; }
    int compare(const StateAttribute& sa) const override;

    void setCombine_RGB(unsigned cm) { _combineRGB = cm; }
    void setCombine_Alpha(unsigned cm) { _combineAlpha = cm; }
    unsigned getCombine_RGB() const { return _combineRGB; }
    unsigned getCombine_Alpha() const { return _combineAlpha; }

    void setSource0_RGB(unsigned sp) { _sourceRGB[0] = sp; }
    void setSource1_RGB(unsigned sp) { _sourceRGB[1] = sp; }
    void setSource2_RGB(unsigned sp) { _sourceRGB[2] = sp; }
    void setSource0_Alpha(unsigned sp) { _sourceAlpha[0] = sp; }
    void setSource1_Alpha(unsigned sp) { _sourceAlpha[1] = sp; }
    void setSource2_Alpha(unsigned sp) { _sourceAlpha[2] = sp; }
    unsigned getSource0_RGB() const { return _sourceRGB[0]; }
    unsigned getSource1_RGB() const { return _sourceRGB[1]; }
    unsigned getSource2_RGB() const { return _sourceRGB[2]; }
    unsigned getSource0_Alpha() const { return _sourceAlpha[0]; }
    unsigned getSource1_Alpha() const { return _sourceAlpha[1]; }
    unsigned getSource2_Alpha() const { return _sourceAlpha[2]; }

    void setOperand0_RGB(unsigned op) { _operandRGB[0] = op; }
    void setOperand1_RGB(unsigned op) { _operandRGB[1] = op; }
    void setOperand2_RGB(unsigned op) { _operandRGB[2] = op; }
    // An alpha argument is a single number, so OpenGL takes only SRC_ALPHA and ONE_MINUS_SRC_ALPHA
    // as its operand.
    void setOperand0_Alpha(unsigned op) { _operandAlpha[0] = op; }
    void setOperand1_Alpha(unsigned op) { _operandAlpha[1] = op; }
    void setOperand2_Alpha(unsigned op) { _operandAlpha[2] = op; }
    unsigned getOperand0_RGB() const { return _operandRGB[0]; }
    unsigned getOperand1_RGB() const { return _operandRGB[1]; }
    unsigned getOperand2_RGB() const { return _operandRGB[2]; }
    unsigned getOperand0_Alpha() const { return _operandAlpha[0]; }
    unsigned getOperand1_Alpha() const { return _operandAlpha[1]; }
    unsigned getOperand2_Alpha() const { return _operandAlpha[2]; }

    // OpenGL multiplies the combined result by this before clamping it, and accepts only 1, 2 and
    // 4.
    void setScale_RGB(float s) { _scaleRGB = s; }
    void setScale_Alpha(float s) { _scaleAlpha = s; }
    float getScale_RGB() const { return _scaleRGB; }
    float getScale_Alpha() const { return _scaleAlpha; }

    void setConstantColor(const Vec4f& c) { _constantColor = c; }
    const Vec4f& getConstantColor() const { return _constantColor; }

protected:
    // Protected because instances are reference counted: they live on the heap, and a local
    // variable of this type does not compile.
    ~TexEnvCombine() override = default;

    unsigned _combineRGB = MODULATE;
    unsigned _combineAlpha = MODULATE;
    // MODULATE uses only the first two entries, so by default a texture value of 0.5 and a
    // previous value of 0.8 give 0.4; CONSTANT in the last slot matters once INTERPOLATE is
    // chosen.
    unsigned _sourceRGB[3] = {TEXTURE, PREVIOUS, CONSTANT};
    unsigned _sourceAlpha[3] = {TEXTURE, PREVIOUS, CONSTANT};
    unsigned _operandRGB[3] = {SRC_COLOR, SRC_COLOR, SRC_ALPHA};
    unsigned _operandAlpha[3] = {SRC_ALPHA, SRC_ALPHA, SRC_ALPHA};
    float _scaleRGB = 1.0f;
    float _scaleAlpha = 1.0f;
    Vec4f _constantColor{0, 0, 0, 0};
};

} // namespace koru
