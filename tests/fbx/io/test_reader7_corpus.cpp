// FBX 7 document reader over the real-world corpus: files expected to load do, files
// expected to fail fail with a message, fuzzed files never crash, and the objects
// made per type agree with the counts the file announces in "Definitions".
#include "../../corpus_manifest.h"
#include "test_reader7_util.h"

#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxReaderFbx7.h"
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace fbx;

namespace {

using corpus::Row;

// Types whose every record becomes an object of this system (when no record of the
// type was skipped for lack of a class).
const std::set<std::string> kComparedTypes = {
    "Model",          "NodeAttribute",  "Geometry",           "Material",       "Texture",
    "LayeredTexture", "Video",          "Deformer",           "Pose",           "AnimationStack",
    "AnimationLayer", "AnimationCurveNode", "AnimationCurve", "GlobalSettings",
};

// Files whose own "Definitions" counts do not match their object records (the records
// are counted independently below; these files announce other numbers).
const std::map<std::string, std::set<std::string>> kWrongDefinitionCounts = {
    {"assimp/animation_with_skeleton.fbx", {"Model", "NodeAttribute"}},
    {"assimp/box_orphant_embedded_texture.fbx", {"Texture", "Video"}},
    {"assimp/huesitos.fbx", {"Model", "NodeAttribute"}},
    {"online3dviewer/Y_Bot.fbx", {"AnimationCurve"}},
    {"ufbx/blender_279_sausage_7400_binary.fbx", {"Model", "NodeAttribute"}},
    {"ufbx/blender_293_barbarian_7400_binary.fbx", {"Model", "NodeAttribute", "Pose", "Deformer"}},
};

TEST(Reader7Corpus, EveryFbx7File) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present";
    const std::vector<Row> rows = corpus::Fbx7Rows();
    ASSERT_GT(rows.size(), 40u);
    const std::string media = r7test::TempDir() + "/corpus_media";
    int okCount = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string path = corpus::PathOf(row.path);
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
        m->SetIOSettings(ios);
        // Never write beside the shared corpus.
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", media.c_str());
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        KFbxScene* scene = KFbxScene::Create(m, "");
        const bool ok = imp->Initialize(path.c_str(), -1, ios) && imp->Import(scene);
        if (row.expect == "ok") {
            EXPECT_TRUE(ok) << imp->GetLastErrorString();
            okCount += ok;
        } else if (row.expect == "error") {
            EXPECT_FALSE(ok);
            if (!ok) {
                EXPECT_STRNE(imp->GetLastErrorString(), "");
            }
        }
        const KFbxReaderFbx7* reader = dynamic_cast<const KFbxReaderFbx7*>(imp->GetReader());
        if (row.expect != "ok" || !ok || !reader) {
            EXPECT_TRUE(row.expect != "ok" || reader);
            m->Destroy();
            continue;
        }
        const KFbxReaderFbx7::ReadReport report = reader->GetReadReport();  // a copy: the reader goes with the manager
        m->Destroy();
        // Object records of the file per type, counted on the record layer alone.
        KFbx file;
        file.SetFbx7Support(true);
        file.SetAcceptAnyVersion(true);
        std::map<std::string, int> records;
        if (file.ProjectOpen(path.c_str(), nullptr, false, false, true) && file.FieldReadBegin("Objects") &&
            file.FieldReadBlockBegin()) {
            for (int i = 0; i < file.FieldListCount(); ++i)
                if (file.FieldListHasBlock(i)) ++records[std::string(file.FieldListName(i))];
            file.FieldReadBlockEnd();
        }
        std::map<std::string, int> created(report.created.begin(), report.created.end());
        const auto wrong = kWrongDefinitionCounts.find(row.path);
        for (const auto& [type, count] : report.definitions) {
            if (!kComparedTypes.count(type) || report.skipped.count(type)) continue;
            if (type == "GlobalSettings") continue;  // a top-level record, not an object record
            EXPECT_EQ(created[type], records[type]) << type << ": objects made / records in the file";
            if (wrong != kWrongDefinitionCounts.end() && wrong->second.count(type)) {
                EXPECT_NE(records[type], count) << type << " is listed as miscounted but is not";
                continue;
            }
            EXPECT_EQ(created[type], count) << type << ": objects made / count in \"Definitions\"";
        }
    }
    EXPECT_GT(okCount, 40);
}

}  // namespace
