// The FBX 6 and FBX 7 readers on their own: opening, version and the errors
// they take over from the field file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxReaderFbx6.h"
#include "fbx/io/KFbxReaderFbx7.h"

namespace {

namespace fs = std::filesystem;
using fbx::KFbxReader;

// Prepares one binary file per version holding nothing but its header, and a text file that is not
// FBX. No importer is involved, so the tests see the readers' own codes before any translation.
class IoReaders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "koru-io-readers-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        mgr = fbx::KFbxSdkManager::Create();
        ASSERT_NE(mgr, nullptr);
        for (int version : {6100, 7100}) {
            fbx::KFbx w;
            w.SetFbx7Support(version == 7100);
            ASSERT_TRUE(w.ProjectCreate(Path(version == 7100 ? "v7.fbx" : "v6.fbx").c_str(), false, version, true));
            ASSERT_TRUE(w.ProjectWriteHeader());
            ASSERT_TRUE(w.ProjectClose());
        }
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // test opens it.
        std::ofstream(Path("text.fbx")) << "hello\n";
    }
    void TearDown() override {
        // The readers are built on a reference to the manager. In the tests they are local objects
        // and so are already gone when this runs.
        mgr->Destroy();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (fs::path(dir) / name).string(); }
    std::string dir;
    fbx::KFbxSdkManager* mgr = nullptr;
};

TEST_F(IoReaders, OpeningAndFieldFileErrors) {
    struct Case {
        bool fbx7Reader;
        const char* file;
        // The code is compared directly with GetLastErrorCode, which is -1 when there is no error,
        // so one field gives both the expected success and the expected code.
        int code;  // -1: opens
        int major;
    };
    const Case cases[] = {
        {true, "v7.fbx", -1, 7},
        {true, "v6.fbx", -1, 6},  // the FBX 7 reader opens older files; the probe sorts them out
        {false, "v6.fbx", -1, 6},
        {false, "v7.fbx", KFbxReader::eFileVersionNotSupportedYet, 0},  // FBX 7 mode off
        {true, "text.fbx", KFbxReader::eFileCorrupted, 0},
        {false, "missing.fbx", KFbxReader::eFileNotOpened, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fbx7Reader ? "fbx7 " : "fbx6 ") + c.file);
        std::unique_ptr<KFbxReader> r;
        if (c.fbx7Reader) r = std::make_unique<fbx::KFbxReaderFbx7>(*mgr, 0);
        else r = std::make_unique<fbx::KFbxReaderFbx6>(*mgr, 0);
        const bool opened = r->FileOpen(Path(c.file).c_str());
        EXPECT_EQ(opened, c.code < 0);
        EXPECT_EQ(r->IsFileOpen(), opened);
        // Must be checked before GetReadOptions is called below, since that call replaces the code
        // on a reader that is not open.
        EXPECT_EQ(r->GetLastErrorCode(), c.code);
        // Starting from -1 shows that GetVersion writes its outputs even after a failed opening,
        // when the major version has to be 0.
        int major = -1, minor = -1, revision = -1;
        r->GetVersion(major, minor, revision);
        EXPECT_EQ(major, c.major);
        if (!opened) {
            EXPECT_STRNE(r->GetLastErrorString(), "");
            EXPECT_EQ(r->GetHeaderInfo(), nullptr);
            EXPECT_FALSE(r->GetReadOptions());
            // The later failure overwrites the first one: for text.fbx the code goes from
            // eFileCorrupted to eFileNotOpened.
            EXPECT_EQ(r->GetLastErrorCode(), KFbxReader::eFileNotOpened);
        } else {
            EXPECT_NE(r->GetHeaderInfo(), nullptr);
            EXPECT_TRUE(r->FileClose());
            EXPECT_FALSE(r->IsFileOpen());
            EXPECT_FALSE(r->FileClose());  // nothing left to close
        }
    }
}

TEST_F(IoReaders, ErrorTable) {
    EXPECT_STREQ(KFbxReader::GetErrorText(KFbxReader::eFileCorrupted), "File is corrupted");
    EXPECT_STREQ(KFbxReader::GetErrorText(KFbxReader::eWrongPassword), "Wrong password");
    EXPECT_STREQ(KFbxReader::GetErrorText(KFbxReader::eUnidentifiedError), "Unidentified error");
    // The static lookup answers an unknown code with an empty text, while SetError turns one into
    // eUnidentifiedError, as the last check shows with 42.
    EXPECT_STREQ(KFbxReader::GetErrorText(10), "");
    // No file is opened, because the error state can be set and read without one.
    fbx::KFbxReaderFbx7 r(*mgr, 0);
    EXPECT_STREQ(r.GetLastErrorString(), "");
    r.SetError(KFbxReader::eDocumentNotSupported);
    EXPECT_STREQ(r.GetLastErrorString(), "Document other than scene are not supported");
    // A text given with the code takes the place of the one from the table, so callers can name
    // the exact cause.
    r.SetError(KFbxReader::eFileNotOpened, "specific text");
    EXPECT_STREQ(r.GetLastErrorString(), "specific text");
    r.SetError(42);  // outside the table
    EXPECT_EQ(r.GetLastErrorCode(), KFbxReader::eUnidentifiedError);
}

}  // namespace
