// Opening from the bytes another field file holds: what is read is what a
// fresh opening of the same bytes reads, the other file is closed, and this
// file's own mode decides the version check. And the name index of levels of
// every size.
#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iterator>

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

namespace {

// Levels small and large (the large ones are indexed by distinct names):
// the instances of a name, whatever its case, come in file order.
TEST(KFbxLevels, InstancesOfANameInFileOrderAtEverySize) {
    const char* names[] = {"b", "A", "a", "C", "B", "Longer", "c"};
    for (const int records : {20, 64, 65, 300}) {
        for (const bool binary : {true, false}) {
            SCOPED_TRACE(std::to_string(records) + (binary ? " binary" : " ascii"));
            std::vector<uint8_t> out;
            KFbx w;
            w.SetFbx7Support(true);
            ASSERT_TRUE(w.ProjectCreateMemory(&out, false, 7400, binary));
            w.ProjectWriteHeader(nullptr);
            for (int i = 0; i < records; ++i) w.FieldWriteI(names[(i * 5 + i / 7) % 7], i);
            ASSERT_TRUE(w.ProjectClose());
            KFbx f;
            f.SetFbx7Support(true);
            ASSERT_TRUE(f.ProjectOpenMemory(out.data(), out.size(), "levels.fbx"));
            for (const char* name : {"a", "B", "c", "LONGER", "missing"}) {
                std::vector<int> expect;
                for (int i = 0; i < records; ++i) {
                    const std::string n = names[(i * 5 + i / 7) % 7];
                    if (n.size() == std::strlen(name) && strncasecmp(n.c_str(), name, n.size()) == 0) expect.push_back(i);
                }
                ASSERT_EQ(f.FieldGetInstanceCount(name), int(expect.size())) << name;
                for (size_t k = 0; k < expect.size(); ++k) {
                    ASSERT_TRUE(f.FieldReadBegin(name, int(k)));
                    EXPECT_EQ(f.FieldReadI(), expect[k]) << name << " " << k;
                    f.FieldReadEnd();
                }
            }
            // File-order listing agrees with the instance numbers (the header's
            // own records come first in binary files).
            int mine = 0;
            for (int i = 0; i < f.FieldListCount(); ++i) {
                const std::string name(f.FieldListName(i));
                if (std::find(std::begin(names), std::end(names), name) == std::end(names)) continue;
                ASSERT_TRUE(f.FieldReadBegin(name.c_str(), f.FieldListInstance(i)));
                EXPECT_EQ(f.FieldReadI(), mine++);
                f.FieldReadEnd();
            }
            EXPECT_EQ(mine, records);
        }
    }
}

}  // namespace
