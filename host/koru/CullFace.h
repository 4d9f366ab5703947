/*
 * Holds the face selection of a culling state attribute and names the GL mode that belongs to it.
 * It only stores the choice; no GL call is made here.
 */
#pragma once

#include "koru/StateAttribute.h"

namespace koru {

// Which faces are culled (default BACK); setAttributeAndModes switches
// gl::CULL_FACE with it.
class KORU_EXPORT CullFace : public StateAttribute {
public:
    enum Mode { FRONT = gl::FRONT, BACK = gl::BACK, FRONT_AND_BACK = gl::FRONT_AND_BACK };

    // Not explicit, so a bare Mode converts implicitly to a CullFace.
    CullFace(Mode mode = BACK) : _mode(mode) {}
    CullFace(const CullFace& c, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : StateAttribute(c, copyop), _mode(c._mode) {  }
    KORU_META_OBJECT(koru, CullFace)

    Type getType() const override { return CULLFACE; }
    int compare(const StateAttribute& sa) const override;
    // Adds to the list and keeps the entries already in it.
    void getAssociatedModes(std::vector<GLMode>& modes) const override { modes.push_back(gl::CULL_FACE); }

    void setMode(Mode mode) { _mode = mode; }
    Mode getMode() const { return _mode; }

protected:
    ~CullFace() override = default;
    Mode _mode;
};

} // namespace koru
