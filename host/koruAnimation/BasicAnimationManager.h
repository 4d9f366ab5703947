#pragma once

#include <map>
#include <string>
#include <vector>

#include "koruAnimation/AnimationManagerBase.h"

namespace koruAnimation {

// Plays registered animations. An animation started with playAnimation
// begins (its clock reads 0) at the simulation time of the next update.
// Each update resets the targets' blend, then evaluates the playing
// animations from the highest priority down (see TemplateTarget for the
// blend). A ONCE animation stops by itself after its final pose.
class KORUANIMATION_EXPORT BasicAnimationManager : public AnimationManagerBase {
public:
    BasicAnimationManager() = default;
    // The copy plays nothing.
    BasicAnimationManager(const BasicAnimationManager& m, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
        : AnimationManagerBase(m, copyop) {}
    KORU_META_OBJECT(koruAnimation, BasicAnimationManager)

    // Starts (or restarts) the animation with the priority and weight; an
    // animation not registered yet is registered first. False for null.
    bool playAnimation(Animation* animation, int priority = 0, float weight = 1.0f);
    // Starts (or restarts) the animation with its clock reading 0 at the
    // simulation time startTime, whenever the next update comes.
    bool playAnimationFrom(Animation* animation, double startTime, int priority = 0, float weight = 1.0f);
    // False when it was not playing.
    bool stopAnimation(Animation* animation);
    void stopAll();
    bool isPlaying(const Animation* animation) const;
    // True when some playing animation has the name.
    bool isPlaying(const std::string& name) const;
    unsigned getNumPlaying() const;

    // Simulation time of the last update.
    double getLastUpdateTime() const { return _lastUpdate; }

    void update(double simulationTime) override;

protected:
    ~BasicAnimationManager() override = default;
    void animationRemoved(Animation* animation) override { stopAnimation(animation); }

    struct Playing {
        koru::ref_ptr<Animation> animation;
        bool pendingStart;
    };
    // Priority -> animations playing at it, in the order they were started.
    std::map<int, std::vector<Playing>> _playing;
    double _lastUpdate = 0.0;
};

} // namespace koruAnimation
