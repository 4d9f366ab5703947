// Read threads of the field file: large arrays placed with finishing work are
// decoded on worker threads and land, with their work done, by
// WaitForArrays; small ones, and everything with one thread, land at once.
// A stream that does not inflate is recorded at the wait and runs the
// failure work. Run under ThreadSanitizer too (scripts/tsan.sh).
#include "fbx/fieldfile/KFbx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace fbx;

namespace {

constexpr int kLarge = 300000;  // 2.4 MB of doubles, 1.2 MB of ints: handed over
constexpr int kSmall = 1000;    // decoded at once whatever the thread count

// Records "Big" (compressed doubles), "Plain" (plain ints), "Small"
// (compressed doubles) and "Bad" (compressed doubles whose stream is damaged).
std::vector<uint8_t> MakeFile() {
    std::vector<double> big(kLarge), small(kSmall), bad(kLarge);
    std::vector<int32_t> plain(kLarge);
    for (int i = 0; i < kLarge; ++i) {
        big[size_t(i)] = i * 0.5 - 7.0;
        bad[size_t(i)] = i * 0.25;
        plain[size_t(i)] = i * 3 - 11;
    }
    for (int i = 0; i < kSmall; ++i) small[size_t(i)] = -i;
    std::vector<uint8_t> out;
    KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(true);
    EXPECT_TRUE(w.ProjectCreateMemory(&out, false, 7400, true));
    w.ProjectWriteHeader(nullptr);
    auto arrD = [&](const char* name, const std::vector<double>& v) {
        w.FieldWriteBegin(name);
        w.FieldWriteArrayD(int(v.size()), v.data());
        w.FieldWriteEnd();
    };
    arrD("Big", big);
    w.SetCompressArrays(false);
    w.FieldWriteBegin("Plain");
    w.FieldWriteArrayI(int(plain.size()), plain.data());
    w.FieldWriteEnd();
    w.SetCompressArrays(true);
    arrD("Small", small);
    arrD("Bad", bad);
    EXPECT_TRUE(w.ProjectClose());
    // Garbage in the middle of the "Bad" stream.
    const std::string_view text(reinterpret_cast<const char*>(out.data()), out.size());
    const size_t at = text.find("Bad");
    EXPECT_NE(at, std::string::npos);
    uint32_t len = 0;
    std::memcpy(&len, out.data() + at + 3 + 9, 4);
    for (size_t i = at + 3 + 13 + len / 2; i < at + 3 + 13 + len / 2 + 32; ++i) out[i] ^= 0x5A;
    return out;
}

struct Landing {
    std::vector<double> d;
    std::vector<int32_t> i;
    std::atomic<int> placed{0};  // counted on whichever thread decodes
    int failed = 0;              // counted on the reading thread
    int placedAtOnce = 0;        // `placed` runs before the read returned
};

template <class T>
bool ReadInto(KFbx& f, const char* name, std::vector<T>& to, Landing& l) {
    if (!f.FieldReadBegin(name)) return false;
    KFbx::ArrayFinish finish;
    finish.placed = [&l] { ++l.placed; };
    finish.failed = [&l] { ++l.failed; };
    auto place = [&to](size_t n) {
        to.resize(n);
        return to.data();
    };
    bool ok;
    if constexpr (std::is_same_v<T, double>) ok = f.FieldReadArrayIntoD(place, finish);
    else ok = f.FieldReadArrayIntoI(place, finish);
    f.FieldReadEnd();
    l.placedAtOnce = l.placed;
    return ok;
}

TEST(IoThreadedRead, FieldFileHandsLargeArraysToWorkers) {
    const std::vector<uint8_t> bytes = MakeFile();
    for (const int threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        KFbx f;
        f.SetFbx7Support(true);
        f.SetReadThreads(threads);
        ASSERT_TRUE(f.ProjectOpenMemory(bytes.data(), bytes.size(), "threads.fbx"));
        Landing big, plain, small, bad;
        EXPECT_TRUE(ReadInto(f, "Big", big.d, big));
        EXPECT_TRUE(ReadInto(f, "Plain", plain.i, plain));
        EXPECT_TRUE(ReadInto(f, "Small", small.d, small));
        const bool badAccepted = ReadInto(f, "Bad", bad.d, bad);
        const int badFailedBeforeWait = bad.failed;
        const bool waited = f.WaitForArrays();
        if (threads == 1) {
            // Decoded at once: the damaged stream is refused by the read itself.
            EXPECT_EQ(f.GetThreadedArrayCount(), 0u);
            EXPECT_FALSE(badAccepted);
            EXPECT_TRUE(waited);
            EXPECT_EQ(big.placedAtOnce, 1);
            EXPECT_EQ(plain.placedAtOnce, 1);
            EXPECT_EQ(bad.failed, 0);
        } else {
            // Big, Plain and Bad went to the workers (the wait may have decoded
            // some of them itself); Small stayed; Bad fails at the wait.
            EXPECT_EQ(f.GetThreadedArrayCount(), 3u);
            EXPECT_TRUE(badAccepted);
            EXPECT_FALSE(waited);
            EXPECT_EQ(badFailedBeforeWait, 0);
            EXPECT_EQ(bad.failed, 1);
        }
        EXPECT_EQ(small.placedAtOnce, 1);
        EXPECT_EQ(bad.placed, 0);
        for (const Landing* l : {&big, &plain, &small}) {
            EXPECT_EQ(l->placed, 1);
            EXPECT_EQ(l->failed, 0);
        }
        EXPECT_EQ(f.GetLastErrorCode(), KFbx::eFileCorrupted);
        EXPECT_NE(std::string(f.GetLastErrorString()).find("does not inflate"), std::string::npos)
            << f.GetLastErrorString();
        ASSERT_EQ(big.d.size(), size_t(kLarge));
        ASSERT_EQ(plain.i.size(), size_t(kLarge));
        ASSERT_EQ(small.d.size(), size_t(kSmall));
        for (int i = 0; i < kLarge; ++i) {
            ASSERT_EQ(big.d[size_t(i)], i * 0.5 - 7.0) << i;
            ASSERT_EQ(plain.i[size_t(i)], i * 3 - 11) << i;
        }
        EXPECT_EQ(small.d.back(), -(kSmall - 1));
    }
}

TEST(IoThreadedRead, ClosingWaitsForArraysInFlight) {
    const std::vector<uint8_t> bytes = MakeFile();
    std::vector<double> big;
    Landing l;
    {
        KFbx f;
        f.SetFbx7Support(true);
        f.SetReadThreads(2);
        ASSERT_TRUE(f.ProjectOpenMemory(bytes.data(), bytes.size(), "threads.fbx"));
        ASSERT_TRUE(ReadInto(f, "Big", big, l));
        EXPECT_EQ(f.GetThreadedArrayCount(), 1u);
        f.ProjectClose();  // no WaitForArrays: the close waits
        EXPECT_EQ(l.placed, 1);
    }
    ASSERT_EQ(big.size(), size_t(kLarge));
    EXPECT_EQ(big[kLarge - 1], (kLarge - 1) * 0.5 - 7.0);
}

TEST(IoThreadedRead, ThreadCountSetting) {
    KFbx f;
    EXPECT_EQ(f.GetReadThreads(), 1);
    f.SetReadThreads(6);
    EXPECT_EQ(f.GetReadThreads(), 6);
    f.SetReadThreads(0);
    EXPECT_EQ(f.GetReadThreads(), KFbx::DefaultReadThreads());
    EXPECT_GE(KFbx::DefaultReadThreads(), 1);
    EXPECT_LE(KFbx::DefaultReadThreads(), 4);
}

}  // namespace
