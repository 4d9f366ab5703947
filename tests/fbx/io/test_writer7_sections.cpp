// FBX 7 writer: the document sections beyond objects and connections. Each
// case builds a small document, writes it (binary and ASCII), reads it back
// and compares the two documents; record-level checks look at what the file
// holds where readers of other tools look.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/core/KFbxThumbnail.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "../../temp_dir.h"
#include "test_reader7_util.h"

namespace {

using namespace fbx;

// Shared fixture: SetUp gives a test its own manager, settings and temporary directory, and
// TearDown destroys the manager, which the exporters, importers and documents are created from.
// Export and Import both leave their error text in lastError, so a check that follows one of them
// can stream it into its failure message.
class Sections : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on a
        // directory, a manager and settings without checking again.
        ASSERT_FALSE(dir.path.empty());
        mgr = KFbxSdkManager::Create();
        ASSERT_NE(mgr, nullptr);
        ios = KFbxIOSettings::Create(mgr, "IOSRoot");
        // Export and Import pass no options themselves. What a test changes through `ios`, such as
        // the character option in CharacterCounting, reaches them by way of the manager.
        mgr->SetIOSettings(ios);
    }
    void TearDown() override { mgr->Destroy(); }

    // Writes one document to `path` and returns whether both steps worked. The && skips the
    // writing when Initialize fails, so lastError then holds the reason for that first failure.
    bool Export(KFbxDocument* d, const std::string& path, bool ascii) {
        KFbxExporter* e = KFbxExporter::Create(mgr, "");
        // The second argument selects the encoding: 1 for ASCII, 0 for binary.
        const bool ok = e->Initialize(path.c_str(), ascii ? 1 : 0) && e->Export(d);
        // The text is copied into a std::string before Destroy, because the exporter it comes from
        // is gone afterwards.
        lastError = e->GetLastErrorString();
        e->Destroy();
        return ok;
    }
    // Reads a file into a new scene made from the manager and returns nullptr when opening or
    // reading fails. A caller therefore has to check the result before using it, and can print
    // lastError to say why.
    KFbxScene* Import(const std::string& path) {
        KFbxImporter* imp = KFbxImporter::Create(mgr, "");
        KFbxScene* s = KFbxScene::Create(mgr, "ReadBack");
        const bool ok = imp->Initialize(path.c_str()) && imp->Import(s);
        lastError = imp->GetLastErrorString();
        imp->Destroy();
        return ok ? s : nullptr;
    }
    // Writes `s` in both encodings, reads each file back and expects the same
    // content; returns the path of the file written last (the ASCII one: the
    // export records that path in the document information's "DocumentUrl").
    std::string RoundTrip(KFbxScene* s, const char* name) {
        std::string last;
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(ascii ? "ascii" : "binary");
            const std::string path = dir / (std::string(name) + (ascii ? "_a.fbx" : "_b.fbx"));
            last = path;
            // gtest's ASSERT macros need a function returning void, so this one uses EXPECT and
            // checks the null scene by hand. A failure in the binary pass still lets the ASCII
            // pass run.
            EXPECT_TRUE(Export(s, path, ascii)) << lastError;
            KFbxScene* r = Import(path);
            EXPECT_NE(r, nullptr) << lastError;
            if (!r) continue;
            const auto diff = CompareDocuments(*s, *r);
            EXPECT_TRUE(diff.empty()) << FormatDifferences(diff);
            r->Destroy(true);
        }
        return last;
    }

    // As a member, the directory is destroyed after TearDown has run, so it outlives the manager
    // and the objects that read from it or write to it.
    tmptest::TempDir dir{"koru-sections"};
    KFbxSdkManager* mgr = nullptr;
    KFbxIOSettings* ios = nullptr;
    std::string lastError;
};

// "Count" of each "ObjectType" of "Definitions", in file order.
std::vector<std::pair<std::string, int>> DefinitionCounts(const std::string& path, int* total = nullptr) {
    // An unreadable file gives an empty list. `total` is written only once the section's block is
    // open, so a caller should initialise it. A missing "Count" shows up as -1, which cannot be
    // mistaken for a real count of zero.
    std::vector<std::pair<std::string, int>> out;
    KFbx f;
    f.SetFbx7Support(true);
    if (!f.ProjectOpen(path.c_str())) return out;
    if (f.FieldReadBegin("Definitions")) {
        if (f.FieldReadBlockBegin()) {
            if (total) *total = f.FieldReadI("Count", -1);
            // Every successful FieldReadBegin is closed by a FieldReadEnd at the end of the loop
            // body, and the next call then finds the following record of that name. The loop stops
            // when none is left; leaving out the FieldReadEnd would break this walk.
            while (f.FieldReadBegin("ObjectType")) {
                const std::string type = f.FieldReadS();
                int count = -1;
                if (f.FieldReadBlockBegin()) {
                    count = f.FieldReadI("Count", -1);
                    f.FieldReadBlockEnd();
                }
                out.emplace_back(type, count);
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    f.ProjectClose();
    return out;
}

// Record names (and subtypes) of "Objects", in file order.
std::vector<std::string> ObjectRecords(const std::string& path) {
    std::vector<std::string> out;
    KFbx f;
    f.SetFbx7Support(true);
    if (!f.ProjectOpen(path.c_str())) return out;
    if (f.FieldReadBegin("Objects")) {
        if (f.FieldReadBlockBegin()) {
            // Walks by index instead of by name, because the records of "Objects" have different
            // names and their order across names matters to the caller.
            for (int i = 0; i < f.FieldListCount(); ++i) {
                if (!f.FieldReadBeginAt(i)) continue;
                // The values come in a fixed order: id, name, subtype. The id has to be read to
                // get at the name behind it, and its value is dropped.
                f.FieldReadLL();
                // The name is read in a statement of its own. Two reads inside one chain of +
                // could run in either order and swap name and subtype. An entry looks like
                // "Constraint Constraint::Character1 Character".
                const std::string name = f.FieldReadS();
                out.push_back(std::string(f.FieldListName(i)) + " " + name + " " + f.FieldReadS());
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    f.ProjectClose();
    return out;
}

// Returns the first object of class T with this name among the document's own sources, or nullptr.
// A null document also gives nullptr. Which document is passed matters: the nested-document tests
// search the library itself to show that an object landed there and not in the top scene.
template <class T>
T* Find(const KFbxDocument* d, const char* name) {
    for (int i = 0; d && i < d->GetSrcObjectCount<T>(); ++i)
        if (std::string(d->GetSrcObject<T>(i)->GetName()) == name) return d->GetSrcObject<T>(i);
    return nullptr;
}

// Builds a square thumbnail with a computed pixel pattern, so that two calls with the same format
// and size give the same bytes. The buffer holds size * size * bpp bytes, for instance 64 * 64 * 3
// = 12288 for a 64-pixel image without alpha.
KFbxThumbnail* MakeThumbnail(KFbxSdkManager* mgr, int format, int size) {
    KFbxThumbnail* t = KFbxThumbnail::Create(mgr, "");
    t->SetDataFormat(format);
    t->SetSize(size);
    const int bpp = format == KFbxThumbnail::eRGBA_32 ? 4 : 3;
    std::vector<uint8_t> px(size_t(size) * size_t(size) * size_t(bpp));
    // i * 7 alone repeats after 256 bytes, so the 512-byte rows of a 128-pixel RGBA image would
    // all be equal. Adding i / 64 shifts them: byte 0 is 0, while byte 512, the start of the next
    // row, is (3584 + 8) mod 256 = 8. Neighbouring rows that got swapped would therefore be
    // noticed.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + i / 64);
    t->SetThumbnailImage(std::move(px));
    return t;
}

// The scene's thumbnail goes into the header's "SceneInfo" and comes back with
// its format, size, pixels and properties; one without a thumbnail gets none.
TEST_F(Sections, SceneThumbnail) {
    struct Case {
        const char* name;
        int format, size;
        int customWidth;
    };
    // The custom width differs from the size in both cases (100 against 128, 48 against 64), so a
    // reader that filled one from the other would fail the checks below.
    for (const Case& c : {Case{"rgba128", KFbxThumbnail::eRGBA_32, 128, 100},
                          Case{"rgb64", KFbxThumbnail::eRGB_24, 64, 48}}) {
        SCOPED_TRACE(c.name);
        KFbxScene* s = KFbxScene::Create(mgr, c.name);
        s->GetRootNode()->AddChild(KFbxNode::Create(s, "Node"));
        KFbxThumbnail* t = MakeThumbnail(mgr, c.format, c.size);
        t->CustomWidth().Set(c.customWidth);
        s->GetDocumentInfo()->SetSceneThumbnail(t);
        const std::string path = RoundTrip(s, c.name);

        // RoundTrip destroys the scenes it reads, so the ASCII file is read once more to look at
        // single values.
        KFbxScene* r = Import(path);
        ASSERT_NE(r, nullptr) << lastError;
        const KFbxThumbnail* rt = r->GetDocumentInfo()->GetSceneThumbnail();
        ASSERT_NE(rt, nullptr);
        EXPECT_EQ(rt->GetDataFormat(), c.format);
        EXPECT_EQ(rt->GetSize(), c.size);
        EXPECT_EQ(rt->GetThumbnailImage(), t->GetThumbnailImage());
        EXPECT_EQ(rt->CustomWidth().Get<int>(), c.customWidth);

        // The comparison sees a changed pixel and a missing thumbnail.
        std::vector<uint8_t> px = rt->GetThumbnailImage();
        // XOR with 0xFF flips all bits of the middle byte, so the value changes whatever it was.
        px[px.size() / 2] ^= 0xFF;
        const_cast<KFbxThumbnail*>(rt)->SetThumbnailImage(px);
        // Exactly one difference is expected: the rest of the two documents must still match, and
        // the changed image counts once as a whole.
        EXPECT_EQ(CompareDocuments(*s, *r).size(), 1u) << FormatDifferences(CompareDocuments(*s, *r));
        r->GetDocumentInfo()->SetSceneThumbnail(nullptr);
        EXPECT_FALSE(CompareDocuments(*s, *r).empty());
    }
    KFbxScene* bare = KFbxScene::Create(mgr, "bare");
    // A scene that was given no thumbnail must come back with a null one, not with an empty
    // thumbnail object.
    KFbxScene* r = Import(RoundTrip(bare, "bare"));
    ASSERT_NE(r, nullptr) << lastError;
    EXPECT_EQ(r->GetDocumentInfo()->GetSceneThumbnail(), nullptr);
}

// An animation stack's thumbnail is written in its record and in its take,
// and read back from either (files of other writers have it in the take only).
TEST_F(Sections, StackThumbnail) {
    KFbxScene* s = KFbxScene::Create(mgr, "Stacks");
    KFbxAnimStack* stack = KFbxAnimStack::Create(s, "Walk");
    stack->AddMember(KFbxAnimLayer::Create(s, "Base"));
    stack->SetThumbnail(MakeThumbnail(mgr, KFbxThumbnail::eRGBA_32, 64));
    // The second stack has no thumbnail. The counts of 1 further down thus also show that nothing
    // is written for a stack without one.
    KFbxAnimStack::Create(s, "Plain")->AddMember(KFbxAnimLayer::Create(s, "Base2"));
    ASSERT_EQ(stack->GetLayerCount(), 1) << "the thumbnail must not count as a layer";
    const std::string path = RoundTrip(s, "stack_thumbnail");

    // Where the file holds it: the stack's record and its take.
    KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen(path.c_str()));
    int inRecords = 0, inTakes = 0;
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    while (f.FieldReadBegin("AnimationStack")) {
        if (f.FieldReadBlockBegin()) {
            // The count applies to the block that is open at this point, so it has to stay between
            // FieldReadBlockBegin and FieldReadBlockEnd. Summing over all stacks catches a
            // thumbnail written twice as well as one written to the wrong stack in addition.
            inRecords += f.FieldGetInstanceCount("Thumbnail");
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    ASSERT_TRUE(f.FieldReadBegin("Takes"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    while (f.FieldReadBegin("Take")) {
        if (f.FieldReadBlockBegin()) {
            inTakes += f.FieldGetInstanceCount("Thumbnail");
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    f.ProjectClose();
    EXPECT_EQ(inRecords, 1);
    EXPECT_EQ(inTakes, 1);
    KFbxScene* back = Import(path);
    ASSERT_NE(back, nullptr) << lastError;
    KFbxAnimStack* walk = Find<KFbxAnimStack>(back, "Walk");
    ASSERT_NE(walk, nullptr);
    // Taking the thumbnail off the read copy stands for a reader that lost it. If the comparison
    // missed this, the RoundTrip above would prove nothing about stack thumbnails.
    walk->SetThumbnail(nullptr);
    EXPECT_FALSE(CompareDocuments(*s, *back).empty()) << "a lost stack thumbnail goes unseen";

    // A take's thumbnail alone reaches its stack.
    using namespace r7test;
    // This file is put together by hand: the callbacks fill the sections, and Write, further down,
    // turns them into a file. It has the form the exporter does not produce, with the thumbnail in
    // the take alone.
    r7test::Doc d;
    d.definitions = [](KFbx& w) {
        ObjectType(w, "AnimationStack", 1);
        ObjectType(w, "AnimationLayer", 1);
    };
    d.objects = [](KFbx& w) {
        // The stack's record is left empty, so a thumbnail found on the stack after reading can
        // only have come from "Takes".
        Object(w, "AnimationStack", 10, "Take 001", "", [] {});
        Object(w, "AnimationLayer", 11, "Base", "", [] {});
    };
    d.connections = [](KFbx& w) { C(w, "OO", 11, 10); };
    d.extra = [](KFbx& w) {
        Block(w, "Takes", [&] {
            w.FieldWriteS("Current", "Take 001");
            w.FieldWriteBegin("Take");
            // The take has the same name as the stack with id 10 and mentions no id, so the name
            // is what ties the two together.
            w.FieldWriteS("Take 001");
            w.FieldWriteBlockBegin();
            w.FieldWriteBegin("LocalTime");
            w.FieldWriteLL(0);
            w.FieldWriteLL(46186158000LL);
            w.FieldWriteEnd();
            Block(w, "Thumbnail", [&] {
                w.FieldWriteI("Version", 100);
                w.FieldWriteI("Format", 0);
                w.FieldWriteI("Size", 2);
                w.FieldWriteI("ImageEncoding", 0);
                // Twelve bytes for 2 * 2 pixels make three bytes per pixel. The values rise from 1
                // to 12, so the check of index 11 against 12 shows that the array was read up to
                // its last byte.
                const uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
                w.FieldWriteBegin("ImageData");
                w.FieldWriteArrayC(12, px);
                w.FieldWriteEnd();
            });
            w.FieldWriteBlockEnd();
            w.FieldWriteEnd();
        });
    };
    const std::string takeOnly = Write("take_thumbnail.fbx", d);
    ASSERT_FALSE(takeOnly.empty());
    std::string error;
    // The namespace has to be spelled out: inside a test the fixture's own Import would be found
    // first, and that one takes just a path.
    KFbxScene* r = r7test::Import(mgr, takeOnly, &error);
    ASSERT_NE(r, nullptr) << error;
    ASSERT_EQ(r->GetMemberCount<KFbxAnimStack>(), 1);
    const KFbxThumbnail* t = r->GetMember<KFbxAnimStack>(0)->GetThumbnail();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetSize(), 2);
    EXPECT_EQ(t->GetThumbnailImage().size(), 12u);
    EXPECT_EQ(t->GetThumbnailImage()[11], 12);
}

// Characters are "Constraint" records of subtype "Character"; "Definitions"
// counts them under "Character", other constraints under "Constraint". With
// the character option off they are left out.
TEST_F(Sections, CharacterCounting) {
    KFbxScene* s = KFbxScene::Create(mgr, "Characters");
    KFbxNode* hips = KFbxNode::Create(s, "Hips");
    s->GetRootNode()->AddChild(hips);
    // Makes a generic object that is written under a chosen record name and subtype. The name
    // class supplies the prefix in the file, so "Aim" becomes "Constraint::Aim".
    auto generic = [&](const char* name, const char* type, const char* sub) {
        KFbxGenericObject* g = KFbxGenericObject::Create(s, name);
        g->SetRecordType(type, sub);
        g->SetNameClass(type);
        return g;
    };
    KFbxGenericObject* character = generic("Character1", "Constraint", "Character");
    // Character1 is tied to a node while Character2 is left without such a link. Both are expected
    // in the count, so counting must not depend on a character being in use.
    hips->ConnectSrcObject(character);
    generic("Character2", "Constraint", "Character");
    generic("Aim", "Constraint", "Aim");
    const std::string path = RoundTrip(s, "characters");

    int total = 0;
    const auto defs = DefinitionCounts(path, &total);
    // Starting at -1 separates a type that "Definitions" does not list from one listed with a
    // count of zero.
    int sum = 0, characters = -1, constraints = -1;
    for (const auto& [type, count] : defs) {
        sum += count;
        if (type == "Character") characters = count;
        if (type == "Constraint") constraints = count;
    }
    EXPECT_EQ(characters, 2);
    EXPECT_EQ(constraints, 1);
    // Constraints are split over two types here, so the section's own total has to agree with the
    // sum over the types.
    EXPECT_EQ(total, sum);
    // The records themselves stay "Constraint" records, characters first.
    const auto records = ObjectRecords(path);
    std::vector<std::string> constraintRecords;
    // rfind with position 0 tests for a prefix. The space at the end keeps out records whose name
    // merely begins with the same word.
    for (const std::string& r : records)
        if (r.rfind("Constraint ", 0) == 0) constraintRecords.push_back(r);
    EXPECT_EQ(constraintRecords,
              (std::vector<std::string>{"Constraint Constraint::Character1 Character",
                                        "Constraint Constraint::Character2 Character", "Constraint Constraint::Aim Aim"}));

    // The option stays off for the rest of the test, so this part has to come after the round trip
    // that needs the characters. The next test gets new settings from SetUp.
    ios->SetBoolProp("Export|AdvOptGrp|Fbx|Character", false);
    const std::string without = dir / "no_characters.fbx";
    ASSERT_TRUE(Export(s, without, false)) << lastError;
    for (const auto& [type, count] : DefinitionCounts(without)) {
        EXPECT_NE(type, "Character");
        if (type == "Constraint") {
            // Aim is no character and stays in the file, so the count is still 1.
            EXPECT_EQ(count, 1);
        }
    }
    KFbxScene* r = Import(without);
    ASSERT_NE(r, nullptr) << lastError;
    int readCharacters = 0;
    for (int i = 0; i < r->GetSrcObjectCount<KFbxGenericObject>(); ++i)
        readCharacters += r->GetSrcObject<KFbxGenericObject>(i)->GetRecordSubType() == "Character";
    EXPECT_EQ(readCharacters, 0);
}

// Documents nested in the scene (a library holding a material and a document
// of its own, and a scene with a node under its root) are written in
// "Documents" depth first, each with its scene information; their objects'
// records name their document, and they read back into the same documents.
TEST_F(Sections, NestedDocuments) {
    // The tree built here is Top with Cube, its mesh, Library and SubScene; Library holds the
    // material Shared and the document Inner, and Inner holds the texture Wood. The links cross
    // document borders on purpose: Cube uses a material of Library, and that material uses a
    // texture of Inner.
    KFbxScene* s = KFbxScene::Create(mgr, "Top");
    s->GetDocumentInfo()->mTitle = "Top scene";
    KFbxMesh* mesh = KFbxMesh::Create(s, "CubeMesh");
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[1] = KFbxVector4(1, 0, 0);
    mesh->GetControlPoints()[2] = KFbxVector4(0, 1, 0);
    // In a file's polygon list the last corner is stored as -(index + 1), which marks the end of
    // the polygon. The -3 therefore means point 2, and the list is one triangle 0, 1, 2.
    const int list[] = {0, 1, -3};
    mesh->SetPolygonVerticesFromFileList(list, 3);
    KFbxNode* cube = KFbxNode::Create(s, "Cube");
    cube->SetNodeAttribute(mesh);
    s->GetRootNode()->AddChild(cube);

    // A nested document is made under the manager first; connecting it to another document as a
    // source is what nests it there. Inner and SubScene are nested the same way.
    KFbxDocument* lib = KFbxDocument::Create(mgr, "Library");
    s->ConnectSrcObject(lib);
    lib->GetDocumentInfo()->mTitle = "Materials";
    lib->GetDocumentInfo()->mAuthor = "Koru";
    lib->GetDocumentInfo()->SetSceneThumbnail(MakeThumbnail(mgr, KFbxThumbnail::eRGB_24, 64));
    KFbxSurfacePhong* shared = KFbxSurfacePhong::Create(lib, "Shared");
    shared->GetDiffuseColor().Set(fbxDouble3(0.25, 0.5, 0.75));
    cube->AddMaterial(shared);  // used in the scene, kept in the library
    KFbxDocument* inner = KFbxDocument::Create(mgr, "Inner");
    lib->ConnectSrcObject(inner);
    KFbxTexture* tex = KFbxTexture::Create(inner, "Wood");
    tex->SetFileName("wood.png");
    shared->GetDiffuseColor().ConnectSrcObject(tex);

    KFbxScene* sub = KFbxScene::Create(mgr, "SubScene");
    s->ConnectSrcObject(sub);
    KFbxNode* subNode = KFbxNode::Create(sub, "SubNode");
    subNode->LclTranslation().Set(fbxDouble3(0, 3, 0));
    sub->GetRootNode()->AddChild(subNode);

    const std::string path = RoundTrip(s, "nested");

    // "Documents": the scene first, then depth first; "SceneInfo" for the
    // nested ones that have information.
    KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen(path.c_str()));
    ASSERT_TRUE(f.FieldReadBegin("Documents"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    // The top scene counts as a document too: Top, Library, Inner and SubScene make four.
    EXPECT_EQ(f.FieldReadI("Count", 0), 4);
    std::vector<std::string> docs, docIds;
    while (f.FieldReadBegin("Document")) {
        // docIds and docs are filled in step, so index 1 is Library and index 2 is Inner in both.
        // The membership checks further down rely on these positions.
        docIds.push_back(std::to_string(f.FieldReadLL()));
        std::string d = f.FieldReadS();
        d += "/" + f.FieldReadS();
        if (f.FieldReadBlockBegin()) {
            if (f.FieldReadBegin("SceneInfo")) {
                d += "/info";
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        docs.push_back(d);
        f.FieldReadEnd();
    }
    // Top has no "/info" because a scene's own information goes into the file header. Inner and
    // SubScene have it although the test set nothing in theirs.
    EXPECT_EQ(docs, (std::vector<std::string>{"Top/KFbxScene", "Library/KFbxDocument/info", "Inner/KFbxDocument/info",
                                              "SubScene/KFbxScene/info"}));
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    // Object records keep their three values (other tools read the name from
    // the next to last one); membership is an "OO" connection to the document.
    int64_t materialId = 0;
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    // There is a single material in the whole tree, so the first "Material" record is the one for
    // Shared.
    ASSERT_TRUE(f.FieldReadBegin("Material"));
    EXPECT_EQ(f.FieldGetValueCount(), 3);
    materialId = f.FieldReadLL();
    f.FieldReadEnd();
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    // Guards the indexing of docIds below: a short list ends the test here instead of being read
    // past its end.
    ASSERT_EQ(docIds.size(), 4u);
    std::vector<std::string> memberships;
    ASSERT_TRUE(f.FieldReadBegin("Connections"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    while (f.FieldReadBegin("C")) {
        // A connection starts with its kind, followed by source id and destination id. Other kinds
        // are passed over, and of the "OO" ones those ending in a document are kept, written as
        // "source>destination".
        if (f.FieldReadS() == "OO") {
            const std::string src = std::to_string(f.FieldReadLL());
            const std::string dst = std::to_string(f.FieldReadLL());
            if (std::find(docIds.begin(), docIds.end(), dst) != docIds.end()) memberships.push_back(src + ">" + dst);
        }
        f.FieldReadEnd();
    }
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    f.ProjectClose();
    EXPECT_NE(std::find(memberships.begin(), memberships.end(), std::to_string(materialId) + ">" + docIds[1]),
              memberships.end());
    // Nested documents are tied to their parent by the same kind of connection as ordinary
    // objects: Inner points to Library, not to the top scene.
    EXPECT_NE(std::find(memberships.begin(), memberships.end(), docIds[2] + ">" + docIds[1]), memberships.end());
    int total = 0, sum = 0;
    for (const auto& [type, count] : DefinitionCounts(path, &total)) sum += count;
    EXPECT_EQ(total, sum);
    // Neither the four documents nor the root nodes are part of this number; the two nodes are
    // Cube and SubNode.
    EXPECT_EQ(total, 5);  // mesh, two nodes, material, texture

    KFbxScene* r = Import(path);
    ASSERT_NE(r, nullptr) << lastError;
    KFbxDocument* rlib = Find<KFbxDocument>(r, "Library");
    ASSERT_NE(rlib, nullptr);
    EXPECT_EQ(rlib->GetDocument(), r);
    EXPECT_EQ(rlib->GetDocumentInfo()->mTitle, "Materials");
    ASSERT_NE(rlib->GetDocumentInfo()->GetSceneThumbnail(), nullptr);
    KFbxSurfacePhong* rshared = Find<KFbxSurfacePhong>(rlib, "Shared");
    ASSERT_NE(rshared, nullptr);
    EXPECT_EQ(rshared->GetDocument(), rlib);
    KFbxNode* rcube = Find<KFbxNode>(r, "Cube");
    ASSERT_NE(rcube, nullptr);
    ASSERT_EQ(rcube->GetMaterialCount(), 1);
    // Comparing pointers shows that the node uses the library's own material and not a copy made
    // for the scene.
    EXPECT_EQ(rcube->GetMaterial(0), rshared);
    KFbxDocument* rinner = Find<KFbxDocument>(rlib, "Inner");
    ASSERT_NE(rinner, nullptr);
    EXPECT_EQ(rinner->GetDocument(), rlib);
    ASSERT_NE(Find<KFbxTexture>(rinner, "Wood"), nullptr);
    auto* rsub = static_cast<KFbxScene*>(Find<KFbxDocument>(r, "SubScene"));
    // The lookup went by the general document class, so the real class is confirmed here before
    // calls that exist only on a scene.
    ASSERT_TRUE(rsub && rsub->Is<KFbxScene>());
    ASSERT_EQ(rsub->GetRootNode()->GetChildCount(), 1);
    EXPECT_STREQ(rsub->GetRootNode()->GetChild(0)->GetName(), "SubNode");
    EXPECT_EQ(r->GetRootNode()->GetChildCount(), 1) << "a nested scene's node was hung under the scene's root";

    // The comparison sees what the nested documents hold.
    rinner->GetDocumentInfo()->mComment = "changed";
    EXPECT_FALSE(CompareDocuments(*s, *r).empty());
    rinner->GetDocumentInfo()->mComment.clear();
    EXPECT_TRUE(CompareDocuments(*s, *r).empty()) << FormatDifferences(CompareDocuments(*s, *r));
    rinner->DisconnectSrcObject(Find<KFbxTexture>(rinner, "Wood"));
    EXPECT_FALSE(CompareDocuments(*s, *r).empty());
}

// Reference clones: "References" says which object each clone references,
// the clone's record holds only the properties (and flags) where it differs,
// it is written after the object it references, and it reads back as a clone
// of the same object with the same values.
TEST_F(Sections, ReferenceClones) {
    KFbxScene* s = KFbxScene::Create(mgr, "Clones");
    // Made before the material it references: it must still be written after it.
    KFbxSurfacePhong* early = KFbxSurfacePhong::Create(s, "Early");
    KFbxSurfacePhong* red = KFbxSurfacePhong::Create(s, "Red");
    red->GetDiffuseColor().Set(fbxDouble3(1, 0, 0));
    red->GetShininess().Set(42.0);
    red->SetObjectFlags(0x10);
    // `early` holds only class defaults, so where it differs from `red` it
    // must say so although nothing of it was ever set.
    early->SetReferencedObject(red);
    // Clones arise in two ways here: SetReferencedObject turns an existing object into one, and
    // Clone makes a new one. The writer has to treat both alike.
    auto* redClone = static_cast<KFbxSurfacePhong*>(red->Clone(s, KFbxObject::eREFERENCE_CLONE));
    redClone->SetName("RedClone");
    redClone->GetShininess().Set(10.0);
    // Red has the flags 0x10, so the zero is itself a difference and must appear in the clone's
    // record. If it were left out as a default, the reader would take 0x10 from Red.
    redClone->SetObjectFlags(0u);
    KFbxNode* a = KFbxNode::Create(s, "A");
    s->GetRootNode()->AddChild(a);
    a->AddMaterial(red);
    a->AddMaterial(redClone);
    // Cloned without a container; the node joins the scene through AddChild below, after its name
    // and translation were changed.
    auto* b = static_cast<KFbxNode*>(a->Clone(nullptr, KFbxObject::eREFERENCE_CLONE));
    b->SetName("B");
    b->LclTranslation().Set(fbxDouble3(5, 0, 0));
    s->GetRootNode()->AddChild(b);
    ASSERT_EQ(redClone->GetReferencedObject(), red);
    ASSERT_EQ(b->GetReferencedObject(), a);
    KFbxTexture* wood = KFbxTexture::Create(s, "Wood");
    wood->SetFileName("/textures/wood.png");
    wood->SetRelativeFileName("wood.png");
    wood->SetCropping(1, 2, 3, 4);
    wood->SetModelUVTranslation(0.5, 0.25);
    red->GetDiffuseColor().ConnectSrcObject(wood);
    auto* woodClone = static_cast<KFbxTexture*>(wood->Clone(s, KFbxObject::eREFERENCE_CLONE));
    woodClone->SetName("WoodClone");
    // Scaling is the one setting changed on the clone. File names, cropping and translation stay
    // as on Wood and should be missing from the clone's record.
    woodClone->SetModelUVScaling(2.0, 2.0);
    redClone->GetDiffuseColor().ConnectSrcObject(woodClone);

    const std::string path = RoundTrip(s, "clones");
    {
        // The texture clone's records: only where it differs.
        KFbx t;
        t.SetFbx7Support(true);
        ASSERT_TRUE(t.ProjectOpen(path.c_str()));
        // Field names are collected under the record's full name. A texture that is not in the
        // file yields an empty list through operator[], so the comparison below fails for it.
        std::map<std::string, std::vector<std::string>> records;
        ASSERT_TRUE(t.FieldReadBegin("Objects"));
        ASSERT_TRUE(t.FieldReadBlockBegin());
        while (t.FieldReadBegin("Texture")) {
            t.FieldReadLL();
            const std::string name = t.FieldReadS();
            if (t.FieldReadBlockBegin()) {
                for (int i = 0; i < t.FieldListCount(); ++i) records[name].emplace_back(t.FieldListName(i));
                t.FieldReadBlockEnd();
            }
            t.FieldReadEnd();
        }
        t.FieldReadBlockEnd();
        t.FieldReadEnd();
        t.ProjectClose();
        // ModelUVScaling is the only texture setting listed. The relative file name, cropping and
        // translation are absent, yet the checks after the import expect Wood's values for them,
        // so the reader has to take them from the referenced object.
        EXPECT_EQ(records["Texture::WoodClone"],
                  (std::vector<std::string>{"Type", "Version", "TextureName", "ModelUVScaling"}));
        EXPECT_EQ(records["Texture::Wood"].size(), 10u);
    }

    KFbx f;
    f.SetFbx7Support(true);
    ASSERT_TRUE(f.ProjectOpen(path.c_str()));
    std::vector<std::string> refs;
    ASSERT_TRUE(f.FieldReadBegin("References"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    while (f.FieldReadBegin("Reference")) {
        std::string ref = f.FieldReadS();
        ref += " " + f.FieldReadS();
        if (f.FieldReadBlockBegin()) {
            if (f.FieldReadBegin("Object")) {
                f.FieldReadLL();
                ref += " " + f.FieldReadS();
                f.FieldReadEnd();
            }
            ref += " in " + f.FieldReadS("DocumentPath", "?");
            ref += " clones " + std::to_string(f.FieldGetInstanceCount("Clone"));
            f.FieldReadBlockEnd();
        }
        refs.push_back(ref);
        f.FieldReadEnd();
    }
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    // There is one entry for a referenced object, not one for each clone: four clones give three
    // entries. Red counts two, Early and RedClone.
    EXPECT_EQ(refs, (std::vector<std::string>{"Reference_1 Internal Model::A in Clones clones 1",
                                              "Reference_2 Internal Material::Red in Clones clones 2",
                                              "Reference_3 Internal Texture::Wood in Clones clones 1"}));
    // The records: three values each; the clones' properties and flags.
    std::vector<std::string> materials;
    std::map<std::string, std::vector<std::string>> props;
    std::map<std::string, int> flags;
    ASSERT_TRUE(f.FieldReadBegin("Objects"));
    ASSERT_TRUE(f.FieldReadBlockBegin());
    while (f.FieldReadBegin("Material")) {
        EXPECT_EQ(f.FieldGetValueCount(), 3);
        f.FieldReadLL();
        const std::string name = f.FieldReadS();
        materials.push_back(name);
        if (f.FieldReadBlockBegin()) {
            // The -1 stands for a record without the field, so an expected 0 passes only if the
            // zero was really written.
            flags[name] = f.FieldReadI("ObjectFlags", -1);
            if (f.FieldReadBegin("Properties70")) {
                if (f.FieldReadBlockBegin()) {
                    while (f.FieldReadBegin("P")) {
                        props[name].push_back(f.FieldReadS());
                        f.FieldReadEnd();
                    }
                    f.FieldReadBlockEnd();
                }
                f.FieldReadEnd();
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    f.FieldReadBlockEnd();
    f.FieldReadEnd();
    f.ProjectClose();
    // Early was created first, but it references Red and must follow it, since a reader needs
    // Red's values before it can complete the clone.
    EXPECT_EQ(materials, (std::vector<std::string>{"Material::Red", "Material::Early", "Material::RedClone"}));
    // The clone's diffuse colour equals Red's and is left out; shininess, 10 against 42, is the
    // single property that differs.
    EXPECT_EQ(props["Material::RedClone"], (std::vector<std::string>{"ShininessExponent"}));
    const auto& earlyProps = props["Material::Early"];
    // The diffuse colour of Early was never set, but its class default differs from Red's (1, 0,
    // 0). Without this entry the reader would give Early the red colour.
    EXPECT_NE(std::find(earlyProps.begin(), earlyProps.end(), "DiffuseColor"), earlyProps.end());
    EXPECT_EQ(flags["Material::Red"], 0x10);
    EXPECT_EQ(flags["Material::RedClone"], 0);
    EXPECT_EQ(flags["Material::Early"], 0);

    KFbxScene* r = Import(path);
    ASSERT_NE(r, nullptr) << lastError;
    auto* rred = Find<KFbxSurfacePhong>(r, "Red");
    auto* rclone = Find<KFbxSurfacePhong>(r, "RedClone");
    auto* rearly = Find<KFbxSurfacePhong>(r, "Early");
    ASSERT_TRUE(rred && rclone && rearly);
    EXPECT_EQ(rclone->GetReferencedObject(), rred);
    EXPECT_EQ(rearly->GetReferencedObject(), rred);
    // This value is not in the clone's record; it comes from Red. The shininess on the next line
    // is the clone's own.
    EXPECT_EQ(rclone->GetDiffuseColor().Get().mData[0], 1.0);
    EXPECT_EQ(rclone->GetShininess().Get(), 10.0);
    // Compared with the object that was written, so the test does not depend on what the class
    // default is.
    EXPECT_EQ(rearly->GetDiffuseColor().Get().mData[0], early->GetDiffuseColor().Get().mData[0]);
    EXPECT_EQ(rclone->GetObjectFlags(), 0u);
    auto* rwood = Find<KFbxTexture>(r, "WoodClone");
    ASSERT_NE(rwood, nullptr);
    EXPECT_EQ(std::string(rwood->GetRelativeFileName()), "wood.png");
    // Inherited from Wood, where cropping was set as 1, 2, 3, 4 with the right edge in third
    // place.
    EXPECT_EQ(rwood->GetCroppingRight(), 3);
    EXPECT_EQ(rwood->GetModelUVTranslation(0), 0.5);
    EXPECT_EQ(rwood->GetModelUVScaling(1), 2.0);
    // The comparison sees a clone relation that is lost.
    rclone->SetReferencedObject(nullptr);
    EXPECT_FALSE(CompareDocuments(*s, *r).empty());

    // A clone of an object the file does not hold (here: of another scene)
    // is written as a plain object with all its values.
    KFbxScene* other = KFbxScene::Create(mgr, "Other");
    KFbxSurfacePhong* foreign = KFbxSurfacePhong::Create(other, "Foreign");
    foreign->GetDiffuseColor().Set(fbxDouble3(0, 1, 0));
    auto* local = static_cast<KFbxSurfacePhong*>(foreign->Clone(s, KFbxObject::eREFERENCE_CLONE));
    local->SetName("Local");
    // The clone belongs to `s` while the object it references belongs to `other`, so exporting `s`
    // writes the clone without its source.
    ASSERT_EQ(local->GetDocument(), s);
    const std::string more = dir / "foreign_clone.fbx";
    ASSERT_TRUE(Export(s, more, false)) << lastError;
    KFbxScene* r2 = Import(more);
    ASSERT_NE(r2, nullptr) << lastError;
    auto* rlocal = Find<KFbxSurfacePhong>(r2, "Local");
    ASSERT_NE(rlocal, nullptr);
    EXPECT_EQ(rlocal->GetReferencedObject(), nullptr);
    // Green was set on Foreign only. It survives because the writer stored the full value when
    // there was no record to refer to.
    EXPECT_EQ(rlocal->GetDiffuseColor().Get().mData[1], 1.0);
}

// Files of other writers name the reference ("ReferenceTo" and the name of a
// "References" entry, or an object's full name) and the object's document
// ("Doc") in the object record itself; both are read.
TEST_F(Sections, HeaderReferenceAndDocumentRead) {
    using namespace r7test;
    r7test::Doc d;
    d.definitions = [](KFbx& f) { ObjectType(f, "Material", 3); };
    d.objects = [](KFbx& f) {
        Object(f, "Material", 10, "Red", "", [&] {
            f.FieldWriteS("ShadingModel", "phong");
            Props(f, [&] {
                P(f, "DiffuseColor", "Color", "", "A", 1.0, 0.0, 0.0);
                P(f, "ShininessExponent", "Number", "", "A", 42.0);
            });
        });
        // The next two records are spelled out field by field because they carry further values
        // after id, name and subtype: pairs of a keyword and its value.
        f.FieldWriteBegin("Material");
        f.FieldWriteLL(11);
        f.FieldWriteS("Material::Copy");
        f.FieldWriteS("");
        f.FieldWriteS("ReferenceTo");
        f.FieldWriteS("Reference_1");
        f.FieldWriteS("Doc");
        f.FieldWriteLL(5);
        f.FieldWriteBlockBegin();
        f.FieldWriteS("ShadingModel", "phong");
        // Copy states its shininess and leaves out the diffuse colour, so one value has to come
        // from the record and the other from Red.
        Props(f, [&] { P(f, "ShininessExponent", "Number", "", "A", 7.0); });
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
        f.FieldWriteBegin("Material");
        f.FieldWriteLL(12);
        f.FieldWriteS("Material::ByName");
        f.FieldWriteS("");
        f.FieldWriteS("ReferenceTo");
        // Here the reference is the full name of the object itself, so this clone needs no entry
        // in "References".
        f.FieldWriteS("Material::Red");
        f.FieldWriteBlockBegin();
        f.FieldWriteS("ShadingModel", "phong");
        f.FieldWriteBlockEnd();
        f.FieldWriteEnd();
    };
    d.extra = [](KFbx& f) {
        Block(f, "References", [&] {
            // The entry leads from the name "Reference_1" to the object with id 10. It lists no
            // clones, so the link to Copy rests on what Copy's own record says.
            f.FieldWriteBegin("Reference");
            f.FieldWriteS("Reference_1");
            f.FieldWriteS("Internal");
            f.FieldWriteBlockBegin();
            f.FieldWriteBegin("Object");
            f.FieldWriteLL(10);
            f.FieldWriteS("Material::Red");
            f.FieldWriteEnd();
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
        });
        Block(f, "Documents", [&] {
            f.FieldWriteI("Count", 2);
            f.FieldWriteBegin("Document");
            f.FieldWriteLL(1);
            f.FieldWriteS("Scene");
            f.FieldWriteS("Scene");
            f.FieldWriteBlockBegin();
            f.FieldWriteLL("RootNode", 0);
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
            f.FieldWriteBegin("Document");
            // This id is the one Copy gives after "Doc".
            f.FieldWriteLL(5);
            f.FieldWriteS("Lib");
            // No class goes by this name, yet the test expects to find Lib as a document, so an
            // unknown class must not make the reader drop it.
            f.FieldWriteS("NoSuchClass");
            f.FieldWriteBlockBegin();
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
        });
    };
    const std::string path = Write("header_forms.fbx", d);
    ASSERT_FALSE(path.empty());
    std::string error;
    KFbxScene* r = r7test::Import(mgr, path, &error);
    ASSERT_NE(r, nullptr) << error;
    auto* red = Find<KFbxSurfacePhong>(r, "Red");
    KFbxDocument* lib = Find<KFbxDocument>(r, "Lib");
    ASSERT_TRUE(red && lib);
    // Searched in the library and not in the scene, which shows that "Doc" alone placed the object
    // there; no connection in this file does so.
    auto* copy = Find<KFbxSurfacePhong>(lib, "Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetDocument(), lib);
    EXPECT_EQ(copy->GetReferencedObject(), red);
    EXPECT_EQ(copy->GetDiffuseColor().Get().mData[0], 1.0);
    EXPECT_EQ(copy->GetShininess().Get(), 7.0);
    auto* byName = Find<KFbxSurfacePhong>(r, "ByName");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetReferencedObject(), red);
    // ByName states no properties at all, so its shininess is Red's 42 and not the class default.
    EXPECT_EQ(byName->GetShininess().Get(), 42.0);
}

}  // namespace
