/*
 * Checks KDataType entries looked up by name: byte size, channel count and channel names, the sort
 * order of the table, and the text that Parse reads and Format writes. The tests use the pointers
 * from Find directly and create no manager.
 */
#include "fbx/core/KDataType.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fbx;

TEST(ChannelTypes, LayoutsAndNames) {
    // "?" is expected for a channel without a name, as channel 2 of "Translation UV", and for an
    // index past the end, as 2 on "Number".
    struct Case { const char* name; int size, channels; const char* ch0; const char* ch2; };
    const Case cases[] = {
        {"Number", 8, 1, "?", "?"}, {"Visibility", 8, 1, "?", "?"}, {"Lcl Translation", 24, 3, "x", "z"},
        {"Color", 24, 3, "r", "b"}, {"Translation UV", 24, 3, "U", "?"}, {"HSB", 24, 3, "H", "B"},
        {"Quaternion", 32, 4, "x", "z"}, {"ColorAndAlpha", 32, 4, "r", "b"}, {"Matrix Rotation", 128, 16, "?", "?"},
        {"Time", 8, 0, "?", "?"},
    };
    for (const Case& c : cases) {
        const KDataType* t = KDataType::Find(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->GetSize(), c.size) << c.name;
        EXPECT_EQ(t->GetChannelCount(), c.channels) << c.name;
        EXPECT_STREQ(t->GetChannelName(0), c.ch0) << c.name;
        EXPECT_STREQ(t->GetChannelName(2), c.ch2) << c.name;
        EXPECT_STREQ(t->GetChannelName(-1), "?");
    }
    EXPECT_EQ(KDataType::Find("Vector3"), nullptr);
    EXPECT_EQ(KDataType::Find("number"), nullptr);  // byte-wise
    // Strictly rising order between neighbours also rules out two entries with the same name.
    for (int i = 1; i < KDataType::GetCount(); ++i)
        EXPECT_LT(std::strcmp(KDataType::Get(i - 1)->GetName(), KDataType::Get(i)->GetName()), 0);
}

TEST(ChannelTypes, ParseAndFormat) {
    const KDataType* v = KDataType::Find("Vector");
    double d[4] = {9, 9, 9, 9};
    EXPECT_TRUE(v->Parse("{1.5,2,-3}", d));
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[2], -3.0);
    EXPECT_EQ(v->Format(d), "{1.50,2.00,-3.00}");
    // The 7s would show whether a rejected text had already overwritten the first value.
    double keep[3] = {7, 7, 7};
    EXPECT_FALSE(v->Parse("{1,2}", keep));      // too few values
    EXPECT_FALSE(v->Parse("{1,2,3,4}", keep));  // too many
    EXPECT_FALSE(v->Parse("1,2,3", keep));      // no braces
    EXPECT_EQ(keep[0], 7.0);
    const KDataType* n = KDataType::Find("Number");
    EXPECT_TRUE(n->Parse("2.345", d));
    // Format keeps two decimals, so 2.345 does not survive a round trip through text.
    EXPECT_EQ(n->Format(d), "2.35");
    n->SetZero(d);
    EXPECT_EQ(d[0], 0.0);
    const KDataType* q = KDataType::Find("Quaternion");
    EXPECT_TRUE(q->Parse("{0,0,0,1}", d));
    EXPECT_EQ(d[3], 1.0);
}
