/*
 * Checks the koruDB functions that take file names apart, join them and compare them, using fixed
 * names and the exact results expected. Both slash and backslash count as folder separators. The
 * first two tests run through tables of cases, and the last one calls its functions one by one. No
 * test creates a file, so only the text of the names matters.
 */
#include <gtest/gtest.h>

#include "koruDB/FileNameUtils.h"

namespace {

struct NameCase {
    const char* name;
    const char* path;
    const char* simple;
    const char* extension;
    const char* lowerExtension;
    const char* nameLessExtension;
};

TEST(FileNames, SplitsNamesIntoTheirParts)
{
    // The extension starts after the last dot of the last path part: file.tar.gz gives gz, while
    // the dot in dir.d/noext belongs to a folder and gives none.
    const NameCase cases[] = {
        {"model.fbx", "", "model.fbx", "fbx", "fbx", "model"},
        {"dir/Model.FBX", "dir", "Model.FBX", "FBX", "fbx", "dir/Model"},
        {"/abs/dir/tex.PnG", "/abs/dir", "tex.PnG", "PnG", "png", "/abs/dir/tex"},
        {"C:\\scenes\\robot.Fbx", "C:\\scenes", "robot.Fbx", "Fbx", "fbx", "C:\\scenes\\robot"},
        {"mixed\\sub/file.tar.gz", "mixed\\sub", "file.tar.gz", "gz", "gz", "mixed\\sub/file.tar"},
        {"dir.d/noext", "dir.d", "noext", "", "", "dir.d/noext"},
        {"/top", "/", "top", "", "", "/top"},
        {"trailing/", "trailing", "", "", "", "trailing/"},
        {"", "", "", "", "", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(koruDB::getFilePath(c.name), c.path);
        EXPECT_EQ(koruDB::getSimpleFileName(c.name), c.simple);
        EXPECT_EQ(koruDB::getFileExtension(c.name), c.extension);
        EXPECT_EQ(koruDB::getLowerCaseFileExtension(c.name), c.lowerExtension);
        EXPECT_EQ(koruDB::getNameLessExtension(c.name), c.nameLessExtension);
    }
    // Only the last extension is cut off, so wood.tex.png keeps its .tex.
    EXPECT_EQ(koruDB::getStrippedName("/a/b/wood.tex.png"), "wood.tex");
}

TEST(FileNames, JoinsPathsWithOneSeparator)
{
    // A slash is added only between two non-empty parts, and only when the left one does not
    // already end in a separator of either kind.
    const struct {
        const char* left;
        const char* right;
        const char* joined;
    } cases[] = {
        {"a", "b.png", "a/b.png"},   {"a/", "b.png", "a/b.png"}, {"a\\", "b.png", "a\\b.png"},
        {"", "b.png", "b.png"},      {"a", "", "a"},             {"/", "x", "/x"},
        {"a/b", "tex/c.png", "a/b/tex/c.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(koruDB::concatPaths(c.left, c.right), c.joined) << c.left << " + " << c.right;
}

TEST(FileNames, NativeStyleAndAbsoluteTest)
{
    EXPECT_EQ(koruDB::convertFileNameToNativeStyle("a\\b\\c.png"), "a/b/c.png");
    EXPECT_EQ(koruDB::convertFileNameToNativeStyle("/already/native"), "/already/native");
    EXPECT_TRUE(koruDB::isAbsolutePath("/x"));
    EXPECT_TRUE(koruDB::isAbsolutePath("C:\\x"));
    EXPECT_TRUE(koruDB::isAbsolutePath("\\\\server\\x"));
    EXPECT_FALSE(koruDB::isAbsolutePath("x/y"));
    EXPECT_FALSE(koruDB::isAbsolutePath(""));
    EXPECT_TRUE(koruDB::equalsIgnoreCase("3DS MAX", "3ds Max"));
    // A text that is just the beginning of the other must not count as equal.
    EXPECT_FALSE(koruDB::equalsIgnoreCase("3ds Ma", "3ds Max"));
    EXPECT_EQ(koruDB::toLowerAscii("MiXeD 42"), "mixed 42");
}

}  // namespace
