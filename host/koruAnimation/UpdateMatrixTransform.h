#pragma once

#include "koru/MatrixTransform.h"
#include "koruAnimation/AnimationUpdateCallback.h"
#include "koruAnimation/StackedTransform.h"

namespace koruAnimation {

// Update callback of an animated koru::MatrixTransform: on every update
// traversal the transform's matrix becomes the composition of the stacked
// elements (when there is at least one element; an empty stack leaves the
// matrix alone). Channels bind to elements by element name.
class KORUANIMATION_EXPORT UpdateMatrixTransform : public AnimationUpdateCallback {
public:
    UpdateMatrixTransform() = default;
    explicit UpdateMatrixTransform(const std::string& name) { setName(name); }
    // The copy has its own copies of the elements.
    UpdateMatrixTransform(const UpdateMatrixTransform& cb, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, UpdateMatrixTransform)

    StackedTransform& getStackedTransforms() { return _transforms; }
    const StackedTransform& getStackedTransforms() const { return _transforms; }

    bool link(Channel* channel) override;
    using AnimationUpdateCallback::link;

    // Sets the transform's matrix from the elements; false (matrix unchanged)
    // when the stack is empty.
    bool update(koru::MatrixTransform& transform) const;

    void operator()(koru::Node* node, koru::NodeVisitor* nv) override;

protected:
    ~UpdateMatrixTransform() override = default;
    StackedTransform _transforms;
};

} // namespace koruAnimation
