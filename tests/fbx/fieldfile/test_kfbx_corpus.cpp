// Every file of the shared corpus is walked to its end; files whose manifest
// row says the record structure is broken must fail with a message.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../../corpus_manifest.h"
#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

namespace fs = std::filesystem;

TEST(KFbxCorpus, EveryFileReadsOrFailsAsTheManifestSays) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present at " << corpus::Dir();
    const corpus::Manifest manifest = corpus::ReadManifest();
    ASSERT_TRUE(manifest.Has("path"));
    ASSERT_TRUE(manifest.Has("records"));
    const fs::path dir = corpus::Dir();
    int files = 0, broken = 0;
    for (const corpus::Row& row : manifest.rows) {
        if (row.records.empty()) continue;
        const std::string& rel = row.path;
        const std::string& expect = row.records;
        fs::path file = dir / rel;
        ++files;
        fbx::KFbx f;
        f.SetFbx7Support(true);
        f.SetAcceptAnyVersion(true);  // the record layer reads every version
        bool ok = f.ProjectOpen(file.c_str(), nullptr, /*strict*/ false);
        size_t size = 0;
        if (ok) size = kfbxtest::walkQuiet(f);
        ok = ok && f.GetLastErrorCode() == -1;
        if (expect == "broken") {
            ++broken;
            EXPECT_FALSE(ok) << rel << " should fail";
            EXPECT_GT(std::strlen(f.GetLastErrorString()), 0u) << rel;
        } else {
            EXPECT_TRUE(ok) << rel << ": " << f.GetLastErrorString();
            EXPECT_GT(size, 0u) << rel;
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(broken, 0);
}
