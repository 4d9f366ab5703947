#pragma once

#include <string>
#include <vector>

#include "koru/Callback.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

// Update callback that owns a set of animations and binds their channels to
// the animation update callbacks of the subgraph it is installed on.
//
// Binding happens by link(subgraph), or automatically on the first update
// traversal after the animations or their channels changed (with the node
// the manager is installed on as the subgraph). Channels that find no target are
// reported (warning) and listed by getUnlinkedChannels; they are evaluated
// harmlessly into a private target.
class KORUANIMATION_EXPORT AnimationManagerBase : public koru::NodeCallback {
public:
    using AnimationList = std::vector<koru::ref_ptr<Animation>>;

    struct LinkResult {
        unsigned numLinked = 0;
        std::vector<koru::ref_ptr<Channel>> unlinked;
    };

    AnimationManagerBase() = default;
    AnimationManagerBase(const AnimationManagerBase& m, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);

    // Adds the animation; false for null or one already registered.
    bool registerAnimation(Animation* animation);
    // Removes (and stops) the animation; false if it was not registered.
    bool unregisterAnimation(Animation* animation);
    const AnimationList& getAnimationList() const { return _animations; }
    bool isRegistered(const Animation* animation) const;
    // The last registered animation with the name, or null.
    Animation* findAnimation(const std::string& name) const;

    // Binds every channel of every registered animation below subgraph.
    LinkResult link(koru::Node* subgraph);
    bool needToLink() const { return _needToLink; }
    void setAutomaticLink(bool flag) { _automaticLink = flag; }
    bool getAutomaticLink() const { return _automaticLink; }
    const std::vector<koru::ref_ptr<Channel>>& getUnlinkedChannels() const { return _unlinked; }

    // Collects the targets of all channels (reset at the start of each update).
    void buildTargetReference();
    // Number of distinct targets collected.
    unsigned getNumTargets() const { return static_cast<unsigned>(_targets.size()); }

    // Evaluates the animations at the simulation time.
    virtual void update(double simulationTime) = 0;

    // Links if needed, evaluates at the visitor's simulation time (update
    // traversal only), then continues the traversal.
    void operator()(koru::Node* node, koru::NodeVisitor* nv) override;

protected:
    ~AnimationManagerBase() override = default;
    virtual void animationRemoved(Animation* /*animation*/) {}
    // Resets the blend of every target for a new frame.
    void resetTargets();
    unsigned countChannels() const;

    AnimationList _animations;
    std::vector<koru::ref_ptr<Target>> _targets;
    std::vector<koru::ref_ptr<Channel>> _unlinked;
    bool _needToLink = false;
    unsigned _linkedChannelCount = 0;
    bool _automaticLink = true;
};

} // namespace koruAnimation
