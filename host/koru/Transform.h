#pragma once

#include "koru/Group.h"
#include "koru/Matrixd.h"

namespace koru {

// Group that places its children in a local coordinate frame.
class KORU_EXPORT Transform : public Group {
public:
    // RELATIVE_RF: the local matrix applies inside the parent's frame;
    // ABSOLUTE_RF: it replaces the inherited frame.
    enum ReferenceFrame { RELATIVE_RF, ABSOLUTE_RF };

    Transform() = default;
    Transform(const Transform& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY) : Group(t, copyop), _referenceFrame(t._referenceFrame) {}
    KORU_META_OBJECT(koru, Transform)

    void accept(NodeVisitor& nv) override;
    Transform* asTransform() override { return this; }
    const Transform* asTransform() const override { return this; }

    void setReferenceFrame(ReferenceFrame rf) { _referenceFrame = rf; }
    ReferenceFrame getReferenceFrame() const { return _referenceFrame; }

    // Applies the local matrix to m (row vectors: m = local * m for relative
    // frames, m = local for absolute ones). A plain Transform is the identity.
    virtual bool computeLocalToWorldMatrix(Matrixd& m, NodeVisitor* nv) const;
    virtual bool computeWorldToLocalMatrix(Matrixd& m, NodeVisitor* nv) const;

protected:
    ~Transform() override = default;
    ReferenceFrame _referenceFrame = RELATIVE_RF;
};

// Product of the local matrices of the transforms along the path, root first
// (row vectors: a point in the last node's frame times the result is in world
// coordinates).
KORU_EXPORT Matrixd computeLocalToWorld(const NodePath& path);
KORU_EXPORT Matrixd computeWorldToLocal(const NodePath& path);

} // namespace koru
