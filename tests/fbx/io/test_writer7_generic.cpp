// Objects of types without a class: read as generic objects, written back with
// their type, subtype, body records, properties and connections.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fbx/core/KFbxGenericObject.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/fieldfile/KFbx.h"
#include "fbx/fieldfile/KFbxFileHeaderInfo.h"
#include "fbx/io/KFbxDocumentCompare.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/scene/KFbxNode.h"
#include "test_reader7_util.h"

namespace {

using namespace fbx;
using r7test::Block;
using r7test::C;
using r7test::Object;
using r7test::ObjectType;
using r7test::P;
using r7test::Props;

using r7test::ReadAll;


// Writes a small file, imports it and checks that an object the reader has no class for keeps its
// whole content. WriteFixture makes the file, ExpectConstraint compares the imported object with
// the values written, and the first test then exports the scene, imports it again and repeats the
// same check. The second test imports one file twice, alters one copy and expects CompareDocuments
// to report it. The record order in WriteFixture is shared knowledge: ExpectConstraint and the
// change table both address the body by index.
const std::vector<double> kReals = {1.5, -2.25, 0.0, 1e-7};
// Includes a negative number and the largest 32-bit value, so lost signs or a narrower integer
// type on the way would show.
const std::vector<int32_t> kInts = {3, -1, 2147483647};

// A model and a constraint of a type the reader has no class for: its body
// holds a record of mixed values, a block with arrays, a record the
// properties stand between, and an embedded blob; the constraint's
// properties name the model.
std::string WriteFixture(const std::string& name, bool binary) {
    r7test::Doc d;
    d.definitions = [](KFbx& f) {
        ObjectType(f, "Model", 1);
        ObjectType(f, "Constraint", 1);
    };
    d.objects = [&](KFbx& f) {
        Object(f, "Model", 10, "Cube", "Null", [&] {});
        Object(f, "Constraint", 20, "AimCube", "Aim", [&] {
            // This is body[0] for the rest of the tests. Adding or moving a record shifts the
            // indexes used in ExpectConstraint and in the change table below.
            f.FieldWriteI("Version", 100);
            f.FieldWriteBegin("Mixed");
            f.FieldWriteI(-7);
            // Too large for 32 bits, so a reader has to take it as a 64-bit value even from text,
            // where no type code stands beside the number.
            f.FieldWriteLL(12345678901234LL);
            f.FieldWriteD(0.125);
            f.FieldWriteS("text value");
            f.FieldWriteC('T');
            f.FieldWriteEnd();
            // Two body records, "Version" and "Mixed", come before the properties, which gives the
            // index 2 that ExpectConstraint asks for.
            Props(f, [&] {
                P(f, "Weight", "Number", "", "A", 50.0);
                P(f, "Constrained Object", "object", "", "");
                P(f, "Mode", "int", "Integer", "", 2);
            });
            Block(f, "Nested", [&] {
                f.FieldWriteBegin("Reals");
                f.FieldWriteArrayD(int(kReals.size()), kReals.data());
                f.FieldWriteEnd();
                f.FieldWriteBegin("Ints");
                f.FieldWriteArrayI(int(kInts.size()), kInts.data());
                f.FieldWriteEnd();
                Block(f, "Deeper", [&] { f.FieldWriteS("Leaf", "down here"); });
            });
            f.FieldWriteBegin("Content");
            // The length is passed because the third byte is zero: handled as a C string, the blob
            // would end after two bytes.
            f.FieldWriteR("\x01\x02\x00\xff", 4);
            f.FieldWriteEnd();
        });
    };
    d.connections = [](KFbx& f) {
        C(f, "OO", 10, 0);
        C(f, "OO", 20, 0);
        // Joins object 10 to the named property of object 20, not to the object itself.
        // ExpectConstraint therefore finds "Cube" as a source of that property.
        C(f, "OP", 10, 20, "Constrained Object");
    };
    return r7test::Write(name, d, binary);
}

// Goes through all objects of the manager and keeps those of document `s`. That filter is needed
// because one manager can hold two imports of the same file, each with its own "AimCube". Gives
// null when nothing matches.
KFbxGenericObject* FindGeneric(KFbxScene* s, const char* name) {
    KFbxSdkManager* m = s->GetManager();
    for (int i = 0; i < m->GetObjectCount(); ++i)
        if (KFbxObject* o = m->GetObject(i); o && o->Is<KFbxGenericObject>() && o->GetDocument() == s &&
                                             std::string(o->GetName()) == name)
            return static_cast<KFbxGenericObject*>(o);
    return nullptr;
}

// Returns the first record of that name, or null. The pointer leads into `records`, so it lasts
// only as long as that vector is left unchanged.
const KFbxRecord* Child(const std::vector<KFbxRecord>& records, const char* name) {
    for (const KFbxRecord& r : records)
        if (r.mName == name) return &r;
    return nullptr;
}

// Everything the fixture put in the constraint, as read from `s`. With
// `exactCodes` (binary sources) the value type codes must be those written.
void ExpectConstraint(KFbxScene* s, bool exactCodes) {
    KFbxGenericObject* g = FindGeneric(s, "AimCube");
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetRecordType(), "Constraint");
    EXPECT_EQ(g->GetRecordSubType(), "Aim");
    EXPECT_EQ(g->GetNameClass(), "Constraint");
    EXPECT_STREQ(g->GetTypeName(), "Aim");

    const std::vector<KFbxRecord>& body = g->GetBody();
    ASSERT_EQ(body.size(), 4u);  // Version, Mixed, Nested, Content
    EXPECT_EQ(body[0].mName, "Version");
    EXPECT_EQ(body[1].mName, "Mixed");
    EXPECT_EQ(body[2].mName, "Nested");
    EXPECT_EQ(body[3].mName, "Content");
    EXPECT_EQ(g->GetPropertiesIndex(), 2);  // the properties stood before "Nested"
    ASSERT_EQ(body[0].mValues.size(), 1u);
    EXPECT_EQ(body[0].mValues[0].mInt, 100);

    const std::vector<KFbxRecordValue>& mixed = body[1].mValues;
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_EQ(mixed[0].mInt, -7);
    EXPECT_EQ(mixed[1].mInt, 12345678901234LL);
    EXPECT_EQ(mixed[1].mCode, 'L');
    EXPECT_EQ(mixed[2].mReal, 0.125);
    EXPECT_EQ(mixed[2].mCode, 'D');
    EXPECT_EQ(mixed[3].mCode, 'S');
    EXPECT_EQ(mixed[3].mText, "text value");
    EXPECT_EQ(mixed[4].mCode, 'C');
    EXPECT_EQ(mixed[4].mInt, 'T');
    // A small integer such as -7 carries its 'I' code only in the binary form, so the code is
    // checked only when no ASCII file was in the chain.
    if (exactCodes) {
        EXPECT_EQ(mixed[0].mCode, 'I');
    }

    ASSERT_TRUE(body[2].mHasBlock);
    const KFbxRecord* reals = Child(body[2].mChildren, "Reals");
    const KFbxRecord* ints = Child(body[2].mChildren, "Ints");
    const KFbxRecord* deeper = Child(body[2].mChildren, "Deeper");
    ASSERT_TRUE(reals && ints && deeper);
    ASSERT_EQ(reals->mValues.size(), 1u);
    EXPECT_EQ(reals->mValues[0].mCode, 'd');
    EXPECT_EQ(reals->mValues[0].mReals, kReals);
    ASSERT_EQ(ints->mValues.size(), 1u);
    EXPECT_EQ(ints->mValues[0].mCode, 'i');
    // The record keeps integers as 64-bit values whatever width was written, so the expected list
    // is widened before comparing.
    EXPECT_EQ(ints->mValues[0].mInts, std::vector<int64_t>(kInts.begin(), kInts.end()));
    EXPECT_FALSE(reals->mHasBlock);
    ASSERT_EQ(deeper->mChildren.size(), 1u);
    EXPECT_EQ(deeper->mChildren[0].mName, "Leaf");
    ASSERT_EQ(deeper->mChildren[0].mValues.size(), 1u);
    EXPECT_EQ(deeper->mChildren[0].mValues[0].mText, "down here");

    ASSERT_EQ(body[3].mValues.size(), 1u);
    EXPECT_EQ(body[3].mValues[0].mCode, 'R');
    EXPECT_EQ(body[3].mValues[0].mText, std::string("\x01\x02\x00\xff", 4));

    // Properties as on any object, and the connections to the model and the scene.
    EXPECT_DOUBLE_EQ(g->FindProperty("Weight").Get<double>(), 50.0);
    EXPECT_EQ(g->FindProperty("Mode").Get<int>(), 2);
    KFbxProperty target = g->FindProperty("Constrained Object");
    ASSERT_TRUE(target.IsValid());
    ASSERT_EQ(target.GetSrcObjectCount(), 1);
    ASSERT_NE(target.GetSrcObject(0), nullptr);
    EXPECT_STREQ(target.GetSrcObject(0)->GetName(), "Cube");
    EXPECT_TRUE(s->GetRootNode()->IsConnectedSrcObject(g));
}

// Count of "ObjectType" `type` in the file's "Definitions" (-1 when absent).
int DefinitionCount(const std::string& path, const char* type) {
    // Walks the "ObjectType" records by index and reads the type name first, since it is the
    // record's own value, then "Count" inside its block. A file that can't be opened, a missing
    // type and a missing "Count" all give -1.
    KFbx f;
    f.SetFbx7Support(true);
    if (!f.ProjectOpen(path.c_str()) || !f.FieldReadBegin("Definitions") || !f.FieldReadBlockBegin()) return -1;
    int count = -1;
    for (int i = 0; i < f.FieldGetInstanceCount("ObjectType"); ++i) {
        if (!f.FieldReadBegin("ObjectType", i)) continue;
        if (f.FieldReadS() == type && f.FieldReadBlockBegin()) {
            count = f.FieldReadI("Count", -1);
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    return count;
}

TEST(Writer7Generic, UnknownObjectTypeSurvivesReadWriteRead) {
    for (bool sourceBinary : {true, false}) {
        SCOPED_TRACE(sourceBinary ? "binary source" : "ASCII source");
        const std::string src = WriteFixture(sourceBinary ? "generic_src.fbx" : "generic_src_ascii.fbx", sourceBinary);
        ASSERT_FALSE(src.empty());
        // `first` belongs to this manager and is compared in both inner passes, so the manager is
        // destroyed only after them. The second import gets a manager of its own for each pass.
        KFbxSdkManager* m = KFbxSdkManager::Create();
        std::string error;
        KFbxScene* first = r7test::Import(m, src, &error);
        ASSERT_NE(first, nullptr) << error;
        ExpectConstraint(first, sourceBinary);
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(ascii ? "written as ASCII" : "written as binary");
            const std::string out = r7test::TempDir() + (ascii ? "/generic_out_ascii.fbx" : "/generic_out.fbx");
            ASSERT_TRUE(r7test::ExportFixedTime(m, first, out, ascii, &error)) << error;
            EXPECT_EQ(DefinitionCount(out, "Constraint"), 1);
            KFbxSdkManager* m2 = KFbxSdkManager::Create();
            KFbxScene* again = r7test::Import(m2, out, &error);
            ASSERT_NE(again, nullptr) << error;
            // Exact codes need both steps to be binary. From an ASCII source they are already lost
            // in `first`, and writing binary afterwards can't restore them.
            ExpectConstraint(again, sourceBinary && !ascii);
            const auto diffs = CompareDocuments(*first, *again);
            EXPECT_TRUE(diffs.empty()) << FormatDifferences(diffs);
            // Writing what was read back gives the same bytes.
            const std::string bytes = ReadAll(out);
            // This export overwrites the same path, so the earlier bytes had to be read before it.
            ASSERT_TRUE(r7test::ExportFixedTime(m2, again, out, ascii, &error)) << error;
            EXPECT_EQ(bytes, ReadAll(out));
            m2->Destroy();
        }
        m->Destroy();
    }
}

// The comparison sees a changed body value, record and subtype.
TEST(Writer7Generic, ComparisonSeesBodyChanges) {
    const std::string src = WriteFixture("generic_cmp.fbx", true);
    ASSERT_FALSE(src.empty());
    struct Change {
        const char* what;
        const char* expected;  // part of the first difference's text
        void (*apply)(KFbxGenericObject&);
    };
    // The value numbers in the expected texts count from 0: "Mixed value 2" is the 0.125 that
    // becomes 0.5. An array counts as one value, so changing its second entry is still reported as
    // value 0. A new subtype is expected to show as something present in one document only, not as
    // a changed value.
    const Change changes[] = {
        {"value", "body/Mixed value 2", [](KFbxGenericObject& g) { g.GetBody()[1].mValues[2].mReal = 0.5; }},
        {"text", "body/Mixed value 3", [](KFbxGenericObject& g) { g.GetBody()[1].mValues[3].mText = "other"; }},
        {"array", "body/Nested/Reals value 0", [](KFbxGenericObject& g) { g.GetBody()[2].mChildren[0].mValues[0].mReals[1] = 9; }},
        {"record", "record count", [](KFbxGenericObject& g) { g.GetBody().pop_back(); }},
        {"raw", "body/Content value 0", [](KFbxGenericObject& g) { g.GetBody()[3].mValues[0].mText[0] = 'x'; }},
        {"subtype", "only in", [](KFbxGenericObject& g) { g.SetRecordType("Constraint", "Parent"); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxScene* a = r7test::Import(m, src);
        KFbxScene* b = r7test::Import(m, src);
        ASSERT_TRUE(a && b);
        // The two imports must be equal before the change, or a difference found later would prove
        // nothing about it.
        ASSERT_TRUE(CompareDocuments(*a, *b).empty());
        KFbxGenericObject* g = FindGeneric(b, "AimCube");
        ASSERT_NE(g, nullptr);
        c.apply(*g);
        const auto diffs = CompareDocuments(*a, *b);
        ASSERT_FALSE(diffs.empty());
        EXPECT_NE(FormatDifferences(diffs).find(c.expected), std::string::npos) << FormatDifferences(diffs);
        m->Destroy();
    }
}

}  // namespace
