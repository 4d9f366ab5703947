/*
 * Tests how the shared koruDB registry finds reader-writers for a file extension, loads and
 * unloads the modules that provide them, picks options and caches images. A read or write first
 * needs a reader-writer for the extension, either already in the list or from a module on the
 * library path. The registry and the environment variables belong to the whole process, so tests
 * take back what they change. The module sets environment variables when it is loaded and
 * unloaded, which lets the tests see both events.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "TempDir.h"
#include "koru/Group.h"
#include "koru/Image.h"
#include "koruDB/FileNameUtils.h"
#include "koruDB/ReadFile.h"
#include "koruDB/Registry.h"
#include "koruDB/WriteFile.h"

namespace {

using korutest::TempDir;
using ReadResult = koruDB::ReaderWriter::ReadResult;
using WriteResult = koruDB::ReaderWriter::WriteResult;

// The build must define KORU_BINARY_DIR as a string literal, since it is joined to "/lib" at
// compile time.
const char* const kModuleFolder = KORU_BINARY_DIR "/lib";

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    // The name is kept as a pointer, so it must outlive the object; the callers here pass
    // literals. A null value clears the variable.
    ScopedEnv(const char* name, const char* value) : _name(name)
    {
        if (const char* old = std::getenv(name)) {
            _had = true;
            // The old value is copied because the pointer from getenv may become invalid once
            // setenv or unsetenv runs.
            _old = old;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        // _had tells a variable that was set to an empty text from one that was not set, so each
        // is put back as it was.
        if (_had) ::setenv(_name, _old.c_str(), 1);
        else ::unsetenv(_name);
    }

private:
    const char* _name;
    bool _had = false;
    std::string _old;
};

// Looks only at the reader-writers already in the list. getReaderWriterForExtension may load a
// module to answer, so it cannot show that none is loaded.
bool hasReaderWriterFor(koruDB::Registry* registry, const std::string& ext)
{
    for (const auto& rw : registry->getReaderWriterList())
        if (rw->acceptsExtension(ext)) return true;
    return false;
}

// Throws from both directions with different types: reading throws a standard exception that
// carries a text, writing throws a plain int that a handler for std::exception would miss.
class ThrowingReaderWriter : public koruDB::ReaderWriter {
public:
    ThrowingReaderWriter() { supportsExtension("throwtest", "throws"); }
    ReadResult readNode(const std::string&, const koruDB::Options*) const override
    {
        throw std::runtime_error("boom");
    }
    WriteResult writeNode(const koru::Node&, const std::string&, const koruDB::Options*) const override
    {
        throw 42;
    }
};

TEST(Registry, InstanceWithoutCreatingIt)
{
    // Another test may already have created the registry, so it is destroyed first to get a known
    // start.
    koruDB::Registry::destroyInstance();
    EXPECT_EQ(koruDB::Registry::instance(false), nullptr);
    koruDB::Registry* created = koruDB::Registry::instance();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(koruDB::Registry::instance(false), created);
    EXPECT_EQ(koruDB::Registry::instance(true), created);
}

TEST(Registry, AddAndRemoveReaderWriters)
{
    koruDB::Registry* registry = koruDB::Registry::instance();
    koru::ref_ptr<ThrowingReaderWriter> rw = new ThrowingReaderWriter();
    registry->addReaderWriter(rw.get());
    registry->addReaderWriter(rw.get());  // a second add is ignored
    // The extension was registered in lower case, so the lookup must ignore case.
    EXPECT_EQ(registry->getReaderWriterForExtension("THROWTEST"), rw.get());
    int copies = 0;
    for (const auto& entry : registry->getReaderWriterList()) copies += entry.get() == rw.get();
    EXPECT_EQ(copies, 1);
    registry->removeReaderWriter(rw.get());
    EXPECT_FALSE(hasReaderWriterFor(registry, "throwtest"));
    // Only the local ref_ptr still holds the object, which shows that the registry gave up its
    // reference.
    EXPECT_EQ(rw->referenceCount(), 1);
}

TEST(Registry, ExceptionsOfReaderWritersBecomeErrorResults)
{
    koruDB::Registry* registry = koruDB::Registry::instance();
    koru::ref_ptr<ThrowingReaderWriter> rw = new ThrowingReaderWriter();
    registry->addReaderWriter(rw.get());
    // No such file exists, yet the reader-writer is called: the registry leaves the check for the
    // file to it.
    const ReadResult read = registry->readNodeFile("x.throwtest");
    EXPECT_EQ(read.status(), ReadResult::ERROR_IN_READING_FILE);
    // The text is searched for and not compared as a whole, so the registry may add words of its
    // own around it.
    EXPECT_NE(read.message().find("boom"), std::string::npos);
    koru::ref_ptr<koru::Group> g = new koru::Group();
    EXPECT_EQ(registry->writeNodeFile(*g, "x.throwtest").status(), WriteResult::ERROR_IN_WRITING_FILE);
    registry->removeReaderWriter(rw.get());
}

TEST(Registry, ModuleNamesForExtensions)
{
    EXPECT_EQ(koruDB::Registry::createLibraryNameForExtension("fbx"), "koruDB_fbx.so");
    EXPECT_EQ(koruDB::Registry::createLibraryNameForExtension("FBX"), "koruDB_fbx.so");
    EXPECT_EQ(koruDB::Registry::createLibraryNameForExtension("c++"), "koruDB_c++.so");
    // Names that could reach outside the module folder, or name nothing.
    for (const char* bad : {"", "../x", "a/b", "a b", "x\\y", ".."})
        EXPECT_EQ(koruDB::Registry::createLibraryNameForExtension(bad), "") << bad;
}

// Starts each test with no module loaded and the library path set to the build's module folder.
// The member libraryPath is set up before SetUp runs and is destroyed after TearDown, so the path
// stays valid for the whole test and the old value comes back last.
class ModuleLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = koruDB::Registry::instance();
        // Modules are closed before the variables are cleared, because unloading one sets
        // KORUTEST_MODULE_UNLOADED, which would otherwise look like the work of the test.
        registry->closeAllLibraries();
        ::unsetenv("KORUTEST_MODULE_LOADED");
        ::unsetenv("KORUTEST_MODULE_UNLOADED");
    }
    void TearDown() override { registry->closeAllLibraries(); }

    koruDB::Registry* registry = nullptr;
    ScopedEnv libraryPath{"KORU_LIBRARY_PATH", kModuleFolder};
    TempDir tmp;
};

TEST_F(ModuleLoading, LoadsTheModuleForAnExtensionOnFirstUseAndUnloadsIt)
{
    ASSERT_FALSE(hasReaderWriterFor(registry, "korutest"));
    EXPECT_EQ(std::getenv("KORUTEST_MODULE_LOADED"), nullptr);

    // The stream is a temporary and is closed at the end of the statement, so the reader finds the
    // full content.
    std::ofstream(tmp.file("scene.korutest")) << "fromFile\n";
    const ReadResult result = registry->readNodeFile(tmp.file("scene.KoruTest"));
    // The module was found and loaded through the extension (any case)...
    ASSERT_NE(std::getenv("KORUTEST_MODULE_LOADED"), nullptr);
    ASSERT_EQ(registry->getLoadedLibraries().size(), 1u);
    EXPECT_EQ(koruDB::getSimpleFileName(registry->getLoadedLibraries()[0]), "koruDB_korutest.so");
    // ... but the file name differs in case and the file search is case-sensitive.
    EXPECT_EQ(result.status(), ReadResult::FILE_NOT_FOUND);

    const ReadResult loaded = registry->readNodeFile(tmp.file("scene.korutest"));
    ASSERT_TRUE(loaded.success()) << loaded.statusMessage();
    EXPECT_EQ(loaded.getNode()->getName(), "fromFile");
    // This is a plain pointer to an object of the module, so it must not be used after
    // closeAllLibraries below.
    koruDB::ReaderWriter* rw = registry->getReaderWriterForExtension("korutest");
    ASSERT_NE(rw, nullptr);
    EXPECT_STREQ(rw->className(), "korutest reader/writer");
    // Asking for a loaded module by its file name reports that fact and does not add a second
    // entry.
    EXPECT_EQ(registry->loadLibrary("koruDB_korutest.so"), koruDB::Registry::PREVIOUSLY_LOADED);

    // Unloading runs the module's static destructor and takes its reader-writer away.
    registry->closeAllLibraries();
    EXPECT_NE(std::getenv("KORUTEST_MODULE_UNLOADED"), nullptr);
    EXPECT_FALSE(hasReaderWriterFor(registry, "korutest"));
    EXPECT_TRUE(registry->getLoadedLibraries().empty());

    // The next use loads it again.
    EXPECT_TRUE(registry->readNodeFile(tmp.file("scene.korutest")).success());
    EXPECT_TRUE(hasReaderWriterFor(registry, "korutest"));
}

TEST_F(ModuleLoading, WritesThroughTheModuleAndUsesDefaultOptions)
{
    koru::ref_ptr<koru::Group> g = new koru::Group();
    g->setName("written");
    const std::string file = tmp.file("out.korutest");
    EXPECT_TRUE(koruDB::writeNodeFile(*g, file));

    // The ref_ptr keeps the former default options alive while the registry holds others.
    koru::ref_ptr<koruDB::Options> saved = registry->getOptions();
    registry->setOptions(new koruDB::Options("upper"));
    koru::ref_ptr<koru::Node> upper = koruDB::readNodeFile(file);
    // The defaults go back before the assertion, so a failure cannot leave "upper" in force for
    // later tests.
    registry->setOptions(saved.get());
    ASSERT_TRUE(upper.valid());
    EXPECT_EQ(upper->getName(), "WRITTEN");

    // Options given by the caller win over the defaults.
    koru::ref_ptr<koruDB::Options> plain = new koruDB::Options();
    // The options passed here lack "upper", so the name stays in lower case even if the defaults
    // were to ask for capitals.
    koru::ref_ptr<koru::Node> asWritten = koruDB::readNodeFile(file, plain.get());
    ASSERT_TRUE(asWritten.valid());
    EXPECT_EQ(asWritten->getName(), "written");
}

TEST_F(ModuleLoading, LibraryPathFromTheEnvironmentOrBesideTheProgram)
{
    {
        // This hides the fixture's value until the end of the block, where the destructor brings
        // it back.
        ScopedEnv elsewhere("KORU_LIBRARY_PATH", "/nonexistent-a:/nonexistent-b");
        const koruDB::FilePathList paths = registry->getLibraryFilePathList();
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[1], "/nonexistent-b");
        EXPECT_EQ(registry->getReaderWriterForExtension("korutest"), nullptr);
        const ReadResult r = registry->readNodeFile(tmp.file("a.korutest"));
        // With no module found, the status speaks of the missing handler and not of the file,
        // which does not exist either.
        EXPECT_EQ(r.status(), ReadResult::FILE_NOT_HANDLED);
        EXPECT_FALSE(r.message().empty());
    }
    {
        // Without the variable, modules are looked for in ../lib beside the
        // program: the test program lives in <build>/tests, the modules in <build>/lib.
        ScopedEnv unset("KORU_LIBRARY_PATH", nullptr);
        const koruDB::FilePathList paths = registry->getLibraryFilePathList();
        ASSERT_EQ(paths.size(), 1u);
        // Both sides are resolved first, since the path derived from the program may be spelled
        // with "..".
        EXPECT_EQ(koruDB::getRealPath(paths[0]), koruDB::getRealPath(kModuleFolder));
        EXPECT_NE(registry->getReaderWriterForExtension("korutest"), nullptr);
    }
    {
        // An empty variable counts as not set.
        ScopedEnv empty("KORU_LIBRARY_PATH", "");
        const koruDB::FilePathList paths = registry->getLibraryFilePathList();
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(koruDB::getRealPath(paths[0]), koruDB::getRealPath(kModuleFolder));
    }
    {
        // An explicit list wins over the environment.
        registry->setLibraryFilePathList({"/explicit"});
        // The list is copied and the setting reset before the assertions, so a failure does not
        // leave "/explicit" behind in the shared registry.
        const koruDB::FilePathList paths = registry->getLibraryFilePathList();
        registry->setLibraryFilePathList({});
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0], "/explicit");
    }
}

TEST_F(ModuleLoading, UnknownExtensionIsNotHandled)
{
    // The file does not exist, but the search for a reader-writer comes first and decides the
    // status.
    const ReadResult r = registry->readNodeFile(tmp.file("a.nosuchformat"));
    EXPECT_EQ(r.status(), ReadResult::FILE_NOT_HANDLED);
    koru::ref_ptr<koru::Group> g = new koru::Group();
    EXPECT_EQ(registry->writeNodeFile(*g, tmp.file("a.nosuchformat")).status(), WriteResult::FILE_NOT_HANDLED);
    EXPECT_EQ(registry->readNodeFile(tmp.file("noextension")).status(), ReadResult::FILE_NOT_HANDLED);
}

TEST(Registry, ImageCacheFollowsTheCacheHint)
{
    TempDir tmp;
    koruDB::Registry* registry = koruDB::Registry::instance();
    // Entries left by other tests would upset the check for an empty cache below.
    registry->clearObjectCache();
    koru::ref_ptr<koru::Image> image = new koru::Image();
    ASSERT_TRUE(image->allocateImage(2, 2, 1, koru::gl::RGB, koru::gl::UNSIGNED_BYTE));
    const std::string file = tmp.file("cached.png");
    ASSERT_TRUE(koruDB::writeImageFile(*image, file));

    koru::ref_ptr<koruDB::Options> noCache = new koruDB::Options();
    const ReadResult a = registry->readImageFile(file, noCache.get());
    const ReadResult b = registry->readImageFile(file, noCache.get());
    ASSERT_TRUE(a.success());
    EXPECT_EQ(b.status(), ReadResult::FILE_LOADED);
    // Both results still hold their images, so different addresses really mean two images; a
    // released one could have its address used again.
    EXPECT_NE(a.getImage(), b.getImage());
    EXPECT_EQ(registry->getObjectCacheSize(), 0u);

    koru::ref_ptr<koruDB::Options> cache = new koruDB::Options();
    // The hint makes the registry store the image on the first read and hand out the same object
    // on the second.
    cache->setObjectCacheHint(koruDB::Options::CACHE_IMAGES);
    const ReadResult first = registry->readImageFile(file, cache.get());
    const ReadResult second = registry->readImageFile(file, cache.get());
    EXPECT_EQ(first.status(), ReadResult::FILE_LOADED);
    EXPECT_EQ(second.status(), ReadResult::FILE_LOADED_FROM_CACHE);
    EXPECT_TRUE(second.success());
    EXPECT_EQ(first.getImage(), second.getImage());
    registry->clearObjectCache();
    // After clearing, the same options lead to a fresh load from disk, and that load fills the
    // cache again, so it is cleared once more for later tests.
    EXPECT_EQ(registry->readImageFile(file, cache.get()).status(), ReadResult::FILE_LOADED);
    registry->clearObjectCache();
}

}  // namespace
