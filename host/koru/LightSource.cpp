/*
 * Copies a light source along with its light, and switches that light's GL mode in a state set.
 */
#include "koru/LightSource.h"

#include "koru/NodeVisitor.h"
#include "koru/StateSet.h"
#include "koru/detail/Accept.h"

namespace koru {

LightSource::LightSource(const LightSource& ls, const CopyOp& copyop)
    : Group(ls, copyop), _referenceFrame(ls._referenceFrame) {
    if (ls._light)
        _light = copyop.has(CopyOp::DEEP_COPY_STATEATTRIBUTES) ? koru::clone(ls._light.get(), copyop) : ls._light.get();
}

KORU_DEFINE_ACCEPT(LightSource)

void LightSource::setStateSetModes(StateSet& ss, StateAttribute::GLModeValue value) const {
    // Without a light the state set stays untouched; light number 3 sets gl::LIGHT0 + 3.
    if (_light) ss.setMode(gl::LIGHT0 + static_cast<unsigned>(_light->getLightNum()), value);
}

} // namespace koru
