/*
 * Copies a joint's skeleton-space matrices, finds the nearest joint above it, and installs the
 * callback that drives its local transform.
 */
#include "koruAnimation/Bone.h"

#include <unordered_set>

#include "koruAnimation/Skeleton.h"
#include "koruAnimation/UpdateBone.h"

namespace koruAnimation {

Bone::Bone(const Bone& b, const koru::CopyOp& copyop)
    : koru::MatrixTransform(b, copyop),
      _matrixInSkeletonSpace(b._matrixInSkeletonSpace),
      _invBindInSkeletonSpace(b._invBindInSkeletonSpace) {}

const Bone* Bone::getBoneParent() const {
    std::unordered_set<const koru::Node*> seen;
    const koru::Node* n = getParent(0);
    // The set of visited nodes ends the climb should first parents form a cycle. The skeleton test
    // comes first, so bones above the nearest skeleton are not found.
    while (n && seen.insert(n).second) {
        if (dynamic_cast<const Skeleton*>(n)) return nullptr;
        if (const Bone* b = dynamic_cast<const Bone*>(n)) return b;
        n = n->getParent(0);
    }
    return nullptr;
}

Bone* Bone::getBoneParent() { return const_cast<Bone*>(static_cast<const Bone*>(this)->getBoneParent()); }

void Bone::setDefaultUpdateCallback(const std::string& name) { setUpdateCallback(new UpdateBone(name)); }

} // namespace koruAnimation
