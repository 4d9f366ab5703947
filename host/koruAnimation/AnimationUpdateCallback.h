#pragma once

#include "koru/Callback.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

class Animation;
class Channel;

// Update callback that holds animatable values (targets). Channels find it by
// its name (the channel's target name) and, within it, the value they drive
// by the channel's name.
class KORUANIMATION_EXPORT AnimationUpdateCallback : public koru::NodeCallback {
public:
    AnimationUpdateCallback() = default;
    AnimationUpdateCallback(const AnimationUpdateCallback& cb, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
        : koru::NodeCallback(cb, copyop) {}

    // Binds the channel to the value its name selects; false when there is
    // no such value or it has another type than the channel.
    virtual bool link(Channel* channel) = 0;
    // Binds every channel of the animation whose target name is this
    // callback's name; returns how many were bound.
    int link(Animation* animation);

protected:
    ~AnimationUpdateCallback() override = default;
};

} // namespace koruAnimation
