// The memory budget of a read: a small file whose compressed arrays agree
// with their counts but inflate to gigabytes is refused before the memory is
// taken (fbxinfo and fbxdump run as processes, their peak size measured), and
// read when the budget is raised.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fbx/fieldfile/test_kfbx_util.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxSafeFile.h"

namespace {

namespace fs = std::filesystem;
using namespace kfbxtest;

// zlib stream of `bytes` zero bytes, made in pieces.
std::vector<uint8_t> DeflatedZeros(uint64_t bytes) {
    z_stream zs{};
    deflateInit(&zs, 9);
    std::vector<uint8_t> in(size_t(1) << 22, 0), out;
    std::vector<uint8_t> chunk(size_t(1) << 20);
    uint64_t left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        const uint64_t take = std::min<uint64_t>(left, in.size());
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = in.data();
        zs.avail_in = uInt(take);
        do {
            zs.next_out = chunk.data();
            zs.avail_out = uInt(chunk.size());
            deflate(&zs, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// A mesh whose "Vertices" hold `vertexBytes` bytes of zeros (compressed): a
// file consistent with its counts. `compressed` may be given for a stream
// that does not match (nothing reads it when the budget refuses the array).
std::vector<uint8_t> BombFile(uint64_t vertexBytes, const std::vector<uint8_t>* compressed = nullptr) {
    const Enc e;
    const std::vector<uint8_t> z = compressed ? *compressed : DeflatedZeros(vertexBytes);
    TRec model{"Model", {vInt(e, 'L', 1), vStr(e, 'S', std::string("m\0\1Model", 8)), vStr(e, 'S', "Mesh")}, {}};
    model.block = true;
    TRec geom{"Geometry", {vInt(e, 'L', 2), vStr(e, 'S', std::string("g\0\1Geometry", 11)), vStr(e, 'S', "Mesh")}, {}};
    geom.kids = {TRec{"Vertices", {vArrRaw(e, 'd', uint32_t(vertexBytes / 8), 1, z)}, {}},
                 TRec{"PolygonVertexIndex", {vArr<int32_t>(e, 'i', {0, 1, -3})}, {}}};
    TRec objects{"Objects", {}, {}};
    objects.kids = {model, geom};
    TRec c1{"C", {vStr(e, 'S', "OO"), vInt(e, 'L', 1), vInt(e, 'L', 0)}, {}};
    TRec c2{"C", {vStr(e, 'S', "OO"), vInt(e, 'L', 2), vInt(e, 'L', 1)}, {}};
    TRec connections{"Connections", {}, {}};
    connections.kids = {c1, c2};
    return buildBinary(e, 7400, {objects, connections});
}

struct ToolRun {
    int exitCode = -1;
    long peakKiB = 0;  // the child's peak resident size
    std::string err;
};

// Runs a tool of the build with its arguments; stderr is collected.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& errFile) {
    ToolRun r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        ::setenv("KORU_LIBRARY_PATH", KORU_BINARY_DIR "/lib", 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (pid > 0 && ::wait4(pid, &status, 0, &ru) == pid) {
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakKiB = ru.ru_maxrss;
    }
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

struct MemoryBudget : ::testing::Test {
    std::string dir;
    void SetUp() override {
        for (const char* tool : {"fbxinfo", "fbxdump"})
            if (!fs::exists(std::string(KORU_BINARY_DIR) + "/bin/" + tool)) GTEST_SKIP() << tool << " not built";
        dir = fbx::KFbxMakePrivateTempFolder("koru-budget-test-");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return p;
    }
};

TEST_F(MemoryBudget, GigabyteInAMegabyteIsRefusedBelowTheBudget) {
    const uint64_t gib = uint64_t(1) << 30;
    const std::string bomb = Save("bomb.fbx", BombFile(gib));
    ASSERT_LT(fs::file_size(bomb), uint64_t(2) << 20);
    const long budgetKiB = 256 * 1024;
    for (const char* tool : {"fbxinfo", "fbxdump"}) {
        SCOPED_TRACE(tool);
        ToolRun r = RunTool({std::string(KORU_BINARY_DIR) + "/bin/" + tool, bomb, "--max-memory", "256M"},
                        dir + "/err.txt");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("\"Vertices\""), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("declares 134217728 values"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("memory budget of 268435456 bytes"), std::string::npos) << r.err;
        // Refused before the memory was taken: the whole process stays below the budget.
        EXPECT_GT(r.peakKiB, 0);
        EXPECT_LT(r.peakKiB, budgetKiB) << "peak " << r.peakKiB << " KiB";
    }
}

TEST_F(MemoryBudget, ReadWhenTheBudgetIsRaised) {
    // The same kind of file at 64 MiB of vertices: refused at 64 MiB (it
    // counts twice its size), read at 1 GiB.
    const std::string bomb = Save("small_bomb.fbx", BombFile(uint64_t(64) << 20));
    for (const char* tool : {"fbxinfo", "fbxdump"}) {
        SCOPED_TRACE(tool);
        const std::string exe = std::string(KORU_BINARY_DIR) + "/bin/" + tool;
        ToolRun low = RunTool({exe, bomb, "--max-memory", "64M"}, dir + "/err.txt");
        EXPECT_EQ(low.exitCode, 1) << low.err;
        EXPECT_NE(low.err.find("memory budget of 67108864 bytes"), std::string::npos) << low.err;
        ToolRun high = RunTool({exe, bomb, "--max-memory", "1G"}, dir + "/err.txt");
        EXPECT_EQ(high.exitCode, 0) << high.err;
        ToolRun bad = RunTool({exe, bomb, "--max-memory", "lots"}, dir + "/err.txt");
        EXPECT_EQ(bad.exitCode, 2) << bad.err;
    }
}

TEST_F(MemoryBudget, DefaultBudgetFollowsTheFileSize) {
    EXPECT_EQ(fbx::KFbx::DefaultMemoryBudget(0), uint64_t(4) << 30);
    EXPECT_EQ(fbx::KFbx::DefaultMemoryBudget(1 << 20), uint64_t(4) << 30);
    EXPECT_EQ(fbx::KFbx::DefaultMemoryBudget(uint64_t(1) << 30), uint64_t(64) << 30);
    // An array declaring 4 G doubles (32 GiB) from the least compressed data
    // the record layer accepts for it: the default refuses it from its count,
    // before anything is inflated (the data is not even a valid stream).
    const std::vector<uint8_t> junk(size_t((uint64_t(0xFFFFFFFF) * 8) / 1032 + 1), 0x55);
    const std::vector<uint8_t> bytes = BombFile(uint64_t(0xFFFFFFFF) * 8, &junk);
    fbx::KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpenMemory(bytes.data(), bytes.size(), "default.fbx"));
    EXPECT_EQ(f.GetMemoryBudget(), fbx::KFbx::DefaultMemoryBudget(bytes.size()));
    EXPECT_LT(f.GetMemoryBudget(), uint64_t(0xFFFFFFFF) * 8 * 2);
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    ASSERT_TRUE(f.FieldReadBegin("Geometry"));
    ASSERT_TRUE(f.FieldReadBlockBegin()) << f.GetLastErrorString();
    ASSERT_TRUE(f.FieldReadBegin("Vertices"));
    std::vector<double> v;
    EXPECT_FALSE(f.FieldReadArray(v));
    EXPECT_EQ(f.GetLastErrorCode(), fbx::KFbx::eMemoryBudgetExceeded);
    EXPECT_NE(std::string(f.GetLastErrorString()).find("declares 4294967295 values"), std::string::npos)
        << f.GetLastErrorString();
    EXPECT_EQ(f.GetMemoryCharged(), 0u);
}

}  // namespace
