/*
 * Stores a camera's placement and lens settings as a node of the scene. Position and attitude feed
 * the transform methods, so moving this node moves what is placed relative to it. The lens values
 * are only stored and returned; the matrix methods do not read them.
 */
#pragma once

#include "koru/Quat.h"
#include "koru/Transform.h"

namespace koru {

// Camera placement in the scene: a transform (position, attitude) with lens
// data. Defaults: field of view 60 degrees, mode VERTICAL, focal length 0.
class KORU_EXPORT CameraView : public Transform {
public:
    // Tells users of the field of view how to apply the angle; nothing in this class acts on it.
    enum FieldOfViewMode { UNCONSTRAINED = 0, HORIZONTAL = 1, VERTICAL = 2 };

    CameraView() = default;
    CameraView(const CameraView& cv, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : Transform(cv, copyop), _position(cv._position), _attitude(cv._attitude), _fieldOfView(cv._fieldOfView),
          _fieldOfViewMode(cv._fieldOfViewMode), _focalLength(cv._focalLength) {}
    KORU_META_OBJECT(koru, CameraView)

    void accept(NodeVisitor& nv) override;

    void setPosition(const Vec3d& p) { _position = p; }
    const Vec3d& getPosition() const { return _position; }
    void setAttitude(const Quat& q) { _attitude = q; }
    const Quat& getAttitude() const { return _attitude; }
    // Field of view in degrees.
    void setFieldOfView(double fov) { _fieldOfView = fov; }
    double getFieldOfView() const { return _fieldOfView; }
    void setFieldOfViewMode(FieldOfViewMode mode) { _fieldOfViewMode = mode; }
    FieldOfViewMode getFieldOfViewMode() const { return _fieldOfViewMode; }
    // Kept independently of the field of view: setting one does not recompute the other.
    void setFocalLength(double length) { _focalLength = length; }
    double getFocalLength() const { return _focalLength; }

    // rotate(attitude) * translate(position).
    Matrixd getMatrix() const;
    // Both overrides update m in place and return true; the visitor argument is not used, so the
    // result does not depend on who is asking.
    bool computeLocalToWorldMatrix(Matrixd& m, NodeVisitor* nv) const override;
    bool computeWorldToLocalMatrix(Matrixd& m, NodeVisitor* nv) const override;

protected:
    ~CameraView() override = default;
    Vec3d _position{0, 0, 0};
    Quat _attitude;
    double _fieldOfView = 60.0;
    FieldOfViewMode _fieldOfViewMode = VERTICAL;
    double _focalLength = 0.0;
};

} // namespace koru
