// Appending keys in bulk (the path the file readers take): each run of keys
// shares one attribute with one reference per key, edits of one key copy the
// shared attribute first, and arrays that do not fit are refused whole.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fbx/animation/KFCurve.h"

using namespace fbx;

namespace {

// Feeds KFCurve::KeyAppendRawBulk with arrays of times and values plus runs of attributes, then
// reads keys back one at a time to check what was stored. MakeRun builds one run; its w0 becomes
// the first data word, which KeyGetDataFloat(i, 0) returns, so a test can tag an attribute and
// recognise it later. The tests cover the split into runs, edits and copies that must not leak
// into other keys or curves, refused input, and a very large number of attributes.
KFCurve::AttrRun MakeRun(unsigned flags, int count, std::uint32_t w0 = 0) {
    KFCurve::AttrRun r;
    r.flags = flags;
    r.data[0] = w0;
    r.data[1] = 0;
    r.data[2] = (3333u << 16) | 3333u;
    r.data[3] = 0;
    r.count = count;
    return r;
}

constexpr unsigned kDefault = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT;

TEST(KFCurveBulkAppend, RunsShareOneAttributeEach) {
    KFCurve c;
    const kLongLong times[6] = {0, 10, 20, 30, 40, 50};
    const float values[6] = {0, 1, 2, 3, 4, 5};
    // The counts 2, 0, 3 and 1 add up to the 6 keys: keys 0 and 1 are linear, 2 to 4 take
    // kDefault, 5 is linear again. The empty run is accepted and leaves no trace, hence three runs
    // on reading back instead of four.
    const KFCurve::AttrRun runs[4] = {MakeRun(KFCURVE_INTERPOLATION_LINEAR, 2), MakeRun(KFCURVE_INTERPOLATION_CONSTANT, 0),
                                      MakeRun(kDefault, 3), MakeRun(KFCURVE_INTERPOLATION_LINEAR, 1)};
    ASSERT_TRUE(c.KeyAppendRawBulk(6, times, values, runs, 4));
    ASSERT_EQ(c.KeyGetCount(), 6);
    const unsigned expect[6] = {KFCURVE_INTERPOLATION_LINEAR, KFCURVE_INTERPOLATION_LINEAR, kDefault, kDefault,
                                kDefault, KFCURVE_INTERPOLATION_LINEAR};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.KeyGetTime(i).Get(), times[i]) << i;
        EXPECT_EQ(c.KeyGetValue(i), values[i]) << i;
        EXPECT_EQ(c.KeyGetFlags(i), expect[i]) << i;
    }
    // Equal runs that are not adjacent keep their own attributes, as a file lists them.
    EXPECT_EQ(c.CountDistinctAttributes(), 3);
    const std::vector<KFCurve::AttrRun> back = c.GetAttrRuns();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].count, 2);
    EXPECT_EQ(back[1].count, 3);
    EXPECT_EQ(back[2].count, 1);
}

TEST(KFCurveBulkAppend, EditsCopyTheSharedAttribute) {
    // A run of 130 keys crosses two block boundaries.
    const int n = 130;
    std::vector<kLongLong> times(n);
    std::vector<float> values(n);
    for (int i = 0; i < n; ++i) {
        times[std::size_t(i)] = 100 * i;
        values[std::size_t(i)] = float(i);
    }
    // 0x3F800000 is the bit pattern of 1.0f, the value the KeyGetDataFloat checks below expect.
    const KFCurve::AttrRun run = MakeRun(KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_USER, n, 0x3F800000u);
    KFCurve a;
    ASSERT_TRUE(a.KeyAppendRawBulk(n, times.data(), values.data(), &run, 1));
    // Key 64 lies inside the run, so an edit that wrote to the shared attribute would show up in
    // its neighbours 63 and 65 and at both ends.
    ASSERT_TRUE(a.KeySet(64, a.KeyGetTime(64), 7.0f, KFCURVE_INTERPOLATION_LINEAR));
    EXPECT_EQ(a.KeyGetInterpolation(64), KFCURVE_INTERPOLATION_LINEAR);
    for (int i : {0, 63, 65, n - 1}) {
        EXPECT_EQ(a.KeyGetInterpolation(i), KFCURVE_INTERPOLATION_CUBIC) << i;
        EXPECT_EQ(a.KeyGetTangentMode(i), KFCURVE_TANGENT_USER) << i;
    }
    // The copy is taken between two edits: it has to keep the linear key 64 set before it and must
    // not see the constant key 0 set after it.
    KFCurve b;
    b.CopyFrom(a);
    ASSERT_TRUE(a.KeySet(0, a.KeyGetTime(0), 7.0f, KFCURVE_INTERPOLATION_CONSTANT));
    for (int i : {0, 63, n - 1}) {
        EXPECT_EQ(b.KeyGetTangentMode(i), KFCURVE_TANGENT_USER) << i;
        EXPECT_FLOAT_EQ(b.KeyGetDataFloat(i, 0), 1.0f) << i;
    }
    EXPECT_EQ(b.KeyGetInterpolation(64), KFCURVE_INTERPOLATION_LINEAR);
    // The copy keeps its keys when the original is cleared and others take attributes.
    a.KeyClear();
    // These 50 keys each bring a different data value; if b held no references of its own, they
    // could take over attributes freed by the clear and alter what b reads.
    KFCurve other;
    for (int i = 0; i < 50; ++i) other.KeySet(other.KeyAdd(KTime(i)), KTime(i), 0.0f, KFCURVE_INTERPOLATION_CUBIC,
                                              KFCURVE_TANGENT_USER, float(i));
    for (int i = 0; i < n; ++i) {
        if (i == 64) continue;
        ASSERT_EQ(b.KeyGetFlags(i), run.flags) << i;
    }
    EXPECT_FLOAT_EQ(b.KeyGetDataFloat(n - 1, 0), 1.0f);
}

TEST(KFCurveBulkAppend, RefusesWhatDoesNotFitAndChangesNothing) {
    const kLongLong ordered[3] = {10, 20, 30};
    const kLongLong repeated[3] = {10, 20, 20};
    const kLongLong early[3] = {0, 20, 30};  // not after the existing key at 5
    const float values[3] = {1, 2, 3};
    const KFCurve::AttrRun three = MakeRun(KFCURVE_INTERPOLATION_LINEAR, 3);
    const KFCurve::AttrRun two = MakeRun(KFCURVE_INTERPOLATION_LINEAR, 2);
    // The counts 4 and -1 add up to the 3 keys asked for, so comparing the sum alone would let
    // this pass; each run's count has to be checked.
    const KFCurve::AttrRun negative[2] = {MakeRun(KFCURVE_INTERPOLATION_LINEAR, 4), MakeRun(KFCURVE_INTERPOLATION_LINEAR, -1)};
    struct Case {
        const char* name;
        int count;
        const kLongLong* times;
        const KFCurve::AttrRun* runs;
        int runCount;
    };
    const Case cases[] = {
        {"runs cover fewer keys", 3, ordered, &two, 1},
        {"runs cover more keys", 2, ordered, &three, 1},
        {"negative run count", 3, ordered, negative, 2},
        {"equal times", 3, repeated, &three, 1},
        {"not after the last key", 3, early, &three, 1},
        {"negative key count", -1, ordered, &three, 1},
        {"no arrays", 3, nullptr, &three, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        KFCurve c;
        const KFCurve::AttrRun first = MakeRun(KFCURVE_INTERPOLATION_CONSTANT, 1);
        const kLongLong firstTime = 5;
        const float firstValue = 9;
        // Starting with one constant key at 5 means that a refusal which had already appended keys
        // or touched the existing one would be caught by the checks after it.
        ASSERT_TRUE(c.KeyAppendRawBulk(1, &firstTime, &firstValue, &first, 1));
        EXPECT_FALSE(c.KeyAppendRawBulk(t.count, t.times, values, t.runs, t.runCount));
        ASSERT_EQ(c.KeyGetCount(), 1);
        EXPECT_EQ(c.KeyGetTime(0).Get(), 5);
        EXPECT_EQ(c.KeyGetInterpolation(0), KFCURVE_INTERPOLATION_CONSTANT);
    }
    // After the existing key, the same arrays are taken.
    KFCurve c;
    const kLongLong firstTime = 5;
    const float firstValue = 9;
    const KFCurve::AttrRun first = MakeRun(KFCURVE_INTERPOLATION_CONSTANT, 1);
    ASSERT_TRUE(c.KeyAppendRawBulk(1, &firstTime, &firstValue, &first, 1));
    ASSERT_TRUE(c.KeyAppendRawBulk(3, ordered, values, &three, 1));
    ASSERT_EQ(c.KeyGetCount(), 4);
    EXPECT_EQ(c.KeyGetTime(3).Get(), 30);
    EXPECT_EQ(c.KeyGetInterpolation(3), KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_EQ(c.CountDistinctAttributes(), 2);
}

}  // namespace

namespace {

// More distinct attributes than one chunk of the process-wide attribute table
// holds, made twice so that the second curve reuses the freed ones.
TEST(KFCurveBulkAppend, ManyDistinctAttributes) {
    const int n = 70000;
    std::vector<kLongLong> times(n);
    std::vector<float> values(n);
    std::vector<KFCurve::AttrRun> runs(n);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < n; ++i) {
            times[std::size_t(i)] = i;
            values[std::size_t(i)] = float(i);
            // Even words in round 0, odd ones in round 1 (key 3 gets 6, then 7), so data left over
            // from the first round's freed attributes cannot pass for the second's.
            runs[std::size_t(i)] = MakeRun(KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_USER, 1,
                                           std::uint32_t(i * 2 + round));
        }
        KFCurve c;
        ASSERT_TRUE(c.KeyAppendRawBulk(n, times.data(), values.data(), runs.data(), n));
        KFCurve copy;
        copy.CopyFrom(c);
        // Clearing the source leaves the copy as the only holder of the attributes, so the checks
        // below depend on its references alone.
        c.KeyClear();
        ASSERT_EQ(copy.CountDistinctAttributes(), n);
        for (int i = 0; i < n; i += 997) {
            std::uint32_t w0 = 0;
            const float d0 = copy.KeyGetDataFloat(i, 0);
            // The getter returns the word as a float, so its bits are copied back into an integer
            // to compare them with the number the run was given.
            std::memcpy(&w0, &d0, sizeof w0);
            ASSERT_EQ(w0, std::uint32_t(i * 2 + round)) << i;
            ASSERT_EQ(copy.KeyGetValue(i), float(i)) << i;
        }
    }
}

}  // namespace
