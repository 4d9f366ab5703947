#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "koru/NodeVisitor.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

class AnimationUpdateCallback;

// Binds the channels of a set of animations to the animation update
// callbacks of a subgraph (on nodes and drawables, whole callback chains):
// a channel goes to the callback whose name is the channel's target name,
// and there to the value the channel's name selects. Each channel is bound
// at most once (the first callback that accepts it, in traversal order).
class KORUANIMATION_EXPORT LinkVisitor : public koru::NodeVisitor {
public:
    explicit LinkVisitor(const std::vector<koru::ref_ptr<Animation>>& animations);

    using koru::NodeVisitor::apply;
    void apply(koru::Node& node) override;

    // Channels bound so far, and those no callback accepted.
    unsigned getNumLinked() const { return static_cast<unsigned>(_linked.size()); }
    std::vector<koru::ref_ptr<Channel>> getUnlinkedChannels() const;
    // Animation update callbacks met, by name.
    unsigned getNumCallbacks() const { return _numCallbacks; }

protected:
    ~LinkVisitor() override = default;
    void handle(AnimationUpdateCallback& cb);

    std::vector<koru::ref_ptr<Channel>> _channels;
    std::multimap<std::string, Channel*> _byTarget;
    std::set<const Channel*> _linked;
    std::set<const AnimationUpdateCallback*> _visited;
    unsigned _numCallbacks = 0;
};

} // namespace koruAnimation
