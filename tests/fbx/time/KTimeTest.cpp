/*
 * Checks time values held as 64-bit tick counts: conversion to seconds, frames, timecode and text,
 * and arithmetic at the ends of the range. One second is 46186158000 ticks, and the expected
 * numbers derive from that or from the length of a frame. The custom frame rate is static state
 * shared by all times, so the order of calls in the name lookups matters. Results beyond the range
 * are expected to stop at the infinite values rather than wrap. A last type, the take description,
 * is checked for its defaults and for independent copies.
 */
#include "fbx/time/KFbxTakeInfo.h"
#include "fbx/time/KTime.h"

#include <gtest/gtest.h>

using fbx::KTime;

TEST(KTime, SecondsAndSpecialValues) {
    KTime t;
    t.SetSecondDouble(1.0);
    EXPECT_EQ(t.Get(), 46186158000LL);
    EXPECT_DOUBLE_EQ(KTime(23093079000LL).GetSecondDouble(), 0.5);
    t.SetSecondDouble(-0.75);  // truncation toward zero
    EXPECT_EQ(t.Get(), -34639618500LL);
    EXPECT_EQ(fbx::KTIME_INFINITE.Get(), 0x7FFFFFFFFFFFFFFFLL);
    // Minus infinite is the negated maximum, one above INT64_MIN, so the range is symmetric.
    // INT64_MIN itself still counts as minus infinite.
    EXPECT_EQ(fbx::KTIME_MINUS_INFINITE.Get(), -0x7FFFFFFFFFFFFFFFLL);
    EXPECT_TRUE(KTime(INT64_MIN).IsMinusInfinite());
    // Far too large for 64 bits: the conversion must clamp, since casting such a double to an
    // integer is undefined in C++.
    t.SetSecondDouble(1e300);
    EXPECT_TRUE(t.IsInfinite());
}

TEST(KTime, CumulativeFramesPerMode) {
    const KTime oneSecond(46186158000LL);
    // Frames counted in exactly one second. At 29.97 frames a second only 29 whole frames fit; the
    // default mode counts as 30, and the unknown mode 99 gives 0.
    struct Case { int mode; long long frames; } cases[] = {
        {KTime::eFRAMES30, 30}, {KTime::ePAL, 25}, {KTime::eCINEMA, 24}, {KTime::eNTSC_FULL_FRAME, 29},
        {KTime::eFRAMES1000, 1000}, {KTime::eFRAMES120, 120}, {KTime::eDEFAULT_MODE, 30}, {99, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(oneSecond.GetFrame(true, c.mode), c.frames) << "mode " << c.mode;
}

TEST(KTime, FrameLengths) {
    // 46186158000 / 30 = 1539538600 ticks, and the default mode shares that length.
    EXPECT_EQ(KTime::GetOneFrameValue(KTime::eFRAMES30), 1539538600LL);
    EXPECT_EQ(KTime::GetOneFrameValue(KTime::eDEFAULT_MODE), 1539538600LL);
    EXPECT_EQ(KTime::GetOneFrameValue(KTime::eNTSC_DROP_FRAME), 1541078334LL);
    // Frame lengths are whole ticks: 5/4 of the NTSC frame above is 1926347917.5, which is
    // expected without the half.
    EXPECT_EQ(KTime::GetOneFrameValue(KTime::eCINEMA_ND), 1926347917LL);
    // The second argument supplies the rate for the custom mode: 46186158000 / 40 = 1154653950.
    EXPECT_EQ(KTime::GetOneFrameValue(KTime::eCUSTOM, 40.0), 1154653950LL);
    // An unusable rate never yields a zero frame length.
    EXPECT_GT(KTime::GetOneFrameValue(KTime::eCUSTOM, 1e-30), 0);
}

// Looking up a name can have a side effect: a usable number becomes the shared custom rate. The
// rate is therefore read back after each attempt.
TEST(KTime, NameLookups) {
    EXPECT_EQ(KTime::GetTimeModeFromName("NTSC Drop"), 8);
    EXPECT_EQ(KTime::GetTimeModeFromName("29.97 full"), 9);
    EXPECT_EQ(KTime::GetTimeModeFromName("PAL"), 10);
    EXPECT_EQ(KTime::GetTimeModeFromName("30 Drop"), 7);
    EXPECT_EQ(KTime::GetTimeModeFromName("24"), 11);

    // A known starting rate, so that the failed lookups below can be seen to leave it alone.
    ASSERT_TRUE(KTime::SetCustomFrameRate(12.5));
    // Matching is case-sensitive: "NTSC Drop" gave 8 above, while this spelling ends up as the
    // custom mode, 14.
    EXPECT_EQ(KTime::GetTimeModeFromName("ntsc drop"), 14);  // not a number: rate unchanged
    EXPECT_DOUBLE_EQ(KTime::GetCustomFrameRate(), 12.5);
    EXPECT_EQ(KTime::GetTimeModeFromName("7"), 14);  // 1000/7 * 46186158 is not integral
    EXPECT_DOUBLE_EQ(KTime::GetCustomFrameRate(), 12.5);
    // Accepted because 1000 / 40 = 25 and 25 * 46186158 is a whole number of ticks, the 1154653950
    // checked below.
    EXPECT_EQ(KTime::GetTimeModeFromName("40"), 14);
    EXPECT_DOUBLE_EQ(KTime::GetCustomFrameRate(), 40.0);
    EXPECT_EQ(KTime::GetOneFrameValue(KTime::eCUSTOM), 1154653950LL);
    EXPECT_EQ(KTime::GetTimeModeName(KTime::eCUSTOM), "40");
    // Refused although 1000 / 0.5 = 2000 gives a whole frame length, so being integral is not the
    // only condition.
    EXPECT_FALSE(KTime::SetCustomFrameRate(0.5));
    EXPECT_TRUE(KTime::SetCustomFrameRate(12.5));
    // 1000 / 12.5 = 80, and 80 * 46186158 = 3694892640.
    EXPECT_EQ(KTime::GetOneFrameValue(KTime::eCUSTOM), 3694892640LL);

    EXPECT_EQ(KTime::GetTimeModeName(0), "");
    EXPECT_EQ(KTime::GetTimeModeName(KTime::eNTSC_DROP_FRAME), "29.97 drop");
    EXPECT_STREQ(KTime::GetTimeModeEnumName(KTime::eNTSC_FULL_FRAME), "NTSC_FullFrame");
    EXPECT_EQ(KTime::GetTimeModeFromEnumName("Cinema_ND"), 13);
    // Unknown enum names give -1, unlike unknown display names, which give the custom mode.
    EXPECT_EQ(KTime::GetTimeModeFromEnumName("nonsense"), -1);
}

// The mapping loses information: legacy 3 and 12 both become 30 frames, and 48 frames is written
// as 3, so going there and back need not return the same mode.
TEST(KTime, LegacyNumbers) {
    EXPECT_EQ(KTime::TimeModeFromLegacy(3), KTime::eFRAMES30);
    EXPECT_EQ(KTime::TimeModeFromLegacy(10), KTime::eFRAMES30_DROP);
    EXPECT_EQ(KTime::TimeModeFromLegacy(12), KTime::eFRAMES30);
    EXPECT_EQ(KTime::TimeModeFromLegacy(2), KTime::ePAL);
    EXPECT_EQ(KTime::TimeModeToLegacy(KTime::eFRAMES48), 3);
    EXPECT_EQ(KTime::TimeModeToLegacy(KTime::eCINEMA), 1);
    EXPECT_EQ(KTime::TimeModeToLegacy(0), 3);
}

TEST(KTime, SetTimeAndDecomposeRoundTrip) {
    // The drop-frame rows use only labels that exist: minute 1 starts at frame 2, while minute 20,
    // a multiple of ten, may start at frame 0.
    struct Case { int mode; int h, m, s, f, field; } cases[] = {
        {KTime::eFRAMES30, 1, 2, 3, 4, 1},      {KTime::ePAL, 0, 59, 59, 24, 1},
        {KTime::eCINEMA, 2, 0, 1, 23, 0},       {KTime::eNTSC_FULL_FRAME, 0, 10, 5, 29, 1},
        {KTime::eCINEMA_ND, 0, 3, 7, 11, 1},    {KTime::eFRAMES60, 0, 0, 59, 59, 0},
        {KTime::eFRAMES30_DROP, 0, 1, 0, 2, 0}, {KTime::eFRAMES30_DROP, 0, 11, 7, 3, 1},
        {KTime::eNTSC_DROP_FRAME, 1, 29, 0, 5, 0}, {KTime::eNTSC_DROP_FRAME, 0, 20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KTime t;
        t.SetTime(c.h, c.m, c.s, c.f, c.field, 0, c.mode);
        // Preset to -1, a value no case expects, so an output left unwritten fails.
        int h = -1, m = -1, s = -1, f = -1, fi = -1, r = -1;
        ASSERT_TRUE(t.GetTime(h, m, s, f, fi, r, c.mode));
        EXPECT_EQ(h, c.h) << c.mode;
        EXPECT_EQ(m, c.m) << c.mode;
        EXPECT_EQ(s, c.s) << c.mode;
        EXPECT_EQ(f, c.f) << c.mode;
        EXPECT_EQ(fi, c.field) << c.mode;
        // The residual is a percentage of a frame: the second field starts halfway through, hence
        // 50.
        EXPECT_EQ(r, c.field ? 50 : 0) << c.mode;
    }
    KTime t(123);
    int h = 7, m = 7, s = 7, f = 7, fi = 7, r = 7;
    // An unknown mode fails, and the hour keeps its earlier value.
    EXPECT_FALSE(t.GetTime(h, m, s, f, fi, r, 42));
    EXPECT_EQ(h, 7);
}

TEST(KTime, DropFrameTimecode) {
    KTime a, b, zero, ten;
    // Frame labels 0 and 1 are skipped at the start of minute 1, so 0:01:00 frame 2 directly
    // follows 0:00:59 frame 29, one frame length apart.
    a.SetTime(0, 1, 0, 2, 0, 0, KTime::eFRAMES30_DROP);
    b.SetTime(0, 0, 59, 29, 0, 0, KTime::eFRAMES30_DROP);
    EXPECT_EQ((a - b).Get(), 1539538600LL);
    zero.SetTime(0, 0, 0, 0, 0, 0, KTime::eFRAMES30_DROP);
    ten.SetTime(0, 10, 0, 0, 0, 0, KTime::eFRAMES30_DROP);
    // Ten minutes hold 18000 labels, less two in each of nine minutes: 18000 - 18 = 17982 frames.
    // Taking differences cancels any common offset of the timecode origin.
    EXPECT_EQ((ten - zero).Get(), 17982LL * 1539538600LL);
}

// Only the hour carries the sign; the other parts count forward from it. -1 h plus 59 min 59 s and
// 29 frames is one frame before zero.
TEST(KTime, NegativeDecomposeUsesFloorHours) {
    KTime t(-1539538600LL);  // one Frames30 frame before zero
    int h, m, s, f, fi, r;
    ASSERT_TRUE(t.GetTime(h, m, s, f, fi, r, KTime::eFRAMES30));
    EXPECT_EQ(h, -1);
    EXPECT_EQ(m, 59);
    EXPECT_EQ(s, 59);
    EXPECT_EQ(f, 29);
}

TEST(KTime, TimeStrings) {
    const KTime inf = fbx::KTIME_INFINITE, minf = fbx::KTIME_MINUS_INFINITE;
    // 45 frames are 1 s and 15 frames at 30 a second; `half` is three and a half frames, to
    // exercise the residual; `neg` is two frames before zero.
    const KTime frame45(45 * 1539538600LL), half(1539538600LL * 3 + 769769300LL), neg(-2 * 1539538600LL);
    // The level sets how much is written: for `half`, level 5 marks a residual with "*" and level
    // 6 spells it out as "(50)". Levels 0 and 7 fall outside the range and give an empty string.
    // The infinite values keep the layout but show dashes for digits.
    struct Case { KTime t; int level; int protocol; const char* text; } cases[] = {
        {inf, 5, KTime::eFRAME_COUNT, "  ---"},
        {minf, 5, KTime::eFRAME_COUNT, "- ---"},
        {inf, 3, KTime::eFRAME_COUNT, "---"},
        {inf, 6, KTime::eFRAME_COUNT, "  --- (--)"},
        {inf, 5, KTime::eSMPTE, "---:--:--.--"},
        {minf, 6, KTime::eSMPTE, "- ---:--:--.-- (--)"},
        {frame45, 1, KTime::eDEFAULT_PROTOCOL, "45"},
        {half, 5, KTime::eFRAME_COUNT, "3*"},
        {half, 6, KTime::eFRAME_COUNT, "3 (50)"},
        {neg, 4, KTime::eFRAME_COUNT, "- 2"},
        {frame45, 4, KTime::eSMPTE, "000:00:01.15"},
        {frame45, 2, KTime::eSMPTE, "000:00"},
        {half, 5, KTime::eSMPTE, "000:00:00.03*"},
        {half, 6, KTime::eSMPTE, "000:00:00.03 (50)"},
        {frame45, 7, KTime::eSMPTE, ""},
        {frame45, 0, KTime::eFRAME_COUNT, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.t.GetTimeString(c.level, KTime::eFRAMES30, c.protocol), c.text) << c.text;
    // Only the sign is checked here, not the layout of the digits after it.
    EXPECT_EQ(neg.GetTimeString(4, KTime::eFRAMES30, KTime::eSMPTE)[0], '-');
}

TEST(KTime, ParseTimeStrings) {
    const long long L = 1539538600LL;
    // A dot depends on the protocol. In a frame count it starts a fraction, so "12.5" is twelve
    // and a half frames; in timecode it separates seconds from frames, so "2.10" is 2 * 30 + 10 =
    // 70 frames. A half frame can be written as "(50)" or as a further ".5".
    struct Case { const char* text; int protocol; long long ticks; } cases[] = {
        {"45", KTime::eFRAME_COUNT, 45 * L},
        {"12.5", KTime::eFRAME_COUNT, 12 * L + L / 2},
        {".25", KTime::eFRAME_COUNT, L / 4},
        {"-0.5", KTime::eFRAME_COUNT, -L / 2},
        {"000:00:01.15", KTime::eSMPTE, 45 * L},
        {"1:00:00.00", KTime::eSMPTE, 3600LL * 30 * L},
        {"2.10", KTime::eSMPTE, 70 * L},
        {"0.3 (50)", KTime::eSMPTE, 3 * L + L / 2},
        {"0.3.5", KTime::eSMPTE, 3 * L + L / 2},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a parse that returns true without storing a value is caught.
        KTime t(-1);
        EXPECT_TRUE(t.SetTimeString(c.text, KTime::eFRAMES30, c.protocol)) << c.text;
        EXPECT_EQ(t.Get(), c.ticks) << c.text;
    }
    // A failed parse must leave 77 in place. The 19-digit count fits in 64 bits by itself, but not
    // once multiplied by the frame length.
    KTime t(77);
    EXPECT_FALSE(t.SetTimeString("1234567890123456789", KTime::eFRAMES30, KTime::eFRAME_COUNT));
    EXPECT_FALSE(t.SetTimeString("", KTime::eFRAMES30, KTime::eFRAME_COUNT));
    EXPECT_FALSE(t.SetTimeString("abc", KTime::eFRAMES30, KTime::eFRAME_COUNT));
    EXPECT_EQ(t.Get(), 77);
    // Absurd timecode parts saturate instead of overflowing.
    EXPECT_TRUE(t.SetTimeString("999999999:99:99", KTime::eFRAMES30, KTime::eSMPTE));
    // 999999999 hours come to about 1.7e23 ticks, far beyond the limit of about 9.2e18.
    EXPECT_TRUE(t.IsInfinite());
}

TEST(KFbxTakeInfo, DefaultsAndCopy) {
    fbx::KFbxTakeInfo a;
    EXPECT_TRUE(a.mSelect);
    EXPECT_EQ(a.mImportOffsetType, 1);
    EXPECT_EQ(a.mCurrentLayer, -1);
    EXPECT_EQ(a.mLocalTimeSpan.GetDuration().Get(), 0);
    a.mName = "Take 001";
    a.mLocalTimeSpan.Set(fbx::KTIME_ONE_SECOND, fbx::KTIME_ONE_SECOND * 2);
    a.mLayerInfoList.push_back({"BaseLayer", 3});
    fbx::KFbxTakeInfo b(a);
    // Changing the source after the copy shows that the layer list was duplicated, not shared.
    a.mLayerInfoList[0].mName = "changed";
    EXPECT_EQ(b.mName, "Take 001");
    EXPECT_EQ(b.mLocalTimeSpan.GetStart().Get(), 46186158000LL);
    ASSERT_EQ(b.mLayerInfoList.size(), 1u);
    EXPECT_EQ(b.mLayerInfoList[0].mName, "BaseLayer");
    EXPECT_EQ(b.mLayerInfoList[0].mId, 3);
}

TEST(KTime, ArithmeticSaturatesInsteadOfOverflowing) {
    const KTime big(KTime::kInfinite), small(KTime::kMinusInfinite), second(46186158000LL);
    // Results are computed while the table is built and compared afterwards. Clamping applies only
    // to results out of range: the largest value minus a second is plain arithmetic and becomes
    // finite again.
    struct Case {
        const char* what;
        KTime got;
        long long want;
    } cases[] = {
        {"largest + one second", big + second, KTime::kInfinite},
        {"smallest - one second", small - second, KTime::kMinusInfinite},
        {"INT64_MIN - 1", KTime(INT64_MIN) - KTime(1), KTime::kMinusInfinite},
        {"-INT64_MIN", -KTime(INT64_MIN), KTime::kInfinite},
        {"largest * 2", big * 2, KTime::kInfinite},
        {"largest * -3", big * fbx::kLongLong(-3), KTime::kMinusInfinite},
        {"second * 10", second * 10, 461861580000LL},
        {"largest - one second", big - second, KTime::kInfinite - 46186158000LL},
        {"smallest + largest", small + big, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.Get(), c.want) << c.what;
    KTime t = big;
    // The compound operators must clamp in the same way as the binary ones above.
    t += second;
    EXPECT_EQ(t.Get(), KTime::kInfinite);
    t = small;
    t -= second;
    EXPECT_EQ(t.Get(), KTime::kMinusInfinite);
    // In plain 64-bit arithmetic this quotient does not fit and division by zero is undefined, so
    // both need a defined result: the largest value and 0.
    EXPECT_EQ(KTime(INT64_MIN) / KTime(-1), KTime::kInfinite);
    EXPECT_EQ(second / KTime(0), 0);
}
