// Bind and rest poses.
#include <vector>

#include "fbx/scene/KFbxPose.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;

using PoseTest = GeometryFixture;

// Walks one pose through its whole life: filling, lookup, conflicts with a second bind pose, then
// removal. Later expectations depend on the entries left by earlier ones, so the order matters.
TEST_F(PoseTest, BindPoseEntries) {
    KFbxPose* pose = KFbxPose::Create(scene, "BindPose");
    EXPECT_FALSE(pose->IsBindPose());
    EXPECT_STREQ(pose->GetTypeName(), "RestPose");
    pose->SetIsBindPose(true);
    EXPECT_STREQ(pose->GetTypeName(), "BindPose");

    KFbxNode* hip = KFbxNode::Create(scene, "hip");
    KFbxNode* knee = KFbxNode::Create(scene, "knee");
    KFbxXMatrix mh(KFbxVector4(0, 1, 0), KFbxVector4(0, 0, 0), KFbxVector4(1, 1, 1));
    KFbxXMatrix mk(KFbxVector4(0, 0.5, 0), KFbxVector4(0, 0, 90), KFbxVector4(1, 1, 1));
    // A null node gives -1 and takes no slot, which is why hip still gets index 0.
    EXPECT_EQ(pose->Add(nullptr, mh), -1);
    EXPECT_EQ(pose->Add(hip, mh), 0);
    EXPECT_EQ(pose->Add(knee, mk, true), 1);
    EXPECT_EQ(pose->Add(hip, mh), 0);  // same node again: first index
    EXPECT_EQ(pose->Add(hip, mk), 0);  // multiple bind poses allowed: entry kept as is
    EXPECT_EQ(pose->GetCount(), 2);
    // Tolerance 0 demands an exact match, proving that adding hip again with mk did not overwrite
    // mh.
    EXPECT_TRUE(pose->GetMatrix(0).Compare(mh, 0));
    EXPECT_TRUE(pose->IsLocalMatrix(1));
    EXPECT_FALSE(pose->IsLocalMatrix(0));
    // Out-of-range indices get neutral answers: false here, the identity matrix for -1, a null
    // node for 2.
    EXPECT_FALSE(pose->IsLocalMatrix(5));
    EXPECT_TRUE(pose->GetMatrix(-1).IsIdentity(0));
    EXPECT_EQ(pose->GetNode(1), knee);
    EXPECT_EQ(pose->GetNode(2), nullptr);
    EXPECT_EQ(pose->Find(knee), 1);

    // Without multiple bind poses a conflicting matrix is refused, here and in
    // another bind pose of the scene.
    EXPECT_EQ(pose->Add(hip, mk, false, false), -1);
    KFbxPose* other = KFbxPose::Create(scene, "other");
    other->SetIsBindPose(true);
    // `other` is still empty, so the refusal comes from knee's matrix mk held in `pose`. The same
    // matrix is accepted next, although `pose` holds it as local and `other` does not.
    EXPECT_EQ(other->Add(knee, mh, false, false), -1);
    EXPECT_EQ(other->Add(knee, mk, false, false), 0);
    EXPECT_EQ(other->GetCount(), 1);

    std::vector<KFbxPose*> poses;
    std::vector<int> indices;
    // Both vectors run in parallel: knee is entry 1 of `pose` and entry 0 of `other`. Filter 1
    // finds these bind poses, filter 2 finds neither.
    EXPECT_TRUE(KFbxPose::GetPosesContaining(scene, knee, poses, indices, 1));
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[1], 0);
    poses.clear();
    indices.clear();
    EXPECT_FALSE(KFbxPose::GetPosesContaining(scene, knee, poses, indices, 2));

    // Removal closes the gap, so knee moves from index 1 to 0; an index past the end is ignored.
    pose->Remove(0);
    EXPECT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->GetNode(0), knee);
    pose->Remove(7);
    EXPECT_EQ(pose->GetCount(), 1);
    KFbxPose::RemoveNodeFromAllPoses(m, knee);
    EXPECT_EQ(pose->GetCount(), 0);
    EXPECT_EQ(other->GetCount(), 0);
}

// A destroyed node leaves every pose that held it.
TEST_F(PoseTest, DestroyedNodeLeavesPoses) {
    KFbxPose* bind = KFbxPose::Create(scene, "bind");
    bind->SetIsBindPose(true);
    KFbxPose* rest = KFbxPose::Create(scene, "rest");
    KFbxNode* a = KFbxNode::Create(scene, "a");
    KFbxNode* b = KFbxNode::Create(scene, "b");
    KFbxXMatrix m;
    ASSERT_EQ(bind->Add(a, m), 0);
    ASSERT_EQ(bind->Add(b, m), 1);
    ASSERT_EQ(rest->Add(a, m), 0);
    // Entry 0 of `bind` goes and b moves down into it. `rest` was never made a bind pose, yet
    // loses its entry too.
    a->Destroy();
    EXPECT_EQ(bind->GetCount(), 1);
    EXPECT_EQ(bind->GetNode(0), b);
    EXPECT_EQ(rest->GetCount(), 0);
}
