// The importer and exporter are an error boundary: whatever a reader or writer throws,
// in the caller's thread or in a non-blocking job's worker, ends the import or export
// with an error; codes cross the layers through explicit maps.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOPluginRegistry.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReader.h"
#include "fbx/io/KFbxWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace fbx;
namespace fs = std::filesystem;

namespace {

// What the test reader and writer throw when their Read or Write runs.
enum class Throw { kRuntimeError, kBadAlloc, kInteger };
// A global, because the registry's factories make the reader and writer and the test has no direct
// hold on them. It is set before the job starts, since a non-blocking job throws from its worker.
Throw gThrow = Throw::kRuntimeError;

[[noreturn]] void ThrowNow() {
    switch (gThrow) {
        case Throw::kRuntimeError: throw std::runtime_error("planted fault");
        case Throw::kBadAlloc: throw std::bad_alloc();
        // An int is not a std::exception, so a boundary that caught only that type would let this
        // one through.
        case Throw::kInteger: throw 42;
    }
    // Reached only if gThrow holds a value outside the enum; it keeps the promise of [[noreturn]]
    // in that case too.
    throw 0;
}

// Opening, closing and reading options succeed here, so the throw in Read is the only failure an
// import can meet from this class.
class ThrowingReader : public KFbxReader {
public:
    using KFbxReader::KFbxReader;
    void GetVersion(int& major, int& minor, int& revision) override { major = minor = revision = 0; }
    bool FileOpen(std::istream&, const char*) override { return mOpen = true; }
    bool FileOpen(const char*) override { return mOpen = true; }
    // Clears the flag and returns true, because the assigned value false is negated.
    bool FileClose() override { return !(mOpen = false); }
    bool IsFileOpen() override { return mOpen; }
    bool GetReadOptions(bool) override { return true; }
    // No return statement is needed, as ThrowNow does not come back.
    bool Read(KFbxDocument*) override { ThrowNow(); }

private:
    bool mOpen = false;
};

// The counterpart for exports. FileCreate only sets the flag and puts no file on disk, so a failed
// export here comes from Write.
class ThrowingWriter : public KFbxWriter {
public:
    using KFbxWriter::KFbxWriter;
    bool FileCreate(const char*) override { return mOpen = true; }
    bool FileClose() override { return !(mOpen = false); }
    bool IsFileOpen() override { return mOpen; }
    bool Write(KFbxDocument*) override { ThrowNow(); }

private:
    bool mOpen = false;
};

struct Boundary : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    KFbxScene* scene = nullptr;
    // Filled in by SetUp. The tests hand these ids to Initialize, so they do not depend on a
    // format being guessed from the file name.
    int readerId = -1, writerId = -1;
    std::string dir;

    void SetUp() override {
        m = KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
        scene = KFbxScene::Create(m, "s");
        KFbxIOPluginRegistry* r = KFbxIOPluginRegistry::Get(m);
        ASSERT_NE(r, nullptr);
        KFbxIOPluginRegistry::ReaderEntry re;
        re.description = "Throwing test format (*.throw)";
        re.extension = "throw";
        // The id given by the registry is passed on to the reader; the lambda captures nothing, so
        // it does not depend on the fixture's lifetime.
        re.create = [](KFbxSdkManager& mgr, KFbxImporter&, int, int id) -> std::unique_ptr<KFbxReader> {
            return std::make_unique<ThrowingReader>(mgr, id);
        };
        readerId = r->RegisterReader(re);
        KFbxIOPluginRegistry::WriterEntry we;
        we.description = "Throwing test format (*.throw)";
        we.extension = "throw";
        we.create = [](KFbxSdkManager& mgr, KFbxExporter&, int, int id) -> std::unique_ptr<KFbxWriter> {
            return std::make_unique<ThrowingWriter>(mgr, id);
        };
        writerId = r->RegisterWriter(we);
        std::string pattern = (fs::temp_directory_path() / "koru-boundary-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the real
        // folder name can be copied only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Gives the importer a file that exists. The content does not matter, because
        // ThrowingReader does not look at it.
        std::ofstream(dir + "/in.throw") << "anything";
    }
    void TearDown() override {
        // A failed assertion can end SetUp early, so the manager may still be null here.
        if (m) m->Destroy();
        // With an error code, remove_all reports a failed cleanup without throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

struct Case {
    Throw what;
    bool nonBlocking;
    const char* expectedText;
};
// Each kind of throw is run blocking and non-blocking with the same expected text, so moving the
// work to a worker must not change the message. Only the runtime_error text comes from the
// exception itself.
const Case kCases[] = {
    {Throw::kRuntimeError, false, "planted fault"}, {Throw::kRuntimeError, true, "planted fault"},
    {Throw::kBadAlloc, false, "Out of memory"},     {Throw::kBadAlloc, true, "Out of memory"},
    {Throw::kInteger, false, "unexpected error"},   {Throw::kInteger, true, "unexpected error"},
};

// Gives the final outcome for both modes. A blocking call has already returned it in started; for
// a non-blocking call started only says that the job began, and the outcome is polled for.
bool Finish(KFbxIO& io, bool started, bool nonBlocking, bool isImport) {
    if (!nonBlocking) return started;
    EXPECT_TRUE(started);
    // Starts as true, the value the tests reject, so a job that ends without reporting its failure
    // is noticed.
    bool result = true;
    // Allows 20000 waits of 500 microseconds, about 10 seconds, before the job is declared stuck.
    for (int i = 0; i < 20000; ++i) {
        // The cast is unchecked, so isImport must match the real type of io.
        const bool busy = isImport ? static_cast<KFbxImporter&>(io).IsImporting(result)
                                   : static_cast<KFbxExporter&>(io).IsExporting(result);
        if (!busy) return result;
        ::usleep(500);
    }
    ADD_FAILURE() << "job did not end";
    // After a timeout true is returned, which makes the caller's check for failure fail as well.
    return true;
}

}  // namespace

TEST_F(Boundary, AThrowInsideAReadEndsTheImportWithAnError) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "case " << int(c.what) << (c.nonBlocking ? " non-blocking" : ""));
        // Must come before Import, which may run Read at once or on another thread.
        gThrow = c.what;
        // A new importer for each case keeps an error left by the previous one from satisfying the
        // checks.
        KFbxImporter* imp = KFbxImporter::Create(m, "imp");
        ASSERT_TRUE(imp->Initialize((dir + "/in.throw").c_str(), readerId)) << imp->GetLastErrorString();
        const bool ok = Finish(*imp, imp->Import(scene, c.nonBlocking), c.nonBlocking, true);
        EXPECT_FALSE(ok);
        // The code is the same for the three kinds of throw; the text is what tells them apart.
        EXPECT_EQ(imp->GetLastErrorCode(), KFbxIO::eUnidentifiedError);
        EXPECT_NE(std::string(imp->GetLastErrorString()).find(c.expectedText), std::string::npos)
            << imp->GetLastErrorString();
        imp->Destroy();
    }
}

TEST_F(Boundary, AThrowInsideAWriteEndsTheExportWithAnError) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "case " << int(c.what) << (c.nonBlocking ? " non-blocking" : ""));
        gThrow = c.what;
        KFbxExporter* exp = KFbxExporter::Create(m, "exp");
        ASSERT_TRUE(exp->Initialize((dir + "/out.throw").c_str(), writerId)) << exp->GetLastErrorString();
        // The last argument false makes Finish poll IsExporting.
        const bool ok = Finish(*exp, exp->Export(scene, c.nonBlocking), c.nonBlocking, false);
        EXPECT_FALSE(ok);
        EXPECT_EQ(exp->GetLastErrorCode(), KFbxIO::eUnidentifiedError);
        EXPECT_NE(std::string(exp->GetLastErrorString()).find(c.expectedText), std::string::npos)
            << exp->GetLastErrorString();
        exp->Destroy();
    }
}

TEST(BoundaryCodes, RecordLayerAndReaderCodesMapByMeaning) {
    // Each row follows one record-layer code through two steps: CodeFromFieldFile gives the reader
    // code, and CodeFromReader turns that into the importer code. File and version errors keep
    // their meaning, while checksum, invalid data and read errors all end as eUnidentifiedError.
    struct {
        int fieldFile, reader, importer;
    } const rows[] = {
        {KFbx::eFileCorrupted, KFbxReader::eFileCorrupted, KFbxIO::eFileCorrupted},
        {KFbx::eFileVersionNotSupportedYet, KFbxReader::eFileVersionNotSupportedYet,
         KFbxIO::eFileVersionNotSupportedYet},
        {KFbx::eFileVersionNotSupportedAnymore, KFbxReader::eFileVersionNotSupportedAnymore,
         KFbxIO::eFileVersionNotSupportedAnymore},
        {KFbx::eFileNotOpened, KFbxReader::eFileNotOpened, KFbxIO::eFileNotOpened},
        {KFbx::eFileNotCreated, KFbxReader::eFileNotCreated, KFbxIO::eFileNotCreated},
        {KFbx::eCrcCheckFailed, KFbxReader::eUnidentifiedError, KFbxIO::eUnidentifiedError},
        {KFbx::eInvalidData, KFbxReader::eUnidentifiedError, KFbxIO::eUnidentifiedError},
        {KFbx::eReadError, KFbxReader::eUnidentifiedError, KFbxIO::eUnidentifiedError},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(KFbxReader::CodeFromFieldFile(r.fieldFile), r.reader) << "record-layer code " << r.fieldFile;
        EXPECT_EQ(KFbxImporter::CodeFromReader(r.reader), r.importer) << "reader code " << r.reader;
    }
    // Codes that only the reader has.
    EXPECT_EQ(KFbxImporter::CodeFromReader(KFbxReader::eWrongPassword), KFbxIO::ePasswordError);
    // This code and the next are expected to fall back to the general error, unlike the password
    // code, which has a counterpart.
    EXPECT_EQ(KFbxImporter::CodeFromReader(KFbxReader::eInvalidDocumentHandle), KFbxIO::eUnidentifiedError);
    EXPECT_EQ(KFbxImporter::CodeFromReader(KFbxReader::eDocumentNotSupported), KFbxIO::eUnidentifiedError);
}
