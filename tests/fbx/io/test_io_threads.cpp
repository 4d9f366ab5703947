// Threads: managers on many threads at once, each importing and exporting,
// and the non-blocking import and export against the caller's thread. Meant
// to run under ThreadSanitizer too (scripts/tsan.sh), where a race fails it.
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace fbx;
namespace fs = std::filesystem;

namespace {

const std::string kSample = std::string(KORU_SOURCE_DIR) + "/samples/cube.fbx";

std::string Folder() {
    const std::string d = std::string(KORU_BINARY_DIR) + "/test_io_threads_tmp";
    fs::create_directories(d);
    return d;
}

// Objects in a scene read from the sample (the same in every round).
int ObjectsOf(KFbxScene* s) { return s ? s->GetSrcObjectCount() : -1; }

// One round: a manager of its own, import the sample, export it, read the
// export back, destroy. Returns "" or what went wrong.
std::string Round(const std::string& out, bool binary, int expectObjects) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    if (!m) return "no manager";
    std::string what;
    KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
    m->SetIOSettings(ios);
    ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", (out + ".fbm").c_str());
    KFbxImporter* imp = KFbxImporter::Create(m, "");
    KFbxScene* scene = KFbxScene::Create(m, "");
    if (!imp->Initialize(kSample.c_str(), -1, ios) || !imp->Import(scene)) {
        what = std::string("import: ") + imp->GetLastErrorString();
    } else {
        KFbxExporter* exp = KFbxExporter::Create(m, "");
        const int format = binary ? 0 : 1;  // the FBX 7 writer's binary and ASCII forms
        if (!exp->Initialize(out.c_str(), format, ios) || !exp->Export(scene)) {
            what = std::string("export: ") + exp->GetLastErrorString();
        } else {
            KFbxScene* back = KFbxScene::Create(m, "");
            KFbxImporter* again = KFbxImporter::Create(m, "");
            if (!again->Initialize(out.c_str(), -1, ios) || !again->Import(back)) {
                what = std::string("read back: ") + again->GetLastErrorString();
            } else if (expectObjects >= 0 && ObjectsOf(scene) != expectObjects) {
                what = "the sample read as " + std::to_string(ObjectsOf(scene)) + " objects";
            }
        }
    }
    m->Destroy();
    return what;
}

TEST(IoThreads, ManagersOnEightThreadsImportAndExportAtOnce) {
    int expect = -1;
    {
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        KFbxScene* s = KFbxScene::Create(m, "");
        ASSERT_TRUE(imp->Initialize(kSample.c_str()) && imp->Import(s)) << imp->GetLastErrorString();
        expect = ObjectsOf(s);
        m->Destroy();
    }
    ASSERT_GT(expect, 3);
    constexpr int kThreads = 8, kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::string> firstFailure(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string out = Folder() + "/thread" + std::to_string(t) + ".fbx";
                const std::string what = Round(out, (r + t) % 2 == 0, expect);
                if (!what.empty() && failures.fetch_add(1) == 0) firstFailure[size_t(t)] = what;
            }
        });
    for (std::thread& t : threads) t.join();
    std::string first;
    for (const std::string& f : firstFailure) first += f;
    EXPECT_EQ(failures.load(), 0) << first;
}

struct IoThreadsJob : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    void SetUp() override { m = KFbxSdkManager::Create(); }
    void TearDown() override { m->Destroy(); }
    // An importer of the sample whose job is slowed at its start, so that the
    // caller acts while it runs.
    KFbxImporter* SlowImporter() {
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        EXPECT_TRUE(imp->Initialize(kSample.c_str()));
        imp->SetProgressCallback([](float percent, const char*) {
            if (percent == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return true;
        });
        return imp;
    }
};

TEST_F(IoThreadsJob, DestroyingTheSceneWaitsForTheImportFillingIt) {
    KFbxImporter* imp = SlowImporter();
    KFbxScene* scene = KFbxScene::Create(m, "target");
    ASSERT_TRUE(imp->Import(scene, true));
    bool result = false;
    ASSERT_TRUE(imp->IsImporting(result));  // still in its slowed start
    scene->Destroy();
    // The destroy returned only once the job had ended.
    EXPECT_FALSE(imp->IsImporting(result));
    EXPECT_TRUE(result) << imp->GetLastErrorString();
    EXPECT_EQ(m->GetSceneCount(), 0);
}

TEST_F(IoThreadsJob, DestroyingTheImporterOrExporterWaitsForItsJob) {
    KFbxScene* scene = KFbxScene::Create(m, "");
    {
        KFbxImporter* imp = SlowImporter();
        ASSERT_TRUE(imp->Import(scene, true));
        imp->Destroy();
    }
    // The import ran to its end: the scene holds the sample's nodes.
    EXPECT_GT(scene->GetRootNode()->GetChildCount(), 0);
    for (bool destroyScene : {false, true}) {
        SCOPED_TRACE(destroyScene ? "scene destroyed" : "exporter destroyed");
        const std::string out = Folder() + (destroyScene ? "/job_scene.fbx" : "/job_exporter.fbx");
        fs::remove(out);
        KFbxExporter* exp = KFbxExporter::Create(m, "");
        ASSERT_TRUE(exp->Initialize(out.c_str()));
        std::atomic<bool> ended{false};
        exp->SetProgressCallback([&ended](float percent, const char*) {
            if (percent == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (percent >= 100.0f) ended = true;
            return true;
        });
        ASSERT_TRUE(exp->Export(scene, true));
        if (destroyScene) {
            scene->Destroy();
            bool result = false;
            EXPECT_FALSE(exp->IsExporting(result));
            EXPECT_TRUE(result) << exp->GetLastErrorString();
            exp->Destroy();
        } else {
            exp->Destroy();
        }
        EXPECT_TRUE(fs::exists(out));
        EXPECT_GT(fs::file_size(out), 1000u);
    }
}

TEST_F(IoThreadsJob, CallerPollsProgressStatusAndListsWhileAnExportRuns) {
    KFbxScene* scene = KFbxScene::Create(m, "");
    {
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        ASSERT_TRUE(imp->Initialize(kSample.c_str()) && imp->Import(scene));
    }
    const std::string out = Folder() + "/polled.fbx";
    KFbxExporter* exp = KFbxExporter::Create(m, "");
    ASSERT_TRUE(exp->Initialize(out.c_str()));
    // Progress is reported on the worker's thread; the caller reads it through an atomic.
    std::atomic<float> progress{-1.0f};
    exp->SetProgressCallback([&progress](float percent, const char*) {
        if (percent == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        progress = percent;
        return true;
    });
    const int before = m->GetObjectCount();
    ASSERT_TRUE(exp->Export(scene, true));
    bool result = false;
    int polls = 0;
    while (exp->IsExporting(result) && polls < 5000) {
        ++polls;
        (void)progress.load();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(polls, 0);  // the job was seen running
    // Walking the manager's objects from this thread waits for any job to end.
    ASSERT_TRUE(exp->Export(scene, true));
    EXPECT_GE(m->GetObjectCount(), before);
    EXPECT_FALSE(exp->IsExporting(result));
    EXPECT_TRUE(result) << exp->GetLastErrorString();
    EXPECT_GE(progress.load(), 0.0f);
}

}  // namespace
