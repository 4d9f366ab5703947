/*
 * Exercises the animation classes against a live scene: layers, stacks, curve nodes, curves and
 * the older KFCurve/KFCurveNode forms. Most tests take a node property, ask KFbxGetCurveNode or
 * KFbxGetCurve for its animation on a given layer, and compare what comes back with the property's
 * own value. A curve node holds one channel per property component, a channel may have curves
 * connected to it, and a channel without a curve evaluates to its stored value. The tests share a
 * fixture that builds manager, scene, stack, layer and node in that order and tears them down
 * through the manager.
 */
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveKFCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

using namespace fbx;

namespace {

// Builds a time from seconds, fractions included. Expected times go through the same conversion as
// the key times, so they can be compared with exact equality.
KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

// Gives each test its own scene with one stack holding one layer, and one node below the root.
// Tests that add a second layer or a loose node do so on top of this.
class AnimFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mManager = KFbxSdkManager::Create();
        ASSERT_NE(mManager, nullptr);
        mScene = KFbxScene::Create(mManager, "scene");
        mStack = KFbxAnimStack::Create(mScene, "Take 001");
        mLayer = KFbxAnimLayer::Create(mScene, "Layer0");
        ASSERT_TRUE(mStack && mLayer);
        // The layer has to belong to the stack: the legacy lookup KFbxGetKFCurve(t, "X") is given
        // no layer and goes through the stack to find one.
        mStack->AddMember(mLayer);
        mNode = KFbxNode::Create(mScene, "node");
        ASSERT_NE(mNode, nullptr);
        mScene->GetRootNode()->AddChild(mNode);
    }
    // Runs even when an ASSERT in SetUp stopped it early, so the manager may still be null here.
    // Destroying the manager is the only cleanup; the tests don't destroy the scene themselves.
    void TearDown() override {
        if (mManager) mManager->Destroy();
    }

    KFbxSdkManager* mManager = nullptr;
    KFbxScene* mScene = nullptr;
    KFbxAnimStack* mStack = nullptr;
    KFbxAnimLayer* mLayer = nullptr;
    KFbxNode* mNode = nullptr;
};

}  // namespace

TEST_F(AnimFixture, LayerDefaultsAndBypass) {
    EXPECT_DOUBLE_EQ(mLayer->Weight().Get<double>(), 100.0);
    EXPECT_EQ(mLayer->Weight().GetFlags(), 9u);
    const fbxDouble3 c = mLayer->Color().Get<fbxDouble3>();
    EXPECT_DOUBLE_EQ(c[0], 0.8);
    EXPECT_DOUBLE_EQ(c[2], 0.8);
    EXPECT_FALSE(mLayer->Mute().Get<bool>());
    EXPECT_FALSE(mLayer->Solo().Get<bool>());
    EXPECT_FALSE(mLayer->Lock().Get<bool>());
    EXPECT_EQ(mLayer->BlendMode().Get<int>(), 0);
    EXPECT_FALSE(mLayer->GetBlendModeBypass(0));
    // Bypass is kept as a bit mask, with the type number as the bit position. Setting eDOUBLE3
    // must leave its neighbour eDOUBLE4 clear and make the stored property exactly 1 shifted left
    // by eDOUBLE3.
    mLayer->SetBlendModeBypass(eDOUBLE3, true);
    EXPECT_TRUE(mLayer->GetBlendModeBypass(eDOUBLE3));
    EXPECT_FALSE(mLayer->GetBlendModeBypass(eDOUBLE4));
    EXPECT_EQ(mLayer->BlendModeBypass().Get<std::uint64_t>(), std::uint64_t(1) << eDOUBLE3);
    mLayer->SetBlendModeBypass(0, true);  // outside 1..23: ignored
    EXPECT_FALSE(mLayer->GetBlendModeBypass(0));
}

TEST_F(AnimFixture, StackResetFromTakeInfo) {
    // Set beforehand so that Reset has something to overwrite; the text must be gone afterwards.
    mStack->Description().Set("something");
    KFbxTakeInfo info;
    info.mName = "Take 001";
    // One to two seconds in raw ticks. One second is 46186158000, so the stop read back below is
    // 92372316000.
    info.mLocalTimeSpan.Set(KTIME_ONE_SECOND, KTIME_ONE_SECOND * 2);
    info.mReferenceTimeSpan.Set(KTime(5), KTime(7));
    info.mTakeObject = mNode;
    mStack->Reset(&info);
    EXPECT_EQ(mStack->LocalStart().Get<KTime>().Get(), 46186158000LL);
    EXPECT_EQ(mStack->LocalStop().Get<KTime>().Get(), 92372316000LL);
    EXPECT_EQ(mStack->GetReferenceTimeSpan().GetStop().Get(), 7);
    EXPECT_EQ(mStack->Description().Get<std::string>(), "");
    EXPECT_EQ(mStack->GetTakeObject(), mNode);
    // With no take info, Reset clears the local span rather than keeping the one just loaded.
    mStack->Reset();
    EXPECT_EQ(mStack->GetLocalTimeSpan().GetStop().Get(), 0);
    // Documents reset their stacks through the take info.
    info.mLocalTimeSpan.Set(KTime(10), KTime(20));
    // The take info still carries the name "Take 001", the same as the fixture's stack, and the
    // new 10 to 20 span must show up on that stack.
    EXPECT_TRUE(mScene->SetTakeInfo(info));
    EXPECT_EQ(mStack->GetLocalTimeSpan().GetStart().Get(), 10);
}

TEST_F(AnimFixture, TypedCurveNodeForRotation) {
    KFbxProperty rot = mNode->FindProperty("Lcl Rotation");
    ASSERT_TRUE(rot.IsValid());
    rot.Set(fbxDouble3(10, 20, 30));
    // With create off, a lookup reports null and builds nothing, although the property already has
    // a value.
    EXPECT_EQ(KFbxGetCurveNode(rot, mLayer, false), nullptr);
    KFbxAnimCurveNode* cn = KFbxGetCurveNode(rot, mLayer, true);
    ASSERT_NE(cn, nullptr);
    EXPECT_STREQ(cn->GetName(), "R");
    EXPECT_EQ(cn->GetTransformKind(), KFbxAnimCurveNode::eROTATION);
    ASSERT_EQ(cn->GetChannelsCount(), 3u);
    const char* names[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        KFbxProperty ch = cn->GetChannel(i);
        EXPECT_STREQ(ch.GetName(), names[i]);
        EXPECT_EQ(ch.GetHierarchicalName(), std::string("d|") + names[i]);
        EXPECT_EQ(ch.GetPropertyDataType(), DTNumber);
        // Masked, so both bits of 9 must be set while other flags are free to differ.
        EXPECT_EQ(ch.GetFlags() & 9u, 9u);
        // Channels start from the property's components: 10, 20 and 30 for X, Y and Z.
        EXPECT_DOUBLE_EQ(cn->GetChannelValue(names[i]), 10.0 * (i + 1));
    }
    // Creation makes three links at once: the curve node joins the layer, connects as a source of
    // the property, and the property is flagged as animated.
    EXPECT_TRUE(mLayer->IsMember(cn));
    EXPECT_TRUE(rot.IsConnectedSrcObject(cn));
    EXPECT_TRUE(rot.GetFlag(KFbxPropertyFlags::eANIMATED));
    // Found again, not made twice.
    EXPECT_EQ(KFbxGetCurveNode(rot, mLayer, true), cn);
    EXPECT_EQ(mLayer->GetMemberCount(), 1);
    // Channel lookup.
    EXPECT_EQ(cn->GetChannelIndex("Y"), 1);
    // An unknown name gives -1, but an empty or null name means the first channel. Callers that
    // pass a name through unchecked will therefore get channel 0, not a failure.
    EXPECT_EQ(cn->GetChannelIndex("W"), -1);
    EXPECT_EQ(cn->GetChannelIndex(""), 0);
    EXPECT_EQ(cn->GetChannelIndex(nullptr), 0);
    // Another layer has its own curve node.
    KFbxAnimLayer* other = KFbxAnimLayer::Create(mScene, "other");
    mStack->AddMember(other);
    EXPECT_EQ(KFbxGetCurveNode(rot, other, false), nullptr);
    KFbxAnimCurveNode* cn2 = KFbxGetCurveNode(rot, other, true);
    ASSERT_NE(cn2, nullptr);
    EXPECT_NE(cn2, cn);
    // The lookup is keyed by layer as well as property, so adding a node on the second layer must
    // not change the answer for the first.
    EXPECT_EQ(KFbxGetCurveNode(rot, mLayer, false), cn);
}

TEST_F(AnimFixture, SingleChannelCurveNodeKeepsDataType) {
    KFbxProperty vis = mNode->FindProperty("Visibility");
    ASSERT_TRUE(vis.IsValid());
    KFbxAnimCurveNode* cn = KFbxGetCurveNode(vis, mLayer, true);
    ASSERT_NE(cn, nullptr);
    EXPECT_STREQ(cn->GetName(), "Visibility");
    ASSERT_EQ(cn->GetChannelsCount(), 1u);
    EXPECT_STREQ(cn->GetChannel(0).GetName(), "Visibility");
    // A one-component property keeps its own data type on the channel, unlike the rotation
    // channels above, which are DTNumber. The channel also takes the property's name instead of X,
    // Y or Z.
    EXPECT_EQ(cn->GetChannel(0).GetPropertyDataType(), vis.GetPropertyDataType());
    EXPECT_EQ(cn->GetTransformKind(), KFbxAnimCurveNode::eOTHER);
    // Null channel name: the only channel.
    KFbxAnimCurve* c = KFbxGetCurve(vis, mLayer, nullptr, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cn->GetCurve(0), c);
}

TEST_F(AnimFixture, CurveLookupByPropertyLayerChannel) {
    KFbxProperty t = mNode->FindProperty("Lcl Translation");
    t.Set(fbxDouble3(1, 2, 3));
    EXPECT_EQ(KFbxGetCurve(t, mLayer, "X", false), nullptr);
    KFbxAnimCurve* x = KFbxGetCurve(t, mLayer, "X", true);
    KFbxAnimCurve* z = KFbxGetCurve(t, mLayer, "Z", true);
    ASSERT_TRUE(x && z);
    EXPECT_NE(x, z);
    EXPECT_EQ(KFbxGetCurve(t, mLayer, "X", false), x);
    // Creating the X and Z curves does not fill in Y: curves are made per requested channel.
    EXPECT_EQ(KFbxGetCurve(t, mLayer, "Y", false), nullptr);
    // Create only works for a channel that exists, so an unknown name gives null even with create
    // on.
    EXPECT_EQ(KFbxGetCurve(t, mLayer, "Q", true), nullptr);
    // A new curve takes its default value from its own component, here 1 for X and 3 for Z.
    EXPECT_FLOAT_EQ(x->GetDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ(z->GetDefaultValue(), 3.0f);
    // Curves are KFCurve-backed document objects.
    EXPECT_TRUE(x->Is<KFbxAnimCurveKFCurve>());
    ASSERT_NE(x->GetKFCurve(), nullptr);
    // A property without the animatable flag gets nothing, even with create.
    KFbxProperty plain = KFbxProperty::Create(mNode, "NotAnimatable", DTDouble3);
    ASSERT_TRUE(plain.IsValid());
    EXPECT_EQ(KFbxGetCurve(plain, mLayer, "X", true), nullptr);
    EXPECT_EQ(KFbxGetCurveNode(plain, mLayer, true), nullptr);
    // An object outside any scene gets nothing either.
    KFbxNode* loose = KFbxNode::Create(mManager, "loose");
    EXPECT_EQ(KFbxGetCurve(loose->FindProperty("Lcl Translation"), mLayer, "X", true), nullptr);
}

TEST_F(AnimFixture, CurveNodeEvaluateAndInterval) {
    KFbxProperty t = mNode->FindProperty("Lcl Translation");
    t.Set(fbxDouble3(1, 2, 3));
    KFbxAnimCurveNode* cn = KFbxGetCurveNode(t, mLayer, true);
    ASSERT_NE(cn, nullptr);
    // Starts as an inverted interval, so the checks below can tell that a failed call left both
    // arguments alone.
    KTime a = KTIME_INFINITE, b = KTIME_MINUS_INFINITE;
    EXPECT_FALSE(cn->GetAnimationInterval(a, b));
    EXPECT_EQ(a, KTIME_INFINITE);
    EXPECT_EQ(b, KTIME_MINUS_INFINITE);
    KFbxAnimCurve* y = cn->CreateCurve("T", "Y");
    ASSERT_NE(y, nullptr);
    EXPECT_FALSE(cn->GetAnimationInterval(a, b));  // a curve without keys
    int k = y->KeyAdd(Sec(1));
    y->KeySet(k, Sec(1), 10.0f, KFCURVE_INTERPOLATION_LINEAR);
    k = y->KeyAdd(Sec(3));
    y->KeySet(k, Sec(3), 30.0f, KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_TRUE(cn->GetAnimationInterval(a, b));
    EXPECT_EQ(a, Sec(1));
    EXPECT_EQ(b, Sec(3));
    // Halfway between the keys at 1 s (10) and 3 s (30), linear interpolation gives 20 for Y. X
    // and Z have no curve and keep 1 and 3.
    std::vector<double> v = cn->Evaluate(Sec(2));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_DOUBLE_EQ(v[0], 1.0);  // no curve: the channel value
    EXPECT_DOUBLE_EQ(v[1], 20.0);
    EXPECT_DOUBLE_EQ(v[2], 3.0);
    // Put-first connection reorders the channel's curves.
    KFbxAnimCurve* other = KFbxAnimCurve::Create(mScene, "other");
    // The last argument asks for the front of the channel's list, so the new curve becomes index 0
    // and the existing one moves to index 1.
    ASSERT_TRUE(cn->ConnectToChannel(other, 1, true));
    EXPECT_EQ(cn->GetCurveCount(1), 2);
    EXPECT_EQ(cn->GetCurve(1, 0), other);
    EXPECT_EQ(cn->GetCurve(1, 1), y);
}

TEST_F(AnimFixture, CurveObjectForwardsToKeys) {
    KFbxAnimCurve* c = KFbxAnimCurve::Create(mScene, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->KeyGetCount(), 0);
    c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION);
    c->SetPostExtrapolationCount(-1);
    // Read from the underlying KFCurve to show that the setter on the curve object really reaches
    // it.
    EXPECT_EQ(c->GetKFCurve()->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_REPETITION);
    KFbxAnimCurveKey key(Sec(0), 0.0f);
    key.SetInterpolation(KFCURVE_INTERPOLATION_LINEAR);
    c->KeyAdd(Sec(0), key);
    key = KFbxAnimCurveKey(Sec(1), 10.0f);
    key.SetInterpolation(KFCURVE_INTERPOLATION_LINEAR);
    c->KeyAdd(Sec(1), key);
    // The keys span 0 to 1 s, so repetition wraps 1.25 s back to 0.25 s, where the line from 0 to
    // 10 gives 2.5.
    EXPECT_FLOAT_EQ(c->Evaluate(Sec(1.25)), 2.5f);
    EXPECT_EQ(c->KeyGet(1).GetTime(), Sec(1));
    // Slope per second of the linear segment leaving key 0: (10 - 0) / 1 s = 10.
    EXPECT_FLOAT_EQ(c->KeyGetRightDerivativeInfo(0).mDerivative, 10.0f);
    // Created by file type name, as the readers do.
    KFbxObject* o = mManager->CreateObjectByFbxType("AnimationCurve", "", "AnimCurve::");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->Is<KFbxAnimCurveKFCurve>());
    EXPECT_NE(static_cast<KFbxAnimCurve*>(o)->GetKFCurve(), nullptr);
    EXPECT_STREQ(o->GetTypeName(), "AnimationCurve");
}

TEST_F(AnimFixture, LegacyNodeToCurveNodeAndBack) {
    // Builds a legacy translation node by hand, with one child per axis. X and Y get two linear
    // keys each, while Z gets a curve with no keys, so the conversion is tested on both kinds.
    KFCurveNode legacy("T", KFCurveNode::eLAYER_TRANSLATION);
    for (const char* n : {"X", "Y", "Z"}) {
        auto child = std::make_unique<KFCurveNode>(n);
        KFCurve* c = child->FCurveCreate();
        c->SetValue(n[0] == 'X' ? 5.0f : 0.0f);
        if (n[0] != 'Z') {
            int k = c->KeyAdd(Sec(0));
            c->KeySet(k, Sec(0), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
            k = c->KeyAdd(Sec(2));
            c->KeySet(k, Sec(2), n[0] == 'X' ? 5.0f : 9.0f, KFCURVE_INTERPOLATION_LINEAR);
        }
        // Ownership of the child moves into the parent here, so the child pointer must not be used
        // afterwards.
        legacy.Add(std::move(child));
    }
    KFbxProperty t = mNode->FindProperty("Lcl Translation");
    KFbxAnimCurveNode* cn = KFbxAnimCurveNode::CreateFromKFCurveNode(legacy, t, mLayer);
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(KFbxGetCurveNode(t, mLayer), cn);
    KFbxAnimCurve* x = KFbxGetCurve(t, mLayer, "X");
    KFbxAnimCurve* y = KFbxGetCurve(t, mLayer, "Y");
    ASSERT_TRUE(x && y);
    // Midpoints of the two segments: X runs from 1 to 5 and gives 3, Y runs from 1 to 9 and gives
    // 5.
    EXPECT_FLOAT_EQ(x->Evaluate(Sec(1)), 3.0f);
    EXPECT_FLOAT_EQ(y->Evaluate(Sec(1)), 5.0f);
    // The channel value comes from the legacy curve's SetValue(5), not from its keys, which start
    // at 1.
    EXPECT_DOUBLE_EQ(cn->GetChannelValue("X"), 5.0);
    EXPECT_EQ(KFbxGetCurve(t, mLayer, "Z")->KeyGetCount(), 0);

    // The legacy form built from the curve node borrows the curves.
    KFCurveNode* back = cn->GetKFCurveNode(true);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTransformKind(), KFCurveNode::eLAYER_TRANSLATION);
    ASSERT_EQ(back->GetCount(), 3);
    // The same KFCurve pointer is shared by both forms and the legacy node does not own it, so an
    // edit through either one is seen by the other.
    EXPECT_EQ(back->Find("X")->FCurveGet(), x->GetKFCurve());
    EXPECT_FALSE(back->Find("X")->FCurveIsOwned());
    // Drops the cached legacy form, after which a lookup without create finds none. The pointer in
    // back is not used past this call.
    cn->ReleaseKFCurveNode();
    EXPECT_EQ(cn->GetKFCurveNode(false), nullptr);
    EXPECT_EQ(x->KeyGetCount(), 2);  // released without touching the curve

    // The legacy curve of a property comes from the first stack's first layer.
    KFCurve* kx = KFbxGetKFCurve(t, "X");
    EXPECT_EQ(kx, x->GetKFCurve());
    EXPECT_FLOAT_EQ(kx->GetValue(), 5.0f);
}

TEST_F(AnimFixture, LegacyNodeOfChannelWithoutCurve) {
    KFbxProperty vis = mNode->FindProperty("Visibility");
    KFbxAnimCurveNode* cn = KFbxGetCurveNode(vis, mLayer, true);
    ASSERT_NE(cn, nullptr);
    KFCurveNode* legacy = cn->GetKFCurveNode(true);
    ASSERT_NE(legacy, nullptr);
    // A single-channel node has no children in legacy form; its curve sits directly on the node.
    EXPECT_EQ(legacy->GetCount(), 0);
    ASSERT_NE(legacy->FCurveGet(), nullptr);  // a fresh curve holding the channel value
    // Owned, in contrast to the borrowed curves of the translation test, because no document curve
    // exists to borrow from.
    EXPECT_TRUE(legacy->FCurveIsOwned());
    EXPECT_FLOAT_EQ(legacy->FCurveGet()->GetValue(), 1.0f);
    cn->ReleaseKFCurveNode();
}

TEST_F(AnimFixture, CurveExtrapolationFollowsKeyContainer) {
    KFbxAnimCurve* c = KFbxAnimCurve::Create(mScene, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_CONST);
    // Written straight to the KFCurve and read back through the curve object, then the other way
    // round for post extrapolation. Both sides must see one state, not two copies.
    c->GetKFCurve()->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    c->GetKFCurve()->SetPostExtrapolationCount(7);
    EXPECT_EQ(c->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    EXPECT_EQ(c->GetPostExtrapolationCount(), 7);
    c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    EXPECT_EQ(c->GetKFCurve()->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    // Copies carry keys and extrapolation.
    c->KeyAdd(Sec(0));
    KFbxAnimCurve* d = KFbxAnimCurve::Create(mScene, "d");
    d->CopyFrom(*c);
    EXPECT_EQ(d->KeyGetCount(), 1);
    EXPECT_EQ(d->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    EXPECT_EQ(d->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
}

TEST_F(AnimFixture, QuaternionInterpolationReachesRotationCurveNode) {
    KFbxAnimCurveNode* cn = KFbxGetCurveNode(mNode->FindProperty("Lcl Rotation"), mLayer, true);
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(cn->GetRotationInterpolation(), 0);
    KFbxProperty q = mNode->FindProperty("QuaternionInterpolate");
    ASSERT_TRUE(q.IsValid());
    q.Set(true);
    // The quaternion setting is a node property, and the test runs this update before expecting it
    // on the rotation curve node, which must already exist to receive it.
    mNode->UpdatePivotsAndLimitsFromProperties();
    EXPECT_EQ(cn->GetRotationInterpolation(), 1);
}

TEST_F(AnimFixture, DestroyedCurveLeavesItsChannel) {
    KFbxProperty t = mNode->FindProperty("Lcl Translation");
    t.Set(fbxDouble3(1, 2, 3));
    KFbxAnimCurve* x = KFbxGetCurve(t, mLayer, "X", true);
    ASSERT_NE(x, nullptr);
    int k = x->KeyAdd(Sec(0));
    // Set to 9 so that the curve's result differs from the channel value of 1, making it clear
    // which of the two Evaluate used.
    x->KeySetValue(k, 9.0f);
    KFbxAnimCurveNode* cn = KFbxGetCurveNode(t, mLayer);
    EXPECT_DOUBLE_EQ(cn->Evaluate(Sec(0))[0], 9.0);
    // Destroying the curve must also disconnect it, or the channel would keep a dangling pointer.
    // The curve node itself survives.
    x->Destroy();
    EXPECT_EQ(cn->GetCurve(0), nullptr);
    EXPECT_DOUBLE_EQ(cn->Evaluate(Sec(0))[0], 1.0);  // the channel value again
    // The evaluator follows too.
    KFbxAnimEvaluator* e = mScene->GetEvaluator<KFbxAnimEvaluator>();
    EXPECT_DOUBLE_EQ(e->GetNodeLocalTranslation(mNode, Sec(0))[0], 1.0);
    cn->Destroy();
    // With the curve node gone as well, the evaluator falls back to the property's own
    // translation, whose X is 1.
    EXPECT_DOUBLE_EQ(e->GetNodeLocalTranslation(mNode, Sec(0.5))[0], 1.0);
}
