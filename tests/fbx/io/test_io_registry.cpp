// The I/O plug-in registry: FBX entries and the choice of reader and writer
// by file name.
#include <gtest/gtest.h>

#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOPluginRegistry.h"

namespace {

using fbx::KFbxIOPluginRegistry;

class IoRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        mgr = fbx::KFbxSdkManager::Create();
        ASSERT_NE(mgr, nullptr);
        reg = KFbxIOPluginRegistry::Get(mgr);
        ASSERT_NE(reg, nullptr);
    }
    void TearDown() override { mgr->Destroy(); }
    fbx::KFbxSdkManager* mgr = nullptr;
    KFbxIOPluginRegistry* reg = nullptr;
};

TEST_F(IoRegistry, FbxEntries) {
    EXPECT_EQ(KFbxIOPluginRegistry::Get(mgr), reg);  // one registry per manager
    ASSERT_GE(reg->GetReaderFormatCount(), 1);
    ASSERT_GE(reg->GetWriterFormatCount(), 2);
    EXPECT_STREQ(reg->GetReaderFormatDescription(0), "FBX (*.fbx)");
    EXPECT_STREQ(reg->GetReaderFormatExtension(0), "fbx");
    EXPECT_STREQ(reg->GetWriterFormatDescription(0), "FBX binary (*.fbx)");
    EXPECT_STREQ(reg->GetWriterFormatDescription(1), "FBX ascii (*.fbx)");
    EXPECT_STREQ(reg->GetWriterFormatExtension(1), "fbx");
    EXPECT_EQ(reg->GetWritableVersions(0), std::vector<std::string>{"FBX201100"});
    EXPECT_TRUE(reg->ReaderIsFBX(0));
    EXPECT_TRUE(reg->WriterIsFBX(0));
    EXPECT_TRUE(reg->WriterIsFBX(1));
    EXPECT_TRUE(reg->ReaderIsBuiltIn(0));
    EXPECT_TRUE(reg->WriterIsBuiltIn(1));
    EXPECT_EQ(reg->FindWriterIDByDescription("FBX ascii (*.fbx)"), 1);
    // Out of range ids answer nothing rather than failing.
    EXPECT_STREQ(reg->GetReaderFormatDescription(-1), "");
    EXPECT_STREQ(reg->GetWriterFormatExtension(99), "");
    EXPECT_FALSE(reg->ReaderIsFBX(99));
    EXPECT_TRUE(reg->GetWritableVersions(-3).empty());
}

TEST_F(IoRegistry, EntriesRegisteredLaterAreNotBuiltIn) {
    KFbxIOPluginRegistry::ReaderEntry e;
    e.description = "Test (*.tst)";
    e.extension = "tst";
    const int id = reg->RegisterReader(e);
    EXPECT_EQ(id, reg->GetReaderFormatCount() - 1);
    EXPECT_FALSE(reg->ReaderIsBuiltIn(id));
    EXPECT_FALSE(reg->ReaderIsFBX(id));
    EXPECT_EQ(reg->DetectReaderFileFormat("a.TsT"), id);
}

TEST_F(IoRegistry, ChoiceByFileName) {
    struct Case {
        const char* name;
        int reader;
        int writer;
    };
    const Case cases[] = {
        {"scene.fbx", 0, 0},
        {"SCENE.FBX", 0, 0},         // extensions compare without regard to case
        {"scene", 0, 0},             // no extension: the default
        {"dir.v2/scene", 0, 0},      // a dot in a folder name is no extension
        {"scene.obj", 0, 0},         // unknown extension: the default
        {"archive.tar.Fbx", 0, 0},   // text after the last dot
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg->DetectReaderFileFormat(c.name), c.reader);
        EXPECT_EQ(reg->DetectWriterFileFormat(c.name), c.writer);
    }
    EXPECT_EQ(reg->FindReaderIDByExtension("FBX"), 0);
    EXPECT_EQ(reg->FindReaderIDByExtension(".fbx"), 0);
    EXPECT_EQ(reg->FindReaderIDByExtension("obj"), -1);
    EXPECT_EQ(reg->FindWriterIDByExtension("fBx"), 0);  // the first writer of that extension
    EXPECT_EQ(reg->FindWriterIDByExtension(nullptr), -1);
    EXPECT_EQ(KFbxIOPluginRegistry::GetFileExtension("a/b.c/d.e"), "e");
    EXPECT_EQ(KFbxIOPluginRegistry::GetFileExtension("a\\b.c\\d"), "");
}

}  // namespace
