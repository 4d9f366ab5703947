// Text arrays ("*N { a: ... }"): the numbers read as decimal text is read
// (correctly rounded, as strtod and strtof read it), whatever the form the
// writer chose; and a long list read in pieces on the read threads gives the
// same elements, warnings, errors and memory charge as on one thread. The
// threaded cases run under ThreadSanitizer too (scripts/tsan.sh).
#include "fbx/fieldfile/KFbx.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace fbx;

namespace {

// A text file whose record `name` is an array declaring `declared` values
// (the number of tokens when negative) with `tokens` as its list.
std::string ArrayFile(const std::vector<std::string>& tokens, long declared = -1, const char* name = "List") {
    std::string s = "; FBX 7.4.0 project file\n";
    s += std::string(name) + ": *" + std::to_string(declared < 0 ? long(tokens.size()) : declared) + " {\n    a: ";
    size_t run = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) s += ',';
        // Wrapped as the writer wraps long lists.
        if (run > 2048) {
            s += '\n';
            run = 0;
        }
        s += tokens[i];
        run += tokens[i].size() + 1;
    }
    s += "\n}\nAfter: 7\n";
    return s;
}

bool Open(KFbx& f, const std::string& text, int threads = 1) {
    f.SetFbx7Support(true);
    f.SetReadThreads(threads);
    return f.ProjectOpenMemory(text.data(), text.size(), "arrays.fbx");
}

template <class T>
bool ReadList(KFbx& f, std::vector<T>& out, const char* name = "List") {
    if (!f.FieldReadBegin(name, 0)) return false;
    const bool ok = f.FieldReadArray(out);
    f.FieldReadEnd();
    return ok;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The tokens as one list, read as doubles and again as floats.
void ReadBothForms(const std::vector<std::string>& tokens, std::vector<double>& d, std::vector<float>& s) {
    KFbx f;
    ASSERT_TRUE(Open(f, ArrayFile(tokens))) << f.GetLastErrorString();
    ASSERT_TRUE(ReadList(f, d));
    ASSERT_TRUE(ReadList(f, s));
    ASSERT_EQ(d.size(), tokens.size());
    ASSERT_EQ(s.size(), tokens.size());
    EXPECT_EQ(f.GetLastErrorCode(), -1);
}

TEST(KFbxAsciiArrays, NumberFormsReadAsDecimalText) {
    // Short forms, forms with more digits than a double holds exactly, ties,
    // exponents, signs, leading zeros and the smallest normal double.
    const std::vector<std::string> tokens = {
        "0", "-0", "1", "-1", "+5", "007", "0.1", "-0.5", "1.", ".5", "0.30000000000000004",
        "0.0999000999000999", "1.0266124523901667", "9007199254740993", "9007199254740992",
        "123456789012345678901", "1e23", "-2.5e+3", "1E-5", "2.2250738585072014e-308", "3.4028235e38",
        "0.000001", "12345678.9", "16777217", "0.1000000000000000055511151231257827", "4503599627370497.5",
    };
    std::vector<double> d;
    std::vector<float> s;
    ReadBothForms(tokens, d, s);
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_TRUE(SameBits(d[i], std::strtod(tokens[i].c_str(), nullptr))) << tokens[i] << " read as " << d[i];
        EXPECT_TRUE(SameBits(s[i], std::strtof(tokens[i].c_str(), nullptr))) << tokens[i] << " read as " << s[i];
    }
    EXPECT_TRUE(std::signbit(d[1]));

    // Integer elements: decimal integers; a fraction or an exponent is read
    // as a number and truncated.
    struct IntCase {
        const char* text;
        int64_t value;
    } ints[] = {{"0", 0},   {"-0", 0},         {"+12", 12},       {"007", 7},     {"-2147483648", -2147483648LL},
                {"1.9", 1}, {"-1.9", -1},      {"1e3", 1000},     {"2.5E2", 250}, {"123456789012", 123456789012LL},
                {"-9", -9}, {"4294967297", 4294967297LL}};
    std::vector<std::string> itoks;
    for (const IntCase& c : ints) itoks.push_back(c.text);
    KFbx g;
    ASSERT_TRUE(Open(g, ArrayFile(itoks))) << g.GetLastErrorString();
    std::vector<int64_t> l;
    std::vector<int32_t> i32;
    ASSERT_TRUE(ReadList(g, l));
    ASSERT_TRUE(ReadList(g, i32));
    ASSERT_EQ(l.size(), itoks.size());
    for (size_t i = 0; i < itoks.size(); ++i) {
        EXPECT_EQ(l[i], ints[i].value) << ints[i].text;
        EXPECT_EQ(i32[i], int32_t(ints[i].value)) << ints[i].text;
    }
}

// Many doubles in every form a writer may give them ("%.17g", "%.15g",
// shortest, fixed): each reads as strtod reads it, as a double and as a float.
TEST(KFbxAsciiArrays, RandomValuesInEveryFormReadAsStrtod) {
    std::mt19937_64 rng(20261226);
    std::vector<std::string> tokens;
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        double v;
        switch (i % 4) {
            case 0: {  // any finite bit pattern
                uint64_t bits = rng();
                std::memcpy(&v, &bits, sizeof v);
                if (!std::isfinite(v)) v = double(bits % 1000000) / 7.0;
                break;
            }
            case 1: v = std::ldexp(double(rng() % 2000001) - 1000000.0, -int(rng() % 30)); break;
            case 2: v = double(int64_t(rng() % 20001) - 10000) / double(1 + rng() % 1000); break;
            default: v = std::sin(double(i)) * std::pow(10.0, double(int(rng() % 13)) - 6.0); break;
        }
        switch ((i / 4) % 4) {
            case 0: std::snprintf(buf, sizeof buf, "%.17g", v); break;
            case 1: std::snprintf(buf, sizeof buf, "%.15g", v); break;
            case 2: *std::to_chars(buf, buf + sizeof buf - 1, v).ptr = 0; break;
            default: std::snprintf(buf, sizeof buf, "%.6f", std::fmod(v, 1e9)); break;
        }
        tokens.emplace_back(buf);
    }
    std::vector<double> d;
    std::vector<float> s;
    ReadBothForms(tokens, d, s);
    if (HasFatalFailure()) return;
    int wrong = 0;
    for (size_t i = 0; i < tokens.size() && wrong < 10; ++i) {
        const double wd = std::strtod(tokens[i].c_str(), nullptr);
        const float wf = std::strtof(tokens[i].c_str(), nullptr);
        // Values outside float's normal range follow their own rule (zero or infinity).
        const bool floatInRange = std::fabs(wd) >= 0x1p-125 && std::fabs(wd) < 3.4e38;
        if (!SameBits(d[i], wd) || (floatInRange && !SameBits(s[i], wf))) {
            ++wrong;
            ADD_FAILURE() << tokens[i] << " read as " << d[i] << " / " << s[i];
        }
    }
}

// Integers of every length up to 18 digits, signed or not, some led by
// zeros: each reads as strtoll reads it (as 64 and as 32 bits, truncated as a
// conversion truncates), also where fewer than eight bytes are left.
TEST(KFbxAsciiArrays, RandomIntegersReadAsStrtoll) {
    std::mt19937_64 rng(1226);
    std::vector<std::string> tokens;
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        const int r = int(rng() % 8);
        if (r == 0) t += '-';
        if (r == 1) t += '+';
        if (rng() % 10 == 0) t.append(size_t(1 + rng() % 3), '0');
        const int digits = 1 + int(rng() % 19);
        t += char('1' + rng() % 9);
        for (int k = 1; k < digits; ++k) t += char('0' + rng() % 10);
        // At most 18 digits after the sign: within int64.
        t.resize(std::min(t.size(), size_t(t[0] == '-' || t[0] == '+' ? 19 : 18)));
        tokens.push_back(t);
    }
    KFbx g;
    ASSERT_TRUE(Open(g, ArrayFile(tokens))) << g.GetLastErrorString();
    std::vector<int64_t> l;
    std::vector<int32_t> i32;
    ASSERT_TRUE(ReadList(g, l)) << g.GetLastErrorString();
    ASSERT_TRUE(ReadList(g, i32)) << g.GetLastErrorString();
    ASSERT_EQ(l.size(), tokens.size());
    int wrong = 0;
    for (size_t i = 0; i < tokens.size() && wrong < 10; ++i) {
        const long long want = std::strtoll(tokens[i].c_str(), nullptr, 10);
        if (l[i] != want || i32[i] != int32_t(want)) {
            ++wrong;
            ADD_FAILURE() << tokens[i] << " read as " << l[i] << " / " << i32[i];
        }
    }
}

// A list of about 5 MB of text in mixed forms: long enough to be cut into
// pieces on the read threads.
std::vector<std::string> LongList(size_t n) {
    std::vector<std::string> t;
    t.reserve(n);
    char buf[64];
    for (size_t i = 0; i < n; ++i) {
        const double v = std::sin(double(i) * 0.37) * double(i % 977);
        switch (i % 5) {
            case 0: std::snprintf(buf, sizeof buf, "%.17g", v); break;
            case 1: std::snprintf(buf, sizeof buf, "%d", int(i % 300) - 150); break;
            case 2: *std::to_chars(buf, buf + sizeof buf - 1, v).ptr = 0; break;
            case 3: std::snprintf(buf, sizeof buf, "%.3e", v); break;
            default: std::snprintf(buf, sizeof buf, "%.6f", v); break;
        }
        t.emplace_back(buf);
    }
    return t;
}

struct Outcome {
    bool ok = false;      // as doubles
    bool okInt = false;   // as integers
    std::vector<double> d;
    std::vector<int32_t> i;
    int placements = 0;
    size_t placedCount = 0;
    int error = -1;
    std::string errorText;
    std::vector<std::string> warnings;
    uint64_t charged = 0;
};

Outcome ReadWith(const std::string& text, int threads) {
    Outcome o;
    KFbx f;
    if (!Open(f, text, threads)) {
        o.errorText = f.GetLastErrorString();
        return o;
    }
    // Placed: the elements land in the memory given for their count.
    if (f.FieldReadBegin("List", 0)) {
        o.ok = f.FieldReadArrayIntoD([&](size_t n) {
            ++o.placements;
            o.placedCount = n;
            o.d.resize(n);
            return n ? o.d.data() : reinterpret_cast<double*>(&o.placedCount);
        });
        f.FieldReadEnd();
    }
    if (!o.ok) o.d.clear();
    o.okInt = ReadList(f, o.i);
    EXPECT_EQ(f.FieldReadI("After", 0), 7);
    o.error = f.GetLastErrorCode();
    o.errorText = f.GetLastErrorString();
    o.warnings = f.GetWarnings();
    o.charged = f.GetMemoryCharged();
    return o;
}

TEST(IoThreadedReadText, SameArraysWarningsAndErrorsWhateverTheThreadCount) {
    const std::vector<std::string> good = LongList(400000);
    std::vector<std::string> badMiddle = good, badFirst = good, badLast = good, named = good;
    badMiddle[good.size() / 2 + 3] = "1.5x";
    badFirst[0] = "--1";
    badLast.back() = "7e";
    named[good.size() / 3] = "inf";  // not a plain number: read the other way
    struct Case {
        const char* what;
        std::string text;
        bool ok, okInt;
    } cases[] = {
        {"well formed", ArrayFile(good), true, true},
        {"fewer values than declared", ArrayFile(good, long(good.size()) + 7), true, true},
        {"more values than declared", ArrayFile(good, long(good.size()) - 5), true, true},
        // As integers, a value with a fraction or an exponent is read by the
        // number it begins with: "1.5x" and "7e" read as 1 and 7 there.
        {"bad value in the middle", ArrayFile(badMiddle), false, true},
        {"bad first value", ArrayFile(badFirst), false, false},
        {"bad last value", ArrayFile(badLast), false, true},
        // Infinity is a double but no integer.
        {"named value", ArrayFile(named), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome one = ReadWith(c.text, 1);
        EXPECT_EQ(one.ok, c.ok) << one.errorText;
        EXPECT_EQ(one.okInt, c.okInt) << one.errorText;
        if (c.ok) {
            EXPECT_EQ(one.placements, 1);
            ASSERT_EQ(one.d.size(), good.size());
            ASSERT_EQ(one.placedCount, good.size());
            EXPECT_EQ(one.d[10], std::strtod(good[10].c_str(), nullptr));
        }
        if (c.okInt) {
            ASSERT_EQ(one.i.size(), good.size());
            EXPECT_EQ(one.i[11], std::atoi(good[11].c_str()));
        }
        for (const int threads : {2, 3, 4, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const Outcome many = ReadWith(c.text, threads);
            EXPECT_EQ(many.ok, one.ok);
            EXPECT_EQ(many.okInt, one.okInt);
            EXPECT_EQ(many.placements, one.placements);
            EXPECT_EQ(many.placedCount, one.placedCount);
            ASSERT_EQ(many.d.size(), one.d.size());
            EXPECT_TRUE(one.d.empty() ||
                        std::memcmp(many.d.data(), one.d.data(), one.d.size() * sizeof(double)) == 0);
            EXPECT_EQ(many.i, one.i);
            EXPECT_EQ(many.error, one.error);
            EXPECT_EQ(many.errorText, one.errorText);
            EXPECT_EQ(many.warnings, one.warnings);
            EXPECT_EQ(many.charged, one.charged);
        }
    }
}

TEST(IoThreadedReadText, MemoryBudgetRefusesTheSameWay) {
    const std::string text = ArrayFile(LongList(400000));
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        KFbx f;
        ASSERT_TRUE(Open(f, text, threads));
        f.SetMemoryBudget(1 << 20);  // well below the 3.2 MB of doubles
        std::vector<double> d;
        EXPECT_FALSE(ReadList(f, d));
        EXPECT_TRUE(d.empty());
        EXPECT_EQ(f.GetLastErrorCode(), KFbx::eMemoryBudgetExceeded);
        EXPECT_NE(std::string(f.GetLastErrorString()).find("\"List\""), std::string::npos);
        EXPECT_EQ(f.GetMemoryCharged(), 0u);
    }
}

}  // namespace

namespace {

// Read with a layout of three values per entry of four: where the values land, and
// whether they were spread.
struct Laid {
    bool ok = false, spread = false;
    size_t count = 0;
    std::vector<double> room;
};
Laid ReadLaid(KFbx& f) {
    Laid l;
    if (!f.FieldReadBegin("List", 0)) return l;
    l.ok = f.FieldReadArrayIntoD(
        [&](size_t n) {
            l.count = n;
            l.room.assign(n % 3 == 0 ? n / 3 * 4 : n, -99.0);
            return l.room.empty() ? reinterpret_cast<double*>(&l.count) : l.room.data();
        },
        KFbx::ArrayLayout{3, 4, 1.0}, l.spread);
    f.FieldReadEnd();
    return l;
}

// The values as a plain read gives them, against where the layout read put them.
void ExpectLaidOut(const Laid& l, const std::vector<double>& plain, bool spread) {
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.count, plain.size());
    EXPECT_EQ(l.spread, spread);
    if (spread) {
        for (size_t j = 0; j < plain.size() / 3; ++j) {
            for (size_t k = 0; k < 3; ++k) ASSERT_TRUE(SameBits(l.room[4 * j + k], plain[3 * j + k])) << j;
            ASSERT_EQ(l.room[4 * j + 3], 1.0) << j;
        }
        return;
    }
    // Packed: at the end of whole entries' room, else from the start.
    const size_t at = plain.size() % 3 == 0 ? plain.size() / 3 : 0;
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_TRUE(SameBits(l.room[at + i], plain[i])) << i;
}

}  // namespace

TEST(IoThreadedReadText, LayoutSpreadsPlainListsIntoEntriesOnAnyThreadCount) {
    std::vector<std::string> withInf = LongList(300000);
    withInf[7] = "inf";  // not a plain number list: read through a temporary, packed
    struct Case {
        const char* what;
        std::vector<std::string> tokens;
        bool spread;
    } cases[] = {
        {"whole entries, long", LongList(300000), true},
        {"whole entries, short", LongList(6), true},
        {"a partial entry", LongList(300001), false},
        {"not plain", withInf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = ArrayFile(c.tokens);
        std::vector<double> plain;
        {
            KFbx f;
            ASSERT_TRUE(Open(f, text));
            ASSERT_TRUE(ReadList(f, plain));
        }
        for (const int threads : {1, 3, 4}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            KFbx f;
            ASSERT_TRUE(Open(f, text, threads));
            ExpectLaidOut(ReadLaid(f), plain, c.spread);
            EXPECT_EQ(f.FieldReadI("After", 0), 7);
        }
    }
    // Binary arrays land packed at the end of the entries' room.
    std::vector<uint8_t> bin;
    std::vector<double> values(300);
    for (size_t i = 0; i < values.size(); ++i) values[i] = double(i) * 0.25 - 3;
    {
        KFbx w;
        w.SetFbx7Support(true);
        ASSERT_TRUE(w.ProjectCreateMemory(&bin, false, 7400, true));
        w.ProjectWriteHeader(nullptr);
        w.FieldWriteBegin("List");
        w.FieldWriteArrayD(int(values.size()), values.data());
        w.FieldWriteEnd();
        ASSERT_TRUE(w.ProjectClose());
    }
    KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpenMemory(bin.data(), bin.size(), "laid.fbx"));
    ExpectLaidOut(ReadLaid(f), values, false);
}
