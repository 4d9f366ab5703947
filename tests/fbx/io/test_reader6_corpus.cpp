// FBX 6 document reader over the real-world corpus: every FBX 6 file expected
// to load does, damaged ones end with a message, and the scenes that the
// corpus holds in an FBX 6 and an FBX 7 version ("twins") read into documents
// that agree on what both versions store.
#include "../../corpus_manifest.h"
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxReaderFbx6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx;

namespace {

using corpus::Row;

// Import folder for images unpacked from embedded media, inside the build tree. Creating a
// directory that already exists is no error, so each import may call this again; all imports share
// the one folder.
std::string MediaDir() {
    const std::string d = std::string(KORU_BINARY_DIR) + "/test_reader6_tmp/corpus_media";
    std::filesystem::create_directories(d);
    return d;
}

// One import into its own manager.
struct Imported {
    // Built by a default member initializer, so it exists before the constructor body hands it to
    // the settings, importer and scene. The importer is never destroyed separately; the destructor
    // tears down the manager alone.
    KFbxSdkManager* manager = KFbxSdkManager::Create();
    // Stays null unless both opening and importing succeed, so tests take a null scene as the sign
    // of failure and then look at `error`. It must not be used after this object has gone out of
    // scope.
    KFbxScene* scene = nullptr;
    bool fbx6 = false;
    std::string error;
    explicit Imported(const std::string& path) {
        KFbxIOSettings* ios = KFbxIOSettings::Create(manager, "IOSRoot");
        manager->SetIOSettings(ios);
        // Never write beside the shared corpus.
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", MediaDir().c_str());
        KFbxImporter* imp = KFbxImporter::Create(manager, "");
        KFbxScene* s = KFbxScene::Create(manager, "");
        // Import runs only when Initialize has succeeded. The format argument -1 leaves the choice
        // of reader to the importer, which is why the next line looks at the reader it picked.
        const bool ok = imp->Initialize(path.c_str(), -1, ios) && imp->Import(s);
        // Recorded before success is looked at, so a damaged file can still be checked for having
        // reached the right reader. A null reader makes the cast give null and the flag false.
        fbx6 = dynamic_cast<const KFbxReaderFbx6*>(imp->GetReader()) != nullptr;
        if (ok) scene = s;
        else error = imp->GetLastErrorString();
    }
    // Raw pointers taken from the scene, such as nodes or curves, end here with the manager. Each
    // loop round that makes an Imported therefore releases its documents before the next round
    // starts.
    ~Imported() { manager->Destroy(); }
};

// Walks the manifest and imports each row with a version from 6000 up to but not including 7000.
// The checks are EXPECTs, so one bad file is reported under its path and the rest are still read.
TEST(Reader6Corpus, EveryFbx6File) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present";
    int total = 0, read = 0;
    for (const Row& row : corpus::Rows()) {
        if (row.version < 6000 || row.version >= 7000) continue;
        SCOPED_TRACE(row.path);
        ++total;
        Imported im(corpus::PathOf(row.path));
        // Checked for every selected row, including those expected to fail: an error raised by
        // some other reader would say nothing about this one.
        EXPECT_TRUE(im.fbx6) << "not read by the FBX 6 reader";
        if (row.expect == "ok") {
            EXPECT_TRUE(im.scene) << im.error;
        } else if (row.expect == "error") {
            EXPECT_FALSE(im.scene);
        }
        // Applies whatever the row expects: an import that fails must leave a message, even when
        // the failure itself is the expected result.
        if (!im.scene) {
            EXPECT_NE(im.error, "");
        }
        read += im.scene != nullptr;
    }
    std::cout << "FBX 6 corpus files read: " << read << " of " << total << "\n";
    // A lower bound on the files tried, not on those read. Without it, a manifest that lost its
    // FBX 6 rows would run the loop zero times and pass.
    EXPECT_GE(total, 18);
}

// Every FBX 6 file that reads, written as an FBX 7 file and read back, keeps
// its objects of types without a class (carried as generic objects): each
// compares equal, with its properties, body and connections. (FBX 7 files have
// no letter for a hidden property, so that flag is left out of the
// comparison. The rest of an FBX 6 document is not compared here.)
TEST(Reader6Corpus, GenericObjectsCarriedIntoFbx7) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present";
    const std::string out = std::string(KORU_BINARY_DIR) + "/test_reader6_tmp/fbx6_to_fbx7";
    std::filesystem::create_directories(out);
    KFbxCompareOptions options;
    // Clears bit 6 (64 is 1 << 6) of the mask and leaves its other bits as they were, so
    // differences in the remaining property flags are still reported.
    options.propertyFlagMask &= ~64u;
    options.maxDifferences = 0;
    int files = 0, withGeneric = 0, carried = 0;
    for (const Row& row : corpus::Rows()) {
        if (row.version < 6000 || row.version >= 7000 || row.expect != "ok") continue;
        SCOPED_TRACE(row.path);
        Imported a(corpus::PathOf(row.path));
        if (!a.scene) continue;  // EveryFbx6File judges reading
        ++files;
        const int generic = a.scene->GetMemberCount<KFbxGenericObject>();
        // The file already counts in `files`, but with no generic objects there is nothing to
        // carry, so the export and second import are skipped.
        if (generic == 0) continue;
        ++withGeneric;
        carried += generic;
        // Each round overwrites the same file. The path has to differ from the source, which is
        // opened from the corpus and must not be changed.
        const std::string path = out + "/written.fbx";
        KFbxExporter* e = KFbxExporter::Create(a.manager, "");
        const bool written = e->Initialize(path.c_str(), 0) && e->Export(a.scene);
        // Fetched before Destroy, because the exporter cannot be asked for its message afterwards.
        // The copy into a std::string keeps the text valid for the assertion below.
        const std::string error = e->GetLastErrorString();
        e->Destroy();
        ASSERT_TRUE(written) << error;
        Imported b(path);
        ASSERT_TRUE(b.scene) << b.error;
        // Compares the totals first: a lost or doubled object shows up here as two plain numbers,
        // next to the detailed differences below.
        EXPECT_EQ(b.scene->GetMemberCount<KFbxGenericObject>(), generic);
        std::vector<KFbxDifference> d;
        // The whole documents are compared and the result is then narrowed to entries whose
        // location begins with the generic object class. `rfind(prefix, 0) == 0` is a starts-with
        // test.
        for (const KFbxDifference& x : CompareDocuments(*a.scene, *b.scene, options))
            if (x.where.rfind("KFbxGenericObject ", 0) == 0) d.push_back(x);
        EXPECT_TRUE(d.empty()) << FormatDifferences(d);
    }
    std::cout << "FBX 6 corpus files with generic objects: " << withGeneric << " of " << files << ", " << carried
              << " objects carried into FBX 7 files\n";
    EXPECT_GE(files, 18);
}

// What the twins are compared on: node names, parents and transforms, mesh
// and NURBS content with layer elements, materials and textures, skins and
// clusters. Everything else (property flags and types, the properties one
// writer adds, document information, global settings, layer names, stack
// sources) is each writer's own choice. Curves are compared per animated
// property below: the document comparison pairs unnamed curves by their
// position in the document, which two writers order differently.
bool InScope(const KFbxDifference& d) {
    const std::string& w = d.where;
    const std::string& what = d.what;
    auto starts = [&](const char* p) { return w.rfind(p, 0) == 0; };
    // Joined the same way as the line TwinsAgree matches against kExpected, so a phrase can be
    // found whether it sits in the location or in the description.
    const std::string line = w + ": " + what;
    auto has = [&](const char* p) { return line.find(p) != std::string::npos; };
    // A property can be named in the location (a difference inside it) or at the start of the
    // description (the property as a whole), so both are looked at.
    const bool property = w.find(": property \"") != std::string::npos || what.rfind("property ", 0) == 0;
    // Comes before the class branches, so it wins over them: a flags difference on "Lcl
    // Translation" is dropped although the value of that property is in scope.
    if (has("flags: ") || has("data type: ") || has("enumeration") || has("limit")) return false;
    if (starts("KFbxNode ")) {
        // Of a node's properties only the three local transforms count, and only their own
        // content. What is connected to them is left out here, since CompareTransformKeys looks at
        // the curves.
        if (property)
            return (w.find("\"Lcl Translation\"") != std::string::npos ||
                    w.find("\"Lcl Rotation\"") != std::string::npos ||
                    w.find("\"Lcl Scaling\"") != std::string::npos) &&
                   w.find(" sources") == std::string::npos;
        if (what == "only in A" || what == "only in B") return true;
        return (w.find("sources") != std::string::npos || what.rfind("sources", 0) == 0) && has("KFbxNode ");
    }
    // Geometry and deformers are compared on their content alone; their properties and connections
    // are dropped. "KFbxNurbs" has no trailing blank, so it also takes in longer class names that
    // begin with it, unlike "KFbxMesh ".
    if (starts("KFbxMesh ") || starts("KFbxNurbs") || starts("KFbxPatch ") || starts("KFbxCluster ") ||
        starts("KFbxSkin "))
        return !property && w.find("sources") == std::string::npos && what.rfind("sources", 0) != 0;
    // Another prefix without a blank, covering the family of surface material classes. Only a
    // material missing on one side counts, not its values.
    if (starts("KFbxSurface")) return !property && (what == "only in A" || what == "only in B");
    if (starts("KFbxTexture ")) return what == "only in A" || what == "only in B" || has("file name");
    return false;
}

// Returns null both when no node has the name and when several do. Callers thus get a node only
// where the name identifies it, and need no separate test for duplicates.
KFbxNode* UniqueNode(const KFbxScene& s, const std::string& name) {
    KFbxNode* found = nullptr;
    for (int i = 0; i < s.GetMemberCount<KFbxNode>(); ++i)
        if (name == s.GetMember<KFbxNode>(i)->GetName()) {
            if (found) return nullptr;
            found = s.GetMember<KFbxNode>(i);
        }
    return found;
}

// Keys of the transform curves, per stack, node, property and channel.
std::vector<KFbxDifference> CompareTransformKeys(const KFbxScene& a, const KFbxScene& b, int& keyedCurves) {
    std::vector<KFbxDifference> out;
    for (int si = 0; si < a.GetMemberCount<KFbxAnimStack>(); ++si) {
        KFbxAnimStack* sa = a.GetMember<KFbxAnimStack>(si);
        KFbxAnimStack* sb = b.FindMember<KFbxAnimStack>(sa->GetName());
        if (!sb) {
            out.push_back({std::string("stack \"") + sa->GetName() + "\"", "only in A"});
            continue;
        }
        // Only the first layer of each stack is compared; a stack without layers on either side
        // has no curves to offer.
        if (sa->GetLayerCount() == 0 || sb->GetLayerCount() == 0) continue;
        KFbxAnimLayer* la = sa->GetLayer(0);
        KFbxAnimLayer* lb = sb->GetLayer(0);
        for (int ni = 0; ni < a.GetMemberCount<KFbxNode>(); ++ni) {
            KFbxNode* na = a.GetMember<KFbxNode>(ni);
            KFbxNode* nb = UniqueNode(b, na->GetName());
            // The name must be unique in both documents. With duplicates, keys of two unrelated
            // nodes could be paired and reported as differing.
            if (!nb || UniqueNode(a, na->GetName()) != na) continue;
            for (const char* prop : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"})
                for (const char* ch : {"X", "Y", "Z"}) {
                    const KFbxAnimCurve* ca = KFbxGetCurve(na->FindProperty(prop), la, ch);
                    const KFbxAnimCurve* cb = KFbxGetCurve(nb->FindProperty(prop), lb, ch);
                    // A missing curve counts as zero keys, so "no curve" equals "empty curve". It
                    // also protects the key loop: a null pointer on one side gives either unequal
                    // counts or no iterations, and is never dereferenced.
                    const int ka = ca ? ca->KeyGetCount() : 0, kb = cb ? cb->KeyGetCount() : 0;
                    const std::string where = std::string("stack \"") + sa->GetName() + "\" node \"" +
                                              na->GetName() + "\" " + prop + "." + ch;
                    if (ka > 0) ++keyedCurves;
                    if (ka != kb) {
                        out.push_back({where, "key count: A: " + std::to_string(ka) + ", B: " + std::to_string(kb)});
                        continue;
                    }
                    for (int k = 0; k < ka; ++k) {
                        const double va = ca->KeyGetValue(k), vb = cb->KeyGetValue(k);
                        // Times must match exactly. Values may differ by 1e-3, scaled up for
                        // magnitudes above 1: a value of 200 allows 0.2, while 0.5 still allows
                        // 0.001, so values near zero do not demand near-equality of the last
                        // digits.
                        if (ca->KeyGetTime(k).Get() != cb->KeyGetTime(k).Get() ||
                            std::abs(va - vb) > 1e-3 * std::max(1.0, std::abs(va))) {
                            out.push_back({where, "key " + std::to_string(k) + " differs"});
                            // One entry per curve, for its first differing key, keeps a shifted
                            // curve from flooding the report.
                            break;
                        }
                    }
                }
        }
    }
    return out;
}

// Differences the twins do have, each with the reason; a pattern is a part of
// "where: what".
struct Expected {
    const char* pair;  // part of the FBX 6 file's name
    const char* pattern;
    const char* reason;
};
const Expected kExpected[] = {
    {"maya_textured_cube", "KFbxMesh \"\": layer 0 element ",
     "the FBX 6 file keeps its textures as layer-element textures connected to the node; the FBX 7 file "
     "connects them to the material's properties"},
    {"maya_textured_cube", "KFbxNode \"pCube1\": sources [2]: A: KFbxTexture", "as above"},
    {"maya_textured_cube", "file name: A: \"D:/Dev/clean/ufbx/data/textures/",
     "the FBX 7 file embeds the images (extracted into the media folder); the FBX 6 file only names them"},
    {"max_gltf_material", "file name: A: \"D:\\\\Dev\\\\clean\\\\ufbx\\\\data\\\\textures\\\\",
     "the FBX 7 file embeds six images that the FBX 6 file only names (its \"Content\" records are empty)"},
    {"maya_node_attribute_zoo", "_ncl1_1\"",
     "separate attribute records of the FBX 6 file carry names made up by its writer; the FBX 7 ones are unnamed"},
    {"maya_node_attribute_zoo", "\"NodeAttribute ", "as above (\"NodeAttribute 10\" and so on)"},
    {"maya_node_attribute_zoo", "\"\": only in B", "the unnamed FBX 7 counterparts of those attributes"},
    {"maya_node_attribute_zoo", "\"\" #", "as above"},
    {"maya_node_attribute_zoo", "KFbxNode \"pSphere1\" #2: only in B",
     "the FBX 6 file names the second instance of pSphere1 \"pSphere1_ncl1_1\""},
    {"maya_node_attribute_zoo", "KFbxNode \"Camera\": sources [0]: A: KFbxCamera \"\", B: KFbxCamera \"Camera\"",
     "the FBX 7 file names the camera attribute, the FBX 6 file keeps it inside the node"},
    {"maya_node_attribute_zoo", "B: KFbxGenericObject \"StereoCamera\" (NodeAttribute/CameraStereo)",
     "the FBX 7 reader carries the stereo camera attribute, which has no class, as a generic object; the "
     "FBX 6 reader skips the objects it has no class for"},
    {"maya_game_sausage", "\"Skin pCube1\": only in A",
     "the FBX 6 writer names skins and clusters after their mesh and bones; the FBX 7 ones are unnamed"},
    {"maya_game_sausage", "\"Cluster joint", "as above"},
    {"maya_game_sausage", "\"\": only in B", "as above"},
    {"maya_game_sausage", "\"\" #", "as above"},
    {"maya_game_sausage", "property \"Lcl Rotation\": A: (0,0,",
     "the FBX 6 file stores the joints as posed at the current frame of the take, the FBX 7 file at rest"},
    {"blender_279_sausage", "",
     "Blender 2.79's FBX 6 and FBX 7 exporters are different programs: bone axes, the armature and end "
     "nodes, the mesh name, camera switcher and take names differ"},
};

TEST(Reader6Corpus, TwinsAgree) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present";
    std::vector<std::pair<std::string, std::string>> twins;
    const std::vector<Row> rows = corpus::Rows();
    for (const Row& a : rows) {
        const size_t at = a.path.find("_6100_");
        if (at == std::string::npos || a.expect != "ok") continue;
        // Keeps the underscore: "maya_cube_6100_ascii.fbx" has the match at 9 and gives the stem
        // "maya_cube_". A partner must go on with '7', as in "maya_cube_7500_binary.fbx", so
        // "maya_cube_big_7500_binary.fbx" is not taken. One FBX 6 file is paired with each FBX 7
        // file that fits.
        const std::string stem = a.path.substr(0, at + 1);
        for (const Row& b : rows)
            if (b.path.rfind(stem, 0) == 0 && b.version >= 7000 && b.expect == "ok" &&
                b.path.size() > stem.size() + 4 && b.path[stem.size()] == '7')
                twins.emplace_back(a.path, b.path);
    }
    ASSERT_GE(twins.size(), 8u);
    KFbxCompareOptions options;
    options.tolerance = 1e-4;
    options.compareObjectFlags = false;
    options.compareDocumentInfo = false;
    options.maxDifferences = 0;
    // Lives outside the loop so that it sums over all twins; a single pair may well have no
    // animation.
    int keyedCurves = 0;
    for (const auto& [p6, p7] : twins) {
        SCOPED_TRACE(p6 + " / " + p7);
        Imported a(corpus::PathOf(p6));
        Imported b(corpus::PathOf(p7));
        ASSERT_TRUE(a.scene && b.scene) << a.error << b.error;
        std::vector<KFbxDifference> scoped;
        for (const KFbxDifference& d : CompareDocuments(*a.scene, *b.scene, options))
            if (InScope(d)) scoped.push_back(d);
        // Added without InScope, which would reject them: their location starts with "stack", not
        // with a class name it knows.
        for (const KFbxDifference& d : CompareTransformKeys(*a.scene, *b.scene, keyedCurves)) scoped.push_back(d);
        std::vector<KFbxDifference> unexplained;
        // Counts hits per table entry, keyed by its address, which is stable because kExpected is
        // a constant array.
        std::map<const Expected*, int> used;
        for (const KFbxDifference& d : scoped) {
            const std::string line = d.where + ": " + d.what;
            bool explained = false;
            // Goes on after a match on purpose: a line may fit several entries, and stopping at
            // the first would leave the later ones at zero and fail the check below.
            for (const Expected& e : kExpected)
                if (p6.find(e.pair) != std::string::npos && line.find(e.pattern) != std::string::npos) {
                    explained = true;
                    ++used[&e];
                }
            if (!explained) unexplained.push_back(d);
        }
        std::cout << p6 << " / " << p7 << ": " << scoped.size() << " differences in scope, " << unexplained.size()
                  << " unexplained\n";
        EXPECT_TRUE(unexplained.empty()) << FormatDifferences(unexplained);
        for (const Expected& e : kExpected)
            if (p6.find(e.pair) != std::string::npos) {
                // Looking up an entry that was never hit inserts a zero, which fails. The table
                // thus cannot keep stale excuses: when a reader change removes a difference, its
                // entry has to go too.
                EXPECT_GT(used[&e], 0) << "expected difference no longer seen: " << e.pattern;
            }
    }
    // The twins hold animated transforms: their keys were compared, not skipped.
    std::cout << "transform curves with keys compared: " << keyedCurves << "\n";
    EXPECT_GT(keyedCurves, 50);
}

}  // namespace
