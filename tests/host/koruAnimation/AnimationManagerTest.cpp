/*
 * Feeds keyframe channels through an Animation and a BasicAnimationManager into the targets held
 * by update callbacks, and checks the values that arrive there. Some tests call the manager's
 * update(time) directly; others make it the update callback of a root node and send an
 * UpdateVisitor through the graph at a chosen simulation time. In the graph tests the manager sits
 * above the nodes it feeds, so one traversal binds the channels, samples them and lets the
 * callbacks below apply the result. Time comes only from the numbers passed in, so each expected
 * value can be worked out from the keys.
 */
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "koru/Geode.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "koru/UpdateVisitor.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"
#include "koruAnimation/Skeleton.h"
#include "koruAnimation/UpdateBone.h"
#include "koruAnimation/StackedRotateAxisElement.h"
#include "koruAnimation/StackedTranslateElement.h"
#include "koruAnimation/UpdateMatrixTransform.h"
#include "koruAnimation/UpdateMorph.h"

using namespace koruAnimation;

namespace {

// The ramp starts at value 0 at time 0, so inside it the value is v1 * t / t1: with t1 = 2 and v1
// = 4 it reads 2 at 1 s. Linking uses both names: target selects the callback, name selects the
// element or weight inside it.
koru::ref_ptr<FloatLinearChannel> floatRamp(const std::string& name, const std::string& target, double t1, float v1) {
    koru::ref_ptr<FloatLinearChannel> c = new FloatLinearChannel;
    c->setName(name);
    c->setTargetName(target);
    c->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(0.0, 0.0f));
    c->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(t1, v1));
    return c;
}

// Makes one update traversal with a visitor of its own. Whatever carries over between two calls,
// such as the start time of an animation, therefore lives in the graph and its callbacks, not in
// the visitor.
void runUpdate(koru::Node* root, double time) {
    koru::ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor;
    uv->setSimulationTime(time);
    root->accept(*uv);
}

// Captures warnings for the duration of a test.
class NotifyCapture {
public:
    // The old level is read in the initializer list, before WARN replaces it, so that the
    // destructor can put it back.
    NotifyCapture() : _level(koru::getNotifyLevel()) {
        koru::setNotifyStream(&_out);
        koru::setNotifyLevel(koru::WARN);
    }
    // Detaches the stream while _out is still alive, because members are destroyed only after this
    // body has run. As a destructor it also runs when a failed ASSERT leaves the test early.
    ~NotifyCapture() {
        koru::setNotifyStream(nullptr);
        koru::setNotifyLevel(_level);
    }
    // Returns a copy of what has been written so far, so call it after the step whose warnings are
    // wanted.
    std::string text() const { return _out.str(); }

private:
    std::ostringstream _out;
    koru::NotifySeverity _level;
};

} // namespace

// Only ONCE ever reports finished, and only past the end: exactly 2.0 is still playing, 2.5 is
// not. LOOP takes the remainder, so 5.25 - 2 * 2 = 1.25 and 4.0 reads 0. PPONG has a period of
// twice the duration and runs back in the second half: 2.5 reads 4 - 2.5 = 1.5, and 6.0 is 2 s
// into the second period, the turning point.
TEST(Animation, PlayModesMapElapsedTimeToTheClock) {
    struct Case {
        Animation::PlayMode mode;
        double elapsed;
        double expected;
        bool finished;
    };
    // Duration 2 s.
    const Case cases[] = {
        {Animation::ONCE, -1.0, 0.0, false},  {Animation::ONCE, 0.5, 0.5, false},  {Animation::ONCE, 2.0, 2.0, false},
        {Animation::ONCE, 2.5, 2.0, true},    {Animation::STAY, 0.5, 0.5, false},  {Animation::STAY, 7.0, 2.0, false},
        {Animation::LOOP, 0.5, 0.5, false},   {Animation::LOOP, 2.5, 0.5, false},  {Animation::LOOP, 4.0, 0.0, false},
        {Animation::LOOP, 5.25, 1.25, false}, {Animation::PPONG, 0.5, 0.5, false}, {Animation::PPONG, 2.5, 1.5, false},
        {Animation::PPONG, 3.5, 0.5, false},  {Animation::PPONG, 4.5, 0.5, false}, {Animation::PPONG, 6.0, 2.0, false},
    };
    koru::ref_ptr<Animation> a = new Animation;
    a->addChannel(floatRamp("x", "n", 2.0, 1.0f));
    EXPECT_DOUBLE_EQ(a->getDuration(), 2.0);
    for (const auto& c : cases) {
        a->setPlayMode(c.mode);
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the check below.
        bool finished = !c.finished;
        EXPECT_NEAR(a->getAnimationTime(c.elapsed, &finished), c.expected, 1e-12)
            << "mode " << c.mode << " elapsed " << c.elapsed;
        EXPECT_EQ(finished, c.finished) << "mode " << c.mode << " elapsed " << c.elapsed;
    }
    // An explicit duration wins over the keys; a negative one restores them.
    a->setPlayMode(Animation::LOOP);
    a->setDuration(1.0);
    // In a 1 s loop 1.5 wraps once and leaves 0.5; with the 2 s taken from the keys it is still in
    // the first pass and stays 1.5.
    EXPECT_NEAR(a->getAnimationTime(1.5), 0.5, 1e-12);
    a->setDuration(-1.0);
    EXPECT_NEAR(a->getAnimationTime(1.5), 1.5, 1e-12);
    // No keys: duration 0, every clock reads 0.
    koru::ref_ptr<Animation> empty = new Animation;
    // A zero duration gives looping modes no period to divide by. The exact comparison with 0
    // would also fail on NaN.
    for (auto mode : {Animation::LOOP, Animation::PPONG, Animation::STAY}) {
        empty->setPlayMode(mode);
        EXPECT_EQ(empty->getAnimationTime(3.0), 0.0) << "mode " << mode;
    }
}

// No callback is involved here: the channel writes into the target it already holds, and the test
// reads it from there. The ramp rises by 2 per second, which gives all the values below.
TEST(BasicAnimationManager, PlaysFromTheNextUpdateAndStopsOnceAnimations) {
    koru::ref_ptr<FloatLinearChannel> ch = floatRamp("x", "n", 2.0, 4.0f);
    koru::ref_ptr<Animation> a = new Animation;
    a->setName("take");
    a->setPlayMode(Animation::ONCE);
    a->addChannel(ch);
    koru::ref_ptr<BasicAnimationManager> m = new BasicAnimationManager;
    EXPECT_TRUE(m->registerAnimation(a));
    // Registering the same animation twice, or a null one, is refused with false.
    EXPECT_FALSE(m->registerAnimation(a));
    EXPECT_FALSE(m->registerAnimation(nullptr));
    EXPECT_EQ(m->findAnimation("take"), a.get());
    EXPECT_FALSE(m->isPlaying("take"));

    EXPECT_TRUE(m->playAnimation(a));
    EXPECT_TRUE(m->isPlaying(a.get()));
    EXPECT_TRUE(m->isPlaying("take"));
    // Playing does not fix a start time; the first update after it does. From 10.0 on, 11.0 is 1 s
    // in and reads 2, and 11.5 is 1.5 s in and reads 3.
    m->update(10.0);  // the clock starts here
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 0.0f);
    m->update(11.0);
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 2.0f);
    m->update(11.5);
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 3.0f);
    EXPECT_TRUE(m->isPlaying(a.get()));
    // 3 s have elapsed of a 2 s animation. The clock is held at 2, so this update must still write
    // the last key's 4 before the animation leaves the playing list; stopping first would freeze
    // the pose at 3.
    m->update(13.0);  // past the end: final pose, then it stops
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 4.0f);
    EXPECT_FALSE(m->isPlaying(a.get()));
    EXPECT_FALSE(m->isPlaying("take"));

    // Restart, then stop by hand: the value stays where it was.
    m->playAnimation(a);
    // A restart takes a new start time from its own first update, so 20.5 is 0.5 s in and reads 1.
    m->update(20.0);
    m->update(20.5);
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 1.0f);
    EXPECT_TRUE(m->stopAnimation(a));
    // The second stop returns false because nothing is playing any more.
    EXPECT_FALSE(m->stopAnimation(a));
    // Were the animation still running, 1.5 s in would read 3 instead of the 1 left by the last
    // update.
    m->update(21.5);
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 1.0f);
    EXPECT_FALSE(m->playAnimation(nullptr));

    // Unregistering a playing animation stops it.
    m->playAnimation(a);
    // Unregistering has to clear both the playing state and the lookup by name.
    EXPECT_TRUE(m->unregisterAnimation(a));
    EXPECT_FALSE(m->isPlaying(a.get()));
    EXPECT_EQ(m->findAnimation("take"), nullptr);
}

// The higher priority takes its weight as its share and leaves the rest to the lower one: 0.25 *
// 0.4 + 0.75 * 0.8 = 0.7. The low animation is started first, so the order of the play calls does
// not decide the result.
TEST(BasicAnimationManager, BlendsAnimationsOnOneTargetByPriority) {
    koru::ref_ptr<koru::MatrixTransform> node = new koru::MatrixTransform;
    koru::ref_ptr<UpdateMatrixTransform> cb = new UpdateMatrixTransform("n");
    // The element name must equal the channels' name and the callback name their target name, or
    // the link count below falls short of 2.
    cb->getStackedTransforms().push_back(new StackedRotateAxisElement("rotateZ", koru::Vec3d(0, 0, 1), 0.0));
    node->setUpdateCallback(cb);

    // A single step key holds its value at any time, so the blend does not depend on when the
    // manager updates.
    auto constant = [](float v) {
        koru::ref_ptr<FloatStepChannel> c = new FloatStepChannel;
        c->setName("rotateZ");
        c->setTargetName("n");
        c->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(0.0, v));
        return c;
    };
    koru::ref_ptr<Animation> high = new Animation, low = new Animation;
    high->addChannel(constant(0.4f));
    low->addChannel(constant(0.8f));
    koru::ref_ptr<BasicAnimationManager> m = new BasicAnimationManager;
    m->registerAnimation(high);
    m->registerAnimation(low);
    // Linking by hand takes the place of an update traversal, which this test never runs. It has
    // to come before update() so that both channels write into the element's one shared target.
    EXPECT_EQ(m->link(node).numLinked, 2u);
    m->playAnimation(low, 0, 1.0f);
    m->playAnimation(high, 5, 0.25f);
    m->update(0.0);
    // The cast holds because the only element pushed above is a StackedRotateAxisElement.
    auto* e = static_cast<StackedRotateAxisElement*>(cb->getStackedTransforms()[0].get());
    EXPECT_NEAR(e->getAngle(), 0.25 * 0.4 + 0.75 * 0.8, 1e-6);
    // The next frame starts a fresh blend (no drift from the previous one).
    m->update(0.1);
    EXPECT_NEAR(e->getAngle(), 0.25 * 0.4 + 0.75 * 0.8, 1e-6);
}

// One animation carries a channel that fits and three that miss for different reasons: no such
// element, no such callback, and a wrong value type. The misses must be reported without keeping
// the good channel from working.
TEST(BasicAnimationManager, BindsChannelsByTargetAndChannelNameAndReportsMisses) {
    koru::ref_ptr<koru::Group> root = new koru::Group;
    koru::ref_ptr<koru::MatrixTransform> node = new koru::MatrixTransform;
    root->addChild(node);
    koru::ref_ptr<UpdateMatrixTransform> cb = new UpdateMatrixTransform("arm");
    cb->getStackedTransforms().push_back(new StackedTranslateElement("translate", koru::Vec3f(1, 2, 3)));
    node->setUpdateCallback(cb);

    koru::ref_ptr<Vec3LinearChannel> good = new Vec3LinearChannel;
    good->setName("translate");
    good->setTargetName("arm");
    good->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(0.0, koru::Vec3f(0, 0, 0)));
    good->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(1.0, koru::Vec3f(10, 0, 0)));

    koru::ref_ptr<Vec3LinearChannel> noElement = new Vec3LinearChannel;  // no "rotateX" element on "arm"
    noElement->setName("rotateX");
    noElement->setTargetName("arm");
    noElement->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(0.0, koru::Vec3f(5, 5, 5)));
    koru::ref_ptr<Vec3LinearChannel> noCallback = new Vec3LinearChannel;  // nothing named "leg"
    noCallback->setName("translate");
    noCallback->setTargetName("leg");
    noCallback->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(0.0, koru::Vec3f(5, 5, 5)));
    // Both names match the "translate" element, so only the float value type can make this link
    // fail.
    koru::ref_ptr<FloatLinearChannel> wrongType = floatRamp("translate", "arm", 1.0, 9.0f);

    koru::ref_ptr<Animation> a = new Animation;
    a->setPlayMode(Animation::STAY);
    for (Channel* c : std::initializer_list<Channel*>{good.get(), noElement.get(), noCallback.get(), wrongType.get()})
        a->addChannel(c);
    koru::ref_ptr<BasicAnimationManager> m = new BasicAnimationManager;
    m->registerAnimation(a);
    root->setUpdateCallback(m);
    // Played before anything is linked; the first traversal has to bind the channels before it
    // samples them.
    m->playAnimation(a);

    // Must exist before the first traversal, since that is when the misses are logged.
    NotifyCapture capture;
    // Binding happens by itself on the first update traversal.
    EXPECT_TRUE(m->needToLink());
    runUpdate(root, 0.0);
    EXPECT_FALSE(m->needToLink());
    // The three are noElement, noCallback and wrongType.
    ASSERT_EQ(m->getUnlinkedChannels().size(), 3u);
    // Linking swaps the channel's target for the one owned by the element, so a sampled value
    // needs no further copying to reach it.
    EXPECT_EQ(good->getTarget(), cb->getStackedTransforms()[0]->getTarget());
    const std::string log = capture.text();
    EXPECT_NE(log.find("\"rotateX\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"leg\""), std::string::npos) << log;

    // The clock started at 0.0, so this is halfway from 0 to 10. Row 3 of the matrix holds the
    // translation. The y of 0 shows that the keys replace the element's initial (1, 2, 3) instead
    // of adding to it.
    runUpdate(root, 0.5);
    EXPECT_NEAR(node->getMatrix()(3, 0), 5.0, 1e-6);
    EXPECT_NEAR(node->getMatrix()(3, 1), 0.0, 1e-6);
    // Past the last key STAY holds the end pose.
    runUpdate(root, 3.0);
    EXPECT_NEAR(node->getMatrix()(3, 0), 10.0, 1e-6);

    // An explicit link over a graph without the callback unbinds everything.
    koru::ref_ptr<koru::Group> other = new koru::Group;
    // All four channels count as unlinked now, the good one included. It must also let go of the
    // element's target, or it would go on moving a node outside the linked graph.
    auto r = m->link(other);
    EXPECT_EQ(r.numLinked, 0u);
    EXPECT_EQ(r.unlinked.size(), 4u);
    EXPECT_NE(good->getTarget(), cb->getStackedTransforms()[0]->getTarget());
}

// A channel name can be a weight index or the name of a morph target. Both kinds are linked before
// any geometry exists, so names can be resolved only when update() meets a geometry.
TEST(UpdateMorph, BindsWeightsByIndexOrTargetName) {
    koru::ref_ptr<UpdateMorph> um = new UpdateMorph("face");
    koru::ref_ptr<FloatLinearChannel> byIndex = floatRamp("1", "face", 1.0, 1.0f);
    koru::ref_ptr<FloatLinearChannel> byName = floatRamp("smile", "face", 1.0, 1.0f);
    koru::ref_ptr<Vec3LinearChannel> wrong = new Vec3LinearChannel;
    wrong->setName("0");
    EXPECT_TRUE(um->link(byIndex));
    EXPECT_TRUE(um->link(byName));
    // A weight is a float, so a Vec3 channel is refused even though "0" would do as an index.
    EXPECT_FALSE(um->link(wrong));
    EXPECT_EQ(byIndex->getTarget(), um->getOrCreateWeightTarget(1u));
    EXPECT_EQ(byName->getTarget(), um->getOrCreateWeightTarget("smile"));

    koru::ref_ptr<MorphGeometry> g = new MorphGeometry;
    g->setVertexArray(new koru::Vec3Array{koru::Vec3f(0, 0, 0)});
    koru::ref_ptr<koru::Geometry> t0 = new koru::Geometry, t1 = new koru::Geometry;
    t0->setName("smile");
    t0->setVertexArray(new koru::Vec3Array{koru::Vec3f(1, 0, 0)});
    t1->setName("frown");
    t1->setVertexArray(new koru::Vec3Array{koru::Vec3f(0, 1, 0)});
    g->addMorphTarget(t0, 0.0f);
    g->addMorphTarget(t1, 0.0f);
    g->setWeight(0, 0.75f);  // set by hand: no channel updated it, so it stays
    um->update(*g);
    EXPECT_FLOAT_EQ(g->getWeight(0), 0.75f);
    // Index 1 is "frown" and "smile" is index 0, so the two samples land crosswise. The blended
    // vertex is the base plus 0.25 * (1, 0, 0) plus 0.5 * (0, 1, 0), that is (0.25, 0.5, 0).
    byIndex->update(0.5, 1.0f, 0);
    byName->update(0.25, 1.0f, 0);
    um->update(*g);
    EXPECT_FLOAT_EQ(g->getWeight(1), 0.5f);
    EXPECT_FLOAT_EQ(g->getWeight(0), 0.25f);
    const auto& v = static_cast<const koru::Vec3Array&>(*g->getVertexArray());
    EXPECT_NEAR(v[0].x(), 0.25, 1e-6);
    EXPECT_NEAR(v[0].y(), 0.5, 1e-6);
    // A weight index past the targets is ignored.
    koru::ref_ptr<FloatLinearChannel> far = floatRamp("7", "face", 1.0, 1.0f);
    // The link succeeds because an index is not checked against a geometry at that point; the
    // update then has to skip it without adding targets.
    EXPECT_TRUE(um->link(far));
    far->update(1.0, 1.0f, 0);
    um->update(*g);
    EXPECT_EQ(g->getNumMorphTargets(), 2u);
}

// Both channels are named "0", so only the target name keeps the two weights apart.
TEST(UpdateMorph, EachCallbackServesTheMorphGeometryOfItsName) {
    // One geode, two morph geometries (one per material), one UpdateMorph each.
    koru::ref_ptr<koru::Geode> geode = new koru::Geode;
    koru::ref_ptr<MorphGeometry> parts[2];
    const char* names[2] = {"Body 1", "Body 2"};
    for (int i = 0; i < 2; ++i) {
        parts[i] = new MorphGeometry;
        parts[i]->setName(names[i]);
        parts[i]->setVertexArray(new koru::Vec3Array{{0, 0, 0}});
        koru::ref_ptr<koru::Geometry> t = new koru::Geometry;
        t->setVertexArray(new koru::Vec3Array{{1, 0, 0}});
        parts[i]->addMorphTarget(t, 0.0f);
        geode->addDrawable(parts[i]);
        // The callback is added, not set, because both have to stay on the one geode.
        geode->addUpdateCallback(new UpdateMorph(names[i]));
    }
    koru::ref_ptr<Animation> a = new Animation;
    a->setPlayMode(Animation::STAY);
    a->addChannel(floatRamp("0", "Body 1", 1.0, 1.0f));
    a->addChannel(floatRamp("0", "Body 2", 1.0, 0.5f));
    koru::ref_ptr<koru::Group> root = new koru::Group;
    root->addChild(geode);
    koru::ref_ptr<BasicAnimationManager> m = new BasicAnimationManager;
    root->setUpdateCallback(m);
    // The animation is played without a registerAnimation call, and its channels must still be
    // found and bound by the first traversal.
    m->playAnimation(a);
    runUpdate(root, 0.0);
    EXPECT_TRUE(m->getUnlinkedChannels().empty());
    // At the last key the ramps read 1.0 and 0.5. A weight that reached the wrong part would show
    // at once, since the two end values differ.
    runUpdate(root, 1.0);
    EXPECT_FLOAT_EQ(parts[0]->getWeight(0), 1.0f);
    EXPECT_FLOAT_EQ(parts[1]->getWeight(0), 0.5f);
    EXPECT_NEAR(static_cast<const koru::Vec3Array&>(*parts[1]->getVertexArray())[0].x(), 0.5, 1e-6);
}

// With equal weight and priority the second rotation gets half the total, so the result is 45
// degrees, whose half angle is pi / 8. Averaging the components without normalising would give z =
// 0.354 and w = 0.854 instead of 0.383 and 0.924.
TEST(Channel, QuaternionTargetsBlendAlongTheArc) {
    koru::ref_ptr<QuatTarget> t = new QuatTarget;
    const koru::Quat z0(0, 0, 0, 1);
    const koru::Quat z90(0, 0, std::sqrt(0.5), std::sqrt(0.5));
    t->update(1.0f, z0, 0);
    t->update(1.0f, z90, 0);
    const double s = std::sin(3.14159265358979323846 / 8), c = std::cos(3.14159265358979323846 / 8);
    EXPECT_NEAR(t->getValue().z(), s, 1e-6);
    EXPECT_NEAR(t->getValue().w(), c, 1e-6);
}

TEST(BasicAnimationManager, PlayFromAGivenStartTime) {
    koru::ref_ptr<FloatLinearChannel> ch = floatRamp("x", "n", 2.0, 4.0f);
    koru::ref_ptr<Animation> a = new Animation;
    a->setPlayMode(Animation::STAY);
    a->addChannel(ch);
    koru::ref_ptr<BasicAnimationManager> m = new BasicAnimationManager;
    EXPECT_FALSE(m->playAnimationFrom(nullptr, 0.0));
    // The start time is given here, so the elapsed time at 1.5 is already 1.5 s and the ramp reads
    // 3. The call also registers the animation.
    EXPECT_TRUE(m->playAnimationFrom(a, 0.0));
    EXPECT_TRUE(m->isRegistered(a));
    m->update(1.5);  // the first update does not restart the clock
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 3.0f);
    // Playing again moves the start to 1.0, so 2.0 is 1 s in and reads 2. The running entry is
    // replaced, not doubled, which the count of 1 confirms.
    m->playAnimationFrom(a, 1.0);
    m->update(2.0);
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 2.0f);
    EXPECT_EQ(m->getNumPlaying(), 1u);
}

// A rig geometry whose source is a morph geometry: the callback serving that
// morph geometry blends it, and the skeleton then skins the blended shape.
TEST(UpdateMorph, ServesGivenGeometriesSoSkinsDeformTheBlendedShape) {
    koru::ref_ptr<Skeleton> skeleton = new Skeleton;
    skeleton->setDefaultUpdateCallback();
    koru::ref_ptr<Bone> bone = new Bone("b");
    koru::ref_ptr<UpdateBone> ub = new UpdateBone("b");
    // The zero translation gives the "translate" channel an element to bind to; without it the
    // channel would be reported as unlinked.
    ub->getStackedTransforms().push_back(new StackedTranslateElement("translate", koru::Vec3f(0, 0, 0)));
    bone->setUpdateCallback(ub);
    skeleton->addChild(bone);

    koru::ref_ptr<MorphGeometry> morph = new MorphGeometry;
    morph->setName("Face");  // a name no callback has
    morph->setVertexArray(new koru::Vec3Array{{0, 0, 0}, {1, 0, 0}});
    koru::ref_ptr<koru::Geometry> target = new koru::Geometry;
    target->setVertexArray(new koru::Vec3Array{{0, 0, 2}, {1, 0, 0}});
    morph->addMorphTarget(target, 0.0f);
    koru::ref_ptr<RigGeometry> rig = new RigGeometry;
    // The rig keeps the morph geometry as its input and takes a copy of its arrays for output, so
    // skinning does not overwrite the shape that is being blended.
    rig->setSourceGeometry(morph);
    rig->copyFrom(*morph);
    rig->setInfluenceMap(new VertexInfluenceMap);
    // Only vertex 0 follows the bone, at full weight; vertex 1 is left without influence as a
    // control.
    rig->getInfluenceMap()->getOrCreate("b").push_back({0, 1.0f});
    koru::ref_ptr<koru::Geode> geode = new koru::Geode;
    geode->addDrawable(rig);
    koru::ref_ptr<UpdateMorph> um = new UpdateMorph("Face_1");
    // The names "Face_1" and "Face" differ, so the callback can reach this geometry only by being
    // handed it. Repeated and null entries are dropped, leaving one.
    um->addMorphGeometry(morph);
    um->addMorphGeometry(morph);
    um->addMorphGeometry(nullptr);
    EXPECT_EQ(um->getMorphGeometries().size(), 1u);
    geode->addUpdateCallback(um);
    skeleton->addChild(geode);

    koru::ref_ptr<Vec3LinearChannel> move = new Vec3LinearChannel;
    move->setName("translate");
    move->setTargetName("b");
    move->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(0.0, koru::Vec3f(0, 0, 0)));
    move->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(1.0, koru::Vec3f(10, 0, 0)));
    koru::ref_ptr<Animation> a = new Animation;
    a->setPlayMode(Animation::STAY);
    a->addChannel(move);
    a->addChannel(floatRamp("0", "Face_1", 1.0, 1.0f));
    koru::ref_ptr<koru::Group> root = new koru::Group;
    root->addChild(skeleton);
    koru::ref_ptr<BasicAnimationManager> m = new BasicAnimationManager;
    root->setUpdateCallback(m);
    m->playAnimationFrom(a, 0.0);
    // With the start fixed at 0.0, this single traversal has to link, sample, blend the morph and
    // skin the rig, in that order.
    runUpdate(root, 0.5);
    EXPECT_TRUE(m->getUnlinkedChannels().empty());
    EXPECT_FLOAT_EQ(morph->getWeight(0), 0.5f);
    const auto& v = static_cast<const koru::Vec3Array&>(*rig->getVertexArray());
    // The bone is halfway to x = 10, and the weight of 0.5 lifts z halfway from 0 to 2, which
    // gives (5, 0, 1). Skinning the unblended shape would leave z at 0.
    EXPECT_NEAR(v[0].x(), 5.0, 1e-5);
    EXPECT_NEAR(v[0].z(), 1.0, 1e-5);
    EXPECT_NEAR(v[1].x(), 1.0, 1e-6);  // no influence: the morphed source as it is
}
