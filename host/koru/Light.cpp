/*
 * Orders light attributes field by field: the header comparison comes first, then the light
 * number, colours, position, direction, attenuation and spot values decide in turn, and the first
 * difference gives the result.
 */
#include "koru/Light.h"

namespace koru {

int Light::compare(const StateAttribute& sa) const {
    int r;
    const Light* rhs = compareHeader<Light>(sa, r);
    // Without a rhs there are no light fields to compare, and r already holds the result.
    if (!rhs) return r;
    if ((r = compareValues(_lightNum, rhs->_lightNum))) return r;
    if ((r = compareValues(_ambient, rhs->_ambient))) return r;
    if ((r = compareValues(_diffuse, rhs->_diffuse))) return r;
    if ((r = compareValues(_specular, rhs->_specular))) return r;
    if ((r = compareValues(_position, rhs->_position))) return r;
    if ((r = compareValues(_direction, rhs->_direction))) return r;
    if ((r = compareValues(_constantAttenuation, rhs->_constantAttenuation))) return r;
    if ((r = compareValues(_linearAttenuation, rhs->_linearAttenuation))) return r;
    if ((r = compareValues(_quadraticAttenuation, rhs->_quadraticAttenuation))) return r;
    if ((r = compareValues(_spotExponent, rhs->_spotExponent))) return r;
    return compareValues(_spotCutoff, rhs->_spotCutoff);
}

} // namespace koru
