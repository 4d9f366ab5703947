#pragma once

#include <string>

#include "koru/MatrixTransform.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

// A joint of a skeleton. Its MatrixTransform matrix is the local transform
// (set by its UpdateBone from stacked elements); the matrix in skeleton
// space (the product of the transforms from the skeleton down to and
// including the bone) is kept up to date by the skeleton's update callback.
// The inverse bind matrix takes skeleton space to the bone's frame at bind
// time; skinning applies invBind * matrixInSkeletonSpace.
// Visitors see a bone as a koru::MatrixTransform.
class KORUANIMATION_EXPORT Bone : public koru::MatrixTransform {
public:
    Bone() = default;
    explicit Bone(const std::string& name) { setName(name); }
    Bone(const Bone& b, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, Bone)

    const koru::Matrixd& getMatrixInSkeletonSpace() const { return _matrixInSkeletonSpace; }
    void setMatrixInSkeletonSpace(const koru::Matrixd& m) { _matrixInSkeletonSpace = m; }
    const koru::Matrixd& getInvBindMatrixInSkeletonSpace() const { return _invBindInSkeletonSpace; }
    void setInvBindMatrixInSkeletonSpace(const koru::Matrixd& m) { _invBindInSkeletonSpace = m; }

    // The nearest Bone above this one (first parents), stopping at a
    // skeleton or a node without parents; null if there is none.
    Bone* getBoneParent();
    const Bone* getBoneParent() const;

    // Installs a new UpdateBone with the given name as the update callback.
    void setDefaultUpdateCallback(const std::string& name = "");

protected:
    ~Bone() override = default;
    koru::Matrixd _matrixInSkeletonSpace;
    koru::Matrixd _invBindInSkeletonSpace;
};

} // namespace koruAnimation
