// Large arrays deflated on worker threads: the file's bytes do not depend on
// the thread count, on memory or file output, or on whether the caller keeps
// its arrays; values read back; failed and abandoned writes end cleanly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <cstring>
#include <mutex>
#include <vector>

#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

namespace {

// Strided items: x, y, z of four doubles each, as a document's points.
struct Point {
    double x, y, z, w;
};

struct Arrays {
    std::vector<Point> points;
    std::vector<double> values;
    std::vector<int32_t> indices;
    std::vector<float> plain;
    Arrays() {
        points.resize(40000);
        for (size_t i = 0; i < points.size(); ++i) points[i] = {double(i), double(i % 7), double(i % 13) * 0.5, 1.0};
        values.resize(50000);
        for (size_t i = 0; i < values.size(); ++i) values[i] = double(i % 1000) * 0.125;
        indices.resize(300000);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = int32_t(i * 7 % 100003);
        plain.resize(600000);  // 2.4 MB, written uncompressed
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = float(i) * 0.5f;
    }
};

const Arrays& TheArrays() {
    static const Arrays a;
    return a;
}

struct Options {
    int threads;
    bool toFile;
    bool kept;
    uint64_t heldLimit = 256u << 20;  // the default
};

// A file that puts large arrays where their size reaches the most headers: as
// values of a record with children, last in a record, deep in nested blocks,
// between small compressed arrays and large uncompressed ones (past the file
// buffer's size, so that headers already on disk are completed there).
bool WriteScript(fbx::KFbx& w, const Options& o) {
    const Arrays& a = TheArrays();
    std::vector<double> small(300);
    for (size_t i = 0; i < small.size(); ++i) small[i] = double(i) / 3;
    w.SetArrayDataKept(o.kept);
    w.FieldWriteBegin("Objects");
    w.FieldWriteBlockBegin();
    for (int g = 0; g < 3; ++g) {
        w.FieldWriteBegin("Geometry");
        w.FieldWriteLL(1000 + g);
        w.FieldWriteS("Mesh::Part");
        w.FieldWriteArrayD(int(a.points.size()), &a.points[0].x, 3, int(sizeof(Point)));
        w.FieldWriteBlockBegin();
        w.FieldWriteBegin("Vertices");
        w.FieldWriteArrayD(int(a.values.size()), a.values.data());
        w.FieldWriteEnd();
        w.FieldWriteBegin("Small");
        w.FieldWriteArrayD(int(small.size()), small.data());
        w.FieldWriteI(7);
        w.FieldWriteEnd();
        w.SetCompressArrays(false);
        w.FieldWriteBegin("Plain");
        w.FieldWriteArrayF(int(a.plain.size()), a.plain.data());
        w.FieldWriteEnd();
        w.SetCompressArrays(true);
        w.FieldWriteBegin("Deep");
        w.FieldWriteBlockBegin();
        w.FieldWriteBegin("Deeper");
        w.FieldWriteI(g);
        w.FieldWriteBlockBegin();
        w.FieldWriteBegin("Index");
        w.FieldWriteArrayI(int(a.indices.size()), a.indices.data());
        w.FieldWriteEnd();
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        w.FieldWriteI("GeometryVersion", 124);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    }
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBegin("Last");
    w.FieldWriteArrayI(int(a.indices.size()), a.indices.data());
    w.FieldWriteEnd();
    return w.GetLastErrorCode() < 0;
}

// A writer of FBX 7 records with its compression, thread count and a fixed
// creation time (so that outputs compare byte for byte).
void StartWriter(fbx::KFbx& w, bool compress, int threads, int year) {
    w.SetFbx7Support(true);
    w.SetCompressArrays(compress);
    w.SetCompressThreads(threads);
    fbx::KFbx::KFbxTimeStamp t;
    t.year = year;
    w.SetCreationTime(t);
}

std::vector<uint8_t> Written(const Options& o) {
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(true);
    w.SetCompressLevel(1);
    w.SetCompressThreads(o.threads);
    w.SetCompressHeldLimit(o.heldLimit);
    fbx::KFbx::KFbxTimeStamp t;
    t.year = 2020;
    t.month = t.day = 1;
    w.SetCreationTime(t);
    std::vector<uint8_t> out;
    const std::string path = ::testing::TempDir() + "deflate_threads_" + std::to_string(::getpid()) + ".fbx";
    if (o.toFile) {
        EXPECT_TRUE(w.ProjectCreate(path.c_str(), false, 7100, true));
    } else {
        EXPECT_TRUE(w.ProjectCreateMemory(&out, false, 7100, true));
    }
    EXPECT_TRUE(w.ProjectWriteHeader());
    EXPECT_TRUE(WriteScript(w, o)) << w.GetLastErrorString();
    EXPECT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    if (o.toFile) {
        std::ifstream in(path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
    }
    return out;
}

TEST(KFbxDeflateThreads, SameBytesWhateverTheThreadsTargetOrKeeping) {
    const std::vector<uint8_t> one = Written({1, false, false});
    ASSERT_GT(one.size(), 7000000u);
    // Limits on the packed bytes held: none, under one array (each goes alone),
    // and room for a few.
    const Options cases[] = {{1, true, false},        {2, false, false},       {3, false, true},
                             {8, false, false},       {2, true, false},        {4, true, true},
                             {0, true, false},        {3, false, true, 0},     {8, false, false, 1},
                             {8, true, true, 1 << 20}, {3, false, false, 3 << 20}};
    for (const Options& o : cases) {
        const std::vector<uint8_t> b = Written(o);
        EXPECT_TRUE(b == one) << "threads " << o.threads << (o.toFile ? " file" : " memory")
                              << (o.kept ? " kept" : "") << " limit " << o.heldLimit << ": " << b.size()
                              << " bytes against " << one.size();
    }
    // What the threads wrote reads back as written.
    fbx::KFbx f;
    f.SetFbx7Support(true);
    const std::vector<uint8_t> many = Written({8, false, false});
    ASSERT_TRUE(f.ProjectOpenMemory(many.data(), many.size(), "mem.fbx")) << f.GetLastErrorString();
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    ASSERT_TRUE(f.FieldReadBegin("Geometry", 2));
    EXPECT_EQ(f.FieldReadLL(), 1002);
    std::vector<double> pts;
    f.FieldReadS();
    ASSERT_TRUE(f.FieldReadArray(pts));
    ASSERT_EQ(pts.size(), TheArrays().points.size() * 3);
    EXPECT_EQ(pts[3 * 1234 + 2], TheArrays().points[1234].z);
    ASSERT_TRUE(f.FieldReadBlockBegin());
    ASSERT_TRUE(f.FieldReadBegin("Deep"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    ASSERT_TRUE(f.FieldReadBegin("Deeper"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    ASSERT_TRUE(f.FieldReadBegin("Index"));
    std::vector<int32_t> idx;
    ASSERT_TRUE(f.FieldReadArray(idx));
    EXPECT_EQ(idx, TheArrays().indices);
}

// Data the caller does not keep may change as soon as the write call returns.
TEST(KFbxDeflateThreads, ArraysNotKeptAreCopiedBeforeTheCallReturns) {
    std::vector<uint8_t> want, got;
    for (int threads : {1, 4}) {
        fbx::KFbx w;
        StartWriter(w, true, threads, 2021);
        std::vector<uint8_t>& out = threads == 1 ? want : got;
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        std::vector<int32_t> scratch(200000);
        for (int k = 0; k < 4; ++k) {
            for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = int32_t(i * (k + 3));
            w.FieldWriteBegin("A");
            w.FieldWriteArrayI(int(scratch.size()), scratch.data());
            w.FieldWriteEnd();
            std::fill(scratch.begin(), scratch.end(), -1);  // reused at once, as writers do
        }
        ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    }
    EXPECT_TRUE(want == got);
}

// Values handed over are written as the same values passed by pointer, on one
// thread or several, and the caller's vector is left empty.
TEST(KFbxDeflateThreads, HandedOverValuesWriteLikeBorrowedOnes) {
    std::vector<uint8_t> want;
    for (int threads : {1, 1, 4}) {
        const bool handOver = want.size() > 0;
        fbx::KFbx w;
        StartWriter(w, true, threads, 2022);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        for (int k = 0; k < 3; ++k) {
            std::vector<int32_t> v(TheArrays().indices.begin(), TheArrays().indices.begin() + 100000 * (k + 1));
            w.FieldWriteBegin("A");
            if (handOver) {
                EXPECT_TRUE(w.FieldWriteArrayI(std::move(v)));
                EXPECT_TRUE(v.empty());
            } else {
                EXPECT_TRUE(w.FieldWriteArrayI(int(v.size()), v.data()));
            }
            w.FieldWriteEnd();
        }
        ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
        if (!handOver)
            want = out;
        else
            EXPECT_TRUE(out == want) << threads << " threads";
    }
}

// Values filled in the room the writer gives (and takes back) are written like
// the same values passed by pointer: compressed or not, on one thread or
// several, empty; a second placing drops the first; asking to write with no
// room placed, or for room for a negative count, fails with a clear error.
TEST(KFbxDeflateThreads, PlacedValuesWriteLikeBorrowedOnes) {
    const std::vector<int32_t>& idx = TheArrays().indices;
    const struct {
        int threads;
        bool compress;
    } cases[] = {{1, true}, {4, true}, {1, false}, {4, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> want, got;
        for (bool placed : {false, true}) {
            fbx::KFbx w;
            StartWriter(w, c.compress, c.threads, 2022);
            std::vector<uint8_t>& out = placed ? got : want;
            ASSERT_TRUE(w.ProjectCreateMemory(&out));
            ASSERT_TRUE(w.ProjectWriteHeader());
            for (size_t n : {idx.size(), size_t(0), size_t(5000)}) {
                w.FieldWriteBegin("A");
                if (placed) {
                    ASSERT_NE(w.FieldWriteArrayPlaceI(77), nullptr);  // dropped by the next
                    int32_t* room = w.FieldWriteArrayPlaceI(int(n));
                    ASSERT_NE(room, nullptr);
                    std::copy(idx.begin(), idx.begin() + std::ptrdiff_t(n), room);
                    EXPECT_TRUE(w.FieldWriteArrayPlacedI());
                } else {
                    EXPECT_TRUE(w.FieldWriteArrayI(int(n), idx.data()));
                }
                w.FieldWriteEnd();
            }
            ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
        }
        EXPECT_TRUE(got == want) << c.threads << " threads" << (c.compress ? ", compressed" : "");
    }
    // Wrong calls: room of a negative size, written without room; values made
    // on request for a negative count, or with no function to make them.
    for (int wrong = 0; wrong < 4; ++wrong) {
        fbx::KFbx w;
        w.SetFbx7Support(true);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("A");
        switch (wrong) {
            case 0: EXPECT_EQ(w.FieldWriteArrayPlaceI(-1), nullptr); break;
            case 1: EXPECT_FALSE(w.FieldWriteArrayPlacedI()); break;
            case 2: EXPECT_FALSE(w.FieldWriteArrayFilledI(-1, [](uint64_t, uint64_t, int32_t*) {})); break;
            default: EXPECT_FALSE(w.FieldWriteArrayFilledI(3, fbx::KFbx::FillI())); break;
        }
        EXPECT_EQ(w.GetLastErrorCode(), fbx::KFbx::eInvalidData) << wrong;
        EXPECT_STRNE(w.GetLastErrorString(), "");
    }
}

// A write failing while arrays deflate, and a writer dropped without closing,
// end without waiting forever or touching freed memory.
TEST(KFbxDeflateThreads, FailedAndAbandonedWritesEndCleanly) {
    const Arrays& a = TheArrays();
    {
        fbx::KFbx w;
        w.SetFbx7Support(true);
        w.SetCompressThreads(4);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        w.FieldWriteBegin("A");
        w.FieldWriteArrayI(int(a.indices.size()), a.indices.data());
        w.FieldWriteArrayI(int(a.indices.size()), a.indices.data());
        EXPECT_FALSE(w.FieldWriteBlockEnd());  // no block open: the write fails
        EXPECT_FALSE(w.ProjectClose());
        EXPECT_EQ(w.GetLastErrorCode(), fbx::KFbx::eInvalidData);
    }
    {
        auto w = std::make_unique<fbx::KFbx>();
        w->SetFbx7Support(true);
        w->SetCompressThreads(4);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w->ProjectCreateMemory(&out));
        ASSERT_TRUE(w->ProjectWriteHeader());
        std::vector<int32_t> data(a.indices);
        w->SetArrayDataKept(true);
        w->FieldWriteBegin("A");
        w->FieldWriteArrayI(int(data.size()), data.data());
        w.reset();  // the threads are done with `data` before it goes
    }
}

// A device that takes no more while arrays are being filled in: the write
// fails with the write error and its text, and leaves no file.
TEST(KFbxDeflateThreads, FullDeviceFailsTheWrite) {
    const std::string path = ::testing::TempDir() + "deflate_threads_full_" + std::to_string(::getpid()) + ".fbx";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        fbx::KFbx w;
        w.SetFbx7Support(true);
        w.SetCompressArrays(true);
        w.SetCompressThreads(4);
        if (!w.ProjectCreate(path.c_str(), false, 7100, true) || !w.ProjectWriteHeader()) ::_exit(101);
        WriteScript(w, {4, true, false});
        const bool ok = w.ProjectClose();
        const bool said = std::string(w.GetLastErrorString()).size() > 0;
        ::_exit(ok ? 100 : said ? w.GetLastErrorCode() : 102);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), fbx::KFbx::eWriteError);
    EXPECT_FALSE(std::ifstream(path).good());
}

// Packed copies held for deflating stay under the limit, or are one array's
// alone when it is larger; handed-over values are counted without waiting.
// The arrays (values that do not repeat) take far longer to deflate than to
// hand over, so that without the limit the four threads would hold four copies
// at once. A copy is made only when the caller does not keep its data and
// threads deflate it; otherwise each piece is packed from the caller's data.
TEST(KFbxDeflateThreads, HeldCopiesStayUnderTheLimit) {
    constexpr int kItems = 40000;  // 960 KB packed, 1.28 MB as stored
    std::vector<Point> pts(kItems);
    uint32_t x = 12345;
    for (Point& p : pts) {
        x = x * 1103515245u + 12345u;
        p = {double(x), double(x >> 3) * 0.25, double(x % 977), -1.0};
    }
    const uint64_t packed = uint64_t(kItems) * 24;
    const struct Case {
        int threads;
        bool kept;          // strided items packed by the threads, or copied by the call
        uint64_t limit;     // 0: none
        uint64_t mostHeld;  // bounds on the peak
        uint64_t leastHeld;
    } cases[] = {
        {1, false, 512 << 10, 0, 0},                // one thread packs its pieces from the caller's data
        {4, true, 512 << 10, 0, 0},                 // so do the threads when the caller keeps it
        {4, false, 512 << 10, packed, packed},      // limit under one copy: each alone
        {4, false, 5u << 20, 5u << 20, packed},     // two fit
        {4, false, 0, UINT64_MAX, packed},          // no limit
    };
    std::vector<uint8_t> first;
    for (const Case& c : cases) {
        fbx::KFbx w;
        StartWriter(w, true, c.threads, 2023);
        w.SetCompressHeldLimit(c.limit);
        std::vector<uint8_t> out;
        ASSERT_TRUE(w.ProjectCreateMemory(&out));
        ASSERT_TRUE(w.ProjectWriteHeader());
        EXPECT_EQ(w.GetCompressHeldPeak(), 0u);
        w.SetArrayDataKept(c.kept);
        for (int k = 0; k < 6; ++k) {
            w.FieldWriteBegin("P");
            ASSERT_TRUE(w.FieldWriteArrayD(kItems, &pts[0].x, 3, int(sizeof(Point))));
            w.FieldWriteEnd();
        }
        ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
        const uint64_t peak = w.GetCompressHeldPeak();
        EXPECT_LE(peak, c.mostHeld) << c.threads << " threads, limit " << c.limit;
        EXPECT_GE(peak, c.leastHeld) << c.threads << " threads, limit " << c.limit;
        if (first.empty())
            first = out;
        else
            EXPECT_TRUE(out == first) << c.threads << " threads, limit " << c.limit;
    }
    // Values handed over are counted as held, and a copy after them waits for them.
    fbx::KFbx w;
    w.SetFbx7Support(true);
    w.SetCompressArrays(true);
    w.SetCompressThreads(4);
    w.SetCompressHeldLimit(512 << 10);
    std::vector<uint8_t> out;
    ASSERT_TRUE(w.ProjectCreateMemory(&out));
    ASSERT_TRUE(w.ProjectWriteHeader());
    std::vector<int32_t> v(TheArrays().indices);
    w.FieldWriteBegin("A");
    ASSERT_TRUE(w.FieldWriteArrayI(std::move(v)));
    ASSERT_TRUE(w.FieldWriteArrayD(kItems, &pts[0].x, 3, int(sizeof(Point))));
    w.FieldWriteEnd();
    ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
    EXPECT_EQ(w.GetCompressHeldPeak(), std::max<uint64_t>(packed, TheArrays().indices.size() * 4));
}

// Strided arrays over a megabyte packed are deflated as one stream of pieces,
// each packed and compressed on its own: the same bytes whatever the thread
// count and whether the caller keeps its data; no packed copy of the array is
// held unless the caller's data has to be copied for the threads; the stream
// is one zlib stream that zlib itself inflates to the packed values, and the
// reader gives them back.
TEST(KFbxDeflateThreads, LargeStridedArraysArePackedAPieceAtATime) {
    constexpr uint64_t kPerPiece = (uint64_t(1) << 20) / 24;  // items of three doubles
    const struct Shape {
        const char* what;
        uint64_t items;
        bool repeats;
        int level;
    } shapes[] = {
        {"two whole pieces", 2 * kPerPiece, true, 3},
        {"one item past two pieces", 2 * kPerPiece + 1, true, 3},
        {"values that do not repeat", 150000, false, 3},
        {"two whole pieces, level 1", 2 * kPerPiece, true, 1},
        {"values that do not repeat, level 1", 150000, false, 1},
    };
    for (const Shape& sh : shapes) {
        std::vector<Point> pts(sh.items);
        uint32_t x = 99;
        for (size_t i = 0; i < pts.size(); ++i) {
            x = x * 1103515245u + 12345u;
            pts[i] = sh.repeats ? Point{double(i % 11), 0.5, double(i % 3), 1.0}
                                : Point{double(x) * 1e-3, double(x >> 5), double(i), -2.0};
        }
        std::vector<double> packed;
        for (const Point& p : pts) packed.insert(packed.end(), {p.x, p.y, p.z});
        std::vector<uint8_t> first;
        for (int threads : {1, 4}) {
            for (bool kept : {false, true}) {
                fbx::KFbx w;
                StartWriter(w, true, threads, 2024);
                w.SetCompressLevel(sh.level);
                std::vector<uint8_t> out;
                ASSERT_TRUE(w.ProjectCreateMemory(&out));
                ASSERT_TRUE(w.ProjectWriteHeader());
                w.SetArrayDataKept(kept);
                w.FieldWriteBegin("P");
                ASSERT_TRUE(w.FieldWriteArrayD(int(sh.items), &pts[0].x, 3, int(sizeof(Point))));
                w.FieldWriteEnd();
                ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
                // Data the caller does not keep is copied once for the threads;
                // otherwise the pieces are packed from it where it is.
                if (threads > 1 && !kept)
                    EXPECT_GE(w.GetCompressHeldPeak(), packed.size() * 8) << sh.what;
                else
                    EXPECT_EQ(w.GetCompressHeldPeak(), 0u) << sh.what << ", " << threads << " threads";
                if (first.empty())
                    first = out;
                else
                    EXPECT_TRUE(out == first) << sh.what << ", " << threads << " threads" << (kept ? ", kept" : "");
            }
        }
        // The record's name (its length byte, "P"), the array's type, then its
        // count, encoding and stored length, then the stream.
        const uint8_t name[] = {1, 'P', 'd'};
        const auto at = std::search(first.begin(), first.end(), std::begin(name), std::end(name));
        ASSERT_TRUE(at != first.end());
        const size_t data = size_t(at - first.begin()) + 3 + 12;
        uint32_t info[3];
        std::memcpy(info, first.data() + data - 12, 12);
        EXPECT_EQ(info[0], packed.size());
        ASSERT_EQ(info[1], 1u);
        ASSERT_LE(data + uint64_t(info[2]), first.size());
        std::vector<double> inflated(packed.size() + 1);
        uLongf got = uLongf(inflated.size() * 8);
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &got, first.data() + data, uLong(info[2])), Z_OK)
            << sh.what;
        ASSERT_EQ(got, packed.size() * 8) << sh.what;
        inflated.pop_back();
        EXPECT_TRUE(inflated == packed) << sh.what;
        fbx::KFbx r;
        r.SetFbx7Support(true);
        ASSERT_TRUE(r.ProjectOpenMemory(first.data(), first.size(), "mem.fbx")) << r.GetLastErrorString();
        ASSERT_TRUE(r.FieldReadBegin("P"));
        std::vector<double> back;
        ASSERT_TRUE(r.FieldReadArray(back)) << r.GetLastErrorString();
        EXPECT_TRUE(back == packed) << sh.what;
    }
}

// Values made on request: the ranges asked for cover the array once; the
// file holds the values; stored as they are (or as text) the bytes are those
// of the same values written from memory, and deflated (in pieces, each made
// where it is packed) the same whatever the thread count.
TEST(KFbxDeflateThreads, FilledArraysHoldTheValuesWhateverTheThreads) {
    std::vector<int32_t> values(600000);  // 2.4 MB: several pieces
    uint32_t x = 7;
    for (int32_t& v : values) {
        x = x * 1103515245u + 12345u;
        v = int32_t(x >> 8) % 5000 - 2500;
    }
    const struct Case {
        const char* what;
        bool binary, compress;
        int level, threads;
    } cases[] = {
        {"level 1, one thread", true, true, 1, 1},  {"level 1, four threads", true, true, 1, 4},
        {"level 3, one thread", true, true, 3, 1},  {"level 3, four threads", true, true, 3, 4},
        {"stored as it is", true, false, 1, 4},     {"text", false, false, 1, 1},
    };
    std::vector<uint8_t> oneThread;  // the deflated file of the level, on one thread
    for (const Case& c : cases) {
        std::mutex m;
        std::vector<std::pair<uint64_t, uint64_t>> asked;
        auto write = [&](bool filled) {
            fbx::KFbx w;
            StartWriter(w, c.compress, c.threads, 2024);
            w.SetCompressLevel(c.level);
            std::vector<uint8_t> out;
            EXPECT_TRUE(w.ProjectCreateMemory(&out, false, 7100, c.binary));
            EXPECT_TRUE(w.ProjectWriteHeader());
            w.FieldWriteBegin("A");
            if (filled) {
                EXPECT_TRUE(w.FieldWriteArrayFilledI(int(values.size()), [&](uint64_t first, uint64_t n, int32_t* to) {
                    std::memcpy(to, values.data() + first, size_t(n) * 4);
                    std::lock_guard<std::mutex> lock(m);
                    asked.emplace_back(first, n);
                }));
            } else {
                EXPECT_TRUE(w.FieldWriteArrayI(int(values.size()), values.data()));
            }
            w.FieldWriteEnd();
            EXPECT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
            return out;
        };
        const std::vector<uint8_t> filled = write(true);
        if (!c.compress) {
            EXPECT_TRUE(filled == write(false)) << c.what;
        } else if (c.threads == 1) {
            oneThread = filled;
        } else {
            EXPECT_TRUE(filled == oneThread) << c.what;
        }
        std::sort(asked.begin(), asked.end());
        uint64_t next = 0;
        for (const auto& [first, n] : asked) {
            EXPECT_EQ(first, next) << c.what;
            next = first + n;
        }
        EXPECT_EQ(next, values.size()) << c.what;
        fbx::KFbx r;
        r.SetFbx7Support(true);
        ASSERT_TRUE(r.ProjectOpenMemory(filled.data(), filled.size(), "mem.fbx")) << r.GetLastErrorString();
        ASSERT_TRUE(r.FieldReadBegin("A"));
        std::vector<int32_t> back;
        ASSERT_TRUE(r.FieldReadArray(back)) << c.what;
        EXPECT_TRUE(back == values) << c.what;
    }
}

TEST(KFbxDeflateThreads, ThreadCountSetting) {
    fbx::KFbx w;
    const int byDefault = w.GetCompressThreads();
    EXPECT_GE(byDefault, 1);
    EXPECT_LE(byDefault, 8);
    const struct {
        int set, want;
    } cases[] = {{1, 1}, {3, 3}, {64, 64}, {1000, 64}, {-2, byDefault}, {0, byDefault}};
    for (const auto& c : cases) {
        w.SetCompressThreads(c.set);
        EXPECT_EQ(w.GetCompressThreads(), c.want) << c.set;
    }
}

}  // namespace
