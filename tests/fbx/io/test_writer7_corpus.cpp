// FBX 7 writer over the real-world corpus: every FBX 7 file that reads is
// written in binary and in ASCII and read back, and the re-read document holds
// exactly what the first read made (every object, property, connection,
// layer element, deformer and curve key). Writing the re-read document again
// gives the same bytes as the first write.
#include "../../corpus_manifest.h"
#include "test_reader7_util.h"

#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace fbx;

namespace {

// Files whose content this system cannot represent in a written file, with why.
const std::map<std::string, std::string> kNotRepresentable = {
};

using r7test::ReadAll;

struct Session {
    KFbxSdkManager* m = nullptr;
    KFbxScene* scene = nullptr;
    std::string error;
    Session() {
        m = KFbxSdkManager::Create();
        KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
        m->SetIOSettings(ios);
        // Never write beside the shared corpus.
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder",
                           (r7test::TempDir() + "/writer_corpus_media").c_str());
    }
    ~Session() { m->Destroy(); }
    bool Read(const std::string& path) {
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        scene = KFbxScene::Create(m, "");
        const bool ok = imp->Initialize(path.c_str(), -1, m->GetIOSettings()) && imp->Import(scene);
        error = imp->GetLastErrorString();
        imp->Destroy();
        return ok;
    }
    // Writes with a fixed creation time, so that two writes can be compared byte for byte.
    bool Write(const std::string& path, bool ascii) {
        KFbxExporter* e = KFbxExporter::Create(m, "");
        bool ok = e->Initialize(path.c_str(), ascii ? 1 : 0, m->GetIOSettings());
        KFbxFileHeaderInfo* hi = e->GetFileHeaderInfo();
        hi->mCreationTimeStampPresent = true;
        hi->mYear = 2020;
        hi->mMonth = 2;
        hi->mDay = 3;
        hi->mHour = 4;
        hi->mMinute = 5;
        hi->mSecond = 6;
        hi->mMillisecond = 7;
        ok = ok && e->Export(scene);
        error = e->GetLastErrorString();
        e->Destroy();
        return ok;
    }
};

TEST(Writer7Corpus, ReadWriteReadKeepsEverything) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present";
    const std::vector<std::string> files = corpus::ReadableFbx7Paths();
    ASSERT_GT(files.size(), 40u);
    const std::string out = r7test::TempDir() + "/writer_corpus";
    std::filesystem::create_directories(out);
    int roundTrips = 0, readable = 0;
    std::string summary;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        const std::string path = corpus::PathOf(rel);
        Session first;
        if (!first.Read(path)) continue;  // the reader corpus test judges reading
        ++readable;
        const auto skip = kNotRepresentable.find(rel);
        if (skip != kNotRepresentable.end()) continue;
        bool fileOk = true;
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(ascii ? "ASCII" : "binary");
            // Both writes go to the same path: the document records where it was saved.
            const std::string w1 = out + (ascii ? "/written.ascii.fbx" : "/written.fbx");
            if (!first.Write(w1, ascii)) {
                ADD_FAILURE() << "write: " << first.error;
                fileOk = false;
                continue;
            }
            Session again;
            if (!again.Read(w1)) {
                ADD_FAILURE() << "read back: " << again.error;
                fileOk = false;
                continue;
            }
            const std::string firstBytes = ReadAll(w1);
            const auto d = CompareDocuments(*first.scene, *again.scene);
            if (!d.empty()) {
                ADD_FAILURE() << d.size() << " differences after the round trip:\n" << FormatDifferences(d);
                summary += rel + (ascii ? " (ASCII): " : " (binary): ") + d.front().where + ": " + d.front().what + "\n";
                fileOk = false;
            }
            if (!again.Write(w1, ascii)) {
                ADD_FAILURE() << "second write: " << again.error;
                fileOk = false;
                continue;
            }
            if (firstBytes != ReadAll(w1)) {
                ADD_FAILURE() << "the second write differs from the first";
                summary += rel + (ascii ? " (ASCII)" : " (binary)") + ": second write differs\n";
                fileOk = false;
            }
        }
        roundTrips += fileOk;
    }
    EXPECT_GT(readable, 40);
    EXPECT_EQ(roundTrips, readable - int(kNotRepresentable.size())) << summary;
}

}  // namespace
