/*
 * Holds a full matrix as one factor of a transform stack. The value is kept only in the target, so
 * what a channel writes there is what the accessors, the identity test and the composition read
 * next.
 */
#pragma once

#include <string>

#include "koruAnimation/StackedTransformElement.h"

namespace koruAnimation {

// A whole matrix (the static parts of a transform), driven by a matrix channel.
class KORUANIMATION_EXPORT StackedMatrixElement : public StackedTransformElement {
public:
    StackedMatrixElement();
    explicit StackedMatrixElement(const koru::Matrixd& m);
    StackedMatrixElement(const std::string& name, const koru::Matrixd& m);
    StackedMatrixElement(const StackedMatrixElement& e, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, StackedMatrixElement)

    void applyToMatrix(koru::Matrixd& m) const override;
    koru::Matrixd getAsMatrix() const override { return getMatrix(); }
    bool isIdentity() const override { return getMatrix().isIdentity(); }
    // Nothing is created here, since the constructors already allocate the target.
    Target* getOrCreateTarget() override { return _target.get(); }
    const Target* getTarget() const override { return _target.get(); }

    const koru::Matrixd& getMatrix() const { return _target->getValue(); }
    // Writes past the weight blending; the first channel contribution after a reset replaces this
    // value.
    void setMatrix(const koru::Matrixd& m) { _target->setValue(m); }

protected:
    ~StackedMatrixElement() override = default;
    koru::ref_ptr<MatrixTarget> _target;
};

} // namespace koruAnimation
