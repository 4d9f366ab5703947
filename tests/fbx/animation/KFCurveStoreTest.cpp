/*
 * Checks that curves and curve nodes survive being written to an in-memory file and read back, and
 * that hand-built records are read by fixed rules. WriteFile wraps whatever its callback writes in
 * a single Curve record, and ReadFile opens those bytes, enters the same record and hands the
 * reader to a second callback. Round trips compare the source object with the one read back, in
 * binary and text. Other tests write the fields one by one, so they can hold broken arrays, odd
 * letters or misleading layer types that a store call would not be asked to produce here.
 */
#include "fbx/animation/KFCurve.h"
#include "fbx/animation/KFCurveNode.h"
#include "fbx/fieldfile/KFbx.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

using namespace fbx;

namespace {

KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

// A file holding one "Curve" record whose block is written by `body`.
std::vector<std::uint8_t> WriteFile(bool binary, int version, const std::function<void(KFbx&)>& body) {
    KFbx w;
    // The version picks the format: 7100 turns the FBX 7 support on, 6100 leaves it off, so one
    // helper serves both the key arrays and the legacy key lists.
    w.SetFbx7Support(version >= 7000);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(w.ProjectCreateMemory(&out, false, version, binary));
    EXPECT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("Curve");
    w.FieldWriteBlockBegin();
    body(w);
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    EXPECT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    return out;
}

// Returns what the callback returns, or false when the record cannot be reached. The latter also
// adds a test failure, so a test that expects false cannot pass merely because the file did not
// open.
bool ReadFile(const std::vector<std::uint8_t>& data, const std::function<bool(KFbx&)>& body) {
    KFbx r;
    r.SetFbx7Support(true);
    if (!r.ProjectOpenMemory(data.data(), data.size(), "curve.fbx")) {
        ADD_FAILURE() << r.GetLastErrorString();
        return false;
    }
    bool ok = false;
    // Each end call runs only if its begin call succeeded, and the block is closed before the
    // record that holds it.
    if (r.FieldReadBegin("Curve")) {
        if (r.FieldReadBlockBegin()) {
            ok = body(r);
            r.FieldReadBlockEnd();
        } else {
            ADD_FAILURE() << "no block";
        }
        r.FieldReadEnd();
    } else {
        ADD_FAILURE() << "no curve record";
    }
    r.ProjectClose();
    return ok;
}

// A curve exercising every interpolation, tangent kind and the extrapolation.
void MakeRichCurve(KFCurve& c) {
    // The default value 2.5 is used by none of the keys, so mixing up the default with a key value
    // would show.
    c.SetValue(2.5f);
    // All nine keys, 0 s to 4 s in half-second steps, are added first. Each later KeySet passes
    // the time its key already has, so the order never changes while attributes are filled in.
    for (int i = 0; i < 9; ++i) c.KeyAdd(Sec(0.5 * i));
    c.KeySet(0, Sec(0), 1.0f, KFCURVE_INTERPOLATION_LINEAR);
    c.KeySet(1, Sec(0.5), -3.0f, KFCURVE_INTERPOLATION_CONSTANT);
    // The next mode needs its own call after KeySet, as a constant key set with the default
    // tangent argument is a standard step.
    c.KeySetConstantMode(1, KFCURVE_CONSTANT_NEXT);
    // The two derivatives are the right one of this key and the left one of the next key, and the
    // weights pair up the same way: 0.5 belongs to key 2 and 0.2 to the left side of key 3.
    c.KeySet(2, Sec(1.0), 4.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1.5f, -2.25f,
             KFCURVE_WEIGHTED_ALL, 0.5f, 0.2f, 0.75f, -1.5f);
    // Only the right side is flagged as weighted here, so a reader that treats both sides alike
    // would give key 4 a wrong left weight.
    c.KeySet(3, Sec(1.5), 4.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, 3.0f, 0.0f,
             KFCURVE_WEIGHTED_RIGHT, 0.9f);
    c.KeySetTCB(4, Sec(2.0), 7.0f, 0.25f, -0.5f, 0.75f);
    c.KeySet(5, Sec(2.5), 7.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP);
    c.KeySet(6, Sec(3.0), 6.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO_BREAK, 20.0f, -30.0f);
    // Setting just the value leaves the attribute alone, so keys 7 and 8 form one run of two.
    c.KeySetValue(7, 6.5f);  // default attribute, shared with key 8
    c.KeySetValue(8, 0.0f);
    // The two ends differ in both mode and count, 3 against the endless -1, so swapping the ends
    // on the way through the file is noticed.
    c.SetPreExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    c.SetPreExtrapolationCount(3);
    c.SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    c.SetPostExtrapolationCount(-1);
}

// The mask limits the flag comparison to bits the file form can carry, and words adds the four raw
// data words, compared as bits. The count assertion returns from this helper only, so the calling
// test goes on after a mismatch.
void ExpectSameKeys(const KFCurve& a, const KFCurve& b, unsigned flagMask, bool words) {
    ASSERT_EQ(a.KeyGetCount(), b.KeyGetCount());
    for (int i = 0; i < a.KeyGetCount(); ++i) {
        const KFCurveKey ka = a.KeyGet(i), kb = b.KeyGet(i);
        EXPECT_EQ(ka.GetTime(), kb.GetTime()) << i;
        EXPECT_EQ(ka.GetValue(), kb.GetValue()) << i;
        EXPECT_EQ(ka.GetFlags() & flagMask, kb.GetFlags() & flagMask) << "key " << i;
        if (words) {
            for (int w = 0; w < 4; ++w) EXPECT_EQ(ka.GetDataWord(w), kb.GetDataWord(w)) << "key " << i << " word " << w;
        }
    }
}

}  // namespace

// The parameter is the binary flag passed to WriteFile: true writes a binary file, false a text
// file.
class CurveRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(CurveRoundTrip, KeyVersion4007) {
    KFCurve c;
    MakeRichCurve(c);
    float col[3] = {0.25f, 0.5f, 0.75f};
    c.SetColor(col);
    auto file = WriteFile(GetParam(), 7100, [&](KFbx& w) { EXPECT_TRUE(c.FbxStore(w, false, true)); });
    KFCurve d;
    ASSERT_TRUE(ReadFile(file, [&](KFbx& r) { return d.FbxRetrieve(r, true); }));
    EXPECT_EQ(d.GetValue(), 2.5f);
    // With a full mask and the raw words on, nothing in a key may change, not even a flag bit that
    // has no effect on evaluation.
    ExpectSameKeys(c, d, ~0u, true);
    EXPECT_EQ(d.GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    EXPECT_EQ(d.GetPreExtrapolationCount(), 3);
    EXPECT_EQ(d.GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    EXPECT_EQ(d.GetPostExtrapolationCount(), -1);
    float got[3];
    d.GetColor(got);
    EXPECT_FLOAT_EQ(got[2], 0.75f);
    // Runs of shared attributes come back as runs.
    EXPECT_EQ(c.GetAttrRuns().size(), d.GetAttrRuns().size());
    // Keys 0 to 6 each have an attribute of their own and keys 7 and 8 share the default one,
    // which makes 7 + 1 = 8.
    EXPECT_EQ(d.CountDistinctAttributes(), 8);
    // The keys span 0 s to 4 s, so this range also samples the mirrored part before them and the
    // sloped part after them. The results must be equal, not just close.
    for (double t = -2.0; t < 8.0; t += 0.37) EXPECT_EQ(c.Evaluate(Sec(t)), d.Evaluate(Sec(t))) << t;
}

TEST_P(CurveRoundTrip, LegacyKeyList) {
    KFCurve c;
    MakeRichCurve(c);
    // The letter form has no time-independent bit in key version 4005, and
    // weights are written as numbers; compare what the form carries.
    auto file = WriteFile(GetParam(), 6100, [&](KFbx& w) { EXPECT_TRUE(c.FbxStore(w, false, false, 4005)); });
    KFCurve d;
    ASSERT_TRUE(ReadFile(file, [&](KFbx& r) { return d.FbxRetrieve(r); }));
    EXPECT_EQ(d.GetValue(), 2.5f);
    // The mask leaves out the time-independent bit, which would otherwise differ between a default
    // key and its copy read from version 4005.
    const unsigned mask = KFCURVE_INTERPOLATION_ALL | KFCURVE_CONSTANT_ALL | KFCURVE_TANGENT_TYPE_MASK |
                          KFCURVE_GENERIC_CLAMP | KFCURVE_WEIGHTED_ALL;
    ExpectSameKeys(c, d, mask, false);
    for (int i = 0; i < c.KeyGetCount(); ++i) {
        // Auto keys are left out because their bias words do not make the trip as numbers.
        if (c.KeyGetTangentMode(i) == KFCURVE_TANGENT_AUTO) continue;  // data words 0 written as 'a'
        EXPECT_EQ(c.KeyGetDataFloat(i, 0), d.KeyGetDataFloat(i, 0)) << i;
        EXPECT_EQ(c.KeyGetDataFloat(i, 1), d.KeyGetDataFloat(i, 1)) << i;
    }
    // These two lines check both halves of one packed word: the right weight of key 2 and the left
    // weight of key 3 are both stored with key 2.
    EXPECT_FLOAT_EQ(d.KeyGetRightTangentWeight(2), c.KeyGetRightTangentWeight(2));
    EXPECT_FLOAT_EQ(d.KeyGetLeftTangentWeight(3), c.KeyGetLeftTangentWeight(3));
    EXPECT_FLOAT_EQ(d.KeyGetDataFloat(4, 2), 0.75f);  // TCB bias
    EXPECT_EQ(d.GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
}

INSTANTIATE_TEST_SUITE_P(Encodings, CurveRoundTrip, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Binary" : "Ascii"; });

TEST(KFCurveStore, OnlyDefaultsWritesNoKeys) {
    KFCurve c;
    MakeRichCurve(c);
    auto file = WriteFile(true, 7100, [&](KFbx& w) { c.FbxStore(w, true); });
    KFCurve d;
    // The target starts with a key of its own, so a count of 0 afterwards shows that reading
    // clears old keys even when the file brings none.
    d.KeyAdd(Sec(9));
    ReadFile(file, [&](KFbx& r) { return d.FbxRetrieve(r); });
    EXPECT_EQ(d.KeyGetCount(), 0);
    EXPECT_EQ(d.GetValue(), 2.5f);
}

// Attributes are stored once per run, and the reference counts say how many keys in a row use
// each. Counts 3 and 2 give the first attribute to keys 0 to 2 and the second to keys 3 and 4.
TEST(KFCurveStore, RefCountsAssignRuns) {
    auto file = WriteFile(true, 7100, [](KFbx& w) {
        w.FieldWriteD("Default", 0.0);
        w.FieldWriteI("KeyVer", 4007);
        const std::int64_t times[5] = {0, 10, 20, 30, 40};
        const float values[5] = {0, 1, 2, 3, 4};
        const std::int32_t flags[2] = {KFCURVE_INTERPOLATION_LINEAR, KFCURVE_INTERPOLATION_CONSTANT};
        // Each attribute has four data words, so two attributes need eight.
        const float data[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const std::int32_t refs[2] = {3, 2};
        w.FieldWriteBegin("KeyTime"); w.FieldWriteArrayLL(5, times); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyValueFloat"); w.FieldWriteArrayF(5, values); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrFlags"); w.FieldWriteArrayI(2, flags); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrDataFloat"); w.FieldWriteArrayF(8, data); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrRefCount"); w.FieldWriteArrayI(2, refs); w.FieldWriteEnd();
        // Only the post side is written, which lets the test see that the missing pre side reads
        // as constant.
        w.FieldWriteBegin("Post-Extrapolation");
        w.FieldWriteBlockBegin();
        w.FieldWriteC("Type", 'X');
        w.FieldWriteI("Repetition", 4);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    });
    KFCurve c;
    EXPECT_TRUE(ReadFile(file, [&](KFbx& r) { return c.FbxRetrieve(r); }));
    ASSERT_EQ(c.KeyGetCount(), 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.KeyGetInterpolation(i), KFCURVE_INTERPOLATION_LINEAR) << i;
    for (int i = 3; i < 5; ++i) EXPECT_EQ(c.KeyGetInterpolation(i), KFCURVE_INTERPOLATION_CONSTANT) << i;
    EXPECT_EQ(c.CountDistinctAttributes(), 2);
    EXPECT_EQ(c.GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_NONE);  // unknown letter
    // The count is kept although the type letter beside it was not recognised.
    EXPECT_EQ(c.GetPostExtrapolationCount(), 4);
    EXPECT_EQ(c.GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_CONST);
}

// Retrieval returns false for damaged arrays but still keeps the keys it can use. Of the times 0,
// 10, 10 and 5, the repeated 10 and the 5 are dropped, since times must rise strictly, leaving two
// keys with the values 1 and 2.
TEST(KFCurveStore, MalformedArraysAreReportedNotFatal) {
    auto file = WriteFile(true, 7100, [](KFbx& w) {
        w.FieldWriteI("KeyVer", 4007);
        const std::int64_t times[4] = {0, 10, 10, 5};  // out of order from key 2
        const float values[3] = {1, 2, 3};             // one value missing
        const std::int32_t flags[1] = {KFCURVE_INTERPOLATION_LINEAR};
        // A run longer than the key list is cut to the keys present, and the attribute data array
        // is absent altogether.
        const std::int32_t refs[1] = {1000};            // more than there are keys
        w.FieldWriteBegin("KeyTime"); w.FieldWriteArrayLL(4, times); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyValueFloat"); w.FieldWriteArrayF(3, values); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrFlags"); w.FieldWriteArrayI(1, flags); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrRefCount"); w.FieldWriteArrayI(1, refs); w.FieldWriteEnd();
    });
    KFCurve c;
    EXPECT_FALSE(ReadFile(file, [&](KFbx& r) { return c.FbxRetrieve(r); }));
    ASSERT_EQ(c.KeyGetCount(), 2);
    EXPECT_EQ(c.KeyGetTime(1).Get(), 10);
    EXPECT_EQ(c.KeyGetInterpolation(1), KFCURVE_INTERPOLATION_LINEAR);
    // Time 5 is halfway between the keys at 0 and 10, so the linear value is 1 + 0.5 * (2 - 1) =
    // 1.5. This also shows that the curve can be evaluated after a failed read.
    EXPECT_FLOAT_EQ(c.Evaluate(KTime(5)), 1.5f);
}

TEST(KFCurveStore, DroppedKeysLeaveTheirRunsBehind) {
    // Key 2 goes back in time and is the whole of run 1; keys without a value
    // take the default value, keys beyond the runs the default attribute.
    auto file = WriteFile(true, 7100, [](KFbx& w) {
        w.FieldWriteD("Default", 6.5);
        w.FieldWriteI("KeyVer", 4007);
        const std::int64_t times[7] = {0, 10, 5, 30, 40, 50, 60};
        const float values[5] = {0, 1, 2, 3, 4};
        const std::int32_t flags[3] = {KFCURVE_INTERPOLATION_LINEAR, KFCURVE_INTERPOLATION_CONSTANT,
                                       KFCURVE_INTERPOLATION_LINEAR};
        const float data[12] = {};
        // Positions count in the file's arrays, not among the kept keys: run 0 covers keys 0 and
        // 1, run 1 covers key 2, run 2 covers keys 3 and 4, and nothing covers keys 5 and 6.
        const std::int32_t refs[3] = {2, 1, 2};
        w.FieldWriteBegin("KeyTime"); w.FieldWriteArrayLL(7, times); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyValueFloat"); w.FieldWriteArrayF(5, values); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrFlags"); w.FieldWriteArrayI(3, flags); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrDataFloat"); w.FieldWriteArrayF(12, data); w.FieldWriteEnd();
        w.FieldWriteBegin("KeyAttrRefCount"); w.FieldWriteArrayI(3, refs); w.FieldWriteEnd();
    });
    KFCurve c;
    EXPECT_FALSE(ReadFile(file, [&](KFbx& r) { return c.FbxRetrieve(r); }));
    ASSERT_EQ(c.KeyGetCount(), 6);
    const long long times[6] = {0, 10, 30, 40, 50, 60};
    // Value 2 goes away with the dropped key instead of sliding to the next one, and the last two
    // keys take the default 6.5 because only five values were stored.
    const float values[6] = {0, 1, 3, 4, 6.5f, 6.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.KeyGetTime(i).Get(), times[i]) << i;
        EXPECT_EQ(c.KeyGetValue(i), values[i]) << i;
    }
    const std::vector<KFCurve::AttrRun> runs = c.GetAttrRuns();
    // The constant run lost its only key and is gone. The two linear runs around it are equal and
    // now adjacent, yet they stay separate runs of two keys each.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].flags, unsigned(KFCURVE_INTERPOLATION_LINEAR));
    EXPECT_EQ(runs[0].count, 2);
    EXPECT_EQ(runs[1].flags, unsigned(KFCURVE_INTERPOLATION_LINEAR));
    EXPECT_EQ(runs[1].count, 2);
    EXPECT_EQ(runs[2].flags, unsigned(KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO |
                                      KFCURVE_GENERIC_TIME_INDEPENDENT));
    EXPECT_EQ(runs[2].count, 2);
}

// Hand-written legacy key lists with the letters of each key version.
TEST(KFCurveStore, LegacyLetters) {
    const long long S = 46186158000LL;
    struct Key { long long t; double v; const char* rest; };  // rest: space-separated letters/numbers
    struct Case {
        const char* name;
        int version;
        std::vector<Key> keys;
        std::function<void(const KFCurve&)> check;
    };
    const Case cases[] = {
        {"constant next and standard", 4005,
         {{0, 1, "C n"}, {S, 2, "C s"}, {2 * S, 3, "L"}},
         [](const KFCurve& c) {
             EXPECT_EQ(c.KeyGetConstantMode(0), KFCURVE_CONSTANT_NEXT);
             EXPECT_EQ(c.KeyGetConstantMode(1), KFCURVE_CONSTANT_STANDARD);
             EXPECT_EQ(c.KeyGetInterpolation(2), KFCURVE_INTERPOLATION_LINEAR);
         }},
        {"user with weights and missing tangent letter", 4005,
         {{0, 0, "U s 2 -3 a 0.5 0.25"}, {S, 10, "U"}, {2 * S, 0, "U a c"}},
         [](const KFCurve& c) {
             EXPECT_EQ(c.KeyGetTangentMode(0), KFCURVE_TANGENT_USER);
             EXPECT_FLOAT_EQ(c.KeyGetRightDerivative(0), 2.0f);
             // Weights are kept as whole units of 1/9999 with the fraction cut off: 0.5 * 9999 =
             // 4999.5 becomes 4999.
             EXPECT_FLOAT_EQ(c.KeyGetRightTangentWeight(0), 4999.0f / 9999.0f);
             // The auto key after it drops key 0's next-left weight.
             EXPECT_FALSE(c.KeyIsLeftWeighted(1));
             // A cubic key with no tangent letter after its U reads as auto.
             EXPECT_EQ(c.KeyGetTangentMode(1), KFCURVE_TANGENT_AUTO);
             EXPECT_EQ(c.KeyGetFlags(2) & KFCURVE_GENERIC_CLAMP, unsigned(KFCURVE_GENERIC_CLAMP));
         }},
        {"auto with bias, break when not cancelling", 4005,
         {{0, 0, "U p 0 40 n n"}, {S, 10, "U p 10 5 l 0.7 n"}, {2 * S, 0, "U q 1 2 r 0.3 c"}},
         [](const KFCurve& c) {
             EXPECT_FALSE(c.KeyGetBreak(0));
             EXPECT_TRUE(c.KeyGetBreak(1));  // 40 + 10 does not cancel
             // The first number after p is the right bias of the key itself, the second the left
             // bias of the next key. That is why the 40 of key 0 is weighed against the 10 of key
             // 1.
             EXPECT_FLOAT_EQ(c.KeyGetRightAuto(1), 10.0f);
             // The 0.7 was written with key 1 but is the left weight of key 2, stored as 6999
             // because 0.7 * 9999 = 6999.3.
             EXPECT_FLOAT_EQ(c.KeyGetLeftTangentWeight(2), 6999.0f / 9999.0f);
             EXPECT_EQ(c.KeyGetTangentMode(2), KFCURVE_TANGENT_AUTO_BREAK);
         }},
        {"TCB and time-independent clamp letters", 4006,
         {{0, 0, "U t 0.5 0 -1"}, {S, 10, "U a b"}, {2 * S, 0, "U a i"}},
         [](const KFCurve& c) {
             EXPECT_EQ(c.KeyGetTangentMode(0), KFCURVE_TANGENT_TCB);
             EXPECT_FLOAT_EQ(c.KeyGetDataFloat(0, 0), 0.5f);
             EXPECT_FLOAT_EQ(c.KeyGetDataFloat(0, 2), -1.0f);
             // 0x1000 is the clamp bit and 0x2000 the time-independent bit. The letter b sets
             // both, whereas i sets only the second.
             EXPECT_EQ(c.KeyGetFlags(1) & 0x3000u, 0x3000u);
             EXPECT_EQ(c.KeyGetFlags(2) & 0x3000u, 0x2000u);
         }},
        {"out-of-order key dropped", 4005,
         {{0, 0, "L"}, {2 * S, 1, "L"}, {S, 2, "L"}, {3 * S, 3, "L"}},
         [](const KFCurve& c) {
             // The key at S follows one at 2 * S and is dropped, but reading goes on, so index 2
             // is the key at 3 * S with value 3.
             ASSERT_EQ(c.KeyGetCount(), 3);
             EXPECT_FLOAT_EQ(c.KeyGetValue(2), 3.0f);
         }},
        {"unknown letter stops the list", 4005,
         {{0, 0, "L"}, {S, 1, "Z"}, {2 * S, 3, "L"}},
         [](const KFCurve& c) { EXPECT_EQ(c.KeyGetCount(), 1); }},
    };
    for (bool binary : {true, false}) {
        for (const Case& cs : cases) {
            auto file = WriteFile(binary, 6100, [&](KFbx& w) {
                w.FieldWriteD("Default", 0.0);
                w.FieldWriteI("KeyVer", cs.version);
                w.FieldWriteI("KeyCount", int(cs.keys.size()));
                w.FieldWriteBegin("Key");
                for (const Key& k : cs.keys) {
                    w.FieldWriteLL(k.t);
                    w.FieldWriteD(k.v);
                    std::string rest = k.rest;
                    std::size_t p = 0;
                    while (p < rest.size()) {
                        std::size_t q = rest.find(' ', p);
                        if (q == std::string::npos) q = rest.size();
                        std::string tok = rest.substr(p, q - p);
                        // A single digit such as 2 is also one character long, so the length alone
                        // is not enough: the token must be a letter to be written as a character.
                        if (tok.size() == 1 && std::isalpha(static_cast<unsigned char>(tok[0]))) w.FieldWriteC(tok[0]);
                        else w.FieldWriteD(std::stod(tok));
                        p = q + 1;
                    }
                }
                w.FieldWriteEnd();
            });
            KFCurve c;
            ReadFile(file, [&](KFbx& r) {
                // The result is ignored, so these cases fix only which keys and attributes come
                // out, not whether a damaged list counts as a failure.
                c.FbxRetrieve(r);
                return true;
            });
            SCOPED_TRACE(std::string(cs.name) + (binary ? " (binary)" : " (ascii)"));
            cs.check(c);
        }
    }
}

// A translation node with three child curves is stored and rebuilt. The rebuilt node is named T
// rather than Lcl Translation, so its layer type has to survive the change of name.
TEST(KFCurveNodeStore, TransformNodeRoundTrip) {
    KFCurveNode t("Lcl Translation", KFCurveNode::eLAYER_TRANSLATION);
    KFCurve curves[3];
    const char* names[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        curves[i].SetValue(float(i));
        int k = curves[i].KeyAdd(Sec(0));
        curves[i].KeySet(k, Sec(0), float(i), KFCURVE_INTERPOLATION_LINEAR);
        k = curves[i].KeyAdd(Sec(1));
        curves[i].KeySet(k, Sec(1), float(10 * i), KFCURVE_INTERPOLATION_LINEAR);
        auto child = std::make_unique<KFCurveNode>(names[i]);
        // The source children only borrow curves that live in the array above, whereas the
        // children read back must own theirs, as checked further down.
        child->FCurveSetBorrowed(&curves[i]);
        t.Add(std::move(child));
    }
    t.SetLayerType(KFCurveNode::eLAYER_TRANSLATION);
    for (bool binary : {true, false}) {
        auto file = WriteFile(binary, 6100, [&](KFbx& w) { EXPECT_TRUE(t.FbxStore(w)); });
        KFCurveNode back;
        ReadFile(file, [&](KFbx& r) {
            // The node writes its own Channel record inside the Curve record made by WriteFile.
            // The name is the record's value and has to be read before entering the block.
            if (!r.FieldReadBegin("Channel")) return false;
            back.SetName(r.FieldReadS().c_str());
            bool ok = r.FieldReadBlockBegin() && back.FbxRetrieve(r);
            r.FieldReadBlockEnd();
            r.FieldReadEnd();
            return ok;
        });
        EXPECT_STREQ(back.GetName(), "T");
        EXPECT_EQ(back.GetLayerType(), KFCurveNode::eLAYER_TRANSLATION);
        EXPECT_EQ(back.FCurveGet(), nullptr);
        ASSERT_EQ(back.GetCount(), 3);
        for (int i = 0; i < 3; ++i) {
            KFCurveNode* c = back.Find(names[i]);
            ASSERT_NE(c, nullptr);
            ASSERT_NE(c->FCurveGet(), nullptr);
            EXPECT_TRUE(c->FCurveIsOwned());
            EXPECT_EQ(c->FCurveGet()->KeyGetCount(), 2);
            // Each curve runs from i to 10 * i over one second, so the middle is 5.5 * i, for
            // example 11 for Z.
            EXPECT_FLOAT_EQ(c->FCurveGet()->Evaluate(Sec(0.5)), 5.0f * i + 0.5f * i);
        }
    }
}

// The layer type that results depends on the name and the number of children, and a stored type
// does not override them. R with three children is a rotation though no type is stored, while R
// with one child ends up with none despite a stored 2. The long translation name needs no children
// at all.
TEST(KFCurveNodeStore, LayerTypeFollowsName) {
    struct Case { const char* name; int children; int storedType; int expected; } cases[] = {
        {"R", 3, 0, KFCurveNode::eLAYER_ROTATION},
        {"R", 1, 2, KFCurveNode::eLAYER_NONE},
        {"Visibility", 0, 2, KFCurveNode::eLAYER_NONE},
        {"IK Reach Translation", 0, 0, KFCurveNode::eLAYER_TRANSLATION},
        {"S", 3, 0, KFCurveNode::eLAYER_SCALING},
    };
    for (const Case& cs : cases) {
        auto file = WriteFile(true, 6100, [&](KFbx& w) {
            w.FieldWriteBegin("Channel");
            w.FieldWriteS(cs.name);
            w.FieldWriteBlockBegin();
            for (int i = 0; i < cs.children; ++i) {
                w.FieldWriteBegin("Channel");
                // The children are named X, Y and Z in turn, and each holds only a default value,
                // so a channel without keys still counts as a child.
                w.FieldWriteS(std::string(1, char('X' + i)).c_str());
                w.FieldWriteBlockBegin();
                w.FieldWriteD("Default", 1.0);
                w.FieldWriteBlockEnd();
                w.FieldWriteEnd();
            }
            // A type of 0 is left out of the file, which tests the case where the field is absent.
            if (cs.storedType) w.FieldWriteI("LayerType", cs.storedType);
            w.FieldWriteBlockEnd();
            w.FieldWriteEnd();
        });
        KFCurveNode n;
        ReadFile(file, [&](KFbx& r) {
            if (!r.FieldReadBegin("Channel")) return false;
            n.SetName(r.FieldReadS().c_str());
            if (r.FieldReadBlockBegin()) {
                n.FbxRetrieve(r);
                r.FieldReadBlockEnd();
            }
            r.FieldReadEnd();
            return true;
        });
        EXPECT_EQ(n.GetLayerType(), cs.expected) << cs.name << " " << cs.children;
        EXPECT_EQ(n.GetCount(), cs.children);
    }
}

// In text a float such as 3 can look like an integer. The third data word is a float bias in a TCB
// key but two packed weights in other keys, so the reader has to tell the two apart by the key's
// flags.
TEST(KFCurveStore, TextTcbBiasIsAFloat) {
    KFCurve c;
    c.KeyAdd(Sec(0));
    c.KeyAdd(Sec(1));
    c.KeySetTCB(0, Sec(0), 0.0f, 1.0f, 2.0f, 3.0f);  // integral values in every word
    auto file = WriteFile(false, 7100, [&](KFbx& w) { c.FbxStore(w); });
    KFCurve d;
    ASSERT_TRUE(ReadFile(file, [&](KFbx& r) { return d.FbxRetrieve(r); }));
    EXPECT_FLOAT_EQ(d.KeyGetDataFloat(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(d.KeyGetDataFloat(0, 1), 2.0f);
    EXPECT_FLOAT_EQ(d.KeyGetDataFloat(0, 2), 3.0f);
    // Key 1 kept its default attribute, so its third word has to come back with the same bits and
    // not be converted like the bias.
    EXPECT_EQ(d.KeyGet(1).GetDataWord(2), c.KeyGet(1).GetDataWord(2));  // packed weights
}
