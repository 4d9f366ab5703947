#pragma once

#include "koru/Transform.h"

namespace koru {

// Transform holding a fixed local matrix (row vectors: child point * matrix
// gives the point in the parent's frame).
class KORU_EXPORT MatrixTransform : public Transform {
public:
    MatrixTransform() = default;
    explicit MatrixTransform(const Matrixd& m) : _matrix(m) {}
    MatrixTransform(const MatrixTransform& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : Transform(t, copyop), _matrix(t._matrix) {}
    KORU_META_OBJECT(koru, MatrixTransform)

    void accept(NodeVisitor& nv) override;
    MatrixTransform* asMatrixTransform() override { return this; }
    const MatrixTransform* asMatrixTransform() const override { return this; }

    void setMatrix(const Matrixd& m) { _matrix = m; }
    const Matrixd& getMatrix() const { return _matrix; }
    // matrix = m * matrix, and matrix = matrix * m.
    void preMult(const Matrixd& m) { _matrix.preMult(m); }
    void postMult(const Matrixd& m) { _matrix.postMult(m); }
    // Inverse of the matrix (NaN if singular, see Matrixd::inverse).
    Matrixd getInverseMatrix() const { return Matrixd::inverse(_matrix); }

    bool computeLocalToWorldMatrix(Matrixd& m, NodeVisitor* nv) const override;
    bool computeWorldToLocalMatrix(Matrixd& m, NodeVisitor* nv) const override;

protected:
    ~MatrixTransform() override = default;
    Matrixd _matrix;
};

} // namespace koru
