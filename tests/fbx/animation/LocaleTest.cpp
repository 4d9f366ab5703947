// Numbers read and written by the document model do not follow the process locale:
// under a decimal-comma LC_NUMERIC, "1.5" still means one and a half.
//
// The test needs a decimal-comma locale on the machine. It skips without one, unless
// KORU_REQUIRE_COMMA_LOCALE is set (CI installs one and sets it), where it fails.
#include "fbx/animation/KFCurve.h"
#include "fbx/core/KDataType.h"
#include "fbx/core/KFbxValue.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/time/KNumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace fbx;

namespace {

struct CommaLocale : ::testing::Test {
    void SetUp() override {
        for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"})
            if (std::setlocale(LC_NUMERIC, n)) {
                active = true;
                break;
            }
        if (!active) {
            if (std::getenv("KORU_REQUIRE_COMMA_LOCALE")) FAIL() << "no decimal-comma locale installed";
            GTEST_SKIP() << "no locale with a decimal comma installed";
        }
        // The C library now misreads a decimal point: the test would prove nothing otherwise.
        ASSERT_NE(std::strtod("1.5", nullptr), 1.5);
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
    bool active = false;
};

KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

}  // namespace

TEST_F(CommaLocale, Fbx6AsciiCurvesRoundTrip) {
    // FBX 6 ASCII curves store their keys as text ("Key: 0,1.25,L,...").
    KFCurve c;
    c.SetValue(0.75f);
    c.KeyAdd(Sec(0));
    c.KeyAdd(Sec(0.5));
    c.KeySet(0, Sec(0), 1.25f, KFCURVE_INTERPOLATION_LINEAR);
    c.KeySet(1, Sec(0.5), -3.5f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.5f, -0.25f);
    KFbx w;
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 6100, false));
    ASSERT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("Curve");
    w.FieldWriteBlockBegin();
    ASSERT_TRUE(c.FbxStore(w, false, false, 4005));
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    ASSERT_TRUE(w.ProjectClose());
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(text.find("1,25"), std::string::npos) << "a decimal comma was written";

    KFbx r;
    ASSERT_TRUE(r.ProjectOpenMemory(out.data(), out.size(), "curve.fbx")) << r.GetLastErrorString();
    ASSERT_TRUE(r.FieldReadBegin("Curve") && r.FieldReadBlockBegin());
    KFCurve d;
    ASSERT_TRUE(d.FbxRetrieve(r));
    ASSERT_EQ(d.KeyGetCount(), 2);
    EXPECT_EQ(d.KeyGet(0).GetValue(), 1.25f);
    EXPECT_EQ(d.KeyGet(1).GetValue(), -3.5f);
    EXPECT_EQ(d.KeyGet(1).GetTime(), Sec(0.5));
    EXPECT_EQ(d.GetValue(), 0.75f);
}

TEST_F(CommaLocale, DataTypeTextAndValueConversions) {
    const KDataType* number = KDataType::Find("Number");
    const KDataType* vector = KDataType::Find("Vector");
    ASSERT_TRUE(number && vector);
    double v[4] = {};
    ASSERT_TRUE(number->Parse("2.5", v));
    EXPECT_EQ(v[0], 2.5);
    EXPECT_EQ(number->Format(v), "2.50");
    ASSERT_TRUE(vector->Parse("{1.5, -0.25,3e2}", v));
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], -0.25);
    EXPECT_EQ(v[2], 300.0);
    EXPECT_EQ(vector->Format(v), "{1.50,-0.25,300.00}");

    detail::Value s, d;
    s.SetString("6.125");
    ASSERT_TRUE(s.ConvertTo(eDOUBLE1, d));
    EXPECT_EQ(d.GetDouble(), 6.125);
    d.SetDouble(1.5);
    ASSERT_TRUE(d.ConvertTo(eSTRING, s));
    EXPECT_EQ(s.GetString(), "1.500000");
}

TEST(NumberText, ReadsWhatStrtodReadsInTheCLocale) {
    struct {
        const char* text;
        double value;
        int used;  // characters taken; 0 for no number
    } const rows[] = {
        {"1.5", 1.5, 3},   {"  -2e3x", -2000.0, 6}, {"+0.25", 0.25, 5}, {".5", 0.5, 2},
        {"7", 7.0, 1},     {"1e-400", 0.0, 6},      {"-1e400", -HUGE_VAL, 6},
        {"", 0.0, 0},      {"abc", 0.0, 0},         {"+-1", 0.0, 0},    {"1,5", 1.0, 1},
    };
    for (const auto& r : rows) {
        double v = 0.0;
        const char* end = text::ParseDouble(r.text, v);
        EXPECT_EQ(end - r.text, r.used) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
    }
    double v = 0.0;
    EXPECT_NE(text::ParseDouble("nan", v), nullptr);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(text::FormatFixed(1.0 / 3.0, 6), "0.333333");
    EXPECT_EQ(text::FormatGeneral(29.97), "29.97");
    EXPECT_EQ(text::FormatGeneral(1e20), "1e+20");
}
