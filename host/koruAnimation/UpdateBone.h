#pragma once

#include "koruAnimation/UpdateMatrixTransform.h"

namespace koruAnimation {

// Update callback of a Bone: sets the bone's local matrix from its stacked
// elements (see UpdateMatrixTransform). The bone's matrix in skeleton space
// is then worked out by the skeleton's update callback.
class KORUANIMATION_EXPORT UpdateBone : public UpdateMatrixTransform {
public:
    UpdateBone() = default;
    explicit UpdateBone(const std::string& name) : UpdateMatrixTransform(name) {}
    UpdateBone(const UpdateBone& cb, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY) : UpdateMatrixTransform(cb, copyop) {}
    KORU_META_OBJECT(koruAnimation, UpdateBone)

protected:
    ~UpdateBone() override = default;
};

} // namespace koruAnimation
