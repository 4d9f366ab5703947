#pragma once

#include "koru/StateAttribute.h"
#include "koru/Vec.h"

namespace koru {

// Texture-coordinate generation of a unit. Default mode OBJECT_LINEAR with the
// planes S = (1, 0, 0, 0), T = (0, 1, 0, 0), R = Q = (0, 0, 0, 0).
class KORU_EXPORT TexGen : public StateAttribute {
public:
    enum Mode {
        OBJECT_LINEAR = gl::OBJECT_LINEAR,
        EYE_LINEAR = gl::EYE_LINEAR,
        SPHERE_MAP = gl::SPHERE_MAP,
        NORMAL_MAP = gl::NORMAL_MAP,
        REFLECTION_MAP = gl::REFLECTION_MAP
    };
    enum Coord { S, T, R, Q };

    TexGen() = default;
    explicit TexGen(Mode mode) : _mode(mode) {}
    TexGen(const TexGen& t, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : StateAttribute(t, copyop), _mode(t._mode) { for (int i = 0; i < int(sizeof(_plane) / sizeof(_plane[0])); ++i) _plane[i] = t._plane[i]; }
    KORU_META_OBJECT(koru, TexGen)

    Type getType() const override { return TEXGEN; }
    bool isTextureAttribute() const override { return true; }
    int compare(const StateAttribute& sa) const override;
    // S and T generation; R too for the linear, normal and reflection modes,
    // Q for the linear ones.
    void getAssociatedModes(std::vector<GLMode>& modes) const override;

    void setMode(Mode mode) { _mode = mode; }
    Mode getMode() const { return _mode; }
    void setPlane(Coord which, const Vec4d& plane) { _plane[which] = plane; }
    const Vec4d& getPlane(Coord which) const { return _plane[which]; }

protected:
    ~TexGen() override = default;
    Mode _mode = OBJECT_LINEAR;
    Vec4d _plane[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
};

} // namespace koru
