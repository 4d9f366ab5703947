/*
 * Routes animated weights to morph geometries. Linking a channel finds or makes a weight target by
 * index or name; on an update traversal the targets that were updated are copied to each served
 * geometry, which is then morphed.
 */
#include "koruAnimation/UpdateMorph.h"

#include <vector>

#include "koru/Geode.h"
#include "koru/NodeVisitor.h"
#include "koruAnimation/Channel.h"
#include "koruAnimation/MorphGeometry.h"

namespace koruAnimation {

namespace {

// A non-empty run of decimal digits that fits an unsigned int.
bool parseIndex(const std::string& s, unsigned& index) {
    // Nine digits give at most 999999999, which fits 32 bits, so the loop cannot overflow. index
    // is written only on success.
    if (s.empty() || s.size() > 9) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    index = v;
    return true;
}

} // namespace

// The geometries are shared with the source, but every weight gets a new target holding the same
// value.
UpdateMorph::UpdateMorph(const UpdateMorph& cb, const koru::CopyOp& copyop)
    : AnimationUpdateCallback(cb, copyop), _geometries(cb._geometries) {
    for (const auto& t : cb._indexTargets) _indexTargets[t.first] = new FloatTarget(t.second->getValue());
    for (const auto& t : cb._namedTargets) _namedTargets[t.first] = new FloatTarget(t.second->getValue());
}

FloatTarget* UpdateMorph::getOrCreateWeightTarget(unsigned index) {
    auto& t = _indexTargets[index];
    if (!t) t = new FloatTarget(0.0f);
    return t.get();
}

FloatTarget* UpdateMorph::getOrCreateWeightTarget(const std::string& name) {
    unsigned index = 0;
    // Numbers share the index map: "7" and "007" both reach target 7. A ten-digit name fails to
    // parse and becomes a named target.
    if (parseIndex(name, index)) return getOrCreateWeightTarget(index);
    auto& t = _namedTargets[name];
    if (!t) t = new FloatTarget(0.0f);
    return t.get();
}

void UpdateMorph::addMorphGeometry(MorphGeometry* geometry) {
    if (!geometry) return;
    // A geometry listed twice would be morphed twice per traversal.
    for (const auto& g : _geometries)
        if (g.get() == geometry) return;
    _geometries.push_back(geometry);
}

// An unknown name still gets a target; whether a geometry has such a morph target is only looked
// up in update.
bool UpdateMorph::link(Channel* channel) {
    if (!channel || channel->getName().empty()) return false;
    FloatTarget* t = getOrCreateWeightTarget(channel->getName());
    return channel->setTarget(t);
}

void UpdateMorph::update(MorphGeometry& geometry) {
    for (const auto& t : _indexTargets)
        if (t.second->isUpdated()) geometry.setWeight(t.first, t.second->getValue());
    // Runs after the index pass, so a named weight wins when both address the same morph target.
    for (const auto& t : _namedTargets) {
        if (!t.second->isUpdated()) continue;
        const int i = geometry.getMorphTargetIndex(t.first);
        // A negative index means this geometry lacks the name; it is skipped, as other served
        // geometries may have it.
        if (i >= 0) geometry.setWeight(static_cast<unsigned>(i), t.second->getValue());
    }
    // Runs even when no weight was updated.
    geometry.morph();
}

void UpdateMorph::operator()(koru::Node* node, koru::NodeVisitor* nv) {
    if (node && nv && nv->getVisitorType() == koru::NodeVisitor::UPDATE_VISITOR) {
        if (!_geometries.empty()) {
            for (const auto& m : _geometries) update(*m);
        } else if (koru::Geode* geode = node->asGeode()) {
            std::vector<MorphGeometry*> all, named;
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i) {
                if (auto* m = dynamic_cast<MorphGeometry*>(geode->getDrawable(i))) {
                    all.push_back(m);
                    if (m->getName() == getName()) named.push_back(m);
                }
            }
            // Falls back to all morph geometries only when no name matches.
            for (MorphGeometry* m : named.empty() ? all : named) update(*m);
        } else if (auto* m = dynamic_cast<MorphGeometry*>(node)) {
            update(*m);
        }
    }
    traverse(node, nv);
}

} // namespace koruAnimation
