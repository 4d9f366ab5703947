/*
 * Holds an offset as one factor of a transform stack. Its target is the single store of the value:
 * channels blend into it, setTranslate overwrites it, and the matrix functions read whatever it
 * holds at that moment.
 */
#pragma once

#include <string>

#include "koruAnimation/StackedTransformElement.h"

namespace koruAnimation {

// Translation by a vector (three floats), driven by a Vec3 channel.
class KORUANIMATION_EXPORT StackedTranslateElement : public StackedTransformElement {
public:
    StackedTranslateElement();
    explicit StackedTranslateElement(const koru::Vec3f& translate);
    StackedTranslateElement(const std::string& name, const koru::Vec3f& translate);
    StackedTranslateElement(const StackedTranslateElement& e, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, StackedTranslateElement)

    void applyToMatrix(koru::Matrixd& m) const override;
    koru::Matrixd getAsMatrix() const override;
    bool isIdentity() const override;
    Target* getOrCreateTarget() override { return _target.get(); }
    const Target* getTarget() const override { return _target.get(); }

    // Refers to the target's own storage, so copy the vector if it must survive a later update.
    const koru::Vec3f& getTranslate() const { return _target->getValue(); }
    // Does not mark the target as updated.
    void setTranslate(const koru::Vec3f& v) { _target->setValue(v); }

protected:
    ~StackedTranslateElement() override = default;
    koru::ref_ptr<Vec3Target> _target;
};

} // namespace koruAnimation
