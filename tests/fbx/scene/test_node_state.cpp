// Pivot sets, limits and transform data of nodes that share the reset state until changed:
// a change must stay on its own node, copies must not share storage, and reading a fresh
// node must answer the reset values.
#include "fbx/scene/KFbxNode.h"
#include "test_node_fixture.h"

#include <malloc.h>

#include <vector>

using namespace fbx;
using scenetest::SceneFixture;

namespace {

using NodeStateTest = SceneFixture;
constexpr KFbxNode::EPivotSet kSets[] = {KFbxNode::eSOURCE_SET, KFbxNode::eDESTINATION_SET};

bool Is3(const KFbxVector4& v, double x, double y, double z) { return v[0] == x && v[1] == y && v[2] == z; }

// Every getter of both pivot sets and every field of the transform data holds its reset value.
void ExpectReset(KFbxNode* n) {
    SCOPED_TRACE(n->GetName());
    for (KFbxNode::EPivotSet s : kSets) {
        EXPECT_TRUE(Is3(n->GetRotationOffset(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetRotationPivot(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetPreRotation(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetPostRotation(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetScalingOffset(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetScalingPivot(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetGeometricTranslation(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetGeometricRotation(s), 0, 0, 0));
        EXPECT_TRUE(Is3(n->GetGeometricScaling(s), 1, 1, 1));
        EXPECT_EQ(n->GetRotationOrder(s), eEULER_XYZ);
        EXPECT_FALSE(n->GetUseRotationSpaceForLimitOnly(s));
        EXPECT_FALSE(n->GetUseQuaternionForInterpolation(s));
    }
    const KFbxNodeTransformData& t = n->GetTransformData();
    EXPECT_EQ(t.mFlags, 0u);
    EXPECT_EQ(t.mInheritType, eINHERIT_RrSs);
    EXPECT_EQ(t.mRotationOrder, eEULER_XYZ);
    EXPECT_TRUE(Is3(t.mRotationPivot, 0, 0, 0));
    EXPECT_TRUE(Is3(t.mPreRotation, 0, 0, 0));
    EXPECT_FALSE(t.mRotationSpaceForLimitOnly);
    for (const KFbxNodeLimit* l : {&t.mTranslationLimits, &t.mRotationLimits, &t.mScalingLimits}) {
        EXPECT_FALSE(l->mActive);
        EXPECT_FALSE(l->mMaxActive[0]);
        EXPECT_TRUE(Is3(l->mMin, 0, 0, 0));
    }
    EXPECT_TRUE(Is3(t.mTranslationLimits.mMax, 0, 0, 0));
    EXPECT_TRUE(Is3(t.mRotationLimits.mMax, 0, 0, 0));
    // The scaling bound agrees with the default of "ScalingMax".
    EXPECT_TRUE(Is3(t.mScalingLimits.mMax, 1, 1, 1));
}

// Changes every kind of value once, on both sets.
void ChangeAll(KFbxNode* n) {
    for (KFbxNode::EPivotSet s : kSets) {
        n->SetRotationOffset(s, KFbxVector4(1, 2, 3));
        n->SetRotationPivot(s, KFbxVector4(4, 5, 6));
        n->SetPreRotation(s, KFbxVector4(90, 0, 0));
        n->SetPostRotation(s, KFbxVector4(0, 45, 0));
        n->SetScalingOffset(s, KFbxVector4(7, 0, 0));
        n->SetScalingPivot(s, KFbxVector4(0, 8, 0));
        n->SetGeometricTranslation(s, KFbxVector4(0, 0, 9));
        n->SetGeometricRotation(s, KFbxVector4(10, 0, 0));
        n->SetGeometricScaling(s, KFbxVector4(2, 2, 2));
        n->SetRotationOrder(s, eEULER_ZYX);
        n->SetUseRotationSpaceForLimitOnly(s, true);
        n->SetUseQuaternionForInterpolation(s, true);
    }
    n->SetTransformationInheritType(eINHERIT_Rrs);
    n->GetTranslationLimits().mActive = true;
    n->GetRotationLimits().mMaxActive[0] = true;
    n->GetScalingLimits().mMax = KFbxVector4(5, 5, 5, 0);
}

TEST_F(NodeStateTest, ChangesStayOnTheirNode) {
    KFbxNode* before = KFbxNode::Create(scene, "before");
    KFbxNode* changed = KFbxNode::Create(scene, "changed");
    ChangeAll(changed);
    KFbxNode* after = KFbxNode::Create(scene, "after");
    ExpectReset(before);
    ExpectReset(after);
    EXPECT_EQ(changed->GetTransformData().mFlags, 15u);
    EXPECT_EQ(changed->GetTransformData().mInheritType, eINHERIT_Rrs);
    EXPECT_TRUE(Is3(changed->GetGeometricScaling(KFbxNode::eDESTINATION_SET), 2, 2, 2));
    EXPECT_TRUE(changed->GetTranslationLimits().mActive);
    // Resetting the changed node gives back the reset pivots without touching the others.
    changed->ResetPivotSet(KFbxNode::eSOURCE_SET);
    EXPECT_TRUE(Is3(changed->GetRotationPivot(KFbxNode::eSOURCE_SET), 0, 0, 0));
    EXPECT_TRUE(Is3(changed->GetRotationPivot(KFbxNode::eDESTINATION_SET), 4, 5, 6));
    EXPECT_EQ(changed->GetTransformData().mFlags, 0u);
    ExpectReset(before);
}

TEST_F(NodeStateTest, SettingResetValuesOnAFreshNodeReadsBackTheSame) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    for (KFbxNode::EPivotSet s : kSets) {
        n->SetRotationPivot(s, KFbxVector4(0, 0, 0));
        n->SetGeometricScaling(s, KFbxVector4(1, 1, 1));
        n->SetRotationOrder(s, eEULER_XYZ);
        n->SetUseQuaternionForInterpolation(s, false);
    }
    n->SetTransformationInheritType(eINHERIT_RrSs);
    n->LoadPivotSet(KFbxNode::eDESTINATION_SET);
    ExpectReset(n);
    // A change in the destination set alone leaves the transform data until it is loaded.
    n->SetRotationPivot(KFbxNode::eDESTINATION_SET, KFbxVector4(0, 3, 0));
    EXPECT_EQ(n->GetTransformData().mFlags, 0u);
    EXPECT_TRUE(Is3(n->GetRotationPivot(KFbxNode::eSOURCE_SET), 0, 0, 0));
    n->LoadPivotSet(KFbxNode::eDESTINATION_SET);
    EXPECT_EQ(n->GetTransformData().mFlags, 2u);
    EXPECT_TRUE(Is3(n->GetTransformData().mRotationPivot, 0, 3, 0));
}

TEST_F(NodeStateTest, CopiesAndClonesDoNotShareState) {
    KFbxNode* src = KFbxNode::Create(scene, "src");
    ChangeAll(src);
    struct Case {
        const char* what;
        KFbxNode* (*make)(KFbxScene*, KFbxNode*);
    } cases[] = {
        {"copy onto fresh", [](KFbxScene* s, KFbxNode* from) {
             KFbxNode* n = KFbxNode::Create(s, "copy");
             n->Copy(*from);
             return n;
         }},
        {"clone", [](KFbxScene*, KFbxNode* from) { return static_cast<KFbxNode*>(from->Clone()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KFbxNode* n = c.make(scene, src);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(Is3(n->GetRotationPivot(KFbxNode::eSOURCE_SET), 4, 5, 6));
        EXPECT_EQ(n->GetTransformData().mFlags, 15u);
        EXPECT_TRUE(Is3(n->GetScalingLimits().mMax, 5, 5, 5));
        n->SetRotationPivot(KFbxNode::eSOURCE_SET, KFbxVector4(-1, -1, -1));
        n->GetScalingLimits().mMax = KFbxVector4(0, 0, 0, 0);
        EXPECT_TRUE(Is3(src->GetRotationPivot(KFbxNode::eSOURCE_SET), 4, 5, 6));
        EXPECT_TRUE(Is3(src->GetScalingLimits().mMax, 5, 5, 5));
    }
    // Copying a fresh node over a changed one gives the reset values back.
    KFbxNode* fresh = KFbxNode::Create(scene, "fresh");
    KFbxNode* target = KFbxNode::Create(scene, "target");
    ChangeAll(target);
    target->Copy(*fresh);
    ExpectReset(target);
}

TEST_F(NodeStateTest, ReadingPropertiesOfAFreshNodeKeepsTheirLimits) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    KFbxNode* plain = KFbxNode::Create(scene, "plain");
    for (KFbxNode* r : {n, plain}) {
        r->UpdatePivotsAndLimitsFromProperties();
        // "ScalingMax" defaults to (1, 1, 1), which the limit takes from the property.
        EXPECT_TRUE(Is3(r->GetTransformData().mScalingLimits.mMax, 1, 1, 1));
        EXPECT_TRUE(Is3(r->GetTransformData().mTranslationLimits.mMax, 0, 0, 0));
        EXPECT_EQ(r->GetTransformData().mFlags, 0u);
    }
    // A copy of a read node carries its limits; changing one read node leaves the others.
    KFbxNode* copy = KFbxNode::Create(scene, "copy");
    copy->Copy(*plain);
    EXPECT_TRUE(Is3(copy->GetScalingLimits().mMax, 1, 1, 1));
    copy->GetScalingLimits().mMax = KFbxVector4(3, 3, 3, 0);
    EXPECT_TRUE(Is3(copy->GetTransformData().mScalingLimits.mMax, 3, 3, 3));
    EXPECT_TRUE(Is3(plain->GetTransformData().mScalingLimits.mMax, 1, 1, 1));
    // Values read after a change replace it.
    copy->UpdatePivotsAndLimitsFromProperties();
    EXPECT_TRUE(Is3(copy->GetTransformData().mScalingLimits.mMax, 1, 1, 1));
    n->FindProperty("RotationPivot").Set(fbxDouble3(0, 0, 2));
    n->InheritType().Set(1);
    n->UpdatePivotsAndLimitsFromProperties();
    EXPECT_EQ(n->GetTransformData().mFlags, 2u);
    EXPECT_EQ(n->GetTransformData().mInheritType, eINHERIT_RSrs);
    KFbxNode* other = KFbxNode::Create(scene, "other");
    ExpectReset(other);
}

// Nodes that set none of the pivot and limit properties read them from the class
// defaults; what one node set, or a change to the class defaults, must reach only where it belongs.
TEST_F(NodeStateTest, ReadingPivotsFollowsEachNodeAndTheClassDefaults) {
    KFbxNode* plain = KFbxNode::Create(scene, "plain");
    plain->UpdatePivotsAndLimitsFromProperties();
    ExpectReset(plain);
    KFbxNode* own = KFbxNode::Create(scene, "own");
    own->RotationPivot().Set(fbxDouble3(1, 2, 3));
    own->FindProperty("RotationMaxX").Set(true);
    own->UpdatePivotsAndLimitsFromProperties();
    EXPECT_TRUE(Is3(own->GetRotationPivot(KFbxNode::eSOURCE_SET), 1, 2, 3));
    EXPECT_TRUE(own->GetTransformData().mRotationLimits.mMaxActive[0]);
    KFbxNode* after = KFbxNode::Create(scene, "after");
    after->UpdatePivotsAndLimitsFromProperties();
    ExpectReset(after);
    // A change of the class default reaches the nodes read after it.
    KFbxProperty classPivot = plain->GetClassRootProperty().Find("ScalingPivot");
    ASSERT_TRUE(classPivot.IsValid());
    const fbxDouble3 saved = classPivot.Get<fbxDouble3>();
    classPivot.Set(fbxDouble3(4, 5, 6));
    KFbxNode* changed = KFbxNode::Create(scene, "changed");
    changed->UpdatePivotsAndLimitsFromProperties();
    EXPECT_TRUE(Is3(changed->GetScalingPivot(KFbxNode::eSOURCE_SET), 4, 5, 6));
    classPivot.Set(saved);
    KFbxNode* restored = KFbxNode::Create(scene, "restored");
    restored->UpdatePivotsAndLimitsFromProperties();
    ExpectReset(restored);
}

#if defined(__SANITIZE_ADDRESS__)
#define KORU_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORU_TEST_UNDER_ASAN 1
#endif
#endif

// A node with only "Lcl Translation" set, connected to a parent, stays under 1 KB of heap
// (object, name, the one property value, its links).
TEST_F(NodeStateTest, FreshNodeMemoryStaysUnderOneKilobyte) {
#ifdef KORU_TEST_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's allocator does not report glibc heap figures";
#else
    const int n = 2000;
    KFbxNode* root = scene->GetRootNode();
    std::vector<KFbxNode*> nodes;
    nodes.reserve(n);
    KFbxNode::Create(scene, "warm")->LclTranslation().Set(fbxDouble3(1, 2, 3));
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < n; ++i) {
        KFbxNode* node = KFbxNode::Create(m, "node");
        node->LclTranslation().Set(fbxDouble3(i, 1, 2));
        root->AddChild(node);
        nodes.push_back(node);
    }
    const auto after = mallinfo2().uordblks;
    ASSERT_GT(after, before);
    EXPECT_LT(static_cast<double>(after - before) / n, 1024.0);
#endif
}

}  // namespace
