/*
 * Holds per-axis scale factors as one factor of a transform stack. The factors live in the target
 * alone, so a value set by hand and one blended from channels are read through the same accessor.
 */
#pragma once

#include <string>

#include "koruAnimation/StackedTransformElement.h"

namespace koruAnimation {

// Scale along the axes (three floats), driven by a Vec3 channel.
class KORUANIMATION_EXPORT StackedScaleElement : public StackedTransformElement {
public:
    StackedScaleElement();
    explicit StackedScaleElement(const koru::Vec3f& scale);
    StackedScaleElement(const std::string& name, const koru::Vec3f& scale);
    StackedScaleElement(const StackedScaleElement& e, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, StackedScaleElement)

    void applyToMatrix(koru::Matrixd& m) const override;
    koru::Matrixd getAsMatrix() const override;
    bool isIdentity() const override;
    // Returns the element's existing target; the element keeps its reference, so the caller does
    // not own the result.
    Target* getOrCreateTarget() override { return _target.get(); }
    const Target* getTarget() const override { return _target.get(); }

    const koru::Vec3f& getScale() const { return _target->getValue(); }
    // Factors are stored unchecked; a 0 flattens that axis and makes the matrix singular.
    void setScale(const koru::Vec3f& v) { _target->setValue(v); }

protected:
    ~StackedScaleElement() override = default;
    koru::ref_ptr<Vec3Target> _target;
};

} // namespace koruAnimation
