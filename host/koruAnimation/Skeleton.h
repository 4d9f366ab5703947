#pragma once

#include <set>
#include <string>

#include "koru/Callback.h"
#include "koru/MatrixTransform.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

// Root of a bone hierarchy. Visitors see it as a koru::MatrixTransform.
// Its default update callback first lets the update traversal run through
// the subtree (the bones' UpdateBone callbacks set their local matrices),
// then works out every bone's matrix in skeleton space and deforms the
// rig geometries below the skeleton. Nested skeletons look after their own
// subtrees.
class KORUANIMATION_EXPORT Skeleton : public koru::MatrixTransform {
public:
    class KORUANIMATION_EXPORT UpdateSkeleton : public koru::NodeCallback {
    public:
        UpdateSkeleton() = default;
        UpdateSkeleton(const UpdateSkeleton& cb, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
            : koru::NodeCallback(cb, copyop) {}
        KORU_META_OBJECT(koruAnimation, UpdateSkeleton)
        void operator()(koru::Node* node, koru::NodeVisitor* nv) override;

    protected:
        ~UpdateSkeleton() override = default;
    };

    Skeleton() = default;
    Skeleton(const Skeleton& s, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY) : koru::MatrixTransform(s, copyop) {}
    KORU_META_OBJECT(koruAnimation, Skeleton)

    // Installs an UpdateSkeleton as the update callback, unless the update
    // callback (chain) already holds one.
    void setDefaultUpdateCallback();

    // Sets every bone's matrix in skeleton space from the current local
    // matrices, then deforms each rig geometry below. Returns the number of
    // rig geometries deformed.
    unsigned updateBonesAndSkins();

protected:
    ~Skeleton() override = default;
    // Bone names already reported as taken by several bones.
    std::set<std::string> _reportedDuplicates;
};

} // namespace koruAnimation
