/*
 * Checks the curve in memory: key storage and order, shared attributes, evaluation between and
 * beyond the keys, derivatives, editing, listeners and use from several threads. Most tests build
 * a small curve, often through Fill, and compare it with results worked out by hand; weighted
 * segments are compared with a separate bisection solver instead. Much rests on one storage rule:
 * a key holds its own right tangent data together with the left tangent data of the key after it.
 * Setting, scaling or removing a key can therefore affect what its neighbour reports.
 */
#include "fbx/animation/KFCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <random>
#include <thread>

using namespace fbx;

namespace {

KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

// Keys (time in seconds, value) all set with one interpolation / tangent mode.
void Fill(KFCurve& c, std::initializer_list<std::pair<double, float>> keys,
          unsigned interp = KFCURVE_INTERPOLATION_LINEAR, unsigned tangent = KFCURVE_TANGENT_AUTO,
          float d0 = 0.0f, float d1 = 0.0f) {
    // Each key is added first and then set at the same time, so the index from KeyAdd stays valid.
    // The derivative d0 is the right one of the key, and d1 the left one of the key after it.
    for (auto [t, v] : keys) {
        int i = c.KeyAdd(Sec(t));
        ASSERT_TRUE(c.KeySet(i, Sec(t), v, interp, tangent, d0, d1));
    }
}

// Independent oracle for weighted segments: bisection in double precision.
double WeightedOracle(double A, double B, double r, double l, double delta, double w1, double w2, double f) {
    // Bernstein form of a cubic Bezier, used for both time and value.
    auto bez = [](double p0, double p1, double p2, double p3, double s) {
        double u = 1 - s;
        return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
    };
    // Time is normalised to the segment, with inner control points at w1 and 1 - w2. With weights
    // between 0 and 1 it rises with the parameter, so halving the interval finds the parameter
    // where it equals f. A hundred halvings go beyond what a double can resolve.
    double lo = 0, hi = 1;
    for (int i = 0; i < 100; ++i) {
        double mid = (lo + hi) / 2;
        if (bez(0, w1, 1 - w2, 1, mid) < f) lo = mid;
        else hi = mid;
    }
    double s = (lo + hi) / 2;
    // The inner value points lie on the tangent lines: each slope is multiplied by the part of the
    // segment its weight covers. For slope 3, length 2 and weight 0.2 the first point lies 1.2
    // above A.
    return bez(A, A + r * delta * w1, B - l * delta * w2, B, s);
}

}  // namespace

TEST(KFCurve, EmptyAndSingleKey) {
    KFCurve c;
    c.SetValue(4.5f);
    // With no keys there is no position to report, so the search gives -1, and evaluation falls
    // back on the curve's default value.
    EXPECT_EQ(c.KeyFind(Sec(1)), -1.0);
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(1)), 4.5f);
    EXPECT_FLOAT_EQ(c.EvaluateIndex(0.5), 4.5f);
    EXPECT_EQ(c.KeyGetTime(0), KTIME_INFINITE);
    KTime a, b;
    EXPECT_FALSE(c.GetTimeInterval(a, b));
    int i = c.KeyAdd(Sec(1));
    c.KeySetValue(i, 7.0f);
    // A lone key is held in both directions, which also makes its derivative 0.
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(-5)), 7.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(5)), 7.0f);
    EXPECT_FLOAT_EQ(c.EvaluateLeftDerivative(Sec(1)), 0.0f);
    // Removing the only key leaves its value as the default value.
    EXPECT_TRUE(c.KeyRemove(0));
    EXPECT_EQ(c.KeyGetCount(), 0);
    EXPECT_FLOAT_EQ(c.GetValue(), 7.0f);
    EXPECT_FALSE(c.KeyRemove(0));
}

// The result is the index of the key before the time plus the fraction of the way to the next one:
// 2 s lies halfway between 1 s and 3 s, giving 1.5. Times outside the keys give half a step beyond
// the end key, here -0.5 and 2.5.
TEST(KFCurve, KeyFindFractions) {
    KFCurve c;
    Fill(c, {{0, 0}, {1, 10}, {3, 0}});
    EXPECT_DOUBLE_EQ(c.KeyFind(Sec(-1)), -0.5);
    EXPECT_DOUBLE_EQ(c.KeyFind(Sec(4)), 2.5);
    EXPECT_DOUBLE_EQ(c.KeyFind(Sec(1)), 1.0);
    EXPECT_DOUBLE_EQ(c.KeyFind(Sec(2)), 1.5);
    // The hint deliberately points at the wrong place. It may only speed up the search, and it is
    // updated to the segment that was found.
    int hint = 2;
    EXPECT_DOUBLE_EQ(c.KeyFind(Sec(0.5), &hint), 0.5);
    EXPECT_EQ(hint, 0);
}

TEST(KFCurve, KeysStaySortedAcrossBlocks) {
    KFCurve c;
    std::vector<int> order(300);
    for (int i = 0; i < 300; ++i) order[std::size_t(i)] = i;
    std::mt19937 rng(7);
    // The keys arrive in random order, so most insertions land in the middle and have to shift or
    // split what is already stored.
    std::shuffle(order.begin(), order.end(), rng);
    for (int k : order) {
        int i = c.KeyAdd(KTime(1000LL * k));
        c.KeySetValue(i, float(k));
    }
    ASSERT_EQ(c.KeyGetCount(), 300);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(c.KeyGetTime(i).Get(), 1000LL * i);
        EXPECT_FLOAT_EQ(c.KeyGetValue(i), float(i));
    }
    // Adding at an existing time replaces that key.
    KFCurveKey k;
    k.Set(KTime(5000), 99.0f, KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_EQ(c.KeyAdd(KTime(5000), k), 5);
    EXPECT_EQ(c.KeyGetCount(), 300);
    EXPECT_FLOAT_EQ(c.KeyGetValue(5), 99.0f);
    EXPECT_EQ(c.KeyGetInterpolation(5), KFCURVE_INTERPOLATION_LINEAR);
    // Removing across blocks keeps the order.
    EXPECT_TRUE(c.KeyRemove(10, 200));
    // Both ends of the range are included: 10 to 200 is 191 keys, leaving 109. Old key 201 moves
    // to index 10 and brings its time of 201000.
    ASSERT_EQ(c.KeyGetCount(), 109);
    EXPECT_EQ(c.KeyGetTime(10).Get(), 201000LL);
    // A key set that would break the ordering is refused.
    k.Set(KTime(0), 1.0f);
    // Index 20 cannot take time 0, which lies before its neighbours, and the next line shows that
    // a time equal to the next key's is refused as well.
    EXPECT_FALSE(c.KeySet(20, k));
    EXPECT_FALSE(c.KeySetTime(20, c.KeyGetTime(21)));
}

TEST(KFCurve, AttributesSharedAndCopiedOnWrite) {
    KFCurve c;
    for (int i = 0; i < 100; ++i) c.KeyAdd(KTime(10LL * i));
    EXPECT_EQ(c.CountDistinctAttributes(), 1);
    // New keys are cubic, auto and time-independent, and all hundred point at one attribute.
    EXPECT_EQ(c.KeyGetFlags(0), 0x2108u);
    // Changing one key must give it an attribute of its own first; a write into the shared one
    // would change the tangent mode of every other key.
    c.KeySetTangentMode(50, KFCURVE_TANGENT_USER);
    EXPECT_EQ(c.CountDistinctAttributes(), 2);
    EXPECT_EQ(c.KeyGetTangentMode(49), KFCURVE_TANGENT_AUTO);
    EXPECT_EQ(c.KeyGetTangentMode(51), KFCURVE_TANGENT_AUTO);
    EXPECT_EQ(c.KeyGetTangentMode(50), KFCURVE_TANGENT_USER);
    // A key set equal to a neighbour shares the neighbour's attribute.
    KFCurveKey k = c.KeyGet(50);
    // The copied key takes the time that key 51 already has, 51 * 10, so the set does not disturb
    // the order.
    k.SetTime(KTime(510));
    ASSERT_TRUE(c.KeySet(51, k));
    EXPECT_EQ(c.CountDistinctAttributes(), 2);
    auto runs = c.GetAttrRuns();
    // Keys 0 to 49, 50 to 51, and 52 to 99 make three runs but only two distinct attributes, as
    // the outer runs share the default one.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].count, 50);
    EXPECT_EQ(runs[1].count, 2);
    EXPECT_EQ(runs[2].count, 48);
    // Copies share attributes and stay independent.
    KFCurve d;
    d.CopyFrom(c);
    d.KeySetTangentMode(0, KFCURVE_TANGENT_TCB);
    EXPECT_EQ(c.KeyGetTangentMode(0), KFCURVE_TANGENT_AUTO);
    EXPECT_EQ(d.KeyGetTangentMode(0), KFCURVE_TANGENT_TCB);
}

TEST(KFCurve, StoredWeights) {
    KFCurve c;
    c.KeyAdd(Sec(0));
    c.KeyAdd(Sec(1));
    // A weight is limited to 0.99, multiplied by 9999 and cut to a whole number, with 1 as the
    // least. So 1.5 becomes 0.99 and is stored as 9899, 0.25 gives 2499 from 2499.75, and 0 is
    // raised to 1.
    struct Case { float w; int stored; } cases[] = {{0.5f, 4999}, {1.5f, 9899}, {0.0f, 1}, {0.25f, 2499}};
    for (const Case& cs : cases) {
        ASSERT_TRUE(c.KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0, 0,
                             KFCURVE_WEIGHTED_ALL, cs.w, cs.w));
        const std::uint32_t w2 = c.KeyGet(0).GetDataWord(2);
        // The low 16 bits hold the right weight of this key, the high 16 bits the left weight of
        // the next key.
        EXPECT_EQ(int(w2 & 0xFFFF), cs.stored) << cs.w;
        EXPECT_EQ(int(w2 >> 16), cs.stored) << cs.w;
        EXPECT_FLOAT_EQ(c.KeyGetRightTangentWeight(0), float(cs.stored) / 9999.0f);
        EXPECT_FLOAT_EQ(c.KeyGetLeftTangentWeight(1), float(cs.stored) / 9999.0f);
    }
    // Sides that are not weighted read 1/3; velocities read 0 when absent.
    ASSERT_TRUE(c.KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER));
    EXPECT_FLOAT_EQ(c.KeyGetRightTangentWeight(0), 0.33333334f);
    EXPECT_FLOAT_EQ(c.KeyGetLeftTangentWeight(0), 0.33333334f);
    EXPECT_FLOAT_EQ(c.KeyGetRightTangentVelocity(0), 0.0f);
    // Out-of-range indices give defaults.
    EXPECT_FLOAT_EQ(c.KeyGetRightTangentWeight(9), 0.33333334f);
    EXPECT_FLOAT_EQ(c.KeyGetRightDerivative(-1), 0.0f);
    // Adjusting set: limited to 0.99 and at least 1 stored unit.
    c.KeySetRightTangentWeight(0, 0.0f, true);
    EXPECT_EQ(int(c.KeyGet(0).GetDataWord(2) & 0xFFFF), 1);
    EXPECT_TRUE(c.KeyIsRightWeighted(0));
    // Setting the left weight of key 1 changes the word of key 0, where that weight is kept.
    c.KeySetLeftTangentWeight(1, 2.0f, true);
    EXPECT_EQ(int(c.KeyGet(0).GetDataWord(2) >> 16), 9899);
    EXPECT_TRUE(c.KeyIsLeftWeighted(1));
}

// Values at times, each worked out by hand.
TEST(KFCurve, EvaluationCases) {
    // One row describes a whole curve plus a single sample. The keys are one second apart, so
    // extrapolated times reduce easily: 5.75 s repeats to 0.75 s and gives 7.5, while a mirror at
    // 1.25 s runs backwards to 0.75 s. With a count of 2, repetition ends at 3 s and the last
    // value holds; a slope limited to one period stops at 20.
    struct Case {
        const char* name;
        unsigned interp, tangent;
        int pre, preCount, post, postCount;
        double t;
        float expected;
    };
    const int C = KFCURVE_EXTRAPOLATION_CONST, R = KFCURVE_EXTRAPOLATION_REPETITION,
              M = KFCURVE_EXTRAPOLATION_MIRROR_REPETITION, K = KFCURVE_EXTRAPOLATION_KEEP_SLOPE;
    const unsigned L = KFCURVE_INTERPOLATION_LINEAR, U = KFCURVE_INTERPOLATION_CUBIC, S = KFCURVE_INTERPOLATION_CONSTANT;
    const unsigned user = KFCURVE_TANGENT_USER;
    // Keys (0 s, 0) and (1 s, 10).
    const Case cases[] = {
        {"linear inside", L, 0, C, 0, C, 0, 0.25, 2.5f},
        {"linear at key", L, 0, C, 0, C, 0, 1.0, 10.0f},
        {"constant post", L, 0, C, 0, C, 0, 2.0, 10.0f},
        {"constant pre", L, 0, C, 0, C, 0, -3.0, 0.0f},
        {"repetition post", L, 0, C, 0, R, -1, 1.25, 2.5f},
        {"repetition post, later period", L, 0, C, 0, R, -1, 5.75, 7.5f},
        {"mirror post", L, 0, C, 0, M, -1, 1.25, 7.5f},
        {"mirror post, second period", L, 0, C, 0, M, -1, 2.25, 2.5f},
        {"repetition pre", L, 0, R, -1, C, 0, -0.25, 7.5f},
        {"mirror pre", L, 0, M, -1, C, 0, -0.25, 2.5f},
        {"mirror pre, second period", L, 0, M, -1, C, 0, -1.25, 7.5f},
        {"repetition count exhausted", L, 0, C, 0, R, 2, 3.5, 10.0f},
        {"repetition within count", L, 0, C, 0, R, 2, 2.5, 5.0f},
        {"keep slope post", L, 0, C, 0, K, -1, 3.0, 30.0f},
        {"keep slope pre", L, 0, K, -1, C, 0, -2.0, -20.0f},
        {"keep slope limited", L, 0, C, 0, K, 1, 5.0, 20.0f},
        {"keep slope count 0 holds", L, 0, C, 0, K, 0, 5.0, 10.0f},
        {"step standard", S, 0, C, 0, C, 0, 0.75, 0.0f},
        {"cubic user flat, middle", U, user, C, 0, C, 0, 0.5, 5.0f},
        {"cubic user flat, quarter", U, user, C, 0, C, 0, 0.25, 1.5625f},
    };
    for (const Case& cs : cases) {
        KFCurve c;
        // With flat user tangents the cubic rows follow 10 * (3f² - 2f³), so at a quarter it is 10
        // * (0.1875 - 0.03125) = 1.5625.
        Fill(c, {{0, 0}, {1, 10}}, cs.interp, cs.tangent);
        c.SetPreExtrapolation(cs.pre);
        c.SetPreExtrapolationCount(cs.preCount);
        c.SetPostExtrapolation(cs.post);
        c.SetPostExtrapolationCount(cs.postCount);
        EXPECT_NEAR(c.Evaluate(Sec(cs.t)), cs.expected, 1e-4) << cs.name;
        // The second pass starts from the last key, so times before it must also work with a hint
        // that is too far along.
        int hint = 1;
        EXPECT_NEAR(c.Evaluate(Sec(cs.t), &hint), cs.expected, 1e-4) << cs.name << " (hint)";
    }
}

TEST(KFCurve, ConstantNextMode) {
    KFCurve c;
    c.KeyAdd(Sec(0));
    c.KeyAdd(Sec(1));
    c.KeySetValue(1, 10.0f);
    // A cubic auto key set to constant with the default (auto) tangent argument
    // stays a standard step: the shared bit 0x100 must not turn into "next".
    ASSERT_TRUE(c.KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_TANGENT_AUTO));
    EXPECT_EQ(c.KeyGetConstantMode(0), KFCURVE_CONSTANT_STANDARD);
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(0.5)), 0.0f);
    // In this mode the step takes the next key's value as soon as the time leaves the key, while
    // the key's own time still gives its own value.
    c.KeySetConstantMode(0, KFCURVE_CONSTANT_NEXT);
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(0.5)), 10.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(0.0)), 0.0f);
    // Back to cubic: auto tangents again, weights reset.
    c.KeySetInterpolation(0, KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(c.KeyGetTangentMode(0), KFCURVE_TANGENT_AUTO);
    // The value comes back to the midpoint of 0 and 10, because the step mode must not linger once
    // the key is cubic.
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(0.5)), 5.0f);
}

TEST(KFCurve, WeightedCubicFollowsTimeCurve) {
    KFCurve plain, weighted;
    Fill(plain, {{0, 0}, {1, 10}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    weighted.KeyAdd(Sec(0));
    weighted.KeyAdd(Sec(1));
    ASSERT_TRUE(weighted.KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0, 0,
                                KFCURVE_WEIGHTED_ALL, 0.99f, 0.99f));
    ASSERT_TRUE(weighted.KeySet(1, Sec(1), 10.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER));
    const float w = 9899.0f / 9999.0f;
    // Long flat tangents hold the curve near its first value for longer, so early on it lies below
    // the unweighted one.
    EXPECT_LT(weighted.Evaluate(Sec(0.25)), plain.Evaluate(Sec(0.25)));
    for (double f : {0.1, 0.25, 0.5, 0.8}) {
        EXPECT_NEAR(weighted.Evaluate(Sec(f)), WeightedOracle(0, 10, 0, 0, 1, w, w, f), 2e-3) << f;
    }
    // Sloped user tangents with unequal weights.
    KFCurve s;
    s.KeyAdd(Sec(0));
    s.KeyAdd(Sec(2));
    ASSERT_TRUE(s.KeySet(0, Sec(0), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 3.0f, -2.0f,
                         KFCURVE_WEIGHTED_ALL, 0.2f, 0.6f));
    // Setting key 1 does not disturb its left tangent, because the slope -2 and the weight 0.6
    // were stored with key 0.
    ASSERT_TRUE(s.KeySet(1, Sec(2), 4.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER));
    EXPECT_FLOAT_EQ(s.KeyGetRightDerivative(0), 3.0f);
    EXPECT_FLOAT_EQ(s.KeyGetLeftDerivative(1), -2.0f);
    for (double f : {0.1, 0.3, 0.5, 0.9}) {
        // The solver takes a fraction of the segment, while the curve takes a time, hence 2 * f
        // for a segment of two seconds. Its weights are the stored ones: 0.2 becomes 1999 and 0.6
        // becomes 5999 units.
        EXPECT_NEAR(s.Evaluate(Sec(2 * f)),
                    WeightedOracle(1, 4, 3, -2, 2, 1999.0 / 9999.0, 5999.0 / 9999.0, f), 2e-3) << f;
    }
}

// Derivatives at keys for each interpolation and tangent mode, by hand.
TEST(KFCurve, DerivativesAtKeys) {
    // With v2 = 30 the slopes around key 1 are 10 and 20, so auto gives their mean over two
    // seconds, 15. Bias 1 takes the incoming 10, bias -1 the outgoing 20, and tension 0.5 halves
    // the 15. With v2 = 10 the outgoing slope is 0, and a right auto bias moves the derivative
    // from 5 towards 0 or, when negative, towards 10. The clamp flattens key 1 only when a
    // neighbour's value is close.
    struct Case {
        const char* name;
        unsigned flags;                 // raw flags of key 1 (middle key)
        float w0, w1, w2;               // data words of key 1 (w2 as float, TCB bias)
        float v2;                       // value of key 2
        float left, right;              // expected derivatives at key 1
    };
    // Keys (0 s, 0), (1 s, 10), (2 s, v2); keys 0 and 2 cubic time-independent auto.
    const Case cases[] = {
        {"auto time-independent", 0x2108, 0, 0, 0, 10, 5, 5},
        {"auto time-independent, rising", 0x2108, 0, 0, 0, 30, 15, 15},
        {"auto bias 0 time-dependent", 0x0108, 0, 0, 0, 10, 5, 5},
        {"auto right bias 50", 0x0108, 50, 0, 0, 10, 5, 2.5f},
        {"auto right bias 100", 0x0108, 100, 0, 0, 10, 5, 0},
        {"auto right bias -100", 0x0108, -100, 0, 0, 10, 5, 10},
        {"auto clamp, no break", 0x1108, 0, 0, 0, 10, 0, 0},
        {"auto clamp with break", 0x1908, 0, 0, 0, 10, 5, 0},
        {"auto clamp, far neighbours", 0x1108, 0, 0, 0, 30, 15, 15},
        {"user", 0x0408, 7, 0, 0, 10, 0, 7},
        {"TCB plain", 0x0208, 0, 0, 0, 30, 15, 15},
        {"TCB tension", 0x0208, 0.5f, 0, 0, 30, 7.5f, 7.5f},
        {"TCB bias", 0x0208, 0, 0, 1, 30, 10, 10},
        {"TCB continuity", 0x0208, 0, 1, 0, 30, 20, 10},
        {"linear", 0x0004, 0, 0, 0, 30, 15, 20},
        {"constant", 0x0002, 0, 0, 0, 30, 15, 0},
        {"TCB bias -1", 0x0208, 0, 0, -1, 30, 20, 20},
    };
    for (const Case& cs : cases) {
        KFCurve c;
        c.KeyAdd(Sec(0));
        c.KeyAdd(Sec(1));
        c.KeyAdd(Sec(2));
        c.KeySetValue(1, 10.0f);
        c.KeySetValue(2, cs.v2);
        KFCurveKey k = c.KeyGet(1);
        // The flags are set raw on a copy of the key, which allows combinations such as clamp with
        // break that are awkward to reach through the mode setters.
        k.SetFlags(cs.flags);
        k.SetDataFloat(0, cs.w0);
        k.SetDataFloat(1, cs.w1);
        // Only a TCB key keeps a float in the third word. Writing it for the other modes would
        // overwrite their packed weights.
        if (cs.flags & KFCURVE_TANGENT_TCB) k.SetDataFloat(2, cs.w2);
        ASSERT_TRUE(c.KeySet(1, k));
        // Key 0 is a time-independent auto key, so key 1's left side is its own.
        EXPECT_NEAR(c.KeyGetLeftDerivative(1), cs.left, 1e-4) << cs.name;
        EXPECT_NEAR(c.KeyGetRightDerivative(1), cs.right, 1e-4) << cs.name;
        // Asking by time at exactly the key must agree with asking by index, on both sides.
        EXPECT_NEAR(c.EvaluateLeftDerivative(Sec(1)), cs.left, 1e-4) << cs.name;
        EXPECT_NEAR(c.EvaluateRightDerivative(Sec(1)), cs.right, 1e-4) << cs.name;
    }
}

TEST(KFCurve, EndKeysAndSegmentDerivatives) {
    KFCurve c;
    Fill(c, {{0, 0}, {1, 10}, {2, 30}}, KFCURVE_INTERPOLATION_LINEAR);
    // First key: left = right; last key: right = left.
    EXPECT_FLOAT_EQ(c.KeyGetLeftDerivative(0), 10.0f);
    EXPECT_FLOAT_EQ(c.KeyGetRightDerivative(2), 20.0f);
    EXPECT_FLOAT_EQ(c.EvaluateRightDerivative(Sec(1.5)), 20.0f);
    // Cubic segment derivative matches a finite difference of the values.
    KFCurve u;
    Fill(u, {{0, 0}, {1, 10}, {3, 5}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    for (double t : {0.3, 1.7, 2.4}) {
        // A central difference is used, and each sample lies far enough from the keys that both of
        // its points stay within one segment.
        const double h = 5e-3;
        const double fd = (u.Evaluate(Sec(t + h)) - u.Evaluate(Sec(t - h))) / (2 * h);
        EXPECT_NEAR(u.EvaluateLeftDerivative(Sec(t)), fd, 5e-2) << t;
    }
    // Keep-slope extrapolation continues the end derivative.
    u.SetPreExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    u.SetPreExtrapolationCount(-1);
    const float r0 = u.KeyGetRightDerivative(0);
    // The first key is at 0 s with value 0, so a hundred seconds earlier the line along the end
    // slope reaches -100 * r0.
    EXPECT_NEAR(u.Evaluate(Sec(-100)), -100.0f * r0, 1e-2);
    EXPECT_FLOAT_EQ(u.EvaluateRightDerivative(Sec(-100)), r0);
}

TEST(KFCurve, HintAndCacheAgreeWithSearch) {
    KFCurve c;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> val(-5, 5);
    for (int i = 0; i < 500; ++i) {
        // The extra offset makes the spacing uneven but is at most 6000, far below the step of
        // 1000000, so the times still rise.
        int k = c.KeyAdd(KTime(1000000LL * i + (i % 7) * 1000));
        c.KeySetValue(k, val(rng));
    }
    // The range starts before the first key and goes past the last one near 499000000, so lookups
    // outside the keys are included.
    std::uniform_int_distribution<long long> tdist(-1000000LL, 510000000LL);
    int hint = 0;
    for (int n = 0; n < 2000; ++n) {
        KTime t(tdist(rng));
        // The same time is looked up three ways: with a hint left over from the previous random
        // time, with a fresh hint of 0, and with none. All three must agree exactly, since a hint
        // may affect only the speed.
        float a = c.Evaluate(t, &hint);
        int fresh = 0;
        float b = c.Evaluate(t, &fresh);
        float d = c.Evaluate(t);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, d);
        // The uncached index path agrees inside the key range.
        if (t.Get() >= 0 && t.Get() <= c.KeyGetTime(499).Get()) {
            int h2 = 0;
            EXPECT_NEAR(a, c.EvaluateIndex(c.KeyFind(t, &h2)), 1e-4);
        }
    }
    // The cache follows edits.
    KTime t(250500000LL);
    float before = c.Evaluate(t);
    c.KeySetValue(250, c.KeyGetValue(250) + 100.0f);
    EXPECT_NE(c.Evaluate(t), before);
}

// The left derivative of key 2 is stored with key 1. Removing key 1 must hand it over to key 0, or
// the segment that now joins key 0 and old key 2 would lose its incoming slope.
TEST(KFCurve, RemoveInnerKeyKeepsIncomingTangent) {
    KFCurve c;
    Fill(c, {{0, 0}, {1, 10}, {2, 0}, {3, 5}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    c.KeySetLeftDerivative(2, -4.0f);
    EXPECT_FLOAT_EQ(c.KeyGetLeftDerivative(2), -4.0f);
    ASSERT_TRUE(c.KeyRemove(1));
    EXPECT_EQ(c.KeyGetCount(), 3);
    EXPECT_FLOAT_EQ(c.KeyGetLeftDerivative(1), -4.0f);
}

TEST(KFCurve, InsertKeepsShape) {
    KFCurve c;
    Fill(c, {{0, 0}, {2, 10}}, KFCURVE_INTERPOLATION_LINEAR);
    int i = c.KeyInsert(Sec(0.5));
    EXPECT_EQ(i, 1);
    // A quarter of the way from 0 to 10 gives 2.5, and the new key takes over the linear
    // interpolation of its segment, so the line is unchanged.
    EXPECT_FLOAT_EQ(c.KeyGetValue(1), 2.5f);
    EXPECT_EQ(c.KeyGetInterpolation(1), KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_FLOAT_EQ(c.Evaluate(Sec(1.0)), 5.0f);
    EXPECT_EQ(c.KeyInsert(Sec(2)), 2);  // existing key
    EXPECT_EQ(c.KeyGetCount(), 3);
    // Beyond the last key the new key takes the extrapolated value, here the constant 10, but it
    // is cubic like a freshly added key and not linear like its neighbour.
    i = c.KeyInsert(Sec(3));
    EXPECT_EQ(i, 3);
    EXPECT_FLOAT_EQ(c.KeyGetValue(3), 10.0f);
    EXPECT_EQ(c.KeyGetInterpolation(3), KFCURVE_INTERPOLATION_CUBIC);
}

TEST(KFCurve, ModifyBatchesNotifications) {
    KFCurve c;
    int events = 0;
    int id = c.AddListener([&](KFCurve&, int, int) { ++events; });
    c.KeyAdd(Sec(0));
    EXPECT_EQ(events, 1);
    c.KeyModifyBegin();
    // The calls nest: the inner end sends nothing, and the outer end reports both added keys as
    // one event.
    c.KeyModifyBegin();
    c.KeyAdd(Sec(1));
    c.KeyAdd(Sec(2));
    c.KeyModifyEnd();
    EXPECT_EQ(events, 1);
    c.KeyModifyEnd();
    EXPECT_EQ(events, 2);
    c.RemoveListener(id);
    c.KeyAdd(Sec(3));
    EXPECT_EQ(events, 2);
}

TEST(KFCurve, ScaleValuesAndTangents) {
    KFCurve c;
    Fill(c, {{0, 1}, {1, 2}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 3.0f, 4.0f);
    c.KeySetSelected(1, true);
    // With true only selected keys are scaled, so key 1 goes from 2 to 20 and key 0 stays at 1.
    c.KeyScaleValue(true, 10.0f);
    EXPECT_FLOAT_EQ(c.KeyGetValue(0), 1.0f);
    EXPECT_FLOAT_EQ(c.KeyGetValue(1), 20.0f);
    c.KeyScaleValueAndTangent(false, 2.0f);
    EXPECT_FLOAT_EQ(c.KeyGetValue(0), 2.0f);
    EXPECT_FLOAT_EQ(c.KeyGetRightDerivative(0), 6.0f);
    // The left slope of key 1 is stored with key 0 and must be scaled with it, from 4 to 8;
    // otherwise the shape would no longer fit the scaled values.
    EXPECT_FLOAT_EQ(c.KeyGetLeftDerivative(1), 8.0f);
}

TEST(KFCurve, TCBKeyDropsWeights) {
    KFCurve c;
    c.KeyAdd(Sec(0));
    c.KeyAdd(Sec(1));
    ASSERT_TRUE(c.KeySet(0, Sec(0), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0, 0,
                         KFCURVE_WEIGHTED_ALL, 0.5f, 0.5f));
    // The bias takes over the word that held the packed weights, so the weighted flags have to go
    // as well. If they stayed, the bits of the bias would be read as weights, also for the left
    // side of key 1.
    ASSERT_TRUE(c.KeySetTCB(0, Sec(0), 0.0f, 0.25f, 0.5f, -0.5f));
    EXPECT_EQ(c.KeyGetTangentMode(0), KFCURVE_TANGENT_TCB);
    EXPECT_EQ(c.KeyGetFlags(0) & KFCURVE_WEIGHTED_ALL, 0u);
    EXPECT_FLOAT_EQ(c.KeyGetDataFloat(0, 2), -0.5f);
    EXPECT_FLOAT_EQ(c.KeyGetLeftTangentWeight(1), 0.33333334f);
}

TEST(KFCurve, ExtremeTimesStayDefined) {
    KFCurve c;
    // The keys sit at about 4e18, so the distance to the smallest 64-bit time does not fit into 64
    // bits. Extrapolation must cope with that in every mode without giving NaN.
    int k = c.KeyAdd(KTime(4000000000000000000LL));
    c.KeySet(k, KTime(4000000000000000000LL), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    k = c.KeyAdd(KTime(4000000000000000001LL + 46186158000LL));
    c.KeySet(k, c.KeyGetTime(k), 2.0f, KFCURVE_INTERPOLATION_LINEAR);
    for (int mode : {KFCURVE_EXTRAPOLATION_CONST, KFCURVE_EXTRAPOLATION_REPETITION,
                     KFCURVE_EXTRAPOLATION_MIRROR_REPETITION, KFCURVE_EXTRAPOLATION_KEEP_SLOPE}) {
        c.SetPreExtrapolation(mode);
        c.SetPostExtrapolation(mode);
        c.SetPreExtrapolationCount(-1);
        c.SetPostExtrapolationCount(-1);
        for (KTime t : {KTIME_MINUS_INFINITE, KTime(INT64_MIN), KTIME_INFINITE, KTime(0)}) {
            const float v = c.Evaluate(t);
            EXPECT_FALSE(std::isnan(v)) << mode;
            // The derivative calls have no expected value; they only have to return for these
            // times.
            c.EvaluateLeftDerivative(t);
            c.EvaluateRightDerivative(t);
        }
    }
    // Repetition keeps values within the keyed range far away from the keys.
    c.SetPreExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION);
    const float v = c.Evaluate(KTime(-5000000000000000000LL));
    EXPECT_GE(v, 1.0f);
    EXPECT_LE(v, 2.0f);
}

// Curves of different threads share the process-wide pools and the default
// attribute; each thread's curves must stay intact.
TEST(KFCurve, PoolsAreSharedSafelyBetweenThreads) {
    std::vector<std::thread> threads;
    // The worker threads only count mismatches here, and the single expectation runs after all of
    // them have been joined.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            for (int round = 0; round < 20; ++round) {
                KFCurve c;
                for (int i = 0; i < 200; ++i) c.KeyAdd(KTime(1000LL * i));
                // Every third key leaves the shared default attribute, so the threads create and
                // release attributes at the same time.
                for (int i = 0; i < 200; i += 3) c.KeySetTangentMode(i, KFCURVE_TANGENT_USER);
                for (int i = 0; i < 200; ++i) c.KeySetValue(i, float(t * 1000 + i));
                // Odd keys are removed from the back, so the indices still to be removed do not
                // shift. Old key 2 * i ends up at index i, which is the mapping the check below
                // uses for value and tangent mode.
                for (int i = 199; i >= 0; i -= 2) c.KeyRemove(i);
                for (int i = 0; i < c.KeyGetCount(); ++i)
                    if (c.KeyGetValue(i) != float(t * 1000 + 2 * i) ||
                        c.KeyGetTangentMode(i) != ((2 * i) % 3 == 0 ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_AUTO))
                        ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}
