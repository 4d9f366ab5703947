/*
 * Indexes channels by target name, then walks a subgraph and offers each callback the unbound
 * channels filed under its name. Acceptance takes a channel out of the running, while a refused
 * one can still go to a later callback of the same name. Links and counts accumulate if one
 * visitor traverses several subgraphs.
 */
#include "koruAnimation/LinkVisitor.h"

#include "koruAnimation/AnimationUpdateCallback.h"

namespace koruAnimation {

LinkVisitor::LinkVisitor(const std::vector<koru::ref_ptr<Animation>>& animations)
    : koru::NodeVisitor(koru::NodeVisitor::NODE_VISITOR, koru::NodeVisitor::TRAVERSE_ALL_CHILDREN) {
    std::set<const Channel*> seen;
    for (const auto& a : animations) {
        if (!a) continue;
        for (const auto& c : a->getChannels()) {
            // A channel shared by two animations is indexed once; _channels holds the references
            // that keep the raw pointers in _byTarget valid.
            if (!c || !seen.insert(c.get()).second) continue;
            _channels.push_back(c);
            _byTarget.emplace(c->getTargetName(), c.get());
        }
    }
}

void LinkVisitor::handle(AnimationUpdateCallback& cb) {
    if (!_visited.insert(&cb).second) return;
    ++_numCallbacks;
    auto range = _byTarget.equal_range(cb.getName());
    for (auto it = range.first; it != range.second; ++it) {
        Channel* c = it->second;
        if (_linked.count(c)) continue;
        if (cb.link(c)) _linked.insert(c);
    }
}

void LinkVisitor::apply(koru::Node& node) {
    for (koru::Callback* cb = node.getUpdateCallback(); cb; cb = cb->getNestedCallback())
        if (auto* acb = dynamic_cast<AnimationUpdateCallback*>(cb)) handle(*acb);
    traverse(node);
}

std::vector<koru::ref_ptr<Channel>> LinkVisitor::getUnlinkedChannels() const {
    std::vector<koru::ref_ptr<Channel>> out;
    for (const auto& c : _channels)
        if (!_linked.count(c.get())) out.push_back(c);
    return out;
}

} // namespace koruAnimation
