/*
 * Holds the four blend factors of a state attribute, with source and destination kept separately
 * for colour and for alpha. The two-argument constructor and the combined setters write one value
 * into both the colour and the alpha slot, while the separate setters change a single slot. The
 * comparison reads all four, so two attributes that differ only in alpha are not equal. The class
 * stores values and names its mode; it makes no GL call itself.
 */
#pragma once

#include "koru/StateAttribute.h"

namespace koru {

// Blending factors (colour and alpha). Default: SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
// setAttributeAndModes switches gl::BLEND with it.
class KORU_EXPORT BlendFunc : public StateAttribute {
public:
    // The values equal the GL constants, so no translation table is needed. The factors are stored
    // as plain unsigned, and the setters accept a number outside this list unchecked.
    enum BlendFuncMode {
        DST_ALPHA = gl::DST_ALPHA,
        DST_COLOR = gl::DST_COLOR,
        ONE = gl::ONE,
        ONE_MINUS_DST_ALPHA = gl::ONE_MINUS_DST_ALPHA,
        ONE_MINUS_DST_COLOR = gl::ONE_MINUS_DST_COLOR,
        ONE_MINUS_SRC_ALPHA = gl::ONE_MINUS_SRC_ALPHA,
        ONE_MINUS_SRC_COLOR = gl::ONE_MINUS_SRC_COLOR,
        SRC_ALPHA = gl::SRC_ALPHA,
        SRC_ALPHA_SATURATE = gl::SRC_ALPHA_SATURATE,
        SRC_COLOR = gl::SRC_COLOR,
        CONSTANT_COLOR = gl::CONSTANT_COLOR,
        ONE_MINUS_CONSTANT_COLOR = gl::ONE_MINUS_CONSTANT_COLOR,
        CONSTANT_ALPHA = gl::CONSTANT_ALPHA,
        ONE_MINUS_CONSTANT_ALPHA = gl::ONE_MINUS_CONSTANT_ALPHA,
        ZERO = gl::ZERO
    };

    BlendFunc() = default;
    BlendFunc(unsigned source, unsigned destination)
        : _sourceRGB(source), _destinationRGB(destination), _sourceAlpha(source), _destinationAlpha(destination) {}
    BlendFunc(unsigned sourceRGB, unsigned destinationRGB, unsigned sourceAlpha, unsigned destinationAlpha)
        : _sourceRGB(sourceRGB), _destinationRGB(destinationRGB), _sourceAlpha(sourceAlpha), _destinationAlpha(destinationAlpha) {}
    BlendFunc(const BlendFunc& b, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : StateAttribute(b, copyop), _sourceRGB(b._sourceRGB), _destinationRGB(b._destinationRGB), _sourceAlpha(b._sourceAlpha), _destinationAlpha(b._destinationAlpha) {  }
    KORU_META_OBJECT(koru, BlendFunc)

    Type getType() const override { return BLENDFUNC; }
    int compare(const StateAttribute& sa) const override;
    // Appends to the caller's list without clearing it, so modes already collected there stay.
    void getAssociatedModes(std::vector<GLMode>& modes) const override { modes.push_back(gl::BLEND); }

    // Overwrites alpha as well: after setSourceAlpha(ONE), a call of setFunction(SRC_ALPHA, ZERO)
    // leaves the source alpha at SRC_ALPHA. Separate alpha factors must therefore be set after
    // this call.
    void setFunction(unsigned source, unsigned destination) {
        _sourceRGB = _sourceAlpha = source;
        _destinationRGB = _destinationAlpha = destination;
    }
    void setSource(unsigned s) { _sourceRGB = _sourceAlpha = s; }
    void setDestination(unsigned d) { _destinationRGB = _destinationAlpha = d; }
    // Reports the colour factor only; once the factors are set separately, getSourceAlpha() can
    // differ.
    unsigned getSource() const { return _sourceRGB; }
    unsigned getDestination() const { return _destinationRGB; }
    void setSourceRGB(unsigned s) { _sourceRGB = s; }
    void setSourceAlpha(unsigned s) { _sourceAlpha = s; }
    void setDestinationRGB(unsigned d) { _destinationRGB = d; }
    void setDestinationAlpha(unsigned d) { _destinationAlpha = d; }
    unsigned getSourceRGB() const { return _sourceRGB; }
    unsigned getSourceAlpha() const { return _sourceAlpha; }
    unsigned getDestinationRGB() const { return _destinationRGB; }
    unsigned getDestinationAlpha() const { return _destinationAlpha; }

protected:
    // Protected, so outside code can neither delete an instance nor place one on the stack.
    ~BlendFunc() override = default;
    unsigned _sourceRGB = SRC_ALPHA;
    unsigned _destinationRGB = ONE_MINUS_SRC_ALPHA;
    unsigned _sourceAlpha = SRC_ALPHA;
    unsigned _destinationAlpha = ONE_MINUS_SRC_ALPHA;
};

} // namespace koru
