#pragma once

#include "koru/Matrixd.h"
#include "koru/Object.h"
#include "koruAnimation/Export.h"
#include "koruAnimation/Target.h"

namespace koruAnimation {

// One factor of an animatable transform (see StackedTransform). Its value
// lives in a target, so that a channel named like the element can drive it.
class KORUANIMATION_EXPORT StackedTransformElement : public koru::Object {
public:
    StackedTransformElement() = default;
    StackedTransformElement(const StackedTransformElement& e, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
        : koru::Object(e, copyop) {}

    // m = element * m: the element applies before (inside) what m holds.
    virtual void applyToMatrix(koru::Matrixd& m) const = 0;
    virtual koru::Matrixd getAsMatrix() const = 0;
    virtual bool isIdentity() const = 0;
    // The target that holds the element's value (never null).
    virtual Target* getOrCreateTarget() = 0;
    virtual const Target* getTarget() const = 0;

protected:
    ~StackedTransformElement() override = default;
};

} // namespace koruAnimation
