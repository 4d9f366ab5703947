/*
 * Checks how keys turn into a value at a given time, and how that value is mixed into a target. An
 * interpolator takes a key container and a time, writes the result through a reference and returns
 * false when there are no keys. A channel puts this behind update(time, weight, priority), which
 * samples its keys and passes the value to its target, where contributions are blended until the
 * next reset. The tests follow that path, from bare interpolators through quaternion slerp to
 * whole channels.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "koruAnimation/Channel.h"
#include "koruAnimation/Interpolator.h"
#include "koruAnimation/Sampler.h"

using namespace koruAnimation;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Used both as a sample time and as a key time. NaN compares false with every number, so a search
// or sort that relies on plain comparisons can end up anywhere.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first key is not at 0, the gaps are 1 s and 2 s, and the values rise and then fall. A wrong
// segment, or a fraction not divided by the segment length, therefore changes the result.
koru::ref_ptr<FloatKeyframeContainer> floatKeys() {
    koru::ref_ptr<FloatKeyframeContainer> k = new FloatKeyframeContainer;
    k->push_back(FloatKeyframe(1.0, 10.0f));
    k->push_back(FloatKeyframe(2.0, 20.0f));
    k->push_back(FloatKeyframe(4.0, 0.0f));
    return k;
}

struct FloatCase {
    double time;
    float expected;
};

} // namespace

// A key's value holds from its own time on: 1.999 still reads 10, and 2.0 already reads 20. Times
// before the first key, and NaN, read the first value.
TEST(Interpolator, StepHoldsEachKeyUntilTheNext) {
    auto keys = floatKeys();
    const FloatCase cases[] = {
        {-5.0, 10.0f}, {0.0, 10.0f}, {1.0, 10.0f}, {1.5, 10.0f}, {1.999, 10.0f},
        {2.0, 20.0f},  {3.9, 20.0f}, {4.0, 0.0f},  {100.0, 0.0f}, {kNaN, 10.0f},
    };
    FloatStepInterpolator f;
    for (const auto& c : cases) {
        // No case expects -1, so a value that was never written cannot pass.
        float v = -1.0f;
        ASSERT_TRUE(f.getValue(*keys, c.time, v)) << c.time;
        EXPECT_FLOAT_EQ(v, c.expected) << "time " << c.time;
    }
}

// Inside a segment the fraction is taken over that segment's length: 3.5 is (3.5 - 2) / (4 - 2) =
// 0.75 of the way from 20 to 0, so 5. Outside the keys the nearest end value is held, with no
// extrapolation.
TEST(Interpolator, LinearBetweenKeysClampedOutside) {
    auto keys = floatKeys();
    const FloatCase cases[] = {
        {-1.0, 10.0f}, {1.0, 10.0f}, {1.25, 12.5f}, {1.5, 15.0f}, {2.0, 20.0f},
        {3.0, 10.0f},  {3.5, 5.0f},  {4.0, 0.0f},   {9.0, 0.0f},  {kNaN, 10.0f},
    };
    FloatLinearInterpolator f;
    for (const auto& c : cases) {
        float v = -1.0f;
        ASSERT_TRUE(f.getValue(*keys, c.time, v));
        EXPECT_NEAR(v, c.expected, 1e-5) << "time " << c.time;
    }
}

// A key stores its own position and the two control points of the segment that follows it; the
// segment's end point is the next key's position. Time 0.5 in the 2 s segment is therefore u =
// 0.25.
TEST(Interpolator, CubicBezierUsesTheSegmentControlPointsOfTheStartKey) {
    // Segment 0..2 s: P0 = 0, P1 = 4, P2 = 2, P3 = 1; then 2..3 s flat at 1.
    koru::ref_ptr<FloatCubicBezierKeyframeContainer> keys = new FloatCubicBezierKeyframeContainer;
    keys->push_back(FloatCubicBezierKeyframe(0.0, FloatCubicBezier(0.0f, 4.0f, 2.0f)));
    keys->push_back(FloatCubicBezierKeyframe(2.0, FloatCubicBezier(1.0f, 1.0f, 1.0f)));
    // No segment starts at the last key, so its control points of 7 must not show up anywhere, not
    // even at 3.0 or later.
    keys->push_back(FloatCubicBezierKeyframe(3.0, FloatCubicBezier(1.0f, 7.0f, 7.0f)));
    // Bernstein weights at u = 0.25: 0.421875 0.421875 0.140625 0.015625
    // u = 0.25: 4*0.421875 + 2*0.140625 + 1*0.015625 = 1.984375
    // u = 0.5:  4*0.375 + 2*0.375 + 0.125 = 2.375
    // u = 0.75: 4*0.140625 + 2*0.421875 + 0.421875 = 1.828125
    const FloatCase cases[] = {
        {-1.0, 0.0f}, {0.0, 0.0f},   {0.5, 1.984375f}, {1.0, 2.375f}, {1.5, 1.828125f},
        {2.0, 1.0f},  {2.5, 1.0f},   {3.0, 1.0f},      {10.0, 1.0f},
    };
    FloatCubicBezierInterpolator f;
    for (const auto& c : cases) {
        float v = -1.0f;
        ASSERT_TRUE(f.getValue(*keys, c.time, v));
        EXPECT_NEAR(v, c.expected, 1e-5) << "time " << c.time;
    }
}

TEST(Interpolator, Vec3LinearAndBezier) {
    koru::ref_ptr<Vec3KeyframeContainer> keys = new Vec3KeyframeContainer;
    keys->push_back(Vec3Keyframe(0.0, koru::Vec3f(0, 0, 0)));
    keys->push_back(Vec3Keyframe(2.0, koru::Vec3f(2, 4, -2)));
    koru::Vec3f v;
    // 0.5 of 2 s is a quarter of the way, so each component is a quarter of (2, 4, -2).
    ASSERT_TRUE(Vec3LinearInterpolator().getValue(*keys, 0.5, v));
    EXPECT_NEAR(v.x(), 0.5, 1e-6);
    EXPECT_NEAR(v.y(), 1.0, 1e-6);
    EXPECT_NEAR(v.z(), -0.5, 1e-6);

    koru::ref_ptr<Vec3CubicBezierKeyframeContainer> bk = new Vec3CubicBezierKeyframeContainer;
    bk->push_back(Vec3CubicBezierKeyframe(0.0, Vec3CubicBezier(koru::Vec3f(0, 0, 0), koru::Vec3f(0, 3, 0), koru::Vec3f(1, 3, 0))));
    // As the last key it supplies only the end point P3, so a position alone is enough.
    bk->push_back(Vec3CubicBezierKeyframe(1.0, Vec3CubicBezier(koru::Vec3f(1, 0, 8))));
    // u = 0.5: x = 1*0.375 + 1*0.125 = 0.5, y = 3*0.375 + 3*0.375 = 2.25, z = 8*0.125 = 1.
    ASSERT_TRUE(Vec3CubicBezierInterpolator().getValue(*bk, 0.5, v));
    EXPECT_NEAR(v.x(), 0.5, 1e-6);
    EXPECT_NEAR(v.y(), 2.25, 1e-6);
    EXPECT_NEAR(v.z(), 1.0, 1e-6);
}

// Each of the 16 elements is blended on its own. That is exact for these pure translations, a
// quarter of 2 and of -4 in row 3, but blending two different rotations this way does not in
// general give a rotation.
TEST(Interpolator, MatrixLinearBlendsElements) {
    koru::ref_ptr<MatrixKeyframeContainer> keys = new MatrixKeyframeContainer;
    keys->push_back(MatrixKeyframe(0.0, koru::Matrixd::translate(0, 0, 0)));
    keys->push_back(MatrixKeyframe(1.0, koru::Matrixd::translate(2, -4, 0)));
    koru::Matrixd m;
    ASSERT_TRUE(MatrixLinearInterpolator().getValue(*keys, 0.25, m));
    EXPECT_NEAR(m(3, 0), 0.5, 1e-12);
    EXPECT_NEAR(m(3, 1), -1.0, 1e-12);
    EXPECT_NEAR(m(0, 0), 1.0, 1e-12);
}

TEST(Interpolator, EmptyAndSingleKey) {
    koru::ref_ptr<FloatKeyframeContainer> keys = new FloatKeyframeContainer;
    float v = 42.0f;
    // With no keys the call reports false and leaves the caller's variable as it was, hence the 42
    // afterwards.
    EXPECT_FALSE(FloatLinearInterpolator().getValue(*keys, 1.0, v));
    EXPECT_FLOAT_EQ(v, 42.0f);

    keys->push_back(FloatKeyframe(3.0, 7.0f));
    // One key forms no segment, so times before, at and after it all read its value.
    for (double t : {-1.0, 3.0, 5.0}) {
        ASSERT_TRUE(FloatLinearInterpolator().getValue(*keys, t, v));
        EXPECT_FLOAT_EQ(v, 7.0f);
        ASSERT_TRUE(FloatStepInterpolator().getValue(*keys, t, v));
        EXPECT_FLOAT_EQ(v, 7.0f);
    }
}

// Two keys at 1.0 enclose a segment of zero length, which would be a division by zero if it were
// interpolated.
TEST(Interpolator, KeysAtTheSameTimeDoNotDivideByZero) {
    koru::ref_ptr<FloatKeyframeContainer> keys = new FloatKeyframeContainer;
    keys->push_back(FloatKeyframe(0.0, 0.0f));
    keys->push_back(FloatKeyframe(1.0, 1.0f));
    keys->push_back(FloatKeyframe(1.0, 5.0f));
    keys->push_back(FloatKeyframe(2.0, 5.0f));
    float v = 0;
    ASSERT_TRUE(FloatLinearInterpolator().getValue(*keys, 1.0, v));
    // Either key's value would do at the shared time, so only NaN is ruled out.
    EXPECT_FALSE(std::isnan(v));
    ASSERT_TRUE(FloatLinearInterpolator().getValue(*keys, 0.5, v));
    EXPECT_NEAR(v, 0.5f, 1e-6);
    // After the jump the second key of the pair must start the segment: 5 to 5 gives 5, while
    // starting from the first key would give 3.
    ASSERT_TRUE(FloatLinearInterpolator().getValue(*keys, 1.5, v));
    EXPECT_NEAR(v, 5.0f, 1e-6);
}

TEST(Interpolator, SortByTimeRestoresOrder) {
    koru::ref_ptr<FloatKeyframeContainer> keys = new FloatKeyframeContainer;
    keys->push_back(FloatKeyframe(2.0, 2.0f));
    keys->push_back(FloatKeyframe(0.0, 0.0f));
    keys->push_back(FloatKeyframe(1.0, 1.0f));
    EXPECT_FALSE(keys->isSorted());
    keys->sortByTime();
    EXPECT_TRUE(keys->isSorted());
    EXPECT_DOUBLE_EQ((*keys)[0].getTime(), 0.0);
    EXPECT_DOUBLE_EQ((*keys)[2].getTime(), 2.0);
    // A NaN time has no natural place in the order; the sort puts it last, so the times become 0,
    // 0.5, 1, 2, NaN.
    keys->push_back(FloatKeyframe(kNaN, 3.0f));
    keys->push_back(FloatKeyframe(0.5, 0.5f));
    // A check that only looks for a later key comparing less than the one before it would miss
    // this: 0.5 < NaN is false as well.
    EXPECT_FALSE(keys->isSorted());
    keys->sortByTime();
    ASSERT_EQ(keys->size(), 5u);
    EXPECT_DOUBLE_EQ((*keys)[1].getTime(), 0.5);
    EXPECT_DOUBLE_EQ((*keys)[3].getTime(), 2.0);
    EXPECT_TRUE(std::isnan((*keys)[4].getTime()));
}

namespace {

// A quaternion holds the half angle, so degrees * pi / 180 is halved to degrees * pi / 360; 90
// degrees gives pi / 4.
koru::Quat rotZ(double degrees) {
    const double h = degrees * kPi / 360.0;
    return koru::Quat(0, 0, std::sin(h), std::cos(h));
}

// For unit quaternions the absolute dot product is 1 only when both stand for the same rotation.
// The length is checked on a alone, so pass the computed value first and the reference second.
void expectSameRotation(const koru::Quat& a, const koru::Quat& b, const char* what) {
    // q and -q are the same rotation.
    const double d = std::fabs(detail::dot(a, b));
    EXPECT_NEAR(d, 1.0, 1e-9) << what << ": (" << a.x() << ", " << a.y() << ", " << a.z() << ", " << a.w() << ") vs ("
                              << b.x() << ", " << b.y() << ", " << b.z() << ", " << b.w() << ")";
    EXPECT_NEAR(a.length2(), 1.0, 1e-9) << what;
}

} // namespace

// Equal steps in t must give equal steps in angle. Linear blending followed by normalising would
// reach the same ends and middle, but about 21.6 degrees instead of 22.5 at t = 0.25.
TEST(Slerp, FollowsTheArcAtConstantSpeed) {
    struct Case {
        double t;
        double degrees;
    };
    const Case cases[] = {{0.0, 0.0}, {0.25, 22.5}, {0.5, 45.0}, {0.75, 67.5}, {1.0, 90.0}};
    for (const auto& c : cases) {
        expectSameRotation(detail::slerp(c.t, rotZ(0), rotZ(90)), rotZ(c.degrees), "identity to 90");
        // The far sign of the same end rotation takes the same short way.
        expectSameRotation(detail::slerp(c.t, rotZ(0), -rotZ(90)), rotZ(c.degrees), "negated end");
    }
    // 0 to 270 degrees about Z goes the short way, through -45 degrees.
    expectSameRotation(detail::slerp(0.5, rotZ(0), rotZ(270)), rotZ(-45), "short way");
    // Nearly equal rotations and non-unit input stay finite and unit.
    koru::Quat q = detail::slerp(0.5, rotZ(10), rotZ(10 + 1e-9));
    // The usual slerp formula divides by the sine of the angle between its inputs, which is almost
    // 0 here, so this pair needs a path without that division.
    expectSameRotation(q, rotZ(10), "nearly equal");
    // The factors 3 and 0.5 would pull the result towards the longer input if the lengths were not
    // taken out first.
    expectSameRotation(detail::slerp(0.5, rotZ(0) * 3.0, rotZ(90) * 0.5), rotZ(45), "non-unit");
}

TEST(Slerp, QuaternionChannelSamplesThroughTheSampler) {
    koru::ref_ptr<QuatSphericalLinearChannel> ch = new QuatSphericalLinearChannel;
    ch->getOrCreateKeyframeContainer()->push_back(QuatKeyframe(1.0, rotZ(0)));
    ch->getOrCreateKeyframeContainer()->push_back(QuatKeyframe(3.0, rotZ(90)));
    EXPECT_DOUBLE_EQ(ch->getStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(ch->getEndTime(), 3.0);
    // Time 2.0 is the middle of the keys at 1.0 and 3.0, so the channel reads 45 degrees.
    ch->update(2.0, 1.0f, 0);
    expectSameRotation(ch->getTargetTyped()->getValue(), rotZ(45), "middle");
    // Without the reset the next sample would be blended with the previous one at equal weight,
    // giving 22.5 degrees instead of 0.
    ch->reset();
    ch->update(0.0, 1.0f, 0);
    expectSameRotation(ch->getTargetTyped()->getValue(), rotZ(0), "before first");
    ch->reset();
    ch->update(7.0, 1.0f, 0);
    expectSameRotation(ch->getTargetTyped()->getValue(), rotZ(90), "after last");

    koru::ref_ptr<QuatStepChannel> step = new QuatStepChannel;
    step->getOrCreateKeyframeContainer()->push_back(QuatKeyframe(0.0, rotZ(0)));
    step->getOrCreateKeyframeContainer()->push_back(QuatKeyframe(1.0, rotZ(90)));
    step->update(0.9, 1.0f, 0);
    expectSameRotation(step->getTargetTyped()->getValue(), rotZ(0), "step");
}

// A channel without keys makes no contribution at all: the value set by hand stays, and
// isUpdated() stays false, so a reader of the target can tell that nothing was animated.
TEST(Channel, WithoutKeysLeavesTheTargetAlone) {
    koru::ref_ptr<FloatStepChannel> ch = new FloatStepChannel;
    ch->getTargetTyped()->setValue(3.0f);
    ch->update(1.0, 1.0f, 0);
    EXPECT_FLOAT_EQ(ch->getTargetTyped()->getValue(), 3.0f);
    EXPECT_FALSE(ch->getTarget()->isUpdated());
    EXPECT_DOUBLE_EQ(ch->getEndTime(), 0.0);
}

// Within one priority the weights are relative: (1 * 10 + 3 * 20) / 4 = 17.5. Across priorities
// the higher one takes its weight as a share and the lower one gets the rest: 0.25 * 10 + 0.75 *
// 20 = 17.5, and nothing is left below a full weight.
TEST(Channel, TargetBlendsByWeightAndPriority) {
    struct Contribution {
        float weight;
        float value;
        int priority;
    };
    struct Case {
        const char* what;
        std::vector<Contribution> in;
        float expected;
    };
    const Case cases[] = {
        {"single contribution replaces", {{0.3f, 8.0f, 0}}, 8.0f},
        {"same priority averages by weight", {{1.0f, 10.0f, 0}, {3.0f, 20.0f, 0}}, 17.5f},
        {"higher priority keeps its weight share", {{0.25f, 10.0f, 2}, {1.0f, 20.0f, 0}}, 17.5f},
        {"full-weight higher priority wins", {{1.0f, 10.0f, 2}, {1.0f, 20.0f, 0}}, 10.0f},
        {"zero weight is ignored", {{1.0f, 10.0f, 0}, {0.0f, 99.0f, 0}}, 10.0f},
    };
    for (const auto& c : cases) {
        // The initial -1 must not enter the blend: a lone contribution of 8 at weight 0.3 has to
        // read 8, where mixing with the start value would give 1.7.
        koru::ref_ptr<FloatTarget> t = new FloatTarget(-1.0f);
        for (const auto& in : c.in) t->update(in.weight, in.value, in.priority);
        EXPECT_NEAR(t->getValue(), c.expected, 1e-5) << c.what;
    }
}

namespace {

// The key type comes from the channel alone, since the type of v is not deduced. The argument is
// then converted to it, so one helper serves plain values and Bezier control points alike.
template <class C>
void addKey(C& channel, double t, const typename C::KeyframeContainerType::ValueType& v) {
    channel.getOrCreateKeyframeContainer()->push_back(TemplateKeyframe<typename C::KeyframeContainerType::ValueType>(t, v));
}

} // namespace

// The sample at 0.5 s is u = 0.25 of the 2 s segment for each kind, so step channels read the
// first key and linear ones a quarter of the way: 1 + 0.25 * (3 - 1) = 1.5.
TEST(Channel, EveryKindSamplesItsKeysIntoItsTarget) {
    // Keys at 0 s and 2 s, sampled at 0.5 s.
    koru::ref_ptr<FloatStepChannel> fs = new FloatStepChannel;
    addKey(*fs, 0, 1.0f); addKey(*fs, 2, 3.0f);
    koru::ref_ptr<FloatLinearChannel> fl = new FloatLinearChannel;
    addKey(*fl, 0, 1.0f); addKey(*fl, 2, 3.0f);
    koru::ref_ptr<FloatCubicBezierChannel> fb = new FloatCubicBezierChannel;
    addKey(*fb, 0, FloatCubicBezier(0.0f, 8.0f, 0.0f)); addKey(*fb, 2, FloatCubicBezier(0.0f));
    koru::ref_ptr<Vec3StepChannel> vs = new Vec3StepChannel;
    addKey(*vs, 0, koru::Vec3f(1, 1, 1)); addKey(*vs, 2, koru::Vec3f(3, 3, 3));
    koru::ref_ptr<Vec3LinearChannel> vl = new Vec3LinearChannel;
    addKey(*vl, 0, koru::Vec3f(1, 1, 1)); addKey(*vl, 2, koru::Vec3f(3, 5, 3));
    koru::ref_ptr<Vec3CubicBezierChannel> vb = new Vec3CubicBezierChannel;
    addKey(*vb, 0, Vec3CubicBezier(koru::Vec3f(0, 0, 0), koru::Vec3f(8, 0, 0), koru::Vec3f(0, 0, 0)));
    addKey(*vb, 2, Vec3CubicBezier(koru::Vec3f(0, 0, 0)));
    koru::ref_ptr<MatrixStepChannel> ms = new MatrixStepChannel;
    addKey(*ms, 0, koru::Matrixd::translate(1, 0, 0)); addKey(*ms, 2, koru::Matrixd::translate(3, 0, 0));
    koru::ref_ptr<MatrixLinearChannel> ml = new MatrixLinearChannel;
    addKey(*ml, 0, koru::Matrixd::translate(1, 0, 0)); addKey(*ml, 2, koru::Matrixd::translate(3, 0, 0));

    // Going through Channel pointers makes each update run by way of the base interface, as it
    // does when an animation holds the channels.
    for (Channel* c : std::initializer_list<Channel*>{fs.get(), fl.get(), fb.get(), vs.get(), vl.get(), vb.get(), ms.get(), ml.get()}) {
        c->update(0.5, 1.0f, 0);
        EXPECT_TRUE(c->getTarget()->isUpdated()) << c->className();
        EXPECT_DOUBLE_EQ(c->getEndTime(), 2.0);
    }
    EXPECT_FLOAT_EQ(fs->getTargetTyped()->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(fl->getTargetTyped()->getValue(), 1.5f);
    // u = 0.25: 8 * 3 * 0.25 * 0.5625 = 3.375
    EXPECT_FLOAT_EQ(fb->getTargetTyped()->getValue(), 3.375f);
    EXPECT_EQ(vs->getTargetTyped()->getValue(), koru::Vec3f(1, 1, 1));
    EXPECT_NEAR(vl->getTargetTyped()->getValue().y(), 2.0, 1e-6);
    EXPECT_NEAR(vb->getTargetTyped()->getValue().x(), 3.375, 1e-6);
    EXPECT_NEAR(ms->getTargetTyped()->getValue()(3, 0), 1.0, 1e-12);
    EXPECT_NEAR(ml->getTargetTyped()->getValue()(3, 0), 1.5, 1e-12);

    // A channel binds only to a target of its own value type.
    koru::ref_ptr<Vec3Target> v3 = new Vec3Target;
    // A target of another value type, or none at all, is refused with false.
    EXPECT_FALSE(fl->setTarget(v3));
    EXPECT_FALSE(fl->setTarget(nullptr));
    EXPECT_TRUE(vl->setTarget(v3));
    // The sample taken at 0.5 went into the old target, so v3 starts empty and holds exactly the
    // last key without a reset.
    vl->update(2.0, 1.0f, 0);
    EXPECT_EQ(v3->getValue(), koru::Vec3f(3, 5, 3));
    // A copy shares the keys but not the target.
    koru::ref_ptr<Vec3LinearChannel> copy = static_cast<Vec3LinearChannel*>(vl->clone(koru::CopyOp::SHALLOW_COPY));
    // With separate targets the copy can be linked elsewhere without disturbing the original. The
    // sampler is the same object, though, so a change made to it through one channel is seen by
    // both.
    EXPECT_NE(copy->getTarget(), vl->getTarget());
    EXPECT_EQ(copy->getSamplerTyped(), vl->getSamplerTyped());
}
