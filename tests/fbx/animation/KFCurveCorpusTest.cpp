// Curves of real files: the same animation exported as FBX 6 (letter-coded key
// lists) and FBX 7 (key arrays) must read to the same keys.
#include "fbx/animation/KFCurve.h"
#include "fbx/fieldfile/KFbx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace fbx;

namespace {

// Keys of every curve in a file go into one pool, so the comparison needs no pairing of curves
// between two files. The counters likewise add up over the whole walk.
struct Collected {
    std::vector<std::pair<long long, float>> keys;
    int curves = 0;
    int failed = 0;
    int unordered = 0;
};

// A block that has a KeyVer record is read as a curve, and its child blocks are searched as well.
void Walk(KFbx& f, int depth, Collected& out) {
    if (f.FieldGetInstanceCount("KeyVer") > 0) {
        KFCurve c;
        ++out.curves;
        if (!c.FbxRetrieve(f, true)) ++out.failed;
        for (int i = 0; i < c.KeyGetCount(); ++i) {
            // An equal time counts as unordered too, because key times must rise strictly.
            if (i > 0 && !(c.KeyGetTime(i) > c.KeyGetTime(i - 1))) ++out.unordered;
            out.keys.emplace_back(c.KeyGetTime(i).Get(), c.KeyGetValue(i));
        }
    }
    // Blocks at depth 17 are still checked for a curve but not entered further, which bounds the
    // recursion.
    if (depth > 16) return;
    for (int i = 0; i < f.FieldListCount(); ++i) {
        if (!f.FieldListHasBlock(i)) continue;
        f.FieldReadBeginAt(i);
        if (f.FieldReadBlockBegin()) {
            Walk(f, depth + 1, out);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
}

bool Collect(const std::string& path, Collected& out) {
    KFbx f;
    f.SetFbx7Support(true);
    if (!f.ProjectOpen(path.c_str(), nullptr, false)) return false;
    Walk(f, 0, out);
    f.ProjectClose();
    // Pairs sort by time and then value, so the order in which a file lists its curves does not
    // affect the comparison.
    std::sort(out.keys.begin(), out.keys.end());
    return true;
}

std::string Corpus(const char* rel) { return std::string(KORU_CORPUS_DIR) + "/" + rel; }

}  // namespace

TEST(KFCurveCorpus, SameAnimationInBothKeyVersions) {
    const std::string v6 = Corpus("ufbx/maya_game_sausage_6100_binary_combined.fbx");
    const std::string v7 = Corpus("ufbx/maya_game_sausage_7500_binary_combined.fbx");
    if (!std::filesystem::exists(v6) || !std::filesystem::exists(v7)) GTEST_SKIP() << "corpus not available";
    Collected a, b;
    ASSERT_TRUE(Collect(v6, a));
    ASSERT_TRUE(Collect(v7, b));
    EXPECT_GT(a.curves, 0);
    EXPECT_EQ(a.failed, 0);
    EXPECT_EQ(b.failed, 0);
    EXPECT_EQ(a.unordered, 0);
    EXPECT_EQ(b.unordered, 0);
    ASSERT_EQ(a.keys.size(), b.keys.size());
    ASSERT_FALSE(a.keys.empty());
    int diffs = 0;
    // Times must match exactly, while values may differ by up to 1e-4.
    for (std::size_t i = 0; i < a.keys.size(); ++i)
        if (a.keys[i].first != b.keys[i].first || std::fabs(a.keys[i].second - b.keys[i].second) > 1e-4f) ++diffs;
    EXPECT_EQ(diffs, 0);
}

TEST(KFCurveCorpus, TextFilesOfBothVersionsRead) {
    for (const char* rel : {"ufbx/blender_279_sausage_6100_ascii.fbx", "ufbx/maya_axes_anim_7700_ascii.fbx",
                            "fbx-conv/cube-two-bones.fbx"}) {
        const std::string p = Corpus(rel);
        // The skip returns from the whole test, so one missing file also leaves out the files
        // after it in the list.
        if (!std::filesystem::exists(p)) GTEST_SKIP() << "corpus not available";
        Collected c;
        ASSERT_TRUE(Collect(p, c)) << rel;
        EXPECT_GT(c.curves, 0) << rel;
        EXPECT_EQ(c.failed, 0) << rel;
        EXPECT_EQ(c.unordered, 0) << rel;
    }
}
