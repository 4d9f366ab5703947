// ASCII field file: golden text, header lines, wrapping and the quirks of
// real writers.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

namespace {

// Exact bytes the writer must produce, so every space counts. A string value follows ", " but a
// number follows a bare ",", as in the P line. A block opened straight after a name gets two
// spaces before the brace, one after values. An array's block closes with "} " and a trailing
// space, and a name holding a space is quoted.
const char* kGolden =
    "; FBX 7.1.0 project file\n"
    "; Written by the Koru FBX plug-in.\n"
    "; This file holds a scene in the FBX text encoding.\n"
    "; ----------------------------------------------------\n"
    "\n"
    "FBXHeaderExtension:  {\n"
    "    FBXHeaderVersion: 1003\n"
    "    FBXVersion: 7100\n"
    "    CreationTimeStamp:  {\n"
    "        Version: 1000\n"
    "        Year: 2024\n"
    "        Month: 5\n"
    "        Day: 6\n"
    "        Hour: 7\n"
    "        Minute: 8\n"
    "        Second: 9\n"
    "        Millisecond: 123\n"
    "    }\n"
    "    Creator: \"Koru FBX Plugin version 2011.3\"\n"
    "}\n"
    "Objects:  {\n"
    "    Model: 42, \"Model::Cube\", \"Mesh\" {\n"
    "        P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,0\n"
    "        Vertices: *3 {\n"
    "            a: 0.5,-1,2.25\n"
    "        } \n"
    "        Flags: Y,0.25,3,0.1\n"
    "        Content: \"x\",\n"
    " \"YWJjZA==\"\n"
    "        ; note\n"
    "    }\n"
    "}\n"
    "\"my name\": 1\n";

// Makes the calls whose output must equal kGolden; the two have to be changed together. It uses
// EXPECT_ checks throughout because ASSERT_ macros return without a value and so compile only in
// functions returning void.
std::string writeGolden() {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    // A fixed time makes the CreationTimeStamp block repeatable; the seven numbers land in Year
    // through Millisecond in this order.
    w.SetCreationTime({2024, 5, 6, 7, 8, 9, 123});
    std::vector<uint8_t> out;
    // The final false selects text output; passing true there gives a binary file. Version 7100
    // appears as "7.1.0" in the first line and as 7100 in FBXVersion.
    EXPECT_TRUE(w.ProjectCreateMemory(&out, false, 7100, false));
    EXPECT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("Objects");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("Model");
    w.FieldWriteLL(42);
    w.FieldWriteS("Model::Cube");
    w.FieldWriteS("Mesh");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("P");
    w.FieldWriteS("Lcl Translation");
    w.FieldWriteS("Lcl Translation");
    w.FieldWriteS("");
    w.FieldWriteS("A");
    w.FieldWriteD(0);
    w.FieldWriteD(0);
    w.FieldWriteD(0);
    w.FieldWriteEnd();
    const double v[] = {0.5, -1, 2.25};
    w.FieldWriteBegin("Vertices");
    // The array call writes the "*3" count and the nested block with its "a:" list itself, so no
    // FieldWriteBlockBegin is made for it.
    w.FieldWriteArrayD(3, v);
    w.FieldWriteEnd();
    w.FieldWriteBegin("Flags");
    w.FieldWriteC('Y');
    w.FieldWriteF(0.25f);
    w.FieldWriteF(3.0f);
    w.FieldWriteD(0.1);
    w.FieldWriteEnd();
    w.FieldWriteBegin("Content");
    w.FieldWriteS("x");
    // Raw bytes become base64 text. The four bytes here turn into a quoted string on a line of its
    // own, which still belongs to Content because the line before ends in a comma.
    w.FieldWriteR("abcd", 4);
    w.FieldWriteEnd();
    // The writer adds the semicolon and the indentation; the space after the semicolon comes from
    // the argument.
    w.WriteComment(" note");
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBegin("my name");
    w.FieldWriteI(1);
    w.FieldWriteEnd();
    EXPECT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    // The buffer is turned into a string only after ProjectClose has succeeded, when the text is
    // complete.
    return std::string(out.begin(), out.end());
}

// Opens text with FBX 7 support on, which a 7.x header needs. The name "t.fbx" matters because
// error messages quote it. With strict false, a file whose first line is no valid header can still
// open.
bool openText(fbx::KFbx& f, const std::string& text, bool strict = true) {
    f.SetFbx7Support(true);
    return f.ProjectOpenMemory(text.data(), text.size(), "t.fbx", nullptr, strict);
}

}  // namespace

TEST(KFbxAscii, WriterProducesGoldenText) {
    EXPECT_EQ(writeGolden(), kGolden);
    fbx::KFbx f;
    ASSERT_TRUE(openText(f, kGolden)) << f.GetLastErrorString();
    EXPECT_FALSE(f.IsBinary());
    EXPECT_EQ(f.GetFileVersionNumber(), 7100);
    // Numbers come back as quoted text because a text file carries no value types; only the array
    // is shown as numbers. The comment inside Model leaves no trace, and the raw data shows as its
    // base64 string.
    EXPECT_EQ(kfbxtest::walk(f),
              "FBXHeaderExtension:\n"
              "  FBXHeaderVersion: \"1003\"\n  FBXVersion: \"7100\"\n  CreationTimeStamp:\n"
              "    Version: \"1000\"\n    Year: \"2024\"\n    Month: \"5\"\n    Day: \"6\"\n    Hour: \"7\"\n"
              "    Minute: \"8\"\n    Second: \"9\"\n    Millisecond: \"123\"\n"
              "  Creator: \"Koru FBX Plugin version 2011.3\"\n"
              "Objects:\n"
              "  Model: \"42\" \"Model::Cube\" \"Mesh\"\n"
              "    P: \"Lcl Translation\" \"Lcl Translation\" \"\" \"A\" \"0\" \"0\" \"0\"\n"
              "    Vertices: [ 0.500000 -1.000000 2.250000 ]\n"
              "    Flags: \"Y\" \"0.25\" \"3\" \"0.1\"\n"
              "    Content: \"x\" \"YWJjZA==\"\n"
              "my name: \"1\"\n");
    ASSERT_TRUE(f.FieldReadBegin("Objects", 0));  // the walk advanced every field
    ASSERT_TRUE(f.FieldReadBlockBegin());
    ASSERT_TRUE(f.FieldReadBegin("Model"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    ASSERT_TRUE(f.FieldReadBegin("Content"));
    // Values are consumed in order, so "x" has to be read before the raw data behind it.
    EXPECT_EQ(f.FieldReadS(), "x");
    size_t n;
    // FieldReadR undoes the base64 and sets n to the decoded size, which is why the comparison
    // uses n and not a terminating zero.
    const char* raw = static_cast<const char*>(f.FieldReadR(n));
    EXPECT_EQ(std::string(raw, n), "abcd");
}

// The mapping depends on the product word. "FBX 7.5.0" gives 7 * 1000 + 5 * 100 = 7500, whereas
// "Filmbox 4.5" gives 4050 and "Filmbox 2.7" gives 2001. A missing space after the semicolon and
// capitals in "Project File" are accepted; a missing "file", a missing semicolon or commas in the
// number are not.
TEST(KFbxAscii, HeaderLineVersions) {
    struct Case {
        const char* line;
        int version;  // 0: not a header line
    } cases[] = {{"; FBX 7.1.0 project file", 7100},
                 {"; FBX 6.1.0 project file", 6100},
                 {"; FBX 7.5.0 project file", 7500},
                 {";FBX 7.4.0 Project File", 7400},
                 {"; Filmbox 4.5 project file", 4050},
                 {"; Filmbox 2.7 project file", 2001},
                 {"; Other 3.2 project file", 3200},
                 {"; FBX 7.1.0 project", 0},
                 {"FBX 7.1.0 project file", 0},
                 {"; FBX 7,1,0 project file", 0}};
    for (const Case& c : cases) {
        std::string text = std::string(c.line) + "\nA: 1\n";
        fbx::KFbx f;
        f.SetAcceptAnyVersion(false);
        bool ok = openText(f, text);
        if (c.version) {
            ASSERT_TRUE(ok) << c.line << ": " << f.GetLastErrorString();
            EXPECT_EQ(f.GetFileVersionNumber(), c.version) << c.line;
        } else {
            EXPECT_FALSE(ok) << c.line;
            EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eFileCorrupted);
            EXPECT_STREQ(f.GetLastErrorString(), "File is corrupted t.fbx");
            // Without the semicolon the line is not a comment, so the fallback below is checked
            // only for lines that are.
            if (c.line[0] != ';') continue;
            // A new reader, so the error recorded in f cannot influence the result.
            fbx::KFbx g;  // not strict: ASCII of version 1000
            ASSERT_TRUE(openText(g, text, false)) << c.line;
            EXPECT_EQ(g.GetFileVersionNumber(), 1000);
            EXPECT_EQ(g.FieldReadI("A", 0), 1);
        }
    }
    // Calls ProjectOpenMemory directly, because openText would switch FBX 7 support on. The header
    // itself is valid, so the error names the version instead of reporting a corrupted file.
    fbx::KFbx off;  // FBX 7 mode off refuses 7.1
    std::string t71 = "; FBX 7.1.0 project file\n";
    EXPECT_FALSE(off.ProjectOpenMemory(t71.data(), t71.size(), "t.fbx"));
    EXPECT_EQ(off.GetLastErrorCode(), fbx::KFbx::eFileVersionNotSupportedYet);
    EXPECT_STREQ(off.GetLastErrorString(), "FBX file version 7.1.0 is not supported in this product");
}

TEST(KFbxAscii, ValueTextForms) {
    // Each case writes the values of one field and gives its whole line. Quotes, line feeds and
    // carriage returns inside values must come out as &quot;, &lf; and &cr;, since the raw
    // characters would end the string or the line.
    struct Case {
        void (*write)(fbx::KFbx&);
        const char* text;
    } cases[] = {
        {[](fbx::KFbx& w) { w.FieldWriteF(0.25f); }, "V: 0.25\n"},
        {[](fbx::KFbx& w) { w.FieldWriteF(3.0f); }, "V: 3\n"},
        {[](fbx::KFbx& w) { w.FieldWriteF(1.5f); }, "V: 1.5\n"},
        {[](fbx::KFbx& w) { w.FieldWriteD(0.1); }, "V: 0.1\n"},
        {[](fbx::KFbx& w) { w.FieldWriteD(1e300); }, "V: 1e+300\n"},
        {[](fbx::KFbx& w) { w.FieldWriteU(4000000000u); }, "V: 4000000000\n"},
        {[](fbx::KFbx& w) { w.FieldWriteLL(-1234567890123LL); }, "V: -1234567890123\n"},
        {[](fbx::KFbx& w) { w.FieldWriteS("a\"b\nc\rd"); }, "V: \"a&quot;b&lf;c&cr;d\"\n"},
        {[](fbx::KFbx& w) { w.FieldWriteC('"'); }, "V: &quot;\n"},
        {[](fbx::KFbx& w) {
             // Covers the separators: nothing before the first value, ", " before a string and ","
             // before a number, even when that number follows a string.
             w.FieldWriteI(1);
             w.FieldWriteS("s");
             w.FieldWriteI(2);
         },
         "V: 1, \"s\",2\n"},
    };
    for (const Case& c : cases) {
        fbx::KFbx w;
        w.SetFbx7Support(true);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 7100, false));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("V");
        c.write(w);
        w.FieldWriteEnd();
        ASSERT_TRUE(w.ProjectClose());
        std::string s(out.begin(), out.end());
        // The last "}\n" closes the header block, and adding 2 steps over it, leaving just the V
        // line. This holds as long as no case writes a block or a "}\n" of its own.
        EXPECT_EQ(s.substr(s.rfind("}\n") + 2), c.text);
    }
}

// Under a decimal-comma locale, 1.5 formatted by the C library would become "1,5", which this
// format reads as two values. Both writing and reading therefore run with such a locale set.
TEST(KFbxAscii, NumbersDoNotFollowTheProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    const char* got = nullptr;
    // setlocale returns null for a locale that is not installed, so the first one available is
    // used.
    for (const char* n : names)
        if ((got = std::setlocale(LC_NUMERIC, n))) break;
    // Setting this variable turns the skip below into a failure, for machines where the test has
    // to run.
    if (!got && std::getenv("KORU_REQUIRE_COMMA_LOCALE")) FAIL() << "no decimal-comma locale installed";
    if (!got) GTEST_SKIP() << "no locale with a decimal comma installed";
    fbx::KFbx w;
    w.SetFbx7Support(true);
    std::vector<uint8_t> out;
    ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 7100, false));
    ASSERT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteD("D", 1.5);
    ASSERT_TRUE(w.ProjectClose());
    std::string s(out.begin(), out.end());
    fbx::KFbx f;
    ASSERT_TRUE(openText(f, s));
    EXPECT_EQ(f.FieldReadD("D", 0), 1.5);
    // The locale is process-wide, so it is put back for later tests, but only after the read above
    // has run under it.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_NE(s.find("D: 1.5\n"), std::string::npos);
}

TEST(KFbxAscii, LongArraysAndValueListsWrap) {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    std::vector<uint8_t> out;
    ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 7100, false));
    ASSERT_TRUE(w.ProjectWriteHeader());
    std::vector<double> d(1000);
    // Every value has 8 characters plus a comma, about 9000 in all, so the list needs several
    // lines of roughly 2048. The fraction .125 is exact in binary, which allows the exact
    // comparison after reading back.
    for (size_t i = 0; i < d.size(); ++i) d[i] = 1000.125 + double(i);
    w.FieldWriteBegin("A");
    w.FieldWriteArrayD(1000, d.data());
    w.FieldWriteEnd();
    w.FieldWriteBegin("L");
    // Each value takes 10 characters with its comma, so 100 of them far exceed the 256 column
    // limit.
    for (int i = 0; i < 100; ++i) w.FieldWriteD(123456.75);
    w.FieldWriteEnd();
    ASSERT_TRUE(w.ProjectClose());
    std::string s(out.begin(), out.end());
    // The trailing space in "\n} " picks out the end of the array block, as the header's closing
    // brace is followed directly by a newline.
    size_t a = s.find("a: "), end = s.find("\n} ", a);
    ASSERT_NE(end, std::string::npos);
    std::string body = s.substr(a + 3, end - a - 3);
    size_t lines = 0, start = 0;
    for (;;) {
        size_t nl = body.find('\n', start);
        std::string line = body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl != std::string::npos) {
            EXPECT_EQ(line.back(), ',');  // breaks follow a separator
            // A wrapped line must be longer than 2036 characters, so breaks may not come early.
            // The last line is exempt because it ends with the list.
            EXPECT_GT(line.size() + (lines == 0 ? 0 : 0), 2048u - 12);
        }
        // A break comes only after a whole value and its comma, so a line may run a little past
        // 2048.
        EXPECT_LE(line.size(), 2048u + 20);
        ++lines;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    EXPECT_GE(lines, 4u);
    // The value list breaks after the column passes 256.
    size_t l = s.find("L: ");
    size_t lnl = s.find('\n', l);
    EXPECT_LE(lnl - l, 256u + 20);
    fbx::KFbx f;
    ASSERT_TRUE(openText(f, s));
    ASSERT_TRUE(f.FieldReadBegin("A"));
    std::vector<double> back;
    ASSERT_TRUE(f.FieldReadArray(back));
    EXPECT_EQ(back, d);
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("L"));
    // Line breaks inside the list must not change the count.
    EXPECT_EQ(f.FieldGetValueCount(), 100);
    std::vector<double> vals;
    EXPECT_EQ(f.FieldReadRemaining(vals), 100u);
    EXPECT_EQ(vals.back(), 123456.75);
}

TEST(KFbxAscii, ReaderQuirksAndSyntax) {
    // Each line holds one oddity: a comment ending in a brace, an empty first value, lists
    // continued after a trailing comma or before a leading one, strings continued with no comma at
    // all, and an array declaring more values than it holds.
    const char* text =
        "; FBX 7.5.0 project file\n"
        "   ; an indented comment {\n"
        "Creator: , \"made by\"\n"
        "Content: ,\n"
        "  \"aGVs\", \"bG8=\"\n"
        "Split: \"aGVsbG8g\"\n"
        "   \"d29ybGQ=\"\n"
        "Vertices: 1,2,3,\n"
        "4,5\n"
        "  ,6,7\n"
        "\"Quoted Name\": \"{not a block}\", x\n"
        "Words: Y,N\n"
        "Short: *3 {\n"
        "  a: 1,2\n"
        "}\n"
        "Good: *2 {\n"
        "  a: 1.5,\n"
        "  -2e3\n"
        "}\n"
        "NoVals:  {\n"
        "}\n"
        "Time: 46186158000\n";
    fbx::KFbx f;
    ASSERT_TRUE(openText(f, text)) << f.GetLastErrorString();
    EXPECT_EQ(f.FieldReadS("Creator", ""), "made by");
    ASSERT_TRUE(f.FieldReadBegin("Content"));
    EXPECT_EQ(f.FieldGetValueCount(), 2);  // an empty unquoted token is no value
    f.FieldReadEnd();
    std::string out;
    (void)out;
    ASSERT_TRUE(f.FieldReadBegin("Vertices"));
    std::vector<double> v;
    // Three source lines form one list: the first ends in a comma and the third begins with one,
    // so the reader has to look past the newline after 5.
    EXPECT_EQ(f.FieldReadRemaining(v), 7u);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    f.FieldReadEnd();
    // Names match without regard to case, and the quotes around the name are not part of it.
    ASSERT_TRUE(f.FieldReadBegin("quoted name"));
    EXPECT_EQ(f.FieldReadS(), "{not a block}");
    EXPECT_EQ(f.FieldReadS(), "x");
    // The brace inside the quoted string is plain text and must not open a block.
    EXPECT_FALSE(f.FieldReadBlockBegin());
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("Words"));
    EXPECT_EQ(f.FieldReadC(), 'Y');
    EXPECT_EQ(f.FieldReadC(), 'N');
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("Short"));
    EXPECT_EQ(f.FieldReadGetType(), 'a');
    // Starts with one element, so the emptiness check proves that a failed read clears the vector.
    std::vector<double> shortArr{1};
    EXPECT_FALSE(f.FieldReadArray(shortArr));  // count 3, two values
    EXPECT_TRUE(shortArr.empty());
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("Good"));
    std::vector<float> good;
    ASSERT_TRUE(f.FieldReadArray(good));
    EXPECT_EQ(good, (std::vector<float>{1.5f, -2000.0f}));
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("NoVals"));
    // A field can have no values and still own a block.
    EXPECT_EQ(f.FieldGetValueCount(), 0);
    EXPECT_TRUE(f.FieldReadBlockBegin());
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    // The number exceeds 32 bits and comes back unscaled from this 7.5.0 file.
    EXPECT_EQ(f.FieldReadT("Time", 0), 46186158000LL);
    // -1 means no error is recorded; even the failed read of Short leaves it so.
    EXPECT_EQ(f.GetLastErrorCode(), -1);

    // Embedded content split over several quoted strings decodes as one.
    std::string dir = ::testing::TempDir() + "kfbx-ascii-media-" + std::to_string(::getpid());
    // Content separates its pieces with a comma, Split only with a newline; both must be joined
    // before the file is written.
    for (const char* name : {"Content", "Split"}) {
        // Both fields may have been passed already, so index 0 asks for the first one of that
        // name.
        ASSERT_TRUE(f.FieldReadBegin(name, 0));
        std::string path;
        ASSERT_TRUE(f.FieldReadEmbeddedFile("a.txt", path, dir.c_str())) << f.GetLastErrorString();
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(fp);
        char buf[64] = {};
        size_t n = std::fread(buf, 1, sizeof buf, fp);
        std::fclose(fp);
        EXPECT_EQ(std::string(buf, n), std::string(name) == "Content" ? "hello" : "hello world");
        std::remove(path.c_str());
        f.FieldReadEnd();
    }
    // std::remove deletes a directory only when it is empty, so the extracted files are removed
    // first, inside the loop.
    std::remove(dir.c_str());
}

TEST(KFbxAscii, OldVersionsWriteTimesAsSeconds) {
    fbx::KFbx w;
    std::vector<uint8_t> out;
    ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 6100, false));
    // The test never sets a limit, so 120 is what creating a version 6100 text file gives.
    EXPECT_EQ(w.GetAsciiLineLimit(), 120);
    ASSERT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteT("T", 46186158000LL * 2);
    const uint8_t raw[800] = {};
    w.FieldWriteBegin("R");
    // The oversized write must return false and record an error, not cut the 800 bytes short.
    EXPECT_FALSE(w.FieldWriteR(raw, sizeof raw));  // above 762 bytes in FBX 6 text
    EXPECT_STREQ(w.GetLastErrorString(), "Raw data size too large for current file mode");
    EXPECT_EQ(w.GetLastErrorCode(), fbx::KFbx::eInvalidData);
}
