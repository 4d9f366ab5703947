#pragma once

#include <vector>

#include "koru/Object.h"
#include "koru/ref_ptr.h"
#include "koruAnimation/Channel.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

// A named set of channels played together (one take of a file).
//
// Time: an animation runs on its own clock, which starts at 0 when playback
// starts (the simulation time recorded as start time) and reads the channels'
// keys at that clock's value. The duration is the one set explicitly, or
// else the latest key time of all channels. The play mode says what happens
// after the duration:
//   ONCE  the final pose is applied once and the animation ends;
//   STAY  the final pose holds and the animation keeps playing;
//   LOOP  the clock wraps to 0;
//   PPONG the clock runs backwards to 0, then forwards again.
class KORUANIMATION_EXPORT Animation : public koru::Object {
public:
    enum PlayMode { ONCE, STAY, LOOP, PPONG };
    using ChannelList = std::vector<koru::ref_ptr<Channel>>;

    Animation() = default;
    // Shares the channels, or clones them with DEEP_COPY_OBJECTS.
    Animation(const Animation& a, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, Animation)

    // Appends the channel; false for null or a channel already held.
    bool addChannel(Channel* channel);
    bool removeChannel(Channel* channel);
    ChannelList& getChannels() { return _channels; }
    const ChannelList& getChannels() const { return _channels; }
    unsigned getNumChannels() const { return static_cast<unsigned>(_channels.size()); }

    // Explicit duration in seconds; a negative (or NaN) value returns to the
    // duration computed from the keys.
    void setDuration(double duration);
    double getDuration() const;
    bool hasExplicitDuration() const { return _duration >= 0.0; }
    // Latest key time over all channels (0 without keys).
    double computeDurationFromChannels() const;

    void setWeight(float weight) { _weight = weight; }
    float getWeight() const { return _weight; }
    void setPlayMode(PlayMode mode) { _playMode = mode; }
    PlayMode getPlayMode() const { return _playMode; }
    // Simulation time at which the animation's clock reads 0.
    void setStartTime(double time) { _startTime = time; }
    double getStartTime() const { return _startTime; }

    // The animation clock for a time elapsed since the start, after the play
    // mode (before the start: 0). finished is set when a ONCE animation has
    // run past its duration.
    double getAnimationTime(double elapsed, bool* finished = nullptr) const;

    // Evaluates every channel at the clock for simulationTime and feeds the
    // targets with the animation's weight and the priority. Returns false
    // when the animation has ended (ONCE, past its duration; the final pose
    // has been applied), true while it plays.
    bool update(double simulationTime, int priority = 0);
    // Resets the blend of every channel's target.
    void resetTargets();

protected:
    ~Animation() override = default;

    ChannelList _channels;
    double _duration = -1.0;
    double _startTime = 0.0;
    float _weight = 1.0f;
    PlayMode _playMode = LOOP;
};

} // namespace koruAnimation
