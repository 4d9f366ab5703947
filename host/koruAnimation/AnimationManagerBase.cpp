/*
 * Keeps the registered animations and connects their channels to targets in a scene subgraph.
 * Registering or changing channels makes a link due; the next update traversal performs it and
 * then calls the derived class's update(). Linking first detaches the channels, then lets a
 * LinkVisitor bind them, and finally records what stayed unbound and rebuilds the list of distinct
 * targets.
 */
#include "koruAnimation/AnimationManagerBase.h"

#include <algorithm>
#include <set>

#include "koru/Node.h"
#include "koru/NodeVisitor.h"
#include "koru/Notify.h"
#include "koruAnimation/LinkVisitor.h"

namespace koruAnimation {

AnimationManagerBase::AnimationManagerBase(const AnimationManagerBase& m, const koru::CopyOp& copyop)
    : koru::NodeCallback(m, copyop), _automaticLink(m._automaticLink) {
    for (const auto& a : m._animations)
        _animations.push_back(copyop.has(koru::CopyOp::DEEP_COPY_OBJECTS) ? koru::clone(a.get(), copyop) : a.get());
    // Targets and the unlinked list are not copied, so a copy with animations must link for
    // itself.
    _needToLink = !_animations.empty();
}

bool AnimationManagerBase::registerAnimation(Animation* animation) {
    if (!animation || isRegistered(animation)) return false;
    _animations.push_back(animation);
    _needToLink = true;
    buildTargetReference();
    return true;
}

bool AnimationManagerBase::unregisterAnimation(Animation* animation) {
    auto it = std::find_if(_animations.begin(), _animations.end(), [&](const auto& a) { return a.get() == animation; });
    if (it == _animations.end()) return false;
    // Erasing may drop the last reference; this one keeps the object alive for animationRemoved().
    koru::ref_ptr<Animation> keep = animation;
    _animations.erase(it);
    animationRemoved(animation);
    buildTargetReference();
    return true;
}

bool AnimationManagerBase::isRegistered(const Animation* animation) const {
    for (const auto& a : _animations)
        if (a.get() == animation) return true;
    return false;
}

Animation* AnimationManagerBase::findAnimation(const std::string& name) const {
    // Searched backwards so that the latest registration wins when names repeat.
    for (auto it = _animations.rbegin(); it != _animations.rend(); ++it)
        if ((*it)->getName() == name) return it->get();
    return nullptr;
}

void AnimationManagerBase::buildTargetReference() {
    _targets.clear();
    // Several channels can share a target; the set lets it enter the list once, in order of first
    // appearance.
    std::set<const Target*> seen;
    for (const auto& a : _animations)
        for (const auto& c : a->getChannels())
            if (Target* t = c->getTarget(); t && seen.insert(t).second) _targets.push_back(t);
}

void AnimationManagerBase::resetTargets() {
    // Through the channels, so that targets bound after the last link are
    // reset too.
    for (const auto& a : _animations)
        for (const auto& c : a->getChannels()) c->reset();
}

unsigned AnimationManagerBase::countChannels() const {
    unsigned n = 0;
    for (const auto& a : _animations) n += a->getNumChannels();
    return n;
}

AnimationManagerBase::LinkResult AnimationManagerBase::link(koru::Node* subgraph) {
    LinkResult result;
    _needToLink = false;
    // Remembered so that operator() notices channels added to or removed from an animation after
    // it was registered.
    _linkedChannelCount = countChannels();
    // Fresh private targets first, so that a channel bound in an earlier
    // link and not found now no longer drives the old value.
    for (const auto& a : _animations)
        for (const auto& c : a->getChannels()) c->resetTarget();
    if (subgraph) {
        koru::ref_ptr<LinkVisitor> lv = new LinkVisitor(_animations);
        subgraph->accept(*lv);
        result.numLinked = lv->getNumLinked();
        result.unlinked = lv->getUnlinkedChannels();
    } else {
        // Without a subgraph nothing can be bound, so the channels are all reported as unlinked.
        for (const auto& a : _animations)
            for (const auto& c : a->getChannels()) result.unlinked.push_back(c);
    }
    _unlinked = result.unlinked;
    for (const auto& c : _unlinked)
        koru::notify(koru::WARN) << "koruAnimation: channel \"" << c->getName() << "\" of \"" << c->getTargetName()
                                 << "\" is not bound: no update callback of that name holds a value of that name and type"
                                 << std::endl;
    buildTargetReference();
    return result;
}

void AnimationManagerBase::operator()(koru::Node* node, koru::NodeVisitor* nv) {
    if (nv && nv->getVisitorType() == koru::NodeVisitor::UPDATE_VISITOR) {
        // Linking comes before update() so that this frame's values already reach the bound
        // targets. The count comparison catches changes made directly on an animation, which do
        // not set _needToLink.
        if (_automaticLink && node && (_needToLink || countChannels() != _linkedChannelCount)) link(node);
        update(nv->getSimulationTime());
    }
    // Runs for other visitor types as well; skipping it would cut off the traversal here.
    traverse(node, nv);
}

} // namespace koruAnimation
