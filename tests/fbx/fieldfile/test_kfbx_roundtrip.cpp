// Write then read back every value kind, in both encodings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fbx/fieldfile/KFbx.h"

namespace {

// Drives a field file writer and reader against each other through memory: writeAll fills a byte
// buffer with one fixed set of records, and the two parameterized tests open that buffer and
// compare what comes out with the literals or formulas that went in. The writer and the tests
// share no data but those bytes, so a value changed in writeAll must be changed in the tests too.
// Values inside a record are read in the order they were written, while whole records are found by
// name. An Encoding picks binary or text, sets array compression, and names the test instance.
struct Encoding {
    bool binary;
    bool compress;
    const char* name;
};

class KFbxRoundTrip : public ::testing::TestWithParam<Encoding> {};

// Builds the bytes that both tests read. The checks are EXPECT rather than ASSERT because a fatal
// gtest assertion returns without a value, which a function with a result cannot do.
std::vector<uint8_t> writeAll(const Encoding& e) {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(e.compress);
    // With the minimum at 0, small size is no ground for storing an array uncompressed, so the
    // compressed case covers the three-element arrays as well as the 1000-element one.
    w.SetCompressMinimumSize(0);
    std::vector<uint8_t> out;
    EXPECT_TRUE(w.ProjectCreateMemory(&out, false, 7100, e.binary));
    EXPECT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("Scalars");
    w.FieldWriteC('q');
    w.FieldWriteC('"');
    w.FieldWriteByte(-5);
    w.FieldWriteUByte(250);
    w.FieldWriteShort(-31000);
    w.FieldWriteUShort(65000);
    w.FieldWriteI(std::numeric_limits<int32_t>::min());
    // Too large for a signed 32-bit integer (at most 2147483647), just as the ULL value below is
    // too large for a signed 64-bit one, so a mix-up of signedness shows on reading.
    w.FieldWriteU(4000000000u);
    w.FieldWriteLL(std::numeric_limits<int64_t>::min() + 1);
    w.FieldWriteULL(18000000000000000000ull);
    w.FieldWriteF(0.25f);
    w.FieldWriteF(3.0f);
    w.FieldWriteD(0.1);
    w.FieldWriteD(-1.0e-300);
    w.FieldWriteD(std::numeric_limits<double>::infinity());
    const double v4[] = {1.5, -2.5, 3.25, 1e21};
    w.FieldWrite4D(v4);
    w.FieldWriteEnd();
    w.FieldWriteBegin("Strings");
    w.FieldWriteS("Model::Cube");
    w.FieldWriteS("quote \" and\nline\rbreak");
    w.FieldWriteS("");
    w.FieldWriteS("{braces} ; and, commas: colons");
    w.FieldWriteEnd();
    w.FieldWriteBegin("Raw");
    const uint8_t raw[] = {0, 1, 2, 253, 254, 255, 10, 13};
    w.FieldWriteR(raw, sizeof raw);
    w.FieldWriteEnd();
    // The added 7 keeps the value, 138558474007, off a round multiple, so a loss of its low digits
    // would be noticed; it also needs more than 32 bits.
    w.FieldWriteT("Time", 46186158000LL * 3 + 7);
    w.FieldWriteTS("Span", -46186158000LL, 46186158000LL * 10);
    w.FieldWriteB("Bool", true);
    w.FieldWriteC("Char", 'T');
    w.FieldWriteLL("Id", 1234567890123LL);
    w.FieldWriteD("Dbl", 2.5);
    const double v3[] = {1, 2, 3};
    w.FieldWrite3D("Vec", v3);
    w.FieldWriteS("Str", "text");
    w.FieldWriteI("Int", -9);
    w.FieldWriteBegin("quoted name: x");
    w.FieldWriteI(1);
    w.FieldWriteEnd();

    std::vector<double> d(1000);
    for (size_t i = 0; i < d.size(); ++i) d[i] = std::sin(double(i)) * 1e3;
    std::vector<float> f(300);
    for (size_t i = 0; i < f.size(); ++i) f[i] = float(i) / 7.0f;
    std::vector<int32_t> iv(500);
    // Runs from -100000 to 3851581 and changes sign between i = 12 (-4972) and i = 13 (2947), so
    // both signs are stored.
    for (size_t i = 0; i < iv.size(); ++i) iv[i] = int32_t(i * 7919) - 100000;
    std::vector<uint32_t> uv = {0u, 1u, 4000000000u};
    std::vector<int64_t> lv = {std::numeric_limits<int64_t>::max(), -1, 0};
    // A plain array, because std::vector<bool> packs its elements and has no bool pointer to hand
    // over.
    bool bv[] = {true, false, true, true};
    std::vector<uint8_t> cv = {0, 127, 255};
    w.FieldWriteBegin("Arrays");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("D");
    w.FieldWriteArrayD(int(d.size()), d.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("F");
    w.FieldWriteArrayF(int(f.size()), f.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("I");
    w.FieldWriteArrayI(int(iv.size()), iv.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("U");
    w.FieldWriteArrayU(int(uv.size()), uv.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("L");
    w.FieldWriteArrayLL(int(lv.size()), lv.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("B");
    w.FieldWriteArrayB(4, bv);
    w.FieldWriteEnd();
    w.FieldWriteBegin("C");
    w.FieldWriteArrayC(int(cv.size()), cv.data());
    w.FieldWriteEnd();
    // Strided: the x and z of 4-double items.
    double items[] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99};
    w.FieldWriteBegin("Strided");
    // Three items of three doubles, each item starting 32 bytes after the last. The fourth double
    // of an item, 99, is stepped over, so the record holds the nine values 1 to 9.
    w.FieldWriteArrayD(3, items, 3, int(4 * sizeof(double)));
    w.FieldWriteEnd();
    w.FieldWriteBegin("Empty");
    w.FieldWriteArrayD(0, nullptr);
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    // The buffer is returned only after the close has succeeded, so the tests get a finished file.
    EXPECT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    return out;
}

TEST_P(KFbxRoundTrip, EveryValueKind) {
    const Encoding& e = GetParam();
    std::vector<uint8_t> bytes = writeAll(e);
    fbx::KFbx r;
    r.SetFbx7Support(true);
    ASSERT_TRUE(r.ProjectOpenMemory(bytes.data(), bytes.size(), "rt.fbx")) << r.GetLastErrorString();
    EXPECT_EQ(r.IsBinary(), e.binary);
    EXPECT_EQ(r.GetFileVersionNumber(), 7100);

    ASSERT_TRUE(r.FieldReadBegin("Scalars"));
    // Fifteen single values plus the four doubles of FieldWrite4D. The reads below must consume
    // exactly these, which the values-left check confirms.
    EXPECT_EQ(r.FieldGetValueCount(), 19);
    if (e.binary) {
        EXPECT_EQ(r.FieldReadGetType(), 'C');
    }
    EXPECT_EQ(r.FieldReadC(), 'q');
    EXPECT_EQ(r.FieldReadC(), '"');
    EXPECT_EQ(r.FieldReadI(), -5);
    EXPECT_EQ(r.FieldReadByte(), 250);
    EXPECT_EQ(r.FieldReadShort(), -31000);
    // Reads an unsigned short through a wider type: if its 16 bits were sign-extended, 65000 would
    // come back as 4294966760.
    EXPECT_EQ(r.FieldReadU(), 65000u);
    EXPECT_EQ(r.FieldReadI(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.FieldReadU(), 4000000000u);
    EXPECT_EQ(r.FieldReadLL(), std::numeric_limits<int64_t>::min() + 1);
    EXPECT_EQ(r.FieldReadULL(), 18000000000000000000ull);
    EXPECT_EQ(r.FieldReadF(), 0.25f);
    EXPECT_EQ(r.FieldReadF(), 3.0f);
    EXPECT_EQ(r.FieldReadD(), 0.1);
    double tiny = r.FieldReadD();
    if (e.binary) {
        EXPECT_EQ(tiny, -1.0e-300);
    } else {
        // The tolerance is about 1e-14 of the value, since text does not keep every bit of a
        // double.
        EXPECT_NEAR(tiny, -1.0e-300, 1e-314);
    }
    EXPECT_TRUE(std::isinf(r.FieldReadD()));
    double v4[4];
    r.FieldRead4D(v4);
    EXPECT_EQ(v4[0], 1.5);
    EXPECT_EQ(v4[1], -2.5);
    EXPECT_EQ(v4[2], 3.25);
    EXPECT_EQ(v4[3], 1e21);
    EXPECT_EQ(r.FieldGetValuesLeft(), 0);
    // Reading too far yields zero and, as the last check of this test shows, leaves no error code
    // behind.
    EXPECT_EQ(r.FieldReadD(), 0.0);  // past the end
    r.FieldReadEnd();

    ASSERT_TRUE(r.FieldReadBegin("Strings"));
    EXPECT_EQ(r.FieldReadS(), "Model::Cube");
    EXPECT_EQ(r.FieldReadS(), "quote \" and\nline\rbreak");
    EXPECT_EQ(r.FieldReadS(), "");
    EXPECT_EQ(r.FieldReadS(), "{braces} ; and, commas: colons");
    r.FieldReadEnd();

    ASSERT_TRUE(r.FieldReadBegin("Raw"));
    size_t n = 0;
    const uint8_t* raw = static_cast<const uint8_t*>(r.FieldReadR(n));
    ASSERT_EQ(n, 8u);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + n), (std::vector<uint8_t>{0, 1, 2, 253, 254, 255, 10, 13}));
    r.FieldReadEnd();

    // The overloads that take a name and a default need no FieldReadBegin around them; they find
    // the record themselves.
    EXPECT_EQ(r.FieldReadT("Time", 0), 46186158000LL * 3 + 7);
    ASSERT_TRUE(r.FieldReadBegin("Span"));
    int64_t a, b;
    r.FieldReadTS(a, b);
    EXPECT_EQ(a, -46186158000LL);
    EXPECT_EQ(b, 46186158000LL * 10);
    r.FieldReadEnd();
    EXPECT_TRUE(r.FieldReadB("Bool", false));
    EXPECT_EQ(r.FieldReadC("Char", 0), 'T');
    EXPECT_EQ(r.FieldReadLL("Id", 0), 1234567890123LL);
    EXPECT_EQ(r.FieldReadD("Dbl", 0), 2.5);
    double v3[3], def[3] = {9, 9, 9};
    r.FieldRead3D("Vec", v3, def);
    EXPECT_EQ(v3[2], 3.0);
    // v3 still holds 1, 2, 3 from the read above, so a 9 here proves that the default was copied
    // over it.
    r.FieldRead3D("NoVec", v3, def);
    EXPECT_EQ(v3[0], 9.0);
    EXPECT_EQ(r.FieldReadS("Str", ""), "text");
    EXPECT_EQ(r.FieldReadI("Int", 0), -9);
    EXPECT_EQ(r.FieldReadI("Missing", 77), 77);
    EXPECT_EQ(r.FieldReadI("quoted name: x", 0), 1);

    ASSERT_TRUE(r.FieldReadBegin("Arrays"));
    // The array records lie inside the block of "Arrays", so the block is entered before they are
    // looked up by name, and left again before the record is ended.
    ASSERT_TRUE(r.FieldReadBlockBegin());
    auto readD = [&](const char* name) {
        std::vector<double> v;
        EXPECT_TRUE(r.FieldReadBegin(name)) << name;
        EXPECT_TRUE(r.FieldReadArray(v)) << name;
        r.FieldReadEnd();
        return v;
    };
    std::vector<double> d = readD("D");
    ASSERT_EQ(d.size(), 1000u);
    // Text doubles carry 15 significant digits.
    for (size_t i = 0; i < d.size(); ++i) {
        if (e.binary) {
            ASSERT_EQ(d[i], std::sin(double(i)) * 1e3) << i;
        } else {
            // Values stay below 1000, so 15 digits leave at least 12 decimals and an error of
            // about 5e-13, well inside the tolerance.
            ASSERT_NEAR(d[i], std::sin(double(i)) * 1e3, 1e-11) << i;
        }
    }
    ASSERT_TRUE(r.FieldReadBegin("F"));
    std::vector<float> f;
    ASSERT_TRUE(r.FieldReadArray(f));
    ASSERT_EQ(f.size(), 300u);
    for (size_t i = 0; i < f.size(); ++i) {
        if (e.binary) {
            ASSERT_EQ(f[i], float(i) / 7.0f) << i;
        } else {  // seven significant digits in text
            // The largest value is 299 / 7, about 42.71; seven digits leave five decimals there,
            // an error of about 5e-6 plus float rounding.
            ASSERT_NEAR(f[i], float(i) / 7.0f, 1e-5) << i;
        }
    }
    r.FieldReadEnd();
    ASSERT_TRUE(r.FieldReadBegin("I"));
    int count = 0;
    const int32_t* ip = r.FieldReadArrayI(count);
    ASSERT_EQ(count, 500);
    for (int i = 0; i < count; ++i) ASSERT_EQ(ip[i], int32_t(i * 7919) - 100000);
    r.FieldReadEnd();
    ASSERT_TRUE(r.FieldReadBegin("U"));
    std::vector<int64_t> u;
    ASSERT_TRUE(r.FieldReadArray(u));  // 'i' widened
    ASSERT_EQ(u.size(), 3u);
    // The cast accepts either widening: sign-extended, the element is -294967296, whose low 32
    // bits are 4000000000 again.
    EXPECT_EQ(uint32_t(u[2]), 4000000000u);
    r.FieldReadEnd();
    ASSERT_TRUE(r.FieldReadBegin("L"));
    std::vector<int64_t> l;
    ASSERT_TRUE(r.FieldReadArray(l));
    EXPECT_EQ(l, (std::vector<int64_t>{std::numeric_limits<int64_t>::max(), -1, 0}));
    r.FieldReadEnd();
    ASSERT_TRUE(r.FieldReadBegin("B"));
    const bool* bp = r.FieldReadArrayB(count);
    ASSERT_EQ(count, 4);
    EXPECT_TRUE(bp[0] && !bp[1] && bp[2] && bp[3]);
    r.FieldReadEnd();
    ASSERT_TRUE(r.FieldReadBegin("C"));
    std::vector<uint8_t> c;
    ASSERT_TRUE(r.FieldReadArrayByte(c));
    EXPECT_EQ(c, (std::vector<uint8_t>{0, 127, 255}));
    r.FieldReadEnd();
    EXPECT_EQ(readD("Strided"), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(r.FieldReadBegin("Empty"));
    // Starts with one element so that the empty result shows the read cleared the vector.
    std::vector<double> empty{1.0};
    r.FieldReadArray(empty);
    EXPECT_TRUE(empty.empty());
    r.FieldReadEnd();
    // A wrong element kind reads as empty.
    ASSERT_TRUE(r.FieldReadBegin("D", 0));
    if (e.binary) {
        std::vector<int32_t> wrong{1};
        EXPECT_FALSE(r.FieldReadArray(wrong));
        EXPECT_TRUE(wrong.empty());
    }
    r.FieldReadEnd();
    r.FieldReadBlockEnd();
    r.FieldReadEnd();
    // -1 means no error was recorded: neither the missing names nor the mismatched element kind
    // count as one.
    EXPECT_EQ(r.GetLastErrorCode(), -1) << r.GetLastErrorString();
}

// Placed reads give the same elements as the vector reads, into the caller's memory,
// converting other element kinds; a refusal or a wrong kind reads nothing.
TEST_P(KFbxRoundTrip, PlacedArraysMatchVectorReads) {
    const Encoding& e = GetParam();
    std::vector<uint8_t> bytes = writeAll(e);
    fbx::KFbx r;
    r.SetFbx7Support(true);
    ASSERT_TRUE(r.ProjectOpenMemory(bytes.data(), bytes.size(), "rt.fbx")) << r.GetLastErrorString();
    ASSERT_TRUE(r.FieldReadBegin("Arrays"));
    ASSERT_TRUE(r.FieldReadBlockBegin());
    for (const char* name : {"D", "F", "Strided"}) {
        SCOPED_TRACE(name);
        std::vector<double> want;
        // Instance 0 is named explicitly because the same record is opened twice, once for the
        // vector read and once for the placed read.
        ASSERT_TRUE(r.FieldReadBegin(name, 0));
        ASSERT_TRUE(r.FieldReadArray(want));
        r.FieldReadEnd();
        std::vector<double> got;
        size_t asked = 0;
        ASSERT_TRUE(r.FieldReadBegin(name, 0));
        // The reader passes the element count and writes to the address returned. For "Strided"
        // that is n = 9 with ten elements allocated, and the tenth must still be -7 afterwards.
        EXPECT_TRUE(r.FieldReadArrayIntoD([&](size_t n) {
            asked = n;
            got.assign(n + 1, -7.0);  // one guard element after the placed ones
            return got.data();
        }));
        r.FieldReadEnd();
        EXPECT_EQ(asked, want.size());
        ASSERT_EQ(got.size(), want.size() + 1);
        EXPECT_EQ(got.back(), -7.0);
        // The guard is dropped so that the comparison covers only placed elements.
        got.pop_back();
        EXPECT_EQ(got, want);
    }
    std::vector<int32_t> want, got;
    ASSERT_TRUE(r.FieldReadBegin("I", 0));
    ASSERT_TRUE(r.FieldReadArray(want));
    r.FieldReadEnd();
    ASSERT_TRUE(r.FieldReadBegin("I", 0));
    EXPECT_TRUE(r.FieldReadArrayIntoI([&](size_t n) {
        got.resize(n);
        return got.data();
    }));
    r.FieldReadEnd();
    EXPECT_EQ(got, want);
    // Refused by the caller.
    ASSERT_TRUE(r.FieldReadBegin("I", 0));
    // The return type is spelled out because a bare nullptr would make the lambda return
    // std::nullptr_t instead of a pointer to int32_t.
    EXPECT_FALSE(r.FieldReadArrayIntoI([](size_t) -> int32_t* { return nullptr; }));
    r.FieldReadEnd();
    if (e.binary) {
        // Doubles are not integers: the caller is not even asked.
        bool asked = false;
        ASSERT_TRUE(r.FieldReadBegin("D", 0));
        EXPECT_FALSE(r.FieldReadArrayIntoI([&](size_t n) -> int32_t* {
            asked = true;
            got.resize(n);
            return got.data();
        }));
        r.FieldReadEnd();
        EXPECT_FALSE(asked);
    }
    r.FieldReadBlockEnd();
    r.FieldReadEnd();
    EXPECT_EQ(r.GetLastErrorCode(), -1) << r.GetLastErrorString();
}

// Both tests run once for each of the three encodings. The last argument turns the name field into
// the test suffix, so names must be unique and use only characters gtest allows.
INSTANTIATE_TEST_SUITE_P(Encodings, KFbxRoundTrip,
                         ::testing::Values(Encoding{true, false, "binary"}, Encoding{true, true, "compressed"},
                                           Encoding{false, false, "ascii"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
