// fbxinfo on a file with embedded media: the media go to a private temporary
// folder that is gone when it exits; nothing is written beside the input.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxSafeFile.h"

namespace {

namespace fs = std::filesystem;

// A small FBX 7 file with one video that embeds `content`.
void WriteWithMedia(const fs::path& path, const std::string& content) {
    fbx::KFbx f;
    f.SetFbx7Support(true);
    // An ASSERT macro returns from the function it stands in, so this helper must return void, and
    // a failure ends the helper, not the calling test.
    ASSERT_TRUE(f.ProjectCreate(path.c_str(), false, 7400, true));
    ASSERT_TRUE(f.ProjectWriteHeader(nullptr));
    f.FieldWriteBegin("Objects");
    f.FieldWriteBlockBegin();
    // Each Begin is closed in reverse order below: Content, the block of Video, Video itself, the
    // block of Objects, then Objects.
    f.FieldWriteBegin("Video");
    f.FieldWriteLL(10);
    f.FieldWriteS("Video::v");
    f.FieldWriteS("Clip");
    f.FieldWriteBlockBegin();
    f.FieldWriteS("RelativeFilename", "tex.png");
    f.FieldWriteBegin("Content");
    f.FieldWriteR(content.data(), content.size());
    f.FieldWriteEnd();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
    ASSERT_TRUE(f.ProjectClose()) << f.GetLastErrorString();
}

// Lists direct entries by name, without descending. A set is used because directory_iterator
// yields entries in no fixed order.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(FbxinfoMedia, NothingBesideTheInputAndNoFolderLeftBehind) {
    const std::string exe = std::string(KORU_BINARY_DIR) + "/bin/fbxinfo";
    if (!fs::exists(exe)) GTEST_SKIP() << "fbxinfo not built";
    const std::string dir = fbx::KFbxMakePrivateTempFolder("koru-fbxinfo-test-");
    ASSERT_FALSE(dir.empty());
    // Input and temporary folder are kept apart so that the two listings below tell a file left
    // beside the input from one left in TMPDIR.
    const fs::path in = fs::path(dir) / "in", tmp = fs::path(dir) / "tmp";
    fs::create_directories(in);
    fs::create_directories(tmp);
    WriteWithMedia(in / "model.fbx", "pixels");
    // Links planted under names an inspector might pick must stay untouched.
    const fs::path victim = fs::path(dir) / "victim.txt";
    { std::ofstream(victim) << "keep"; }
    // Opening this name for writing would follow the link and change victim.txt, which is why its
    // text is read back at the end.
    fs::create_symlink(victim, tmp / "fbxinfo-media-1");
    const std::string command = "TMPDIR=" + tmp.string() + " KORU_LIBRARY_PATH=" KORU_BINARY_DIR "/lib " + exe +
                                " " + (in / "model.fbx").string() + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Entries(in), std::set<std::string>{"model.fbx"});
    // Just the planted link may remain; a media folder left behind would add a second name.
    EXPECT_EQ(Entries(tmp), std::set<std::string>{"fbxinfo-media-1"});
    std::ifstream v(victim);
    std::string kept((std::istreambuf_iterator<char>(v)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");
    fs::remove_all(dir);
}

TEST(FbxinfoMedia, PrivateTemporaryFoldersAreNewAndOwnerOnly) {
    std::set<std::string> made;
    // The folders stay in place until the loop is done, so twenty calls with one prefix must give
    // twenty different paths; insert reports a repeat.
    for (int i = 0; i < 20; ++i) {
        const std::string p = fbx::KFbxMakePrivateTempFolder("koru-private-test-");
        ASSERT_FALSE(p.empty());
        struct stat st {};
        // lstat does not follow links, so a link to a directory would fail the S_ISDIR check.
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(made.insert(p).second) << p;
    }
    for (const std::string& p : made) fs::remove(p);
}

TEST(FbxsampleFailure, UnwritableFolderSaysWhy) {
    const std::string exe = std::string(KORU_BINARY_DIR) + "/bin/fbxsample";
    if (!fs::exists(exe)) GTEST_SKIP() << "fbxsample not built";
    const std::string dir = fbx::KFbxMakePrivateTempFolder("koru-fbxsample-test-");
    ASSERT_FALSE(dir.empty());
    // The folder `missing` is not created, so opening the target fails even for root, whom
    // permission bits would not stop.
    const std::string target = dir + "/missing/out.fbx", err = dir + "/err.txt";
    const int status = std::system((exe + " " + target + " 2>" + err).c_str());
    // Exactly 1 is asked for because a shell that cannot start the tool exits with 126 or 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("fbxsample: "), std::string::npos) << text;
    EXPECT_NE(text.find(target), std::string::npos) << text;
    fs::remove_all(dir);
}

}  // namespace
