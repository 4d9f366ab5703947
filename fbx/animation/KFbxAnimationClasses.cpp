// The animation layer's classes, in the order they are registered.
#include "fbx/animation/KFbxAnimationLayer.h"

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveBase.h"
#include "fbx/animation/KFbxAnimCurveKFCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"

namespace fbx::detail {

// Appends to both lists and keeps what they already hold, so a second call on the same lists would
// add every entry again. The override pairs two classes by name in strings, which the compiler
// can't check: renaming either class means changing its string here too.
void AddAnimationClasses(std::vector<ClassDefinition>& definitions, std::vector<CreatorOverride>& overrides) {
    definitions.push_back(KFbxAnimCurve::Definition());
    definitions.push_back(KFbxAnimCurveBase::Definition());
    definitions.push_back(KFbxAnimCurveKFCurve::Definition());
    definitions.push_back(KFbxAnimCurveNode::Definition());
    definitions.push_back(KFbxAnimLayer::Definition());
    definitions.push_back(KFbxAnimStack::Definition());
    overrides.push_back(CreatorOverride{"KFbxAnimCurve", "KFbxAnimCurveKFCurve"});
}

}  // namespace fbx::detail
