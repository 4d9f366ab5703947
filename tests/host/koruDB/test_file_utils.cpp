/*
 * Runs the koruDB file functions against real files and folders built in temporary folders. The
 * first tests cover making folders, file types, real paths and the splitting of path lists. The
 * DataFileSearch tests then put files of the same or similar names in several folders and check
 * which path findDataFile returns. Their fixture empties the registry's shared data path list
 * before a test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "koruDB/FileUtils.h"
#include "koruDB/Options.h"
#include "koruDB/Registry.h"

namespace {

using korutest::ScopedCurrentDirectory;
using korutest::TempDir;

TEST(FileUtils, MakesDirectoriesForFiles)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string deep = tmp.file("a/b/c/out.fbx");
    // The missing parents a and a/b are made in the same call; the last part is taken as a file
    // name and not as a folder.
    EXPECT_TRUE(koruDB::makeDirectoryForFile(deep));
    EXPECT_EQ(koruDB::fileType(tmp.file("a/b/c")), koruDB::DIRECTORY);
    // Existing folders are a success too, and so is a name without folder.
    EXPECT_TRUE(koruDB::makeDirectoryForFile(deep));
    EXPECT_TRUE(koruDB::makeDirectoryForFile("plain.fbx"));
    // A regular file in the way cannot become a folder.
    tmp.write("blocker", "data");
    EXPECT_FALSE(koruDB::makeDirectoryForFile(tmp.file("blocker/sub/out.fbx")));
    // An empty folder name is a failure, unlike a file name that merely has no folder part.
    EXPECT_FALSE(koruDB::makeDirectory(""));
}

TEST(FileUtils, ExistenceAndTypes)
{
    TempDir tmp;
    const std::string f = tmp.write("f.txt");
    EXPECT_TRUE(koruDB::fileExists(f));
    EXPECT_TRUE(koruDB::fileExists(tmp.path()));
    EXPECT_FALSE(koruDB::fileExists(tmp.file("missing")));
    EXPECT_FALSE(koruDB::fileExists(""));
    EXPECT_EQ(koruDB::fileType(f), koruDB::REGULAR_FILE);
    EXPECT_EQ(koruDB::fileType(tmp.path()), koruDB::DIRECTORY);
    EXPECT_EQ(koruDB::fileType(tmp.file("missing")), koruDB::FILE_NOT_FOUND);
}

TEST(FileUtils, RealPathResolvesLinksAndDotsAndKeepsMissingNames)
{
    TempDir tmp;
    // The temporary folder may itself be reached through a link, so the expected paths are built
    // from its canonical form.
    const std::string real = std::filesystem::canonical(tmp.path()).string();
    tmp.write("dir/file.png");
    std::filesystem::create_directory_symlink(tmp.file("dir"), tmp.file("link"));

    EXPECT_EQ(koruDB::getRealPath(tmp.file("link/file.png")), real + "/dir/file.png");
    EXPECT_EQ(koruDB::getRealPath(tmp.file("dir/../dir/file.png")), real + "/dir/file.png");
    // A file that does not exist yet under an existing folder.
    EXPECT_EQ(koruDB::getRealPath(tmp.file("link/new.tga")), real + "/dir/new.tga");
    // Nothing resolvable: the name comes back unchanged.
    EXPECT_EQ(koruDB::getRealPath("/no/such/folder/x.png"), "/no/such/folder/x.png");
    EXPECT_EQ(koruDB::getRealPath(""), "");
}

TEST(FileUtils, SplitsPathLists)
{
    // The two colons in a row enclose an empty entry, which is dropped: four pieces give three
    // paths.
    const koruDB::FilePathList paths = koruDB::splitPathList("/a::/b/c:rel");
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/a");
    EXPECT_EQ(paths[1], "/b/c");
    EXPECT_EQ(paths[2], "rel");
    EXPECT_TRUE(koruDB::splitPathList("").empty());
}

// The registry is shared by the whole test program, so its data path list is saved, emptied for
// the test and restored in TearDown, which also runs after a failed assertion.
class DataFileSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = koruDB::Registry::instance();
        savedDataPaths = registry->getDataFilePathList();
        registry->setDataFilePathList({});
    }
    void TearDown() override { registry->setDataFilePathList(savedDataPaths); }

    koruDB::Registry* registry = nullptr;
    koruDB::FilePathList savedDataPaths;
    TempDir tmp;
};

TEST_F(DataFileSearch, SearchesOptionsThenRegistryThenCurrentFolder)
{
    const std::string inOptions = tmp.write("opts/scene.fbx");
    const std::string inRegistry = tmp.write("reg/scene.fbx");
    tmp.write("cwd/scene.fbx");
    tmp.write("reg/only-registry.fbx");
    tmp.write("cwd/only-cwd.fbx");

    koru::ref_ptr<koruDB::Options> options = new koruDB::Options();
    // No folder of this name is created, so the search must pass over a useless entry and go on to
    // opts.
    options->getDatabasePathList().push_back(tmp.file("empty"));
    options->getDatabasePathList().push_back(tmp.file("opts"));
    registry->setDataFilePathList({tmp.file("reg")});
    ScopedCurrentDirectory cwd(tmp.file("cwd"));

    EXPECT_EQ(koruDB::findDataFile("scene.fbx", options.get()), inOptions);
    // Without options the registry's folder comes next, and its copy wins over the one in the
    // current folder.
    EXPECT_EQ(koruDB::findDataFile("scene.fbx", nullptr), inRegistry);
    EXPECT_EQ(koruDB::findDataFile("only-registry.fbx", options.get()), tmp.file("reg/only-registry.fbx"));
    // A hit in the current folder comes back as the name that was given, with no folder put in
    // front.
    EXPECT_EQ(koruDB::findDataFile("only-cwd.fbx", options.get()), "only-cwd.fbx");
    EXPECT_EQ(koruDB::findDataFile("nowhere.fbx", options.get()), "");
    EXPECT_EQ(koruDB::findDataFile("", options.get()), "");
}

TEST_F(DataFileSearch, AbsoluteNamesSubfoldersAndFoldersThatAreNotFiles)
{
    const std::string abs = tmp.write("models/robot.fbx");
    tmp.write("textures/wood/oak.png");
    // A folder with a file-like name: it exists, yet the search must not return it as a data file.
    std::filesystem::create_directories(tmp.file("models/folder.fbx"));
    koru::ref_ptr<koruDB::Options> options = new koruDB::Options();
    options->setDatabasePath(tmp.path());

    EXPECT_EQ(koruDB::findDataFile(abs, nullptr), abs);
    // An absolute name is looked up as it stands; a miss gives an empty string even though options
    // with a search path are passed.
    EXPECT_EQ(koruDB::findDataFile(tmp.file("models/missing.fbx"), options.get()), "");
    EXPECT_EQ(koruDB::findDataFile("textures/wood/oak.png", options.get()), tmp.file("textures/wood/oak.png"));
    // Backslashes in the request are turned into slashes, so names stored in Windows style are
    // found too.
    EXPECT_EQ(koruDB::findDataFile("textures\\wood\\oak.png", options.get()), tmp.file("textures/wood/oak.png"));
    EXPECT_EQ(koruDB::findDataFile("models/folder.fbx", options.get()), "");
}

TEST_F(DataFileSearch, CaseSensitivityFlag)
{
    tmp.write("Models/Robot.FBX");
    koru::ref_ptr<koruDB::Options> options = new koruDB::Options();
    options->setDatabasePath(tmp.path());

    EXPECT_EQ(koruDB::findDataFile("models/robot.fbx", options.get(), koruDB::CASE_SENSITIVE), "");
    // The result carries the spelling found on disk, for the folder as well as the file, so that
    // it can be opened on a case-sensitive file system.
    EXPECT_EQ(koruDB::findDataFile("models/robot.fbx", options.get(), koruDB::CASE_INSENSITIVE),
              tmp.file("Models/Robot.FBX"));
    // Ignoring case does not loosen anything else: another extension is still a miss.
    EXPECT_EQ(koruDB::findDataFile("models/robot.obj", options.get(), koruDB::CASE_INSENSITIVE), "");
}

}  // namespace
