/*
 * Carries one matrix as a texture attribute, so a StateSet files it under a unit; compare() looks
 * at the matrix once the header check has passed.
 */
#pragma once

#include "koru/Matrixd.h"
#include "koru/StateAttribute.h"

namespace koru {

// Texture-coordinate matrix of a unit (row vectors, like Matrixd).
class KORU_EXPORT TexMat : public StateAttribute {
public:
    TexMat() = default;
    explicit TexMat(const Matrixd& m) : _matrix(m) {}
    TexMat(const TexMat& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : StateAttribute(t, copyop), _matrix(t._matrix) {  }
    KORU_META_OBJECT(koru, TexMat)

    Type getType() const override { return TEXMAT; }
    bool isTextureAttribute() const override { return true; }
    int compare(const StateAttribute& sa) const override;

    // Keeps a copy, so later changes to the caller's matrix need another call to take effect.
    void setMatrix(const Matrixd& m) { _matrix = m; }
    const Matrixd& getMatrix() const { return _matrix; }

protected:
    ~TexMat() override = default;
    Matrixd _matrix;
};

} // namespace koru
