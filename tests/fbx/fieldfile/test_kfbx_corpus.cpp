// Every file of the shared corpus is walked to its end; files whose manifest
// row says the record structure is broken must fail with a message.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fbx/fieldfile/KFbx.h"
#include "test_kfbx_util.h"

namespace fs = std::filesystem;

TEST(KFbxCorpus, EveryFileReadsOrFailsAsTheManifestSays) {
    fs::path dir = KORU_CORPUS_DIR;
    std::ifstream manifest(dir / "MANIFEST.tsv");
    if (!manifest) GTEST_SKIP() << "corpus not present at " << dir;
    std::string line;
    std::getline(manifest, line);
    std::vector<std::string> header;
    {
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) header.push_back(col);
    }
    auto column = [&](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return int(i);
        return -1;
    };
    int pathCol = column("path"), recCol = column("records");
    ASSERT_GE(pathCol, 0);
    ASSERT_GE(recCol, 0);
    int files = 0, broken = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (int(cols.size()) <= std::max(pathCol, recCol)) continue;
        const std::string& rel = cols[size_t(pathCol)];
        const std::string& expect = cols[size_t(recCol)];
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
