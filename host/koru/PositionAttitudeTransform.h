/*
 * Declares a transform kept as separate parts instead of a matrix. The setters only store values;
 * getMatrix combines them, and both compute methods start from its result, so a changed part takes
 * effect at the next call.
 */
#pragma once

#include "koru/Quat.h"
#include "koru/Transform.h"

namespace koru {

// Transform given by position, attitude, scale and pivot point. The local
// matrix is translate(-pivot) * scale(scale) * rotate(attitude) * translate(position)
// (row vectors: the pivot moves to the origin first).
class KORU_EXPORT PositionAttitudeTransform : public Transform {
public:
    PositionAttitudeTransform() = default;
    PositionAttitudeTransform(const PositionAttitudeTransform& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : Transform(t, copyop), _position(t._position), _attitude(t._attitude), _scale(t._scale), _pivotPoint(t._pivotPoint) {}
    KORU_META_OBJECT(koru, PositionAttitudeTransform)

    void accept(NodeVisitor& nv) override;
    PositionAttitudeTransform* asPositionAttitudeTransform() override { return this; }
    const PositionAttitudeTransform* asPositionAttitudeTransform() const override { return this; }

    void setPosition(const Vec3d& v) { _position = v; }
    const Vec3d& getPosition() const { return _position; }
    void setAttitude(const Quat& q) { _attitude = q; }
    const Quat& getAttitude() const { return _attitude; }
    void setScale(const Vec3d& s) { _scale = s; }
    const Vec3d& getScale() const { return _scale; }
    void setPivotPoint(const Vec3d& p) { _pivotPoint = p; }
    const Vec3d& getPivotPoint() const { return _pivotPoint; }

    // Composed anew on every call, so there is no cached matrix to invalidate. With pivot (1,0,0),
    // scale 2, no rotation and position (10,0,0), the point (3,0,0) goes to (2,0,0), then (4,0,0),
    // then (14,0,0).
    Matrixd getMatrix() const;
    bool computeLocalToWorldMatrix(Matrixd& m, NodeVisitor* nv) const override;
    bool computeWorldToLocalMatrix(Matrixd& m, NodeVisitor* nv) const override;

protected:
    ~PositionAttitudeTransform() override = default;
    Vec3d _position{0, 0, 0};
    Quat _attitude;
    // Must start at one, since zero would collapse the geometry and leave the matrix without an
    // inverse.
    Vec3d _scale{1, 1, 1};
    Vec3d _pivotPoint{0, 0, 0};
};

} // namespace koru
