#pragma once

#include "koru/Group.h"
#include "koru/Light.h"

namespace koru {

// Group that places a light in the scene (its position and direction are in
// the group's frame, or absolute with ABSOLUTE_RF).
class KORU_EXPORT LightSource : public Group {
public:
    enum ReferenceFrame { RELATIVE_RF, ABSOLUTE_RF };

    LightSource() : _light(new Light) {}
    // Shares the light, or clones it with DEEP_COPY_STATEATTRIBUTES.
    LightSource(const LightSource& ls, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, LightSource)

    void accept(NodeVisitor& nv) override;

    void setLight(Light* light) { _light = light; }
    Light* getLight() { return _light.get(); }
    const Light* getLight() const { return _light.get(); }
    void setReferenceFrame(ReferenceFrame rf) { _referenceFrame = rf; }
    ReferenceFrame getReferenceFrame() const { return _referenceFrame; }
    // Sets the light's mode in the given state set.
    void setStateSetModes(StateSet& ss, StateAttribute::GLModeValue value) const;

protected:
    ~LightSource() override = default;
    ref_ptr<Light> _light;
    ReferenceFrame _referenceFrame = RELATIVE_RF;
};

} // namespace koru
