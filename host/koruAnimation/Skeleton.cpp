/*
 * Gathers the bones and rigs below a skeleton in one walk, stores each bone's matrix in skeleton
 * space, and then deforms the rigs with them. The update callback starts this after traversing the
 * children.
 */
#include "koruAnimation/Skeleton.h"

#include <set>
#include <utility>
#include <vector>

#include "koru/Geode.h"
#include "koru/NodeVisitor.h"
#include "koru/Notify.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/RigGeometry.h"

namespace koruAnimation {

void Skeleton::UpdateSkeleton::operator()(koru::Node* node, koru::NodeVisitor* nv) {
    // Comes first so that changes made below in this traversal are in place before the matrices
    // are read.
    traverse(node, nv);
    if (!nv || nv->getVisitorType() != koru::NodeVisitor::UPDATE_VISITOR) return;
    if (auto* skeleton = dynamic_cast<Skeleton*>(node)) skeleton->updateBonesAndSkins();
}

void Skeleton::setDefaultUpdateCallback() {
    // Searches the whole callback chain, so calling this twice does not add a second updater.
    for (koru::Callback* cb = getUpdateCallback(); cb; cb = cb->getNestedCallback())
        if (dynamic_cast<UpdateSkeleton*>(cb)) return;
    setUpdateCallback(new UpdateSkeleton);
}

unsigned Skeleton::updateBonesAndSkins() {
    // Walk the subtree with an explicit stack (deep bone chains must not
    // exhaust the call stack), carrying the matrix from the node's frame to
    // the skeleton's.
    struct Item {
        koru::Node* node;
        koru::Matrixd toSkeleton;
    };
    RigGeometry::BoneMap bones;
    std::vector<std::pair<RigGeometry*, koru::Matrixd>> rigs;
    std::set<const RigGeometry*> seenRigs;
    std::set<std::string> duplicateNames;

    std::vector<Item> stack;
    // Pushed in reverse so that children pop in their own order, which decides the bone that
    // counts as first.
    for (unsigned i = getNumChildren(); i-- > 0;)
        if (getChild(i)) stack.push_back({getChild(i), koru::Matrixd()});

    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        koru::Node* node = item.node;
        // A nested skeleton updates its own subtree.
        if (dynamic_cast<Skeleton*>(node)) continue;
        koru::Matrixd m = item.toSkeleton;
        if (koru::Transform* t = node->asTransform()) t->computeLocalToWorldMatrix(m, nullptr);
        if (auto* bone = dynamic_cast<Bone*>(node)) {
            bone->setMatrixInSkeletonSpace(m);
            // The second test lets one bone reached by two paths pass without counting as a
            // duplicate.
            if (!bones.emplace(bone->getName(), bone).second && bones[bone->getName()] != bone)
                duplicateNames.insert(bone->getName());
        }
        if (koru::Geode* geode = node->asGeode()) {
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i) {
                auto* rig = dynamic_cast<RigGeometry*>(geode->getDrawable(i));
                // A rig reached twice is deformed once, with the matrix of the first path.
                if (rig && seenRigs.insert(rig).second) rigs.emplace_back(rig, m);
            }
        }
        if (koru::Group* g = node->asGroup()) {
            for (unsigned i = g->getNumChildren(); i-- > 0;)
                if (g->getChild(i)) stack.push_back({g->getChild(i), m});
        }
    }
    for (const std::string& name : duplicateNames)
        if (_reportedDuplicates.insert(name).second)
            koru::notify(koru::WARN) << "koruAnimation: skeleton \"" << getName() << "\" has several bones named \"" << name
                                 << "\"; influences use the first" << std::endl;

    unsigned n = 0;
    // Runs after the walk because a rig may come before its bones.
    for (auto& r : rigs)
        if (r.first->update(bones, r.second)) ++n;
    return n;
}

} // namespace koruAnimation
