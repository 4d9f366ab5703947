// Exporter: the writer chosen for a file name and the errors of exporting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOPluginRegistry.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriter.h"

namespace {

namespace fs = std::filesystem;
using fbx::KFbxExporter;
using fbx::KFbxIO;

// Every test gets its own temporary folder, manager, exporter and scene. The exporter is reused
// within a test, so Initialize is called again before each new output name.
class IoExporter : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "koru-io-export-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        mgr = fbx::KFbxSdkManager::Create();
        ASSERT_NE(mgr, nullptr);
        exp = KFbxExporter::Create(mgr, "");
        ASSERT_NE(exp, nullptr);
        scene = fbx::KFbxScene::Create(mgr, "scene");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        // The exporter is not destroyed here by itself, as the manager takes its objects with it.
        // That also suits SettingsInUse, which has already destroyed exp.
        mgr->Destroy();
        // The error code forms keep a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (fs::path(dir) / name).string(); }

    std::string dir;
    fbx::KFbxSdkManager* mgr = nullptr;
    KFbxExporter* exp = nullptr;
    fbx::KFbxScene* scene = nullptr;
};

TEST_F(IoExporter, DefaultWriterForFbxNames) {
    fbx::KFbxIOPluginRegistry* reg = fbx::KFbxIOPluginRegistry::Get(mgr);
    // Upper case, a missing extension and an unknown extension all lead to format 0, the binary
    // writer.
    for (const char* name : {"out.fbx", "OUT.FBX", "out", "out.unknown"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(exp->Initialize(Path(name).c_str()));
        ASSERT_EQ(exp->GetFileFormat(), 0);
        EXPECT_STREQ(reg->GetWriterFormatDescription(exp->GetFileFormat()), "FBX binary (*.fbx)");
    }
    // A format given explicitly wins over the name: the same "out.fbx" that gave 0 above now gives
    // 1.
    EXPECT_TRUE(exp->Initialize(Path("out.fbx").c_str(), 1));
    EXPECT_EQ(exp->GetFileFormat(), 1);
    // Initialising opens nothing and always succeeds.
    EXPECT_TRUE(exp->Initialize(""));
    EXPECT_FALSE(fs::exists(Path("out.fbx")));
}

TEST_F(IoExporter, MissingFileName) {
    // The cast is needed because nullptr and "" have different types, and the list needs one
    // common element type.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        // Initialize accepts a missing name; the error is expected only from Export.
        ASSERT_TRUE(exp->Initialize(name));
        EXPECT_FALSE(exp->Export(scene));
        EXPECT_EQ(exp->GetLastErrorCode(), KFbxIO::eUninitializedFilename);
        EXPECT_STREQ(exp->GetLastErrorString(),
                     "Uninitialized filename, use method Initialize(char* pFilename) first");
    }
    // Never initialised at all.
    KFbxExporter* fresh = KFbxExporter::Create(mgr, "fresh");
    EXPECT_FALSE(fresh->Export(scene));
    EXPECT_EQ(fresh->GetLastErrorCode(), KFbxIO::eUninitializedFilename);
}

TEST_F(IoExporter, UnwritableOutputPath) {
    // Takes the name of an output file, so that the second case below meets a folder there.
    fs::create_directory(Path("folder.fbx"));
    const std::string cases[] = {
        Path("no-such-folder/out.fbx"),   // folder missing
        Path("folder.fbx"),               // the path is a folder
        "/proc/koru-no-such-dir/out.fbx", // nothing can be created there
    };
    for (const std::string& p : cases) {
        SCOPED_TRACE(p);
        // The same exporter runs through the list, so each round also starts from the error state
        // of the one before.
        ASSERT_TRUE(exp->Initialize(p.c_str()));
        EXPECT_FALSE(exp->Export(scene));
        EXPECT_EQ(exp->GetLastErrorCode(), KFbxIO::eFileNotCreated);
        EXPECT_STREQ(exp->GetLastErrorString(), "File not created");
    }
    // A failed export must not have created the missing parent folder on the way.
    EXPECT_FALSE(fs::exists(Path("no-such-folder")));
    if (::geteuid() != 0) {  // permissions do not bind the superuser
        fs::create_directory(Path("ro"));
        // Read and execute without write let the folder be entered but no file be made in it.
        fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        ASSERT_TRUE(exp->Initialize(Path("ro/out.fbx").c_str()));
        EXPECT_FALSE(exp->Export(scene));
        EXPECT_EQ(exp->GetLastErrorCode(), KFbxIO::eFileNotCreated);
        fs::permissions(Path("ro"), fs::perms::owner_all);
    }
}

TEST_F(IoExporter, ExportReportsTheWriterOutcome) {
    fbx::KFbxDocumentInfo* info = fbx::KFbxDocumentInfo::Create(mgr, "SceneInfo");
    scene->SetDocumentInfo(info);
    const std::string out = Path("sub/../written.fbx");
    // The folder has to exist, because the file system resolves "sub/.." through it when the file
    // is opened.
    fs::create_directory(Path("sub"));
    ASSERT_TRUE(exp->Initialize(out.c_str()));
    // The result is kept and asserted only after the two URL checks, so these run even when the
    // export fails.
    const bool ok = exp->Export(scene);
    // The document records where it was written, as a normalised full path.
    EXPECT_EQ(info->DocumentUrl().Get<std::string>(), Path("written.fbx"));
    EXPECT_EQ(info->SrcDocumentUrl().Get<std::string>(), Path("written.fbx"));
    ASSERT_TRUE(ok) << exp->GetLastErrorString();
    EXPECT_TRUE(fs::is_regular_file(Path("written.fbx")));
    // -1 is the code for no error.
    EXPECT_EQ(exp->GetLastErrorCode(), -1);
    // The non-blocking form reaches the same result.
    fs::remove(Path("written.fbx"));
    // Here true means only that the job was started; its outcome comes from IsExporting.
    ASSERT_TRUE(exp->Export(scene, true));
    // Starts as the opposite of the expected outcome, so the last check passes only if IsExporting
    // has written the value.
    bool result = !ok;
    // At most 5000 waits of one millisecond, so a stuck job fails the check below and does not
    // hang the test.
    for (int i = 0; i < 5000 && exp->IsExporting(result); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(exp->IsExporting(result));
    EXPECT_EQ(result, ok);
}

TEST_F(IoExporter, DocumentRecordsTheNameOfTheFileWritten) {
    // A name that ends in neither "fbx" nor "tmp" is written with ".fbx" appended;
    // the document records that file, and only that file is checked for creation.
    fbx::KFbxDocumentInfo* info = fbx::KFbxDocumentInfo::Create(mgr, "SceneInfo");
    scene->SetDocumentInfo(info);
    fs::create_directory(Path("taken"));  // a folder named as given: "taken.fbx" is free
    // Pairs the name passed to Initialize with the file expected on disk and in the document.
    struct Case {
        const char* given;
        const char* written;
    };
    // An unknown extension is kept and extended, so "model.obj" becomes "model.obj.fbx" and not
    // "model.fbx". "UPPER.FBX" shows that the ending is matched without regard to case.
    for (const Case& c : {Case{"plain", "plain.fbx"}, Case{"model.obj", "model.obj.fbx"},
                          Case{"taken", "taken.fbx"}, Case{"UPPER.FBX", "UPPER.FBX"}, Case{"scratch.tmp", "scratch.tmp"}}) {
        SCOPED_TRACE(c.given);
        // One exporter and one document info serve all the names, so each export has to overwrite
        // the URLs of the one before.
        ASSERT_TRUE(exp->Initialize(Path(c.given).c_str()));
        ASSERT_TRUE(exp->Export(scene)) << exp->GetLastErrorString();
        EXPECT_TRUE(fs::is_regular_file(Path(c.written)));
        EXPECT_EQ(info->DocumentUrl().Get<std::string>(), Path(c.written));
        EXPECT_EQ(info->SrcDocumentUrl().Get<std::string>(), Path(c.written));
    }
}

TEST_F(IoExporter, SettingsInUse) {
    ASSERT_TRUE(exp->Initialize(Path("a.fbx").c_str()));
    // No settings have been given to the manager yet, and the exporter still has to offer a usable
    // object.
    fbx::KFbxIOSettings* own = exp->GetIOSettings();
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->GetName(), "IOSRoot");
    // The embedding option set on the manager's settings reaches the exporter.
    fbx::KFbxIOSettings* ios = fbx::KFbxIOSettings::Create(mgr, "IOSRoot");
    ASSERT_TRUE(ios->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true));
    mgr->SetIOSettings(ios);
    // Initialize runs again after SetIOSettings. The next check compares pointers, so the exporter
    // must hand out the manager's own object and not a copy.
    ASSERT_TRUE(exp->Initialize(Path("a.fbx").c_str()));
    ASSERT_EQ(exp->GetIOSettings(), ios);
    // The option was set without the root name and is read here with it, so both path forms must
    // reach the same property. The default is false, so true can only come from the stored value.
    EXPECT_TRUE(exp->GetIOSettings()->GetBoolProp("IOSRoot|Export|AdvOptGrp|Fbx|EMBEDDED", false));
    exp->Destroy();  // the given settings stay
    EXPECT_TRUE(ios->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", false));
}

}  // namespace
