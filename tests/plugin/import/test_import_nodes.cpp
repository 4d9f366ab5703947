// Node conversion: which host node each FBX node becomes, where skeletons
// go, and the local matrix and stacked elements against the document model's
// own transform evaluation.
#include "import_fixture.h"

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSkin.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/Skeleton.h"
#include "koruAnimation/StackedMatrixElement.h"
#include "koruAnimation/StackedRotateAxisElement.h"
#include "koruAnimation/UpdateMatrixTransform.h"

using namespace importtest;
using pluginfbx::computeLocalMatrix;
using pluginfbx::eulerToQuat;

namespace {

// Copies element by element at the same row and column, with no transposition, because both matrix
// types are used with the same layout: points are row vectors and multiply from the left.
koru::Matrixd toKoru(const fbx::KFbxXMatrix& m)
{
    koru::Matrixd out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = m.Get(r, c);
    return out;
}

// Sets only the three local properties, with the rotation in degrees. Pivots, offsets, pre- and
// post-rotation and the rotation order keep whatever the node had, so callers set those
// separately.
void setTransform(fbx::KFbxNode* n, const fbx::fbxDouble3& t, const fbx::fbxDouble3& r, const fbx::fbxDouble3& s)
{
    n->LclTranslation().Set(t);
    n->LclRotation().Set(r);
    n->LclScaling().Set(s);
}

}  // namespace

using NodeConversion = ImportFixture;

TEST_F(NodeConversion, PlainMeshLeafIsTheGeodeItselfAndMovedMeshGetsATransform)
{
    addNode(root(), "Still", cube("StillMesh"));
    fbx::KFbxNode* moved = addNode(root(), "Moved", cube("MovedMesh"));
    moved->LclTranslation().Set(fbx::fbxDouble3(1, 2, 3));

    const ReadResult r = convert();
    ASSERT_EQ(r.status(), ReadResult::FILE_LOADED) << r.message();
    // Children come out in the order they were added, which the indices below depend on: "Still"
    // is 0 and "Moved" is 1.
    const auto top = children(r.getNode());
    ASSERT_EQ(top.size(), 2u);

    // Identity, no animation, no children: no group around the geode.
    ASSERT_NE(top[0]->asGeode(), nullptr) << top[0]->className();
    EXPECT_EQ(top[0]->getName(), "Still");

    // Non-identity: a matrix transform named after the node, geode first.
    const koru::MatrixTransform* mt = top[1]->asMatrixTransform();
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->getName(), "Moved");
    EXPECT_TRUE(nearMatrix(mt->getMatrix(), koru::Matrixd::translate(1, 2, 3)));
    // Only a lower bound, since the point here is that the geode comes first and not how many
    // children follow.
    ASSERT_GE(mt->getNumChildren(), 1u);
    EXPECT_NE(mt->getChild(0)->asGeode(), nullptr);
}

TEST_F(NodeConversion, EmptyNullBecomesANamedGroup)
{
    // One node carries a null attribute and the other has no attribute at all; both must end as
    // the same kind of node.
    addNode(root(), "Empty", fbx::KFbxNull::Create(scene, "EmptyAttr"));
    addNode(root(), "Bare");
    const ReadResult r = convert();
    ASSERT_TRUE(r.success()) << r.message();
    for (const char* name : {"Empty", "Bare"}) {
        const koru::Node* n = findNode(r.getNode(), name);
        ASSERT_NE(n, nullptr) << name;
        // The class name is compared because a cast to Group would also accept any class derived
        // from it, such as a transform.
        EXPECT_STREQ(n->className(), "Group") << name;
        EXPECT_EQ(children(n).size(), 0u) << name;
    }
}

TEST_F(NodeConversion, SkeletonGoesUnderTheNonBoneParentWithBoneChildrenFirst)
{
    // Rig is the nearest ancestor of the bones that is not a bone itself, so the skeleton has to
    // be created below it. Its translation stays on Rig's own transform.
    fbx::KFbxNode* rig = addNode(root(), "Rig");
    rig->LclTranslation().Set(fbx::fbxDouble3(0, 5, 0));
    addNode(rig, "Body", cube("BodyMesh"));
    fbx::KFbxNode* hips = addNode(rig, "Hips", fbx::KFbxSkeleton::Create(scene, "HipsAttr"));
    addNode(hips, "Spine", fbx::KFbxSkeleton::Create(scene, "SpineAttr"));
    addNode(rig, "Prop", fbx::KFbxNull::Create(scene, "PropAttr"));

    const ReadResult r = convert();
    ASSERT_TRUE(r.success()) << r.message();
    const koru::Node* rigNode = findNode(r.getNode(), "Rig");
    ASSERT_NE(rigNode, nullptr);
    const auto rigChildren = children(rigNode);
    // Once a skeleton is needed, it becomes Rig's only child. Body and Prop move below it too
    // instead of staying beside it.
    ASSERT_EQ(rigChildren.size(), 1u);
    const auto* skeleton = dynamic_cast<const koruAnimation::Skeleton*>(rigChildren[0]);
    ASSERT_NE(skeleton, nullptr) << rigChildren[0]->className();
    EXPECT_NE(skeleton->getUpdateCallback(), nullptr);

    // The nodes were added as Body, Hips, Prop. The bone moves to the front, and the other two
    // keep their order behind it.
    const auto under = children(skeleton);
    ASSERT_EQ(under.size(), 3u);
    EXPECT_EQ(under[0]->getName(), "Hips");
    EXPECT_NE(dynamic_cast<const koruAnimation::Bone*>(under[0]), nullptr);
    EXPECT_EQ(under[1]->getName(), "Body");
    EXPECT_EQ(under[2]->getName(), "Prop");
    // Bones nest as bones, with no skeleton of their own in between.
    const auto hipsChildren = children(under[0]);
    // A second skeleton between Hips and Spine would break the bone chain, so Spine has to be a
    // direct child.
    ASSERT_EQ(hipsChildren.size(), 1u);
    EXPECT_NE(dynamic_cast<const koruAnimation::Bone*>(hipsChildren[0]), nullptr);

    // Bones are in the node map; the skeleton is found again for the chain.
    EXPECT_EQ(reader->nodeMap().size(), 2u);
    // The map is keyed by the FBX node and must hold the very object that is in the converted
    // graph, not a copy.
    EXPECT_EQ(reader->nodeMap().at(hips).get(), under[0]);
    // The question is asked for Spine, whose parent is a bone. The search has to go past Hips to
    // reach the existing skeleton, and must not create another.
    EXPECT_EQ(reader->findOrCreateSkeleton(hips->GetChild(0)), skeleton);
}

TEST_F(NodeConversion, NodeLinkedByASkinClusterIsABoneEvenWithAMesh)
{
    fbx::KFbxNode* holder = addNode(root(), "Holder");
    // The joint has a mesh and no skeleton attribute, so its attribute alone would make it an
    // ordinary mesh node. Only the cluster link below turns it into a bone.
    fbx::KFbxNode* joint = addNode(holder, "JointMesh", cube("JointGeometry"));
    fbx::KFbxMesh* skinned = cube("Skinned");
    addNode(root(), "SkinnedNode", skinned);
    fbx::KFbxSkin* skin = fbx::KFbxSkin::Create(scene, "skin");
    fbx::KFbxCluster* cluster = fbx::KFbxCluster::Create(scene, "cluster");
    cluster->SetLink(joint);
    skin->AddCluster(cluster);
    // The skin hangs on the mesh, not on the node, and the chain skin, cluster, link is what
    // connects SkinnedNode's mesh to the joint.
    skinned->AddDeformer(skin);

    const ReadResult r = convert();
    ASSERT_TRUE(r.success()) << r.message();
    EXPECT_EQ(links.count(joint), 1u);
    const koru::Node* jointNode = findNode(r.getNode(), "JointMesh");
    ASSERT_NE(jointNode, nullptr);
    EXPECT_NE(dynamic_cast<const koruAnimation::Bone*>(jointNode), nullptr) << jointNode->className();
    // The skinned mesh's node has no content of its own (the geode hangs
    // under the skeleton of its cluster's link).
    const auto top = children(r.getNode());
    // Two top nodes, Holder and SkinnedNode: the skinned node keeps its place in the hierarchy
    // even though its geode goes elsewhere.
    ASSERT_EQ(top.size(), 2u);
    const koru::Node* skinnedNode = top[1];
    EXPECT_EQ(skinnedNode->getName(), "SkinnedNode");
    EXPECT_STREQ(skinnedNode->className(), "Group");
    EXPECT_EQ(children(skinnedNode).size(), 0u);
    const koru::Node* holderNode = findNode(r.getNode(), "Holder");
    // The skeleton is created under the joint's parent, because Holder is the first node above the
    // joint that is not a bone.
    ASSERT_EQ(children(holderNode).size(), 1u);
    const auto* skeleton = dynamic_cast<const koruAnimation::Skeleton*>(children(holderNode)[0]);
    ASSERT_NE(skeleton, nullptr);
    // The bone first, then the skinned geode.
    ASSERT_EQ(skeleton->getNumChildren(), 2u);
    // Bones stay in front of skinned geodes here as well, the same order as for unskinned content
    // under a skeleton.
    EXPECT_EQ(skeleton->getChild(0), jointNode);
    EXPECT_NE(findGeode(skeleton->getChild(1)), nullptr);
}

// Each rotation order, with pivots, offsets, pre- and post-rotation: the
// converted local matrix equals the document model's evaluated one.
TEST_F(NodeConversion, LocalMatrixMatchesTheDocumentEvaluatorForEveryOrder)
{
    // Expected matrices are not listed in the cases; they come from the evaluator, so a new case
    // needs only its inputs.
    struct Case {
        int order;
        bool active;
        fbx::fbxDouble3 pre, post;
    };
    // Orders 0 to 6 run with rotation active. The next case leaves only a post-rotation of 90
    // degrees about Z. The last one is inactive with order 5 and both extra rotations set, so
    // those three must have no effect on the result.
    const Case cases[] = {
        {0, true, {10, 20, 30}, {-15, 5, 40}}, {1, true, {10, 20, 30}, {-15, 5, 40}},
        {2, true, {10, 20, 30}, {-15, 5, 40}}, {3, true, {10, 20, 30}, {-15, 5, 40}},
        {4, true, {10, 20, 30}, {-15, 5, 40}}, {5, true, {10, 20, 30}, {-15, 5, 40}},
        {6, true, {10, 20, 30}, {-15, 5, 40}}, {0, true, {0, 0, 0}, {0, 0, 90}},
        {5, false, {10, 20, 30}, {-15, 5, 40}},
    };
    int i = 0;
    std::vector<fbx::KFbxNode*> nodes;
    for (const Case& c : cases) {
        fbx::KFbxNode* n = addNode(root(), ("n" + std::to_string(i++)).c_str());
        // The three scale factors differ and every part is non-zero, so scaling and rotation do
        // not commute and a factor multiplied in the wrong place changes the matrix.
        setTransform(n, {1, -2, 3}, {25, -40, 70}, {1.5, 0.5, 2});
        n->RotationOffset().Set(fbx::fbxDouble3(0.5, 0.25, -1));
        n->RotationPivot().Set(fbx::fbxDouble3(2, 1, 0.5));
        n->ScalingOffset().Set(fbx::fbxDouble3(-0.5, 1, 0.75));
        n->ScalingPivot().Set(fbx::fbxDouble3(0.25, -1, 2));
        n->PreRotation().Set(c.pre);
        n->PostRotation().Set(c.post);
        n->RotationActive().Set(c.active);
        n->RotationOrder().Set(c.order);
        // Has to come after all the properties are set, since it transfers the values they hold at
        // the time of the call.
        n->UpdatePivotsAndLimitsFromProperties();
        nodes.push_back(n);
    }
    fbx::KFbxAnimEvaluator* evaluator = scene->GetEvaluator<fbx::KFbxAnimEvaluator>();
    ASSERT_NE(evaluator, nullptr);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const koru::Matrixd expected = toKoru(evaluator->GetNodeLocalTransform(nodes[k]));
        // Calls the conversion function directly on the node; no reader and no converted graph is
        // involved.
        const koru::Matrixd actual = computeLocalMatrix(*nodes[k]);
        EXPECT_TRUE(nearMatrix(actual, expected, 1e-9))
            << "order " << cases[k].order << " active " << cases[k].active << "\n  converted " << matrixText(actual)
            << "\n  document  " << matrixText(expected);
    }
}

TEST_F(NodeConversion, PostRotationIsAppliedInverted)
{
    fbx::KFbxNode* n = addNode(root(), "post");
    n->PostRotation().Set(fbx::fbxDouble3(0, 0, 90));
    // Without this flag the post-rotation would be ignored and +X would stay where it is.
    n->RotationActive().Set(true);
    // Points get the inverse post-rotation first: +X goes to -Y.
    const koru::Vec3d p = koru::Vec3d(1, 0, 0) * computeLocalMatrix(*n);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], -1, 1e-12);
    EXPECT_NEAR(p[2], 0, 1e-12);

    // With a rotation of +90 about Z the two cancel.
    n->LclRotation().Set(fbx::fbxDouble3(0, 0, 90));
    EXPECT_TRUE(nearMatrix(computeLocalMatrix(*n), koru::Matrixd(), 1e-12)) << matrixText(computeLocalMatrix(*n));
}

TEST_F(NodeConversion, RotationInactiveIgnoresPrePostAndOrder)
{
    fbx::KFbxNode* n = addNode(root(), "inactive");
    n->LclRotation().Set(fbx::fbxDouble3(30, 40, 50));
    n->PreRotation().Set(fbx::fbxDouble3(10, 20, 30));
    n->PostRotation().Set(fbx::fbxDouble3(40, 0, 0));
    n->RotationOrder().Set(5);
    n->RotationActive().Set(false);
    // The expected value uses order 0 although the node says 5: while rotation is inactive, the
    // angles are read in the default order and nothing else is added.
    EXPECT_TRUE(nearMatrix(computeLocalMatrix(*n), koru::Matrixd::rotate(eulerToQuat(koru::Vec3d(30, 40, 50), 0)),
                           1e-12));
    // The same node must change once the flag is on. This shows that the ignored values were not
    // harmless ones that would have given the same matrix anyway.
    n->RotationActive().Set(true);
    EXPECT_FALSE(nearMatrix(computeLocalMatrix(*n), koru::Matrixd::rotate(eulerToQuat(koru::Vec3d(30, 40, 50), 0)),
                            1e-6));
}

TEST_F(NodeConversion, EulerOrdersApplyTheFirstNamedAxisFirstAndBadOrdersWarn)
{
    const koru::Vec3d angles(30, 45, 60);
    const koru::Vec3d axes[3] = {koru::Vec3d(1, 0, 0), koru::Vec3d(0, 1, 0), koru::Vec3d(0, 0, 1)};
    // Each row lists the axes in the order they act, with 0 for X, 1 for Y and 2 for Z. Row 1 is
    // X, then Z, then Y.
    const int sequence[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    for (int order = 0; order < 6; ++order) {
        koru::Matrixd expected;
        for (int k = 0; k < 3; ++k) {
            const int a = sequence[order][k];
            // Angles are looked up by axis, not by position: order 2 turns 45 degrees about Y,
            // then 60 about Z, then 30 about X. postMult() puts each later rotation on the right,
            // where it acts later on a row vector.
            expected.postMult(koru::Matrixd::rotate(angles[a] * 3.141592653589793 / 180, axes[a]));
        }
        EXPECT_TRUE(nearMatrix(koru::Matrixd::rotate(eulerToQuat(angles, order)), expected, 1e-12)) << order;
    }
    // Starts after the loop, so the count below belongs to the invalid order alone.
    NotifyCapture notes;
    const koru::Quat q = eulerToQuat(angles, 9);
    // An order outside the known ones gives the identity rotation and one message, so conversion
    // can go on.
    EXPECT_EQ(q, koru::Quat());
    EXPECT_EQ(notes.count("Invalid FBX rotation mode."), 1u);
}

// Stacked elements: only the animated parts become named elements; the rest
// fold into matrices on either side; the stack reproduces the local matrix.
TEST_F(NodeConversion, AnimatedPartsBecomeNamedStackedElements)
{
    fbx::KFbxAnimStack* stack = fbx::KFbxAnimStack::Create(scene, "Take 001");
    fbx::KFbxAnimLayer* layer = fbx::KFbxAnimLayer::Create(scene, "Base");
    // Curves are created on the layer, and the layer takes part in a take only as a member of its
    // stack.
    stack->AddMember(layer);

    // elements lists the stack from the outermost part, the translation, to the innermost, the
    // scaling and its pivot.
    struct Case {
        const char* name;
        const char* property;
        const char* channel;
        bool quaternion;
        std::vector<std::string> elements;  // "" = a static matrix element
    };
    // Static parts next to each other merge into one matrix. For "rotY", all that lies outside the
    // Y rotation forms the first matrix and all inside it the second. "move" has no leading matrix
    // because the translation is already outermost. "grow" still ends with one, since the scaling
    // pivot of 0.5 lies inside the scale.
    const Case cases[] = {
        {"rotY", "Lcl Rotation", "Y", false, {"", "rotateY", ""}},
        {"rotX", "Lcl Rotation", "X", false, {"", "rotateX", ""}},
        {"quat", "Lcl Rotation", "Z", true, {"", "quaternion", ""}},
        {"move", "Lcl Translation", "X", false, {"translate", ""}},
        {"grow", "Lcl Scaling", "Z", false, {"", "scale", ""}},
    };
    for (const Case& c : cases) {
        fbx::KFbxNode* n = addNode(root(), c.name);
        setTransform(n, {1, 2, 3}, {10, 20, 30}, {2, 2, 2});
        n->PreRotation().Set(fbx::fbxDouble3(5, 0, 0));
        n->PostRotation().Set(fbx::fbxDouble3(0, 15, 0));
        n->RotationActive().Set(true);
        n->ScalingPivot().Set(fbx::fbxDouble3(0.5, 0, 0));
        // With quaternion interpolation the rotation cannot be split by axis, so a curve on Z
        // alone still turns the whole rotation into one "quaternion" element.
        n->QuaternionInterpolate().Set(c.quaternion);
        // The last argument creates the curve if there is none. No keys are added: the presence of
        // the curve is enough to make the part count as animated.
        fbx::KFbxAnimCurve* curve = fbx::KFbxGetCurve(n->FindProperty(c.property), layer, c.channel, true);
        ASSERT_NE(curve, nullptr);
    }
    pluginfbx::SceneReader& sr = makeReader();
    for (const Case& c : cases) {
        fbx::KFbxNode* n = root()->FindChild(c.name);
        koru::ref_ptr<koruAnimation::UpdateMatrixTransform> cb = new koruAnimation::UpdateMatrixTransform(c.name);
        // Fills the callback's stack directly, without convert(), so the elements can be inspected
        // one by one.
        sr.addStackedTransformElements(*cb, *n);
        const koruAnimation::StackedTransform& st = cb->getStackedTransforms();
        ASSERT_EQ(st.size(), c.elements.size()) << c.name;
        for (std::size_t k = 0; k < st.size(); ++k) {
            // Static elements are recognised by their type and animated ones by their name,
            // because the name is what an animation channel has to match.
            if (c.elements[k].empty())
                EXPECT_NE(dynamic_cast<const koruAnimation::StackedMatrixElement*>(st[k].get()), nullptr)
                    << c.name << " element " << k;
            else
                EXPECT_EQ(st[k]->getName(), c.elements[k]) << c.name << " element " << k;
        }
        // Each animated element must start with the node's static value; otherwise the node would
        // jump away from its local matrix before any animation had run.
        EXPECT_TRUE(nearMatrix(st.getMatrix(), computeLocalMatrix(*n), 1e-6))
            << c.name << "\n  stack " << matrixText(st.getMatrix()) << "\n  local " << matrixText(computeLocalMatrix(*n));
    }
}

TEST_F(NodeConversion, NodeMatrixEqualsTheConvertedLocalMatrixUnderItsParents)
{
    fbx::KFbxNode* a = addNode(root(), "A");
    setTransform(a, {1, 0, 0}, {0, 90, 0}, {1, 1, 1});
    fbx::KFbxNode* b = addNode(a, "B", fbx::KFbxNull::Create(scene, "BAttr"));
    setTransform(b, {0, 0, 2}, {0, 0, 0}, {3, 3, 3});
    const ReadResult r = convert();
    ASSERT_TRUE(r.success());
    const auto* mtA = findNode(r.getNode(), "A")->asMatrixTransform();
    const auto* mtB = findNode(r.getNode(), "B")->asMatrixTransform();
    ASSERT_NE(mtA, nullptr);
    ASSERT_NE(mtB, nullptr);
    EXPECT_TRUE(nearMatrix(mtA->getMatrix(), computeLocalMatrix(*a)));
    EXPECT_TRUE(nearMatrix(mtB->getMatrix(), computeLocalMatrix(*b)));
    // B's origin: (0, 0, 2) turned by A's 90 degrees about Y, then moved by A.
    const koru::Vec3d p = koru::Vec3d(0, 0, 0) * mtB->getMatrix() * mtA->getMatrix();
    EXPECT_NEAR(p[0], 3, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
    EXPECT_NEAR(p[2], 0, 1e-12);
}
