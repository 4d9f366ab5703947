// Importer: the version probe that picks the FBX 6 or FBX 7 reader, the
// errors of initialisation, the take list and the header information.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReaderFbx6.h"
#include "fbx/io/KFbxReaderFbx7.h"

namespace {

namespace fs = std::filesystem;
using fbx::KFbxImporter;
using fbx::KFbxIO;

// Take times are written and compared in units of this length, so 5 * kSecond in a test is an
// exact integer. The value is too large for 32 bits, so every span is kept as int64_t.
constexpr int64_t kSecond = 46186158000LL;

// One take for WriteFbx to write. The strings are only pointed to, so they must outlive the call;
// the tests pass literals.
struct TakeSpec {
    const char* name;
    // These become the LocalTime span as they stand. The ReferenceTime span is derived from them,
    // with its stop one kSecond later.
    int64_t start, stop;
    // Null leaves the Comments field out of the take altogether, which is not the same as writing
    // an empty one.
    const char* comment;
};

// Writes the scene information record into the header extension.
class SceneInfoWriter : public fbx::KFbxFileHeaderInfo {
public:
    // Adds to the header the record that SceneInfoFromTheHeader reads back, so the strings here
    // and the expectations there must change together. WriteFbx passes this object to
    // ProjectWriteHeader in place of the plain header information.
    bool WriteExtendedHeaderInformation(fbx::KFbx& f) override {
        f.FieldWriteBegin("SceneInfo");
        f.FieldWriteS("SceneInfo::GlobalInfo");
        f.FieldWriteS("UserData");
        f.FieldWriteBlockBegin();
        f.FieldWriteS("Type", "UserData");
        f.FieldWriteI("Version", 100);
        f.FieldWriteBegin("MetaData");
        f.FieldWriteBlockBegin();
        f.FieldWriteI("Version", 100);
        f.FieldWriteS("Title", "Probe scene");
        f.FieldWriteS("Author", "Tester");
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        f.FieldWriteBegin("Properties70");
        f.FieldWriteBlockBegin();
        f.FieldWriteBegin("P");
        f.FieldWriteS("Original|ApplicationName");
        f.FieldWriteS("KString");
        // In a Properties70 record two strings stand between the type and the value, so the value
        // is the fifth field of P. The Properties60 form used for FBX 6 files has only one there.
        f.FieldWriteS("");
        f.FieldWriteS("");
        f.FieldWriteS("Koru Test");
        f.FieldWriteEnd();
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        return true;
    }
};

// A small FBX file made with the field file: definitions and takes.
void WriteFbx(const std::string& path, int version, bool binary, const char* current,
              const std::vector<TakeSpec>& takes, bool sceneInfo = false) {
    // The assertions in this helper return from the helper alone. After a failed one the calling
    // test is marked as failed but goes on, usually to fail again when it opens the file.
    fbx::KFbx w;
    // The mode has to be set before ProjectCreate, which is given the version: 7100 switches it
    // on, while 6100 and 5800 leave it off.
    w.SetFbx7Support(version >= 7000);
    ASSERT_TRUE(w.ProjectCreate(path.c_str(), false, version, binary));
    SceneInfoWriter info;
    fbx::KFbxFileHeaderInfo plain;
    ASSERT_TRUE(w.ProjectWriteHeader(sceneInfo ? &info : &plain));
    w.FieldWriteBegin("Definitions");
    w.FieldWriteBlockBegin();
    w.FieldWriteI("Version", 100);
    // The total of the two entries below, 2 Model and 1 Geometry. No such objects are written
    // anywhere in the file, so the statistics the tests read back can only come from these
    // declared counts.
    w.FieldWriteI("Count", 3);
    for (const auto& [type, count] : {std::pair<const char*, int>{"Model", 2}, {"Geometry", 1}}) {
        w.FieldWriteBegin("ObjectType");
        w.FieldWriteS(type);
        w.FieldWriteBlockBegin();
        w.FieldWriteI("Count", count);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    }
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    // A null current take drops the whole Takes section, and the takes argument is then ignored.
    // Tests that need a file without takes rely on this.
    if (current) {
        w.FieldWriteBegin("Takes");
        w.FieldWriteBlockBegin();
        w.FieldWriteS("Current", current);
        for (const TakeSpec& t : takes) {
            w.FieldWriteBegin("Take");
            w.FieldWriteS(t.name);
            w.FieldWriteBlockBegin();
            if (t.comment) w.FieldWriteS("Comments", t.comment);
            w.FieldWriteTS("LocalTime", t.start, t.stop);
            // The reference span ends one second after the local one, so a reader that mixed up
            // the two fields would be noticed: for a stop of 5 seconds the local stop is 5 and the
            // reference stop is 6.
            w.FieldWriteTS("ReferenceTime", t.start, t.stop + kSecond);
            w.FieldWriteBlockEnd();
            w.FieldWriteEnd();
        }
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    }
    ASSERT_TRUE(w.ProjectClose()) << w.GetLastErrorString();
}

// The temporary stream is closed at the end of the statement, so the file is complete on disk when
// the function returns. Binary mode keeps the line ends exactly as given.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own folder, manager and importer. The importer belongs to the manager and is
// never destroyed here on its own, so a test that destroys the manager must not use imp
// afterwards.
class IoImporter : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "koru-io-import-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the folder, so it needs the
        // writable buffer of the string; tmpl holds the real path only after this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        mgr = fbx::KFbxSdkManager::Create();
        ASSERT_NE(mgr, nullptr);
        imp = KFbxImporter::Create(mgr, "");
        ASSERT_NE(imp, nullptr);
    }
    void TearDown() override {
        // Tests that destroy the manager themselves set mgr to null, which keeps it from being
        // destroyed a second time here.
        if (mgr) mgr->Destroy();
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (fs::path(dir) / name).string(); }

    std::string dir;
    fbx::KFbxSdkManager* mgr = nullptr;
    KFbxImporter* imp = nullptr;
};

// One importer is initialised for all the cases in turn, so each pass also checks that the reader
// of the file before has been replaced. Version 7100, for example, must be reported as major 7,
// minor 1, revision 0, and be served by the FBX 7 reader.
TEST_F(IoImporter, VersionProbeChoosesTheReader) {
    struct Case {
        const char* file;
        int version;
        bool binary;
        bool fbx7Reader;
        int major, minor;
    };
    const Case cases[] = {
        {"v61.fbx", 6100, true, false, 6, 1},
        {"v61a.fbx", 6100, false, false, 6, 1},
        {"v71.fbx", 7100, true, true, 7, 1},
        {"v71a.fbx", 7100, false, true, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFbx(Path(c.file), c.version, c.binary, "Take 001", {{"Take 001", 0, kSecond, nullptr}});
        ASSERT_TRUE(imp->Initialize(Path(c.file).c_str())) << imp->GetLastErrorString();
        // -1 is the code for no error.
        EXPECT_EQ(imp->GetLastErrorCode(), -1);
        EXPECT_TRUE(imp->IsFBX());
        // The revision starts at -1 so that the 0 expected below proves that GetFileVersion wrote
        // it.
        int major = 0, minor = 0, revision = -1;
        imp->GetFileVersion(major, minor, revision);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(revision, 0);
        fbx::KFbxReader* r = imp->GetReader();
        ASSERT_NE(r, nullptr);
        // The two casts are expected to give opposite answers, so a reader of neither type fails
        // the case as well.
        EXPECT_EQ(dynamic_cast<fbx::KFbxReaderFbx7*>(r) != nullptr, c.fbx7Reader);
        EXPECT_EQ(dynamic_cast<fbx::KFbxReaderFbx6*>(r) != nullptr, !c.fbx7Reader);
        EXPECT_TRUE(r->IsFileOpen());
        ASSERT_NE(imp->GetFileHeaderInfo(), nullptr);
        // The content was counted at opening.
        fbx::KFbxStatistics stats;
        ASSERT_TRUE(imp->GetStatistics(&stats));
        EXPECT_EQ(stats.GetCount("Model"), 2);
        EXPECT_EQ(stats.GetCount("Geometry"), 1);
    }
    // The FBX 6 reader also offers the summary counts as options.
    ASSERT_TRUE(imp->Initialize(Path("v61.fbx").c_str()));
    // The default of -1 tells a missing option from a count. The file is opened again just above
    // because the loop ended on an FBX 7 file.
    EXPECT_EQ(imp->GetIOSettings()->GetIntProp("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", -1), 2);
}

TEST_F(IoImporter, FilesNoReaderFitsAreRefused) {
    WriteText(Path("notes.fbx"), "This is a plain text file.\nIt is not an FBX file at all.\n");
    WriteText(Path("empty.fbx"), "");
    WriteText(Path("v8.fbx"), "; FBX 8.0.0 project file\n; ------\n\nFBXHeaderExtension:  {\n"
                              "\tFBXHeaderVersion: 1003\n\tFBXVersion: 8000\n}\n");
    WriteFbx(Path("v58.fbx"), 5800, false, nullptr, {});
    // A binary FBX 7 file cut short inside its records.
    WriteFbx(Path("whole.fbx"), 7100, true, "T", {{"T", 0, kSecond, "a comment long enough"}});
    fs::copy_file(Path("whole.fbx"), Path("cut.fbx"));
    // 120 bytes keep the start of the record at byte 27 but not its end. The end position stored
    // in that record then lies beyond the file, which is the cause expected for this case below.
    fs::resize_file(Path("cut.fbx"), 120);
    // The code stays "corrupted"; the text adds the cause the probe met.
    struct Case {
        const char* file;
        // An empty cause is found in any text, at position 0, so for those files only the common
        // beginning of the message is checked.
        const char* cause;
    } cases[] = {{"notes.fbx", ""},
                 {"empty.fbx", ""},
                 {"v8.fbx", ""},
                 {"v58.fbx", "FBX 5 files are not read"},
                 {"does-not-exist.fbx", "no such file"},
                 {"cut.fbx", "record at 27 ends at"}};
    for (const Case& c : cases) {
        const char* f = c.file;
        SCOPED_TRACE(f);
        EXPECT_FALSE(imp->Initialize(Path(f).c_str()));
        EXPECT_EQ(imp->GetLastErrorCode(), KFbxIO::eFileCorrupted);
        const std::string text = imp->GetLastErrorString();
        // With 0 as its last position, rfind can match only at the very beginning, which makes
        // this a test for a prefix.
        EXPECT_EQ(text.rfind("Corrupted or invalid file", 0), 0u) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        // After a refusal the importer holds no reader, and its getters must answer with zero or
        // null instead of reaching through the missing reader.
        EXPECT_EQ(imp->GetReader(), nullptr);
        EXPECT_EQ(imp->GetTakeCount(), 0);
        EXPECT_EQ(imp->GetTakeInfo(0), nullptr);
        EXPECT_EQ(imp->GetFileHeaderInfo(), nullptr);
    }
    // A directory is no file either.
    EXPECT_FALSE(imp->Initialize(dir.c_str()));
    EXPECT_EQ(imp->GetLastErrorCode(), KFbxIO::eFileCorrupted);
}

TEST_F(IoImporter, MissingFileName) {
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would not let the list type be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_FALSE(imp->Initialize(name));
        EXPECT_EQ(imp->GetLastErrorCode(), KFbxIO::eUninitializedFilename);
        EXPECT_STREQ(imp->GetLastErrorString(),
                     "Uninitialized filename, use method Initialize(char* pFilename) first");
    }
    // Importing without a file name fails the same way.
    KFbxImporter* fresh = KFbxImporter::Create(mgr, "fresh");
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(mgr, "");
    EXPECT_FALSE(fresh->Import(scene));
    EXPECT_EQ(fresh->GetLastErrorCode(), KFbxIO::eUninitializedFilename);
}

TEST_F(IoImporter, CapitalAndMissingExtensionsGoToTheFbxReader) {
    for (const char* name : {"MODEL.FBX", "model", "Model.Fbx"}) {
        SCOPED_TRACE(name);
        WriteFbx(Path(name), 7100, true, nullptr, {});
        // The field file adds ".fbx" to a name without it.
        if (!fs::exists(Path(name))) fs::rename(Path(name) + ".fbx", Path(name));
        ASSERT_TRUE(fs::exists(Path(name)));
        ASSERT_TRUE(imp->Initialize(Path(name).c_str())) << imp->GetLastErrorString();
        // Format 0 is the FBX reader entry of the registry. It is chosen by extension without
        // regard to case, and is also the default for a name with no extension, such as "model".
        EXPECT_EQ(imp->GetFileFormat(), 0);
        EXPECT_TRUE(imp->IsFBX());
        EXPECT_NE(dynamic_cast<fbx::KFbxReaderFbx7*>(imp->GetReader()), nullptr);
    }
}

TEST_F(IoImporter, TakeListAndCurrentTake) {
    // The current take is the second one in the file, so the checks can tell the order of the
    // list, which follows the file, from the choice of the current take.
    WriteFbx(Path("takes.fbx"), 7100, true, "Walk",
             {{"Run", 0, 2 * kSecond, "fast"}, {"Walk", kSecond, 5 * kSecond, nullptr}});
    ASSERT_TRUE(imp->Initialize(Path("takes.fbx").c_str()));
    ASSERT_EQ(imp->GetTakeCount(), 2);
    fbx::KFbxTakeInfo* run = imp->GetTakeInfo(0);
    fbx::KFbxTakeInfo* walk = imp->GetTakeInfo(1);
    ASSERT_NE(run, nullptr);
    ASSERT_NE(walk, nullptr);
    // One past the end and a negative index both answer null, so callers can probe without asking
    // for the count first.
    EXPECT_EQ(imp->GetTakeInfo(2), nullptr);
    EXPECT_EQ(imp->GetTakeInfo(-1), nullptr);
    EXPECT_EQ(run->mName, "Run");
    EXPECT_EQ(run->mImportName, "Run");
    EXPECT_EQ(run->mDescription, "fast");
    // A take is selected for import unless the caller clears this flag.
    EXPECT_TRUE(run->mSelect);
    EXPECT_EQ(walk->mLocalTimeSpan.GetStart().Get(), kSecond);
    EXPECT_EQ(walk->mLocalTimeSpan.GetStop().Get(), 5 * kSecond);
    // WriteFbx put the reference stop one second after the local stop of 5 seconds, hence 6.
    EXPECT_EQ(walk->mReferenceTimeSpan.GetStop().Get(), 6 * kSecond);
    EXPECT_STREQ(imp->GetCurrentTakeName(), "Walk");
    EXPECT_EQ(imp->GetIOSettings()->GetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", ""), "Walk");

    // A "Current" that names no take makes the first take current.
    WriteFbx(Path("stale.fbx"), 6100, false, "Gone", {{"First", 0, kSecond, nullptr}, {"Second", 0, 1, nullptr}});
    ASSERT_TRUE(imp->Initialize(Path("stale.fbx").c_str()));
    EXPECT_STREQ(imp->GetCurrentTakeName(), "First");
    EXPECT_EQ(imp->GetTakeCount(), 2);

    // No takes at all.
    WriteFbx(Path("none.fbx"), 7100, false, nullptr, {});
    ASSERT_TRUE(imp->Initialize(Path("none.fbx").c_str()));
    EXPECT_EQ(imp->GetTakeCount(), 0);
    EXPECT_STREQ(imp->GetCurrentTakeName(), "");
}

TEST_F(IoImporter, TakeFileNamedByATake) {
    // The take's times come from the take file it names, relative to the FBX file.
    {
        fbx::KFbx w;
        ASSERT_TRUE(w.ProjectCreate(Path("walk.tak.fbx").c_str(), false, 6100, false));
        ASSERT_TRUE(w.ProjectWriteHeader());
        // A take file holds the fields of the take directly at its top level, with no Takes or
        // Take record around them.
        w.FieldWriteS("Comments", "from take file");
        w.FieldWriteTS("LocalTime", 3 * kSecond, 4 * kSecond);
        ASSERT_TRUE(w.ProjectClose());
    }
    fbx::KFbx w;
    ASSERT_TRUE(w.ProjectCreate(Path("main.fbx").c_str(), false, 6100, false));
    ASSERT_TRUE(w.ProjectWriteHeader());
    w.FieldWriteBegin("Takes");
    w.FieldWriteBlockBegin();
    w.FieldWriteS("Current", "Walk");
    // The three entries become takes 0, 1 and 2: a file beside main.fbx, a device and a missing
    // file. Reading /dev/zero to its end would never finish, so a reader that opened it like a
    // plain file could hang the test.
    for (const char* file : {"walk.tak.fbx", "/dev/zero", "missing.tak"}) {
        w.FieldWriteBegin("Take");
        // The comparison goes through std::string so that the characters are compared and not the
        // pointers. The other two takes are named after their file, which is why take 2 is
        // expected to be called "missing.tak".
        w.FieldWriteS(file == std::string("walk.tak.fbx") ? "Walk" : file);
        w.FieldWriteBlockBegin();
        w.FieldWriteS("FileName", file);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
    }
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    ASSERT_TRUE(w.ProjectClose());

    ASSERT_TRUE(imp->Initialize(Path("main.fbx").c_str()));
    ASSERT_EQ(imp->GetTakeCount(), 3);
    EXPECT_EQ(imp->GetTakeInfo(0)->mDescription, "from take file");
    EXPECT_EQ(imp->GetTakeInfo(0)->mLocalTimeSpan.GetStart().Get(), 3 * kSecond);
    // Devices and missing take files leave the take with its defaults.
    EXPECT_EQ(imp->GetTakeInfo(1)->mDescription, "");
    EXPECT_EQ(imp->GetTakeInfo(2)->mName, "missing.tak");
}

TEST_F(IoImporter, SceneInfoFromTheHeader) {
    WriteFbx(Path("info.fbx"), 7100, true, "Take 001", {{"Take 001", 0, 1, nullptr}}, true);
    ASSERT_TRUE(imp->Initialize(Path("info.fbx").c_str()));
    EXPECT_EQ(imp->GetSceneInfo(), nullptr);  // read with the take list
    ASSERT_EQ(imp->GetTakeCount(), 1);
    fbx::KFbxDocumentInfo* info = imp->GetSceneInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mTitle, "Probe scene");
    EXPECT_EQ(info->mAuthor, "Tester");
    EXPECT_EQ(info->Original_ApplicationName().Get<std::string>(), "Koru Test");
    // The reader's objects and the importer's copy go with the manager,
    // whatever the order it destroys them in (checked under ASan).
    mgr->Destroy();
    mgr = nullptr;
}

TEST_F(IoImporter, SceneInfoAmongTheObjectsOfFbx6Files) {
    fbx::KFbx w;
    ASSERT_TRUE(w.ProjectCreate(Path("info6.fbx").c_str(), false, 6100, false));
    ASSERT_TRUE(w.ProjectWriteHeader());
    // FBX 6 files keep the scene information among the objects, whereas the header extension holds
    // it in SceneInfoFromTheHeader. Both must end up in the same KFbxDocumentInfo.
    w.FieldWriteBegin("Objects");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("SceneInfo");
    w.FieldWriteS("SceneInfo::GlobalInfo");
    w.FieldWriteS("UserData");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("MetaData");
    w.FieldWriteBlockBegin();
    w.FieldWriteS("Subject", "Six");
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBegin("Properties60");
    w.FieldWriteBlockBegin();
    w.FieldWriteBegin("Property");
    w.FieldWriteS("Original|ApplicationVendor");
    w.FieldWriteS("KString");
    // One string stands between the type and the value here, so the value is the fourth field,
    // against the fifth in an FBX 7 record.
    w.FieldWriteS("");
    w.FieldWriteS("Vendor Six");
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    w.FieldWriteBlockEnd();
    w.FieldWriteEnd();
    ASSERT_TRUE(w.ProjectClose());

    ASSERT_TRUE(imp->Initialize(Path("info6.fbx").c_str()));
    // The file has no Takes section, yet asking for the count still reads the scene information,
    // so this call must come before GetSceneInfo.
    EXPECT_EQ(imp->GetTakeCount(), 0);
    fbx::KFbxDocumentInfo* info = imp->GetSceneInfo();
    ASSERT_NE(info, nullptr);
    // The part of the written name up to and including "::" is dropped, so "SceneInfo::GlobalInfo"
    // gives "GlobalInfo".
    EXPECT_STREQ(info->GetName(), "GlobalInfo");
    EXPECT_EQ(info->mSubject, "Six");
    EXPECT_EQ(info->Original_ApplicationVendor().Get<std::string>(), "Vendor Six");
    // A new initialisation forgets it.
    WriteFbx(Path("plain6.fbx"), 6100, true, nullptr, {});
    ASSERT_TRUE(imp->Initialize(Path("plain6.fbx").c_str()));
    // Asking for the takes makes the importer look for scene information in the new file. Without
    // this call the null below would only show that nothing had been read yet.
    EXPECT_EQ(imp->GetTakeCount(), 0);
    EXPECT_EQ(imp->GetSceneInfo(), nullptr);
}

// The expected outcome is not fixed in the test. Each file is first read directly with its reader,
// and the importer must then give the same result, so the test holds whether that reading succeeds
// or fails.
TEST_F(IoImporter, ImportWithoutDocumentReaderFailsClearly) {
    WriteFbx(Path("s7.fbx"), 7100, true, "A", {{"A", 0, kSecond, nullptr}, {"B", 0, kSecond, nullptr}});
    WriteFbx(Path("s6.fbx"), 6100, true, "A", {{"A", 0, kSecond, nullptr}});
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(mgr, "");
    for (const char* f : {"s7.fbx", "s6.fbx"}) {
        SCOPED_TRACE(f);
        // What the document reader alone answers for this file.
        std::unique_ptr<fbx::KFbxReader> direct;
        if (std::string(f) == "s7.fbx") direct = std::make_unique<fbx::KFbxReaderFbx7>(*mgr, 0);
        else direct = std::make_unique<fbx::KFbxReaderFbx6>(*mgr, 0);
        ASSERT_TRUE(direct->FileOpen(Path(f).c_str()));
        // A scene of its own keeps the direct reading from filling the one that the importer is
        // given later.
        fbx::KFbxScene* probeScene = fbx::KFbxScene::Create(mgr, "");
        const bool directOk = direct->Read(probeScene);
        const int directCode = direct->GetLastErrorCode();
        // The text is copied into a string because the reader that supplies it is destroyed on the
        // next line.
        const std::string directText = direct->GetLastErrorString();
        direct.reset();

        ASSERT_TRUE(imp->Initialize(Path(f).c_str()));
        ASSERT_GE(imp->GetTakeCount(), 1);
        // Changes the importer's own take entry before the import, so the checks at the end can
        // see whether reading the list again put back the default of true.
        imp->GetTakeInfo(0)->mSelect = false;
        const bool ok = imp->Import(scene);
        EXPECT_EQ(ok, directOk);
        if (!ok) {
            // The reader's message is passed on; its code as the importer's code of
            // the same meaning (0 to 4 kept, others unidentified).
            EXPECT_EQ(imp->GetLastErrorString(), directText);
            // A code of 3, for example, comes through as 3, while 7 turns into eUnidentifiedError.
            // The text checked above is then the only trace of the real cause.
            EXPECT_EQ(imp->GetLastErrorCode(), directCode <= 4 ? directCode : int(KFbxIO::eUnidentifiedError));
            EXPECT_FALSE(directText.empty());
        } else {
            ASSERT_NE(scene->GetDocumentInfo(), nullptr);
            EXPECT_EQ(scene->GetDocumentInfo()->SrcDocumentUrl().Get<std::string>(), Path(f));
        }
        // The selection survives the new reading of the take list at import.
        EXPECT_FALSE(imp->GetTakeInfo(0)->mSelect);
        // The reader keeps a take list of its own, and the cleared flag has to reach that one as
        // well as the importer's.
        EXPECT_FALSE((*imp->GetReader()->GetTakeInfo())[0].mSelect);
        // A failed import leaves the reader open.
        EXPECT_TRUE(imp->GetReader()->IsFileOpen());
    }
}

TEST_F(IoImporter, NonBlockingImportReportsItsResult) {
    WriteFbx(Path("nb.fbx"), 7100, true, nullptr, {});
    ASSERT_TRUE(imp->Initialize(Path("nb.fbx").c_str()));
    fbx::KFbxScene* scene = fbx::KFbxScene::Create(mgr, "");
    // The blocking import supplies the expected result and message for the same file, so the test
    // does not depend on whether that import succeeds.
    const bool blocking = imp->Import(scene);
    const std::string blockingText = imp->GetLastErrorString();
    // True here means only that the job was started; its outcome comes later through IsImporting.
    // The importer is used again without a new Initialize.
    ASSERT_TRUE(imp->Import(scene, true));
    // Starts as the opposite of the expected value, so the comparison at the end passes only if
    // IsImporting really stored the result.
    bool result = !blocking;
    // Polls at most 2000 times with a pause of at least a millisecond, so a job that never ends
    // fails the next check after some seconds instead of hanging the test.
    for (int i = 0; i < 2000 && imp->IsImporting(result); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(imp->IsImporting(result));
    EXPECT_EQ(result, blocking);
    EXPECT_EQ(imp->GetLastErrorString(), blockingText);
}

TEST_F(IoImporter, DestroyingTheObjectsWaitsForANonBlockingImport) {
    WriteFbx(Path("nbd.fbx"), 7100, true, "T", {{"T", 0, kSecond, nullptr}});
    // The pass that only clears the objects must come first, because the other one destroys the
    // manager that both need.
    for (bool wholeManager : {false, true}) {
        SCOPED_TRACE(wholeManager ? "destroy the manager" : "clear all objects");
        // The first pass destroyed the importer together with the other objects, so the second
        // needs a new one.
        if (!imp) imp = KFbxImporter::Create(mgr, "");
        ASSERT_TRUE(imp->Initialize(Path("nbd.fbx").c_str()));
        // The job is slowed at its start so that the objects are destroyed while it
        // runs. At its end the document it fills must still exist: the manager waits
        // for the job before it destroys anything.
        auto scenesAtEnd = std::make_shared<std::atomic<int>>(-1);
        // The callback captures this local copy by value. The member is set to null on the test's
        // thread and must not be read from the job.
        fbx::KFbxSdkManager* m = mgr;
        imp->SetProgressCallback([scenesAtEnd, m](float percent, const char*) {
            if (percent == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (percent == 100.0f) *scenesAtEnd = m->GetSceneCount();
            return true;
        });
        fbx::KFbxScene* scene = fbx::KFbxScene::Create(mgr, "");
        ASSERT_TRUE(imp->Import(scene, true));
        if (wholeManager) {
            mgr->Destroy();
            mgr = nullptr;
        } else {
            // An empty list spares no class, so the scene and the importer both go.
            mgr->ClearAllButTheseClassesObjects({});
            EXPECT_EQ(mgr->GetSceneCount(), 0);
        }
        imp = nullptr;
        // 1 is the scene created in this pass, still present when the job ended. Had the objects
        // been destroyed before the job was finished, the count would have been 0.
        EXPECT_EQ(*scenesAtEnd, 1);
    }
}

TEST_F(IoImporter, InitialiseFromStream) {
    WriteFbx(Path("st6.fbx"), 6100, true, "T", {{"T", 0, kSecond, nullptr}});
    WriteFbx(Path("st7.fbx"), 7100, false, "T", {{"T", 0, kSecond, nullptr}});
    for (const auto& [file, major] : {std::pair<const char*, int>{"st6.fbx", 6}, {"st7.fbx", 7}}) {
        SCOPED_TRACE(file);
        std::ifstream in(Path(file), std::ios::binary);
        std::stringstream buffer;
        buffer << "prefix";  // the stream is read from its current position
        buffer << in.rdbuf();
        // Skips the six characters of "prefix". Records in binary FBX files store positions
        // counted from the start of the file, so for st6.fbx the reader must count from here and
        // not from the start of the stream.
        buffer.seekg(6);
        ASSERT_TRUE(imp->Initialize(buffer)) << imp->GetLastErrorString();
        int a = 0, b = 0, c = 0;
        imp->GetFileVersion(a, b, c);
        EXPECT_EQ(a, major);
        EXPECT_EQ(imp->GetTakeCount(), 1);
    }
    std::stringstream text("not an fbx file");
    EXPECT_FALSE(imp->Initialize(text));
    EXPECT_EQ(imp->GetLastErrorCode(), KFbxIO::eFileCorrupted);
}

TEST_F(IoImporter, GlobalSettingsReadAtOpenWhenAsked) {
    // Both versions go through the same steps, but the record sits at the top level in FBX 7 and
    // inside Objects in FBX 6, with different names for the property records.
    for (const auto& [name, version] : {std::pair<const char*, int>{"gs7.fbx", 7100}, {"gs6.fbx", 6100}}) {
        SCOPED_TRACE(name);
        const bool fbx7 = version >= 7000;
        fbx::KFbx w;
        w.SetFbx7Support(fbx7);
        ASSERT_TRUE(w.ProjectCreate(Path(name).c_str(), false, version, false));
        ASSERT_TRUE(w.ProjectWriteHeader());
        if (!fbx7) {  // FBX 6 files keep the global settings among the objects
            w.FieldWriteBegin("Objects");
            w.FieldWriteBlockBegin();
        }
        w.FieldWriteBegin("GlobalSettings");
        w.FieldWriteBlockBegin();
        w.FieldWriteI("Version", 1000);
        w.FieldWriteBegin(fbx7 ? "Properties70" : "Properties60");
        w.FieldWriteBlockBegin();
        // Writes one property in the form of the current version. The value always arrives as a
        // double and is cast for integer properties, so UpAxis is stored as the integer 2.
        const auto prop = [&](const char* n, const char* type, double v, bool integer) {
            w.FieldWriteBegin(fbx7 ? "P" : "Property");
            w.FieldWriteS(n);
            w.FieldWriteS(type);
            // Only the FBX 7 form has this extra string; leaving it out would move the value into
            // the wrong field.
            if (fbx7) w.FieldWriteS("");
            w.FieldWriteS("");
            if (integer) w.FieldWriteI(int(v));
            else w.FieldWriteD(v);
            w.FieldWriteEnd();
        };
        prop("UpAxis", "int", 2, true);
        prop("UnitScaleFactor", "double", 2.54, false);
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        w.FieldWriteBlockEnd();
        w.FieldWriteEnd();
        if (!fbx7) {
            w.FieldWriteBlockEnd();
            w.FieldWriteEnd();
        }
        ASSERT_TRUE(w.ProjectClose());

        // By default the global settings are not read at opening.
        ASSERT_TRUE(imp->Initialize(Path(name).c_str()));
        // Both outputs may be null, so the call can be used just to ask whether the settings were
        // read.
        EXPECT_FALSE(imp->GetAxisInfo(nullptr, nullptr));
        // The flags act at the next Initialize, not on the file already open, and they replace the
        // earlier set instead of adding to it. That is why counting is off further down.
        imp->SetOpenFlags(fbx::KFbxReader::eReadGlobalSettingsAtOpen);
        ASSERT_TRUE(imp->Initialize(Path(name).c_str()));
        fbx::KFbxAxisSystem axis;
        fbx::KFbxSystemUnit unit;
        ASSERT_TRUE(imp->GetAxisInfo(&axis, &unit));
        EXPECT_DOUBLE_EQ(unit.GetScaleFactor(), 2.54);
        EXPECT_EQ(axis.mUpAxis, 2);
        EXPECT_FALSE(imp->GetStatistics(nullptr));  // counting was not asked for
        // The importer is shared by both passes, and the next one begins by expecting that the
        // global settings are not read. Leaving the flag set would break that check.
        imp->SetOpenFlags(fbx::KFbxReader::eCountContentAtOpen);
    }
}

TEST_F(IoImporter, OwnedSettingsAndGivenSettings) {
    WriteFbx(Path("s.fbx"), 7100, true, nullptr, {});
    ASSERT_TRUE(imp->Initialize(Path("s.fbx").c_str()));
    fbx::KFbxIOSettings* own = imp->GetIOSettings();
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->GetName(), "IOSRoot");
    // The own settings, with the values set on them, serve the next initialisation too.
    ASSERT_TRUE(own->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Animation", false));
    ASSERT_TRUE(imp->Initialize(Path("s.fbx").c_str()));
    EXPECT_EQ(imp->GetIOSettings(), own);
    // The default passed here is true, so only the stored false can satisfy the check.
    EXPECT_FALSE(imp->GetIOSettings()->GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Animation", true));
    fbx::KFbxIOSettings* given = fbx::KFbxIOSettings::Create(mgr, "IOSRoot");
    ASSERT_TRUE(imp->Initialize(Path("s.fbx").c_str(), -1, given));
    EXPECT_EQ(imp->GetIOSettings(), given);
    // The manager's current settings serve when none are given.
    mgr->SetIOSettings(given);
    // The first importer already holds the given settings, so only a new one can show that they
    // are taken from the manager.
    KFbxImporter* other = KFbxImporter::Create(mgr, "other");
    ASSERT_TRUE(other->Initialize(Path("s.fbx").c_str()));
    EXPECT_EQ(other->GetIOSettings(), given);
    other->Destroy();
    EXPECT_EQ(given->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", 0), 1);  // not destroyed with it
}

}  // namespace
