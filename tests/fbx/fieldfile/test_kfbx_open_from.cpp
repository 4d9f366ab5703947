// Opening from the bytes another field file holds: what is read is what a
// fresh opening of the same bytes reads, the other file is closed, and this
// file's own mode decides the version check.
#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fbx;

namespace {

std::vector<uint8_t> BinaryFile() {
    std::vector<uint8_t> out;
    KFbx w;
    w.SetFbx7Support(true);
    EXPECT_TRUE(w.ProjectCreateMemory(&out, false, 7400, true));
    w.ProjectWriteHeader(nullptr);
    w.FieldWriteBegin("A");
    w.FieldWriteI(7);
    w.FieldWriteBlockBegin();
    w.FieldWriteS("B", "text");
    const double v[3] = {1.5, -2.0, 3.25};
    w.FieldWriteBegin("V");
    w.FieldWriteArrayD(3, v);
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    EXPECT_TRUE(w.ProjectClose());
    return out;
}

std::vector<uint8_t> Text(const std::string& body) {
    const std::string t = "; FBX 7.4.0 project file\n" + body;
    return std::vector<uint8_t>(t.begin(), t.end());
}

TEST(KFbxOpenFrom, ReadsWhatAFreshOpeningReads) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"binary", BinaryFile()},
        {"ascii", Text("A: 7 {\n B: \"text\"\n C: { D: 1 }\n V: *3 {\n a: 1.5,-2,3.25\n }\n}\nE: 2\n")},
        {"ascii cut short", Text("Z: {\n}\nA: {\n C: 1\n B: {\n")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        KFbx fresh;
        fresh.SetFbx7Support(true);
        ASSERT_TRUE(fresh.ProjectOpenMemory(c.bytes.data(), c.bytes.size(), "f.fbx")) << fresh.GetLastErrorString();
        const std::string expect = kfbxtest::walk(fresh);
        ASSERT_FALSE(expect.empty());

        // Opened as a format probe would open it, then taken over.
        KFbx probe;
        probe.SetFbx7Support(true);
        ASSERT_TRUE(probe.ProjectOpenMemory(c.bytes.data(), c.bytes.size(), "f.fbx", nullptr, true, false, false));
        KFbx taken;
        taken.SetFbx7Support(true);
        ASSERT_TRUE(taken.ProjectOpenFrom(probe)) << taken.GetLastErrorString();
        EXPECT_FALSE(probe.IsOpen());
        EXPECT_EQ(kfbxtest::walk(taken), expect);
        EXPECT_EQ(taken.IsBinary(), fresh.IsBinary());
        EXPECT_EQ(taken.GetFileVersionNumber(), fresh.GetFileVersionNumber());
        EXPECT_EQ(taken.IsTruncated(), fresh.IsTruncated());
        EXPECT_EQ(taken.GetTruncatedOffset(), fresh.GetTruncatedOffset());
        EXPECT_EQ(taken.GetFullPath(), fresh.GetFullPath());
    }
}

TEST(KFbxOpenFrom, OwnModeAndClosedSources) {
    const std::vector<uint8_t> bytes = BinaryFile();
    KFbx probe;
    probe.SetFbx7Support(true);
    ASSERT_TRUE(probe.ProjectOpenMemory(bytes.data(), bytes.size(), "f.fbx", nullptr, true, false, false));
    // Without FBX 7 mode the version 7.4 file is refused, as by its own opening.
    KFbx older;
    EXPECT_FALSE(older.ProjectOpenFrom(probe));
    EXPECT_EQ(older.GetLastErrorCode(), KFbx::eFileVersionNotSupportedYet);
    EXPECT_FALSE(probe.IsOpen());
    // Nothing to take from a closed file.
    KFbx again;
    again.SetFbx7Support(true);
    EXPECT_FALSE(again.ProjectOpenFrom(probe));
    EXPECT_EQ(again.GetLastErrorCode(), KFbx::eFileNotOpened);
    EXPECT_FALSE(again.IsOpen());
}

}  // namespace
