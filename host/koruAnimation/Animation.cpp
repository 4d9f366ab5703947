/*
 * Maps simulation time to an animation's own clock and evaluates its channels there. update()
 * subtracts the start time, lets getAnimationTime() apply the play mode, and passes the resulting
 * time with weight and priority to the channels.
 */
#include "koruAnimation/Animation.h"

#include <algorithm>
#include <cmath>

namespace koruAnimation {

Animation::Animation(const Animation& a, const koru::CopyOp& copyop)
    : koru::Object(a, copyop), _duration(a._duration), _startTime(a._startTime), _weight(a._weight), _playMode(a._playMode) {
    for (const auto& c : a._channels) {
        if (copyop.has(koru::CopyOp::DEEP_COPY_OBJECTS))
            _channels.push_back(koru::clone(c.get(), copyop));
        else
            _channels.push_back(c);
    }
}

bool Animation::addChannel(Channel* channel) {
    if (!channel) return false;
    for (const auto& c : _channels)
        if (c.get() == channel) return false;
    _channels.push_back(channel);
    return true;
}

bool Animation::removeChannel(Channel* channel) {
    for (auto it = _channels.begin(); it != _channels.end(); ++it) {
        if (it->get() == channel) {
            _channels.erase(it);
            return true;
        }
    }
    return false;
}

void Animation::setDuration(double duration) {
    // Infinity also selects the computed duration; 0 is kept as an explicit one.
    _duration = (duration >= 0.0 && std::isfinite(duration)) ? duration : -1.0;
}

double Animation::computeDurationFromChannels() const {
    // Starting at 0 keeps the result from being negative; non-finite end times are skipped.
    double end = 0.0;
    for (const auto& c : _channels) {
        const double e = c->getEndTime();
        if (std::isfinite(e)) end = std::max(end, e);
    }
    return end;
}

double Animation::getDuration() const {
    return _duration >= 0.0 ? _duration : computeDurationFromChannels();
}

double Animation::getAnimationTime(double elapsed, bool* finished) const {
    if (finished) *finished = false;
    const double d = getDuration();
    if (std::isnan(elapsed) || elapsed <= 0.0) return 0.0;
    switch (_playMode) {
    case ONCE:
        // Strictly greater: at exactly d the animation still counts as playing.
        if (elapsed > d) {
            if (finished) *finished = true;
            return d;
        }
        return elapsed;
    case STAY:
        return std::min(elapsed, d);
    case LOOP:
        // A zero duration would make fmod return NaN. With d = 2, elapsed 5 gives 1, and elapsed 2
        // wraps to 0.
        if (!(d > 0.0) || !std::isfinite(elapsed)) return 0.0;
        return std::fmod(elapsed, d);
    case PPONG: {
        if (!(d > 0.0) || !std::isfinite(elapsed)) return 0.0;
        // One period is there and back: with d = 2, elapsed 3 gives m = 3 and a clock of 4 - 3 =
        // 1.
        const double m = std::fmod(elapsed, 2.0 * d);
        return m <= d ? m : 2.0 * d - m;
    }
    }
    return 0.0;
}

bool Animation::update(double simulationTime, int priority) {
    bool finished = false;
    const double t = getAnimationTime(simulationTime - _startTime, &finished);
    // Runs before the result is returned, so the final pose is applied on the finishing call too.
    for (const auto& c : _channels) c->update(t, _weight, priority);
    return !finished;
}

void Animation::resetTargets() {
    for (const auto& c : _channels) c->reset();
}

} // namespace koruAnimation
