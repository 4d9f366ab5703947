// Every FBX 7 file of the corpus that reads, written as binary with its arrays
// deflated on one thread, then on several with every compressed array handed
// to the threads (so that the deflated arrays' places are filled in among all
// the kinds of records real files have), also with the packed copies held at
// once limited to one: the same bytes each time.
#include "../../corpus_manifest.h"
#include "test_reader7_util.h"

#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxWriterFbx7_Impl.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fbx;

namespace {

// The document written into memory with the given deflating threads, limit on
// the packed copies they hold (MB) and a fixed creation time; empty on failure.
std::vector<uint8_t> Written(KFbxSdkManager* m, KFbxScene* scene, int threads, int threadMinimum, int heldMB = 256) {
    KFbxIOSettings* ios = m->GetIOSettings();
    ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Threads", threads);
    ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Held_MB", heldMB);
    KFbx f;
    f.SetFbx7Support(true);
    f.SetCompressThreadMinimumSize(threadMinimum);
    KFbxFileHeaderInfo hi;
    hi.mCreationTimeStampPresent = true;
    hi.mYear = 2020;
    hi.mMonth = hi.mDay = 1;
    std::vector<uint8_t> out;
    if (!f.ProjectCreateMemory(&out, false, 7100, true)) return {};
    detail::Fbx7DocumentWriter w(f, *m, ios, "written.fbx", &hi);
    if (!w.Write(*scene) || !f.ProjectClose()) {
        ADD_FAILURE() << threads << " threads: " << w.GetErrorText() << " " << f.GetLastErrorString();
        return {};
    }
    return out;
}

TEST(Writer7ThreadsCorpus, SameBytesOnOneThreadAndOnSeveral) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present";
    const std::vector<std::string> files = corpus::ReadableFbx7Paths();
    ASSERT_GT(files.size(), 40u);
    int compared = 0;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
        m->SetIOSettings(ios);
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder",
                           (r7test::TempDir() + "/writer_threads_media").c_str());
        KFbxScene* scene = KFbxScene::Create(m, "");
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        const bool read = imp->Initialize(corpus::PathOf(rel).c_str(), -1, ios) && imp->Import(scene);
        imp->Destroy();
        if (read) {
            const std::vector<uint8_t> one = Written(m, scene, 1, 128 << 10);
            if (!one.empty()) {
                ++compared;
                for (int threads : {3, 8}) EXPECT_TRUE(Written(m, scene, threads, 0) == one) << threads << " threads";
                // Every packed copy alone: the arrays wait for each other.
                EXPECT_TRUE(Written(m, scene, 8, 0, 1) == one) << "8 threads, 1 MB held";
            }
        }
        m->Destroy();
    }
    EXPECT_GT(compared, 40);
}

}  // namespace
