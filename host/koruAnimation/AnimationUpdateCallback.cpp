/*
 * Selects an animation's channels by target name and leaves binding each one to the virtual
 * link(Channel*), counting the successes.
 */
#include "koruAnimation/AnimationUpdateCallback.h"

#include "koruAnimation/Animation.h"

namespace koruAnimation {

int AnimationUpdateCallback::link(Animation* animation) {
    if (!animation) return 0;
    int n = 0;
    for (const auto& c : animation->getChannels())
        if (c->getTargetName() == getName() && link(c.get())) ++n;
    return n;
}

} // namespace koruAnimation
