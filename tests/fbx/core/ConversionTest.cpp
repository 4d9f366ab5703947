/*
 * Tests how detail::Value converts between the basic types, how floats map to half floats, and how
 * data types are found by name. ConvertTo takes the target type and an output value and returns
 * false for a pair it does not support. The small builders make the inputs, and results are
 * compared as whole values or through a typed getter. The conversion tests need no manager,
 * whereas the data type registry exists only while one is alive.
 */
#include "fbx/core/KFbxDataType.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace fbx;
using detail::Value;

namespace {

Value Num(double d) {
    Value v;
    v.SetDouble(d);
    return v;
}
Value Str(const char* s) {
    Value v;
    v.SetString(s);
    return v;
}
Value Vec3(double a, double b, double c) {
    Value v;
    const double d[3] = {a, b, c};
    v.SetDoubles(eDOUBLE3, d);
    return v;
}

}  // namespace

TEST(Conversion, DoubleToIntegerKindsTruncatesTowardZero) {
    // The expected number is stored with the target kind before comparing, so a result with the
    // right number but the wrong type is meant to stand out.
    struct Case { double in; EFbxType to; std::int64_t expect; };
    // Narrow kinds keep the low bits after truncation: -1 becomes 255 in an unsigned byte, 300 -
    // 256 gives 44, and 70000 - 65536 gives 4464.
    const Case cases[] = {
        {3.7, eINTEGER1, 3}, {-3.7, eINTEGER1, -3}, {3.7, eENUM, 3}, {-1.0, eUBYTE1, 255},
        {300.0, eBYTE1, 44}, {70000.0, eSHORT1, 4464}, {1e12, eLONGLONG1, 1000000000000LL},
    };
    for (const Case& c : cases) {
        Value out;
        ASSERT_TRUE(Num(c.in).ConvertTo(c.to, out)) << c.in;
        Value expect;
        expect.SetInt(c.to, c.expect);
        EXPECT_EQ(out, expect) << c.in << " -> type " << c.to;
    }
}

// Casting such values straight to an integer is undefined in C++. The conversion instead stops at
// the ends of the 64-bit range and turns NaN into 0, while a float target receives infinity.
TEST(Conversion, OutOfRangeAndNanFloatingValuesDoNotOverflow) {
    Value out;
    ASSERT_TRUE(Num(1e300).ConvertTo(eLONGLONG1, out));
    EXPECT_EQ(out.GetI64(), std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(Num(-1e300).ConvertTo(eLONGLONG1, out));
    EXPECT_EQ(out.GetI64(), std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(Num(std::nan("")).ConvertTo(eINTEGER1, out));
    EXPECT_EQ(out.GetI32(), 0);
    ASSERT_TRUE(Num(1e300).ConvertTo(eFLOAT1, out));
    EXPECT_TRUE(std::isinf(out.GetFloat()));
}

TEST(Conversion, NumbersAndVectors) {
    Value out;
    // A single number fills every component of a 2 or 3 vector, but is refused for 4 components
    // and for a matrix.
    ASSERT_TRUE(Num(3.7).ConvertTo(eDOUBLE3, out));
    EXPECT_EQ(out, Vec3(3.7, 3.7, 3.7));
    ASSERT_TRUE(Num(2.0).ConvertTo(eDOUBLE2, out));
    EXPECT_EQ(out.GetDoubles()[1], 2.0);
    EXPECT_FALSE(Num(2.0).ConvertTo(eDOUBLE4, out));
    EXPECT_FALSE(Num(2.0).ConvertTo(eDOUBLE44, out));
    ASSERT_TRUE(Vec3(4, 5, 6).ConvertTo(eDOUBLE1, out));
    EXPECT_EQ(out.GetDouble(), 4.0);
    ASSERT_TRUE(Vec3(4, 5, 6).ConvertTo(eDOUBLE4, out));
    EXPECT_EQ(out.GetDoubles()[2], 6.0);
    // Widening from 3 to 4 components sets the last to 0, and going back to 3 drops it. Narrowing
    // from 3 to 2 is not offered.
    EXPECT_EQ(out.GetDoubles()[3], 0.0);
    Value back;
    ASSERT_TRUE(out.ConvertTo(eDOUBLE3, back));
    EXPECT_EQ(back, Vec3(4, 5, 6));
    EXPECT_FALSE(Vec3(1, 2, 3).ConvertTo(eINTEGER1, out));
    EXPECT_FALSE(Vec3(1, 2, 3).ConvertTo(eDOUBLE2, out));
}

TEST(Conversion, BoolRules) {
    Value out;
    // The test is against zero and comes without truncation, so 0.5 is true although it would
    // become 0 as an integer.
    ASSERT_TRUE(Num(0.5).ConvertTo(eBOOL1, out));
    EXPECT_TRUE(out.GetBool());
    ASSERT_TRUE(Num(0.0).ConvertTo(eBOOL1, out));
    EXPECT_FALSE(out.GetBool());
    Value t;
    t.SetBool(true);
    ASSERT_TRUE(t.ConvertTo(eDOUBLE1, out));
    EXPECT_EQ(out.GetDouble(), 1.0);
    struct Case { const char* text; bool expect; };
    // Only the exact text "true" counts. Other text still converts successfully, but to false.
    for (const Case& c : {Case{"true", true}, Case{"TRUE", false}, Case{"1", false}, Case{"", false}}) {
        ASSERT_TRUE(Str(c.text).ConvertTo(eBOOL1, out));
        EXPECT_EQ(out.GetBool(), c.expect) << c.text;
    }
}

TEST(Conversion, ToAndFromText) {
    struct Case { Value v; const char* expect; };
    Value i; i.SetInt(eINTEGER1, -42);
    Value ll; ll.SetInt(eLONGLONG1, 9000000000LL);
    Value b; b.SetBool(false);
    Value d; d.SetDistance(2.5f, "cm");
    const Case cases[] = {{i, "-42"}, {ll, "9000000000"}, {Num(1.5), "1.500000"}, {b, "false"},
                          {Vec3(1, 2, 3), "1.000000,2.000000,3.000000"}, {d, "2.500000 cm"}};
    for (const Case& c : cases) {
        Value out;
        ASSERT_TRUE(c.v.ConvertTo(eSTRING, out));
        EXPECT_EQ(out.GetString(), c.expect);
    }
    Value out;
    // Leading blanks are skipped and reading stops at the first character that is not a digit.
    ASSERT_TRUE(Str("  12abc").ConvertTo(eINTEGER1, out));
    EXPECT_EQ(out.GetI32(), 12);
    ASSERT_TRUE(Str("99999999999").ConvertTo(eINTEGER1, out));  // saturates like a clamped atoi
    EXPECT_EQ(out.GetI32(), std::numeric_limits<int>::max());
    // This number does not fit in 32 bits, so it shows that the text is read at full width.
    ASSERT_TRUE(Str("123456789012").ConvertTo(eLONGLONG1, out));
    EXPECT_EQ(out.GetI64(), 123456789012LL);
    ASSERT_TRUE(Str("2.25").ConvertTo(eDOUBLE1, out));
    EXPECT_EQ(out.GetDouble(), 2.25);
    // Vectors can be written as text but not read back from it.
    EXPECT_FALSE(Str("1,2,3").ConvertTo(eDOUBLE3, out));
    Value tm;
    tm.SetTime(46186158000LL);
    ASSERT_TRUE(tm.ConvertTo(eSTRING, out));
    // Compared with what KTime itself prints, so the test does not fix the layout of time text.
    EXPECT_EQ(out.GetString(), KTime(46186158000LL).GetTimeString());
}

TEST(Conversion, BlobsCarryTheValueBytes) {
    Value out;
    ASSERT_TRUE(Vec3(1, 2, 3).ConvertTo(eBLOB, out));
    ASSERT_EQ(out.GetBlob().size(), 24u);
    Value back;
    ASSERT_TRUE(out.ConvertTo(eDOUBLE3, back));
    EXPECT_EQ(back, Vec3(1, 2, 3));
    // Too short for the target: fails and leaves the zero value.
    Value shortBlob;
    // Two bytes cannot fill an 8-byte double.
    shortBlob.SetBlob("ab", 2);
    EXPECT_FALSE(shortBlob.ConvertTo(eDOUBLE1, back));
    EXPECT_EQ(back.GetDouble(), 0.0);
    // A byte other than 0/1 still reads as a proper bool.
    Value b;
    const unsigned char seven = 7;
    b.SetBlob(&seven, 1);
    ASSERT_TRUE(b.ConvertTo(eBOOL1, back));
    EXPECT_TRUE(back.GetBool());
    ASSERT_TRUE(Str("hey").ConvertTo(eBLOB, out));
    // The blob holds the three letters without a terminating zero.
    EXPECT_EQ(out.GetBlob().size(), 3u);
}

TEST(Conversion, UnlistedPairsFail) {
    Value out;
    Value ref(eREFERENCE);
    EXPECT_FALSE(ref.ConvertTo(eDOUBLE1, out));
    Value tm;
    tm.SetTime(5);
    // Time and double do not convert in either direction, although time does convert to text.
    EXPECT_FALSE(tm.ConvertTo(eDOUBLE1, out));
    EXPECT_FALSE(Num(1).ConvertTo(eTIME, out));
}

TEST(HalfFloat, ConversionEdgeCases) {
    struct Case { float in; std::uint16_t bits; };
    const Case cases[] = {
        {65504.0f, 0x7BFF},               // largest finite half
        {65536.0f, 0x7C00},               // 2^16 -> infinity
        {std::ldexp(1.0f, -24), 0x0001},  // smallest subnormal
        {std::ldexp(1.0f, -30), 0x0000},  // below the smallest subnormal -> zero
        {-2.0f, 0xC000},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // fraction truncated, not rounded
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const Case& c : cases) EXPECT_EQ(FbxFloatToHalfBits(c.in), c.bits) << c.in;
    // The sign bit is masked out, since only the other 15 bits of a converted NaN are fixed: all
    // of them are set.
    EXPECT_EQ(FbxFloatToHalfBits(std::nanf("")) & 0x7FFF, 0x7FFF);
    EXPECT_EQ(FbxHalfBitsToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(FbxHalfBitsToFloat(0x0001), std::ldexp(1.0f, -24));
    // A subnormal half counts in steps of 2^-24, so 0x0200 is 512 * 2^-24 = 2^-15.
    EXPECT_EQ(FbxHalfBitsToFloat(0x0200), std::ldexp(1.0f, -15));
    EXPECT_TRUE(std::isinf(FbxHalfBitsToFloat(0xFC00)));
    EXPECT_TRUE(std::isnan(FbxHalfBitsToFloat(0x7E00)));
    // Every finite half survives a round trip through binary32.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        // Skips infinities and NaNs, whose exponent bits are all set. NaNs with different
        // fractions all come back as 0x7FFF and could not match.
        if ((h & 0x7C00) == 0x7C00) continue;
        ASSERT_EQ(FbxFloatToHalfBits(FbxHalfBitsToFloat(static_cast<std::uint16_t>(h))), h) << h;
    }
    Value v;
    v.SetDouble(65504.0);
    Value half;
    ASSERT_TRUE(v.ConvertTo(eHALFFLOAT, half));
    Value back;
    ASSERT_TRUE(half.ConvertTo(eDOUBLE1, back));
    EXPECT_EQ(back.GetDouble(), 65504.0);
}

TEST(DataTypes, RegistryAndFileTypeNames) {
    // Holds only if earlier tests in the same process have destroyed their managers.
    EXPECT_FALSE(FbxFindDataType("Bool").IsValid());  // no live manager: no registry
    KFbxSdkManager* m = KFbxSdkManager::Create();
    ASSERT_NE(m, nullptr);
    struct Case { const char* name; EFbxType base; const char* file; };
    // Types with the same base can have different file names: "Bool" writes "bool", but
    // "LayerElementHole" writes "Action". The name of the type has to be looked at, not just its
    // base.
    const Case cases[] = {
        {"Bool", eBOOL1, "bool"}, {"LayerElementHole", eBOOL1, "Action"}, {"Lcl Translation", eDOUBLE3, "ColorRGB"},
        {"Number", eDOUBLE1, "double"}, {"Vector", eDOUBLE3, "Vector3D"}, {"Integer", eINTEGER1, "int"},
        {"Camera Index", eINTEGER1, "int"}, {"KString", eSTRING, "KString"}, {"Url", eSTRING, "KString"},
        {"Matrix", eDOUBLE44, "matrix4x4"}, {"Time", eTIME, "KTime"}, {"object", eREFERENCE, "object"},
        {"LayerElementMaterial", eREFERENCE, "ReferenceProperty"}, {"Compound", eUNIDENTIFIED, "Compound"},
        {"LayerElementUndefined", eUNIDENTIFIED, "event"},
        {"stringlist", eENUM, "stringlist"}, {"Presets", eENUM, "Presets"}, {"HalfFloat", eHALFFLOAT, "HalfFloat"},
    };
    for (const Case& c : cases) {
        KFbxDataType t = m->GetDataTypeFromName(c.name);
        ASSERT_TRUE(t.IsValid()) << c.name;
        EXPECT_EQ(t.GetType(), c.base) << c.name;
        EXPECT_STREQ(t.GetName(), c.name);
        EXPECT_STREQ(t.GetFileTypeName(), c.file) << c.name;
    }
    EXPECT_FALSE(m->GetDataTypeFromName("NotAType").IsValid());
    EXPECT_FALSE(m->GetDataTypeFromName("bool").IsValid());  // names are case-sensitive
    EXPECT_STREQ(KFbxDataType().GetFileTypeName(), "unknown");
    EXPECT_EQ(FbxGetDataType(0), DTByte);
    EXPECT_EQ(m->GetDataTypeFromName("Vector"), DTDouble3);
    EXPECT_NE(DTDouble3, DTColor3);  // same base type, different types
    KFbxDataType mine = m->CreateFbxDataType("MyType", eDOUBLE2);
    ASSERT_TRUE(mine.IsValid());
    EXPECT_EQ(m->GetDataTypeFromName("MyType"), mine);
    // Creating the same name and base again returns the existing type.
    EXPECT_EQ(m->CreateFbxDataType("MyType", eDOUBLE2), mine);
    // A type added at run time has no file name of its own and gets the one that goes with its
    // base.
    EXPECT_STREQ(mine.GetFileTypeName(), "Vector2D");
    m->Destroy();
    // Types that were added go away together with the last manager.
    EXPECT_FALSE(FbxFindDataType("MyType").IsValid());
}
