// Curves to channels: the played value must be the curve's own value, at key
// times and between them, for every kind of channel the import makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxShape.h"
#include "koruAnimation/Channel.h"
#include "plugin/import/AnimationConverter.h"

using namespace fbx;
using namespace koruAnimation;
using pluginfbx::AnimationConverter;

namespace {

KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

// One key as the tests write it. The slopes default to 0, a flat tangent, and matter for cubic
// keys only.
struct Key {
    double time;
    float value;
    unsigned interp;
    float rightSlope = 0.0f;     // user tangents (cubic keys)
    // The slope with which the segment that starts at this key arrives at the next one. It is
    // stored here and not on the next key, so on the last key it has no effect.
    float nextLeftSlope = 0.0f;
};

// A scene with one stack "Walk" holding one layer "Base", and a node "hip" under the root. Tests
// add keys with Curve() first and build channels or a converter afterwards.
class AnimFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mManager = KFbxSdkManager::Create();
        ASSERT_NE(mManager, nullptr);
        mScene = KFbxScene::Create(mManager, "scene");
        mStack = KFbxAnimStack::Create(mScene, "Walk");
        mLayer = KFbxAnimLayer::Create(mScene, "Base");
        // Without this link the layer would exist in the scene but belong to no stack, and its
        // curves would not be part of "Walk".
        mStack->AddMember(mLayer);
        mNode = KFbxNode::Create(mScene, "hip");
        mScene->GetRootNode()->AddChild(mNode);
    }
    void TearDown() override {
        // Null if creation failed in SetUp. The manager owns everything created in the scene,
        // including curves that no property uses.
        if (mManager) mManager->Destroy();
    }
    KFbxAnimCurve* Curve(KFbxNode* node, const char* prop, const char* axis, std::initializer_list<Key> keys,
                         KFbxAnimLayer* layer = nullptr) {
        // The last argument creates the curve if the property has none on that layer. If one
        // exists it is returned with its keys, so repeated calls for the same property, axis and
        // layer add to the same curve.
        KFbxAnimCurve* c = KFbxGetCurve(node->FindProperty(prop), layer ? layer : mLayer, axis, true);
        EXPECT_NE(c, nullptr);
        for (const Key& k : keys) {
            // KeyAdd makes the key at its time and returns its index; KeySet then fills in value,
            // interpolation and slopes through that index.
            const int i = c->KeyAdd(Sec(k.time));
            c->KeySet(i, Sec(k.time), k.value, k.interp, KFCURVE_TANGENT_USER, k.rightSlope, k.nextLeftSlope);
        }
        return c;
    }
    KFbxSdkManager* mManager = nullptr;
    KFbxScene* mScene = nullptr;
    KFbxAnimStack* mStack = nullptr;
    KFbxAnimLayer* mLayer = nullptr;
    KFbxNode* mNode = nullptr;
};

// Plays a channel at one time and returns what its target received. The target is reset first so
// that samples at different times do not build on each other. T must be the channel's own value
// type (Vec3f, Quat or float); another type fails the check and returns a default value.
template <class T>
T Sample(Channel& ch, double t) {
    ch.reset();
    ch.update(t, 1.0f, 0);
    auto* target = dynamic_cast<TemplateTarget<T>*>(ch.getTarget());
    EXPECT_NE(target, nullptr);
    return target ? target->getValue() : T();
}

// Passed to the converter as its Euler function. It takes degrees, turns them into radians and
// ignores the rotation order, so it fits only nodes rotated in XYZ order.
koru::Quat AxisAngleXYZ(const koru::Vec3d& deg, int /*order*/) {
    // X first, then Y, then Z (column-vector composition Z * Y * X).
    const double k = 3.14159265358979323846 / 180.0;
    koru::Quat qx(deg[0] * k, koru::Vec3d(1, 0, 0)), qy(deg[1] * k, koru::Vec3d(0, 1, 0)),
        qz(deg[2] * k, koru::Vec3d(0, 0, 1));
    return qx * qy * qz;
}

const unsigned kConst = KFCURVE_INTERPOLATION_CONSTANT;
const unsigned kLinear = KFCURVE_INTERPOLATION_LINEAR;
const unsigned kCubic = KFCURVE_INTERPOLATION_CUBIC;

// Translation with X keyed at 1 s and 2 s and Y at 0 s and 3 s: the channel
// has keys at the union of the times, and each component plays its own
// curve (the component with no curve keeps the node's value).
TEST_F(AnimFixture, MergedKeysFollowEachComponentsOwnCurve) {
    for (unsigned interp : {kLinear, kCubic}) {
        SCOPED_TRACE(interp);
        // A new node for each interpolation: on the same node Curve() would return the first
        // pass's curves, with their linear keys still in them.
        KFbxNode* node = KFbxNode::Create(mScene, "leg");
        mScene->GetRootNode()->AddChild(node);
        node->LclTranslation().Set(fbxDouble3(7, 8, 9));
        // X has no key at 0 s or 3 s and Y none at 1 s or 2 s. The merged channel needs values
        // there too, and for cubic keys Y's single segment must be split without changing its
        // shape.
        KFbxAnimCurve* cx = Curve(node, "Lcl Translation", "X", {{1, 10, interp, 5, -3}, {2, 20, interp, 2, 0}});
        KFbxAnimCurve* cy = Curve(node, "Lcl Translation", "Y", {{0, 0, interp, 1, 4}, {3, 30, interp, 0, 0}});
        KFbxAnimCurve* const curves[3] = {cx, cy, nullptr};
        koru::ref_ptr<Channel> ch = pluginfbx::makeVec3Channel(curves, koru::Vec3d(7, 8, 9), "translate", "hip");
        ASSERT_TRUE(ch.valid());
        EXPECT_EQ(ch->getName(), "translate");
        EXPECT_EQ(ch->getTargetName(), "hip");
        // The union of {1, 2} and {0, 3}; adding the lists without X's and Y's own times would not
        // give four keys.
        EXPECT_EQ(ch->getSampler()->getKeyframeContainer()->size(), 4u);
        // Covers times before X's first key (0 and 0.25), the keys, times between them, and 4 s,
        // which lies after both curves.
        for (double t : {0.0, 0.25, 1.0, 1.3, 1.5, 2.0, 2.5, 2.9, 3.0, 4.0}) {
            const koru::Vec3f v = Sample<koru::Vec3f>(*ch, t);
            EXPECT_NEAR(v.x(), cx->Evaluate(Sec(t)), 1e-4) << "t=" << t;
            EXPECT_NEAR(v.y(), cy->Evaluate(Sec(t)), 1e-4) << "t=" << t;
            // Z has no curve, so it must stay at the default passed in, at every time.
            EXPECT_FLOAT_EQ(v.z(), 9.0f) << "t=" << t;
        }
    }
}

// Cubic rotation curves: radians, and the same Bezier as the curve between keys.
TEST_F(AnimFixture, CubicRotationPlaysTheCurve) {
    KFbxAnimCurve* c = Curve(mNode, "Lcl Rotation", "Y", {{0, 0, kCubic, 90, -40}, {1, 45, kCubic, 10, 0}, {2.5, -30, kCubic, 0, 0}});
    koru::ref_ptr<Channel> ch = pluginfbx::makeRotationChannel(c, 0.0, "rotateY", "hip");
    // A single-axis rotation plays through a float channel, one for each axis, and cubic keys must
    // give the Bezier kind.
    ASSERT_TRUE(dynamic_cast<FloatCubicBezierChannel*>(ch.get()));
    const double k = 3.14159265358979323846 / 180.0;
    // Runs past both ends of the keys (0 to 2.5 s) to check what is held there. The step 0.125 is
    // exact in binary, so the sum hits the keys exactly. The curve is in degrees and the channel
    // in radians, hence the factor.
    for (double t = -0.5; t <= 3.0; t += 0.125)
        EXPECT_NEAR(Sample<float>(*ch, t), c->Evaluate(Sec(t)) * k, 1e-5) << "t=" << t;
}

// The interpolation of key 0 picks the channel kind.
TEST_F(AnimFixture, ChannelKindFollowsKeyZero) {
    struct Case {
        unsigned interp;
        bool (*isKind)(Channel*);
    } cases[] = {
        {kConst, [](Channel* c) { return dynamic_cast<Vec3StepChannel*>(c) != nullptr; }},
        {kLinear, [](Channel* c) { return dynamic_cast<Vec3LinearChannel*>(c) != nullptr; }},
        {kCubic, [](Channel* c) { return dynamic_cast<Vec3CubicBezierChannel*>(c) != nullptr; }},
    };
    for (const Case& cs : cases) {
        // Not connected to any property: the channel makers work on the curves they are given and
        // need no node.
        KFbxAnimCurve* c = KFbxAnimCurve::Create(mScene, "c");
        for (double t : {0.0, 1.0}) {
            const int i = c->KeyAdd(Sec(t));
            // The values are 0 at 0 s and 4 at 1 s, so at 0.5 s a step channel gives 0 and a
            // linear one 2, which tells the kinds apart by value as well as by type.
            c->KeySet(i, Sec(t), float(t * 4), cs.interp);
        }
        // Only Z has a curve, so the kind has to come from the first curve that has keys, not from
        // X.
        KFbxAnimCurve* const curves[3] = {nullptr, nullptr, c};
        koru::ref_ptr<Channel> ch = pluginfbx::makeVec3Channel(curves, koru::Vec3d(1, 1, 1), "scale", "hip");
        ASSERT_TRUE(ch.valid());
        EXPECT_TRUE(cs.isKind(ch.get())) << cs.interp;
        EXPECT_NEAR(Sample<koru::Vec3f>(*ch, 0.5).z(), c->Evaluate(Sec(0.5)), 1e-4) << cs.interp;
    }
    // A step channel holds the key's value up to the next key.
    KFbxAnimCurve* c = Curve(mNode, "Lcl Translation", "X", {{0, 1, kConst}, {1, 5, kConst}});
    KFbxAnimCurve* const curves[3] = {c, nullptr, nullptr};
    koru::ref_ptr<Channel> ch = pluginfbx::makeVec3Channel(curves, koru::Vec3d(0, 0, 0), "translate", "hip");
    EXPECT_FLOAT_EQ(Sample<koru::Vec3f>(*ch, 0.99).x(), 1.0f);
    // The key's own time already belongs to the new value: 1 just before 1 s, 5 exactly at it.
    EXPECT_FLOAT_EQ(Sample<koru::Vec3f>(*ch, 1.0).x(), 5.0f);
}

TEST_F(AnimFixture, NoKeysGiveNoThreeFloatChannelAndAnEmptyRotationChannel) {
    // A curve without keys has to be treated like a missing one, so the array mixes both.
    KFbxAnimCurve* empty = KFbxAnimCurve::Create(mScene, "empty");
    KFbxAnimCurve* const curves[3] = {empty, nullptr, empty};
    EXPECT_FALSE(pluginfbx::makeVec3Channel(curves, koru::Vec3d(), "translate", "hip").valid());
    EXPECT_FALSE(pluginfbx::makeQuaternionChannel(curves, koru::Vec3d(), 0, AxisAngleXYZ, "hip").valid());
    EXPECT_FALSE(pluginfbx::makeShapeWeightChannel(empty, 0, "Body").valid());
    // Unlike the other makers, this one returns a channel even without keys: a step channel with
    // no keyframe container. Code that reads its container must expect null.
    koru::ref_ptr<Channel> rot = pluginfbx::makeRotationChannel(empty, 12.0, "rotateX", "hip");
    ASSERT_TRUE(dynamic_cast<FloatStepChannel*>(rot.get()));
    EXPECT_EQ(rot->getSampler()->getKeyframeContainer(), nullptr);
}

TEST_F(AnimFixture, NonFiniteValuesAreReplacedAndCounted) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KFbxAnimCurve* c = Curve(mNode, "Lcl Translation", "X", {{0, nan, kLinear}, {1, 2, kLinear}});
    KFbxAnimCurve* const curves[3] = {c, nullptr, nullptr};
    pluginfbx::AnimationConversionStats stats;
    koru::ref_ptr<Channel> ch = pluginfbx::makeVec3Channel(curves, koru::Vec3d(3, 0, 0), "translate", "hip", &stats);
    ASSERT_TRUE(ch.valid());
    // Only a lower bound, since a single bad key may be met more than once while keys are merged.
    EXPECT_GT(stats.nonFiniteValues, 0u);
    // At 0.5 s the value is interpolated from both keys, so a NaN left in the first would spread
    // over the whole segment.
    for (double t : {0.0, 0.5, 1.0}) EXPECT_TRUE(std::isfinite(Sample<koru::Vec3f>(*ch, t).x())) << t;
    // The replacement is the default passed in for that component, 3, and not 0.
    EXPECT_FLOAT_EQ(Sample<koru::Vec3f>(*ch, 0.0).x(), 3.0f);
}

TEST_F(AnimFixture, QuaternionChannelUsesTheUnionOfKeyTimes) {
    KFbxAnimCurve* cx = Curve(mNode, "Lcl Rotation", "X", {{0, 0, kLinear}, {2, 90, kLinear}});
    KFbxAnimCurve* cz = Curve(mNode, "Lcl Rotation", "Z", {{1, 30, kLinear}});
    KFbxAnimCurve* const curves[3] = {cx, nullptr, cz};
    koru::ref_ptr<Channel> ch = pluginfbx::makeQuaternionChannel(curves, koru::Vec3d(0, 5, 0), 0, AxisAngleXYZ, "hip");
    ASSERT_TRUE(ch.valid());
    EXPECT_EQ(ch->getName(), "quaternion");
    // Times 0 and 2 from X and 1 from Z give three keys. At each one all three angles are
    // evaluated and turned into a single quaternion.
    EXPECT_EQ(ch->getSampler()->getKeyframeContainer()->size(), 3u);
    // At the key at 1 s, X is 45 (its own curve), Y the default, Z 30.
    const koru::Quat q = Sample<koru::Quat>(*ch, 1.0);
    const koru::Quat e = AxisAngleXYZ(koru::Vec3d(45, 5, 30), 0);
    // q and -q are the same rotation, so the sign of the dot product is dropped. For unit
    // quaternions the absolute value is 1 only when the rotations are equal.
    const double d = std::fabs(q.x() * e.x() + q.y() * e.y() + q.z() * e.z() + q.w() * e.w());
    EXPECT_NEAR(d, 1.0, 1e-6);
}

// A shape weight of 50 percent plays as 0.5; the channel is named after the target index.
TEST_F(AnimFixture, ShapeWeightChannelsArePercentages) {
    KFbxMesh* mesh = KFbxMesh::Create(mScene, "mesh");
    mNode->SetNodeAttribute(mesh);
    mesh->InitControlPoints(1);
    KFbxShape* shape = KFbxShape::Create(mScene, "smile");
    // AddShape returns the index of the new shape, and a negative value means failure.
    ASSERT_GE(mesh->AddShape(shape, "smile"), 0);
    // The last argument creates the weight curve, which does not exist yet on this layer.
    KFbxAnimCurve* w = mesh->GetShapeChannel(0, mLayer, true);
    ASSERT_NE(w, nullptr);
    for (auto [t, v] : {std::pair{0.0, 0.0f}, {1.0, 50.0f}, {2.0, 100.0f}}) {
        const int i = w->KeyAdd(Sec(t));
        w->KeySet(i, Sec(t), v, kLinear);
    }
    AnimationConverter conv(mScene, AxisAngleXYZ);
    // Returns the number of channels made: one here, because one named stack has keys for this
    // shape.
    EXPECT_EQ(conv.addShapeWeightChannels("Body", mesh, 0, 0), 1u);
    ASSERT_NE(conv.getManager(), nullptr);
    Animation* a = conv.getManager()->findAnimation("Walk");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getNumChannels(), 1u);
    Channel* ch = a->getChannels()[0].get();
    EXPECT_EQ(ch->getName(), "0");
    EXPECT_EQ(ch->getTargetName(), "Body");
    EXPECT_FLOAT_EQ(Sample<float>(*ch, 1.0), 0.5f);
    // Halfway between 50 and 100 percent is 75 percent, which shows that the scaling to 0.75 also
    // holds between keys.
    EXPECT_FLOAT_EQ(Sample<float>(*ch, 1.5), 0.75f);
    EXPECT_EQ(conv.addShapeWeightChannels("Body", mesh, 3, 3), 0u);  // no such shape
}

// Every named stack gives its own animation; unnamed stacks are ignored; a
// property animated only in a later stack or layer counts as animated.
TEST_F(AnimFixture, StacksLayersAndTheAnimatedTest) {
    KFbxAnimStack* run = KFbxAnimStack::Create(mScene, "Run");
    KFbxAnimLayer* runBase = KFbxAnimLayer::Create(mScene, "RunBase");
    KFbxAnimLayer* runExtra = KFbxAnimLayer::Create(mScene, "RunExtra");
    run->AddMember(runBase);
    run->AddMember(runExtra);
    KFbxAnimStack* unnamed = KFbxAnimStack::Create(mScene, "");
    KFbxAnimLayer* unnamedLayer = KFbxAnimLayer::Create(mScene, "u");
    // The layer is attached to the unnamed stack, so the scaling keys below are ignored because of
    // the missing name and not for want of a stack.
    unnamed->AddMember(unnamedLayer);

    Curve(mNode, "Lcl Translation", "X", {{0, 0, kLinear}, {1, 1, kLinear}});
    Curve(mNode, "Lcl Translation", "X", {{0, 5, kLinear}, {1, 6, kLinear}}, runBase);
    Curve(mNode, "Lcl Rotation", "Z", {{0, 0, kLinear}, {1, 90, kLinear}}, runExtra);
    Curve(mNode, "Lcl Scaling", "Y", {{0, 1, kLinear}, {1, 2, kLinear}}, unnamedLayer);

    AnimationConverter conv(mScene, AxisAngleXYZ);
    // "Walk" from the fixture and "Run"; the unnamed one is missing.
    ASSERT_EQ(conv.getStacks().size(), 2u);
    EXPECT_TRUE(conv.isAnimated(mNode->LclTranslation()));
    // The rotation is keyed only in Run's second layer, so the test has to look beyond the first
    // stack and the first layer. With an axis given, only that component's curve counts.
    EXPECT_TRUE(conv.isAnimated(mNode->LclRotation(), "Z"));
    EXPECT_FALSE(conv.isAnimated(mNode->LclRotation(), "X"));
    EXPECT_FALSE(conv.isAnimated(mNode->LclScaling()));  // only in the unnamed stack

    EXPECT_TRUE(conv.convertNode(mNode, "hip"));
    BasicAnimationManager* m = conv.getManager();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->getAnimationList().size(), 2u);
    Animation* walk = m->findAnimation("Walk");
    Animation* runA = m->findAnimation("Run");
    ASSERT_TRUE(walk && runA);
    // Walk leaves the rotation alone, so it holds it at rest (a one-key
    // channel at the property's value) instead of keeping Run's last angle.
    ASSERT_EQ(walk->getNumChannels(), 2u);
    EXPECT_EQ(walk->getChannels()[0]->getName(), "translate");
    EXPECT_EQ(walk->getChannels()[1]->getName(), "rotateZ");
    EXPECT_EQ(walk->getChannels()[1]->getSampler()->getKeyframeContainer()->size(), 1u);
    EXPECT_FLOAT_EQ(Sample<float>(*walk->getChannels()[1], 0.5), 0.0f);
    // Only Walk needs one, for rotateZ. Run animates both properties itself, and scaling is
    // animated in no named stack, so it gets no channel at all.
    EXPECT_EQ(conv.getNumRestChannels(), 1u);
    // Translation comes from RunBase and rotation from RunExtra: the layers of a stack end up in
    // one animation.
    ASSERT_EQ(runA->getNumChannels(), 2u);
    EXPECT_EQ(runA->getChannels()[0]->getName(), "translate");
    EXPECT_EQ(runA->getChannels()[1]->getName(), "rotateZ");
    for (const auto& c : runA->getChannels()) EXPECT_EQ(c->getTargetName(), "hip");

    KFbxNode* still = KFbxNode::Create(mScene, "still");
    // False tells the caller that nothing animates the node, so it needs no callback.
    EXPECT_FALSE(conv.convertNode(still, "still"));
}

TEST(AnimationConverterNames, UniqueCallbackNames) {
    // Naming needs neither a scene nor an Euler function. A repeated name gets the next free
    // number: the second "arm" becomes "arm_1". Since "arm_2" is then requested as a name of its
    // own, the third "arm" must skip it and becomes "arm_3". The empty name follows the same rule,
    // giving "" and then "_1".
    AnimationConverter conv(nullptr, nullptr);
    EXPECT_EQ(conv.uniqueCallbackName("arm"), "arm");
    EXPECT_EQ(conv.uniqueCallbackName("arm"), "arm_1");
    EXPECT_EQ(conv.uniqueCallbackName("leg"), "leg");
    EXPECT_EQ(conv.uniqueCallbackName("arm_2"), "arm_2");
    EXPECT_EQ(conv.uniqueCallbackName("arm"), "arm_3");
    EXPECT_EQ(conv.uniqueCallbackName(""), "");
    EXPECT_EQ(conv.uniqueCallbackName(""), "_1");
}

}  // namespace
