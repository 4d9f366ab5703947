/*
 * Follows reads and writes through ReaderWriterFBX and checks the status, message and warnings
 * that come back at each step: extension test, file search, then the import or export stage.
 * StageSpy sits at that last stage, counting entries and throwing on request before it hands over
 * to the real code, and CapturedNotify collects what is logged meanwhile. Two further tests call
 * the directory helpers used around exporting. The final test goes through the registry instead,
 * loading the plugin as a module and unloading it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "koru/Group.h"
#include "koru/Notify.h"
#include "koruDB/Registry.h"
#include "plugin/ReaderWriterFBX.h"
#include "frame_test_util.h"

namespace {

using frametest::ReadResult;
using frametest::TempDir;
using frametest::WriteResult;

// Captures the notification stream at a given level for the life of the object.
class CapturedNotify {
public:
    // The old level is saved in the initializer, before the body replaces it. The stream is given
    // the address of text, so this object must outlive all logging sent to it.
    explicit CapturedNotify(koru::NotifySeverity level) : _level(koru::getNotifyLevel())
    {
        koru::setNotifyLevel(level);
        koru::setNotifyStream(&text);
    }
    // Detaches the stream before text is destroyed. It sets null and not the earlier stream, so
    // captures must follow one another and not be nested.
    ~CapturedNotify()
    {
        koru::setNotifyStream(nullptr);
        koru::setNotifyLevel(_level);
    }
    std::ostringstream text;

private:
    koru::NotifySeverity _level;
};

// Records whether, and with what, the document-model stages were entered;
// can be told to throw from them.
class StageSpy : public ReaderWriterFBX {
public:
    // The counters and the path are mutable because the stage methods that update them are const.
    mutable int imports = 0;
    mutable int exports = 0;
    mutable std::string resolvedPath;
    int throwKind = 0;  // 0 none, 1 C string, 2 std::string, 3 int, 4 std::runtime_error

protected:
    // Counts and records before raise(), so an import that throws is still seen as entered.
    // Without a throw the call goes on to the real import and its result is returned unchanged.
    ReadResult importFile(const std::string& resolved, const std::string& fileName,
                          const koruDB::Options* options) const override
    {
        ++imports;
        resolvedPath = resolved;
        raise();
        return ReaderWriterFBX::importFile(resolved, fileName, options);
    }
    WriteResult exportFile(const koru::Node& node, const std::string& fileName,
                           const koruDB::Options* options) const override
    {
        ++exports;
        raise();
        return ReaderWriterFBX::exportFile(node, fileName, options);
    }

private:
    // The four kinds have unrelated types on purpose: a C string is not caught as a std::string,
    // and neither it nor the int is caught as a std::exception.
    void raise() const
    {
        switch (throwKind) {
        case 1: throw "text thrown as C string";
        case 2: throw std::string("text thrown as string");
        case 3: throw 7;
        case 4: throw std::runtime_error("library error");
        default: break;
        }
    }
};

TEST(FrameRead, ExtensionTestComesFirstAndTouchesNoFile)
{
    TempDir tmp;
    koru::ref_ptr<StageSpy> rw = new StageSpy();
    // An existing .obj file is not looked at at all.
    const std::string obj = tmp.write("model.obj", "v 0 0 0\n");
    EXPECT_EQ(rw->readNode(obj, nullptr).status(), ReadResult::FILE_NOT_HANDLED);
    // This file does not exist, yet the answer is "not handled" and not "not found", which shows
    // that the extension is tested before the search.
    EXPECT_EQ(rw->readNode(tmp.path + "/noextension", nullptr).status(), ReadResult::FILE_NOT_HANDLED);
    EXPECT_EQ(rw->imports, 0);
}

TEST(FrameRead, MissingFileGivesNotFoundBeforeTheDocumentStage)
{
    TempDir tmp;
    koru::ref_ptr<StageSpy> rw = new StageSpy();
    for (const std::string& name : {tmp.path + "/missing.fbx", tmp.path + "/MISSING.FBX", std::string("nowhere.Fbx")}) {
        EXPECT_EQ(rw->readNode(name, nullptr).status(), ReadResult::FILE_NOT_FOUND) << name;
    }
    // The search is case-sensitive: Scene.FBX does not find scene.fbx.
    tmp.write("scene.fbx", "x");
    EXPECT_EQ(rw->readNode(tmp.path + "/Scene.FBX", nullptr).status(), ReadResult::FILE_NOT_FOUND);
    // One spy serves all four reads above, so a single zero covers them all.
    EXPECT_EQ(rw->imports, 0);
}

TEST(FrameRead, FoundFileReachesTheDocumentStageWithItsResolvedPath)
{
    TempDir tmp;
    const std::string file = tmp.write("Robot.FBX", "; not really FBX\n");
    koru::ref_ptr<StageSpy> rw = new StageSpy();
    koru::ref_ptr<koruDB::Options> options = new koruDB::Options();
    // The name passed to readNode has no folder, so the database path is what leads the search to
    // the file.
    options->setDatabasePath(tmp.path);
    const ReadResult r = rw->readNode("Robot.FBX", options.get());
    EXPECT_EQ(rw->imports, 1);
    EXPECT_EQ(rw->resolvedPath, file);
    // The spy forwards to the real import, which cannot succeed on this text.
    EXPECT_FALSE(r.success());
}

TEST(FrameRead, ExistingNonFbxFileIsAnErrorNotASuccess)
{
    TempDir tmp;
    const std::string file = tmp.write("text.fbx", "this is plain text, not an FBX file\n");
    koru::ref_ptr<ReaderWriterFBX> rw = new ReaderWriterFBX();
    const ReadResult r = rw->readNode(file, nullptr);
    EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_FALSE(r.success());
    EXPECT_FALSE(r.validNode());
    EXPECT_FALSE(r.message().empty());
}

TEST(FrameRead, ExceptionBecomesWarningAndErrorStatus)
{
    TempDir tmp;
    const std::string file = tmp.write("boom.fbx", "x");
    // Each pass builds a new spy and a new capture, so the warning text starts empty and must hold
    // exactly one line.
    for (int kind = 1; kind <= 4; ++kind) {
        koru::ref_ptr<StageSpy> rw = new StageSpy();
        rw->throwKind = kind;
        CapturedNotify notify(koru::WARN);
        const ReadResult r = rw->readNode(file, nullptr);
        EXPECT_EQ(r.status(), ReadResult::ERROR_IN_READING_FILE) << kind;
        // Reading drops the thrown text even for kinds 1 and 2, unlike writing, where it becomes
        // the message.
        EXPECT_TRUE(r.message().empty()) << kind;
        EXPECT_EQ(notify.text.str(), "Exception thrown while importing \"" + file + "\"\n") << kind;
    }
    // The warning is written only when warnings are enabled.
    koru::ref_ptr<StageSpy> rw = new StageSpy();
    rw->throwKind = 4;
    // At this level the warning is held back, but the returned status must stay the same.
    CapturedNotify quiet(koru::FATAL);
    EXPECT_EQ(rw->readNode(file, nullptr).status(), ReadResult::ERROR_IN_READING_FILE);
    EXPECT_EQ(quiet.text.str(), "");
}

TEST(FrameWrite, ExtensionTestComesFirstAndAcceptedFilesAreWritten)
{
    TempDir tmp;
    koru::ref_ptr<koru::Group> scene = new koru::Group();
    koru::ref_ptr<StageSpy> rw = new StageSpy();
    EXPECT_EQ(rw->writeNode(*scene, tmp.path + "/out.obj", nullptr).status(), WriteResult::FILE_NOT_HANDLED);
    EXPECT_EQ(rw->exports, 0);
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/out.obj"));
    // The upper-case extension is accepted, and an empty group is enough of a scene to give a
    // saved file.
    const WriteResult w = rw->writeNode(*scene, tmp.path + "/out.FBX", nullptr);
    EXPECT_EQ(rw->exports, 1);
    EXPECT_EQ(w.status(), WriteResult::FILE_SAVED) << w.message();
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path + "/out.FBX"));
}

TEST(FrameWrite, TextExceptionsBecomeTheMessageOthersStatusThree)
{
    koru::ref_ptr<koru::Group> scene = new koru::Group();
    // Only the two thrown texts reach the message. The runtime_error in kind 4 carries "library
    // error", but its result has an empty message just like the int.
    const struct {
        int kind;
        const char* message;
    } cases[] = {
        {1, "text thrown as C string"},
        {2, "text thrown as string"},
        {3, ""},
        {4, ""},
    };
    for (const auto& c : cases) {
        koru::ref_ptr<StageSpy> rw = new StageSpy();
        rw->throwKind = c.kind;
        // The spy throws before the real export is entered, so this bare file name is never passed
        // on to it.
        const WriteResult w = rw->writeNode(*scene, "out.fbx", nullptr);
        EXPECT_EQ(w.status(), WriteResult::ERROR_IN_WRITING_FILE) << c.kind;
        EXPECT_EQ(w.message(), c.message) << c.kind;
    }
}

TEST(FrameWrite, SourceDirectoryComesFromTheNodeNameWhenItHasOne)
{
    koru::ref_ptr<koru::Group> named = new koru::Group();
    named->setName("/models/robot/robot.fbx");
    koru::ref_ptr<koru::Group> unnamed = new koru::Group();
    // The folder part of the node's name wins over the output path. Without a name the output path
    // is used, and a bare "copy.fbx" gives an empty string, not ".".
    EXPECT_EQ(pluginfbx::exportSourceDirectory(*named, "/out/copy.fbx"), "/models/robot");
    EXPECT_EQ(pluginfbx::exportSourceDirectory(*unnamed, "/out/copy.fbx"), "/out");
    EXPECT_EQ(pluginfbx::exportSourceDirectory(*unnamed, "copy.fbx"), "");
}

TEST(FrameWrite, OutputDirectoryIsCreatedOrANoticeWritten)
{
    TempDir tmp;
    {
        // Neither a nor b exists yet, so both levels must be made, silently. The block ends this
        // capture before the next one begins.
        CapturedNotify notify(koru::NOTICE);
        EXPECT_TRUE(pluginfbx::prepareOutputDirectory(tmp.path + "/a/b/out.fbx"));
        EXPECT_TRUE(std::filesystem::is_directory(tmp.path + "/a/b"));
        EXPECT_EQ(notify.text.str(), "");
    }
    // A regular file where a folder is needed makes creation fail whatever the user's permissions
    // are.
    const std::string blocker = tmp.write("file", "x");
    CapturedNotify notify(koru::NOTICE);
    EXPECT_FALSE(pluginfbx::prepareOutputDirectory(blocker + "/out.fbx"));
    EXPECT_EQ(notify.text.str(), "Can't create directory for file '" + blocker +
                                     "/out.fbx'. The FBX writer may fail creating the file.\n");
}

TEST(FrameModule, RegistryLoadsTheModuleForFbxFiles)
{
    // A path already set by the caller is kept. KORU_BINARY_DIR must be a string literal, as it is
    // joined to "/lib" by the compiler.
    if (!std::getenv("KORU_LIBRARY_PATH")) ::setenv("KORU_LIBRARY_PATH", KORU_BINARY_DIR "/lib", 1);
    koruDB::Registry* registry = koruDB::Registry::instance();
    // Starts from no loaded libraries, so the count of one below covers just what this test loads.
    registry->closeAllLibraries();
    TempDir tmp;
    const ReadResult missing = registry->readNodeFile(tmp.path + "/missing.FBX");
    EXPECT_EQ(missing.status(), ReadResult::FILE_NOT_FOUND);
    koruDB::ReaderWriter* rw = registry->getReaderWriterForExtension("fbx");
    ASSERT_NE(rw, nullptr);
    EXPECT_STREQ(rw->className(), "FBX reader/writer");
    // Still one library after both the read and the lookup by extension, so the module is not
    // loaded twice.
    ASSERT_EQ(registry->getLoadedLibraries().size(), 1u);
    EXPECT_NE(registry->getLoadedLibraries()[0].find("koruDB_fbx.so"), std::string::npos);

    // Unloading the module removes its reader-writer.
    registry->closeAllLibraries();
    // Only the list is examined here; rw must not be used once the libraries are closed.
    for (const auto& entry : registry->getReaderWriterList()) EXPECT_FALSE(entry->acceptsExtension("fbx"));
}

}  // namespace
