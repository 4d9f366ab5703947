/*
 * Plays animations in lists grouped by priority, with an animation listed at most once. Playing
 * only queues an entry; the following update() fixes its start time, evaluates the lists from
 * highest to lowest priority and removes animations that have ended.
 */
#include "koruAnimation/BasicAnimationManager.h"

namespace koruAnimation {

bool BasicAnimationManager::playAnimation(Animation* animation, int priority, float weight) {
    if (!animation) return false;
    koru::ref_ptr<Animation> keep = animation;
    if (!isRegistered(animation)) registerAnimation(animation);
    // Removes an earlier entry, possibly under another priority, so that playing again restarts
    // the animation instead of listing it twice.
    stopAnimation(animation);
    animation->setWeight(weight);
    // The true flag marks the start as pending: the clock begins at the next update, not at this
    // call.
    _playing[priority].push_back({animation, true});
    return true;
}

bool BasicAnimationManager::playAnimationFrom(Animation* animation, double startTime, int priority, float weight) {
    if (!playAnimation(animation, priority, weight)) return false;
    for (Playing& p : _playing[priority])
        if (p.animation.get() == animation) p.pendingStart = false;
    animation->setStartTime(startTime);
    return true;
}

bool BasicAnimationManager::stopAnimation(Animation* animation) {
    for (auto it = _playing.begin(); it != _playing.end(); ++it) {
        auto& list = it->second;
        for (auto a = list.begin(); a != list.end(); ++a) {
            if (a->animation.get() == animation) {
                list.erase(a);
                // Drops the empty priority; the iterators are invalid afterwards, hence the
                // immediate return.
                if (list.empty()) _playing.erase(it);
                return true;
            }
        }
    }
    return false;
}

void BasicAnimationManager::stopAll() { _playing.clear(); }

bool BasicAnimationManager::isPlaying(const Animation* animation) const {
    for (const auto& p : _playing)
        for (const auto& a : p.second)
            if (a.animation.get() == animation) return true;
    return false;
}

bool BasicAnimationManager::isPlaying(const std::string& name) const {
    for (const auto& p : _playing)
        for (const auto& a : p.second)
            if (a.animation->getName() == name) return true;
    return false;
}

unsigned BasicAnimationManager::getNumPlaying() const {
    unsigned n = 0;
    for (const auto& p : _playing) n += static_cast<unsigned>(p.second.size());
    return n;
}

void BasicAnimationManager::update(double simulationTime) {
    _lastUpdate = simulationTime;
    // Must precede the evaluation, so that blending starts afresh each frame.
    resetTargets();
    // Highest priority first.
    for (auto it = _playing.rbegin(); it != _playing.rend();) {
        auto& list = it->second;
        for (auto a = list.begin(); a != list.end();) {
            if (a->pendingStart) {
                a->animation->setStartTime(simulationTime);
                a->pendingStart = false;
            }
            // A false result means the final pose has just been applied, so the entry can go.
            if (a->animation->update(simulationTime, it->first))
                ++a;
            else
                a = list.erase(a);
        }
        // std::next(it).base() is the forward iterator to the same entry. With priorities 0, 1 and
        // 2, erasing 1 returns the iterator to 2, whose reverse iterator refers to 0, the next one
        // to visit.
        if (list.empty())
            it = decltype(it)(_playing.erase(std::next(it).base()));
        else
            ++it;
    }
}

} // namespace koruAnimation
