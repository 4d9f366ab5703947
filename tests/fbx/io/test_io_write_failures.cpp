// Writes that fail say why with the right code: a folder that is missing, a
// device that takes no more bytes; and temporary files left by a write that
// was killed are cleared by the next write to the same file.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxImporter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace fbx;
namespace fs = std::filesystem;

namespace {

const std::string kSample = std::string(KORU_SOURCE_DIR) + "/samples/cube.fbx";

std::string Folder() {
    const std::string d = std::string(KORU_BINARY_DIR) + "/test_io_write_failures_tmp";
    fs::create_directories(d);
    return d;
}

struct WriteFailures : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    KFbxScene* scene = nullptr;
    void SetUp() override {
        m = KFbxSdkManager::Create();
        scene = KFbxScene::Create(m, "");
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        ASSERT_TRUE(imp->Initialize(kSample.c_str()) && imp->Import(scene)) << imp->GetLastErrorString();
    }
    void TearDown() override { m->Destroy(); }
};

TEST_F(WriteFailures, MissingFolderFailsWithACodeAndAMessage) {
    const std::string path = Folder() + "/no/such/folder/out.fbx";
    KFbxExporter* exp = KFbxExporter::Create(m, "");
    const bool ok = exp->Initialize(path.c_str()) && exp->Export(scene);
    EXPECT_FALSE(ok);
    EXPECT_EQ(exp->GetLastErrorCode(), KFbxIO::eFileNotCreated);
    EXPECT_NE(std::string(exp->GetLastErrorString()).find("out.fbx"), std::string::npos) << exp->GetLastErrorString();
    EXPECT_FALSE(fs::exists(Folder() + "/no"));
}

TEST_F(WriteFailures, DeviceTakingNoMoreBytesIsOutOfDiskSpace) {
    // The child may write at most 4 KiB per file; the sample's export is larger.
    const std::string path = Folder() + "/limited.fbx";
    fs::remove(path);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        KFbxExporter* exp = KFbxExporter::Create(m, "");
        const bool ok = exp->Initialize(path.c_str(), 1) && exp->Export(scene);  // ASCII: well over 4 KiB
        const bool said = std::string(exp->GetLastErrorString()).size() > 0;
        ::_exit(ok ? 100 : (said ? exp->GetLastErrorCode() : 101));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), KFbxIO::eOutOfDiskSpace);
    // Nothing half-written is left, under the name or beside it.
    EXPECT_FALSE(fs::exists(path));
    for (const auto& e : fs::directory_iterator(Folder()))
        EXPECT_EQ(e.path().filename().string().find("limited.fbx.tmp-"), std::string::npos) << e.path();
}

TEST_F(WriteFailures, StaleTemporaryFilesOfAKilledWriteAreRemoved) {
    const std::string dir = Folder() + "/stale";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A process id that no longer runs: a child that has ended.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    auto make = [&](const std::string& name) { std::ofstream(dir + "/" + name) << "partial"; };
    make("out.fbx.tmp-" + dead + "-3");    // stale: removed
    make("out.fbx.tmp-" + alive + "-9");   // of a running process: kept
    make("out.fbx.tmp-notes");             // not of our naming: kept
    make("other.fbx.tmp-" + dead + "-1");  // another file's: kept
    { std::ofstream(dir + "/victim.txt") << "keep"; }
    fs::create_symlink(dir + "/victim.txt", dir + "/out.fbx.tmp-" + dead + "-4");  // a link: kept
    KFbxExporter* exp = KFbxExporter::Create(m, "");
    ASSERT_TRUE(exp->Initialize((dir + "/out.fbx").c_str()) && exp->Export(scene)) << exp->GetLastErrorString();
    EXPECT_FALSE(fs::exists(dir + "/out.fbx.tmp-" + dead + "-3"));
    EXPECT_TRUE(fs::exists(dir + "/out.fbx.tmp-" + alive + "-9"));
    EXPECT_TRUE(fs::exists(dir + "/out.fbx.tmp-notes"));
    EXPECT_TRUE(fs::exists(dir + "/other.fbx.tmp-" + dead + "-1"));
    EXPECT_TRUE(fs::is_symlink(dir + "/out.fbx.tmp-" + dead + "-4"));
    EXPECT_TRUE(fs::exists(dir + "/out.fbx"));
    std::ifstream v(dir + "/victim.txt");
    std::string kept;
    v >> kept;
    EXPECT_EQ(kept, "keep");
}

}  // namespace
