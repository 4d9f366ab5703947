/*
 * Reads a channel's time span from its sampler, giving 0 at both ends without one.
 */
#include "koruAnimation/Channel.h"

namespace koruAnimation {

double Channel::getStartTime() const {
    const Sampler* s = getSampler();
    return s ? s->getStartTime() : 0.0;
}

double Channel::getEndTime() const {
    const Sampler* s = getSampler();
    return s ? s->getEndTime() : 0.0;
}

} // namespace koruAnimation
