// FBX 7 document reader: property templates, type order, object classes and connections.
#include "test_reader7_util.h"

#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"

#include <gtest/gtest.h>

using namespace fbx;
using namespace r7test;

namespace {

// Writes small FBX 7 documents, imports them and checks the scene that results: property values,
// member order, classes, connections, curve channels and take times. A test fills the callbacks of
// a Doc (definitions, objects, connections, extra), Write runs them into a file, and Import gives
// a scene, or null with an error text. Objects are tied together by the numeric ids in their
// records, so ids in "objects" and "connections" must agree. The fixture makes a new manager for a
// test and destroys it afterwards; tests that loop over binary and ASCII import into the same
// manager, so scene pointers must not outlive the test body.
struct ManagerFixture : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    void SetUp() override { m = KFbxSdkManager::Create(); }
    void TearDown() override { m->Destroy(); }
};

using Reader7Objects = ManagerFixture;

// Finds an object by pointer in the scene's member list, or gives -1 when it is not a member. The
// type order test takes this position as the order in which objects were made.
int MemberIndex(KFbxScene* s, KFbxObject* o) {
    for (int i = 0; i < s->GetMemberCount(); ++i)
        if (s->GetMember(i) == o) return i;
    return -1;
}

// Templates come first, the object's own "P" records override them, and a property only
// the template names is still created on every object of the class.
TEST_F(Reader7Objects, TemplateValuesComeBeforeTheObjectsOwnProperties) {
    for (bool binary : {true, false}) {
        Doc d;
        d.definitions = [](KFbx& f) {
            ObjectType(f, "Model", 2, [&] {
                // Written by hand: the class name is a value of the record and has to come before
                // its nested block opens. Begin and end calls must stay paired in this order.
                f.FieldWriteBegin("PropertyTemplate");
                f.FieldWriteS("FbxNode");
                f.FieldWriteBlockBegin();
                Props(f, [&] {
                    P(f, "Visibility", "Visibility", "", "A", 0.0);
                    P(f, "Lcl Translation", "Lcl Translation", "", "A", 1.0, 2.0, 3.0);
                    // No object record repeats this property, so it can reach the objects by way
                    // of the template alone.
                    P(f, "TemplateOnly", "int", "Integer", "U", 7);
                });
                f.FieldWriteBlockEnd();
                f.FieldWriteEnd();
            });
        };
        d.objects = [](KFbx& f) {
            // Has no property block at all, just a version record; the template must be applied
            // all the same.
            Object(f, "Model", 10, "plain", "Null", [&] { f.FieldWriteI("Version", 232); });
            Object(f, "Model", 11, "own", "Null", [&] {
                // Properties in another order than a writer would use.
                Props(f, [&] {
                    P(f, "Lcl Translation", "Lcl Translation", "", "A", 4.0, 5.0, 6.0);
                    P(f, "Visibility", "Visibility", "", "A", 1.0);
                });
            });
        };
        d.connections = [](KFbx& f) {
            // Destination 0 is the root node, which is where FindChild looks for both nodes below.
            C(f, "OO", 10, 0);
            C(f, "OO", 11, 0);
        };
        const std::string path = Write(binary ? "templ.fbx" : "templ_a.fbx", d, binary);
        ASSERT_FALSE(path.empty());
        std::string err;
        KFbxScene* s = Import(m, path, &err);
        ASSERT_TRUE(s) << err;
        KFbxNode* plain = s->GetRootNode()->FindChild("plain");
        KFbxNode* own = s->GetRootNode()->FindChild("own");
        ASSERT_TRUE(plain && own);
        EXPECT_EQ(plain->Visibility().Get(), 0.0) << binary;
        EXPECT_EQ(own->Visibility().Get(), 1.0);
        EXPECT_EQ(plain->LclTranslation().Get(), fbxDouble3(1, 2, 3));
        EXPECT_EQ(own->LclTranslation().Get(), fbxDouble3(4, 5, 6));
        // "own" has a property block that does not mention this name, so the block must add to the
        // template values and not replace the whole set.
        KFbxProperty t = own->FindProperty("TemplateOnly");
        ASSERT_TRUE(t.IsValid());
        EXPECT_EQ(t.Get<int>(), 7);
        EXPECT_DOUBLE_EQ(s->GetGlobalSettings()->GetSystemUnit().GetScaleFactor(), 2.5);
    }
}

// Every object of a class gets the same template values, whichever object comes first
// and whether its own records override some of them; child properties of the template
// too, and templates of two classes do not mix.
TEST_F(Reader7Objects, TemplatesApplyAlikeToEveryObjectOfTheClass) {
    Doc d;
    d.definitions = [](KFbx& f) {
        // Wraps one class's property records in a "PropertyTemplate" record. The body runs at
        // once, while the writer is inside the block, so its references to f stay valid.
        auto templ = [&](const char* cls, auto body) {
            f.FieldWriteBegin("PropertyTemplate");
            f.FieldWriteS(cls);
            f.FieldWriteBlockBegin();
            Props(f, body);
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
        };
        ObjectType(f, "Model", 3, [&] {
            templ("FbxNode", [&] {
                P(f, "Lcl Scaling", "Lcl Scaling", "", "A", 2.0, 2.0, 2.0);
                P(f, "Extra", "int", "Integer", "U", 5);
                // The bar makes Part a child of Extra, so the record of Extra comes first. The
                // child is later looked up with FindPropertyHierarchical.
                P(f, "Extra|Part", "double", "Number", "U", 0.25);
                P(f, "Visibility", "Visibility", "", "A", 0.5);
            });
        });
        // A second class with a property that the model template lacks, so values that cross from
        // one template to the other can be noticed.
        ObjectType(f, "NodeAttribute", 2, [&] { templ("FbxNull", [&] { P(f, "Size", "double", "Number", "", 42.0); }); });
    };
    d.objects = [](KFbx& f) {
        Object(f, "NodeAttribute", 20, "", "Null", [&] {});
        // Overrides the template's 42 with 3, while attribute 20 before it has no records and must
        // keep 42.
        Object(f, "NodeAttribute", 21, "", "Null", [&] { Props(f, [&] { P(f, "Size", "double", "Number", "", 3.0); }); });
        // The first model overrides the scaling and the second does not: 7 must stay with "first",
        // and "second" must get the template's 2, not a value left by its predecessor.
        Object(f, "Model", 10, "first", "Null", [&] {
            Props(f, [&] { P(f, "Lcl Scaling", "Lcl Scaling", "", "A", 7.0, 7.0, 7.0); });
        });
        Object(f, "Model", 11, "second", "Null", [&] { f.FieldWriteI("Version", 232); });
        Object(f, "Model", 12, "third", "Null", [&] { Props(f, [&] { P(f, "Extra", "int", "Integer", "U", 9); }); });
    };
    d.connections = [](KFbx& f) {
        for (int id : {10, 11, 12}) C(f, "OO", id, 0);
        // Attribute 20 goes to "first" and 21 to "second"; "third" gets none. The attributes have
        // empty names, so the checks reach them through their nodes.
        C(f, "OO", 20, 10);
        C(f, "OO", 21, 11);
    };
    // One Doc serves both encodings: its callbacks hold no state, so Write can run them twice.
    for (bool binary : {true, false}) {
        const std::string path = Write(binary ? "templ_all.fbx" : "templ_all_a.fbx", d, binary);
        ASSERT_FALSE(path.empty());
        std::string err;
        KFbxScene* s = Import(m, path, &err);
        ASSERT_TRUE(s) << err;
        struct Want {
            const char* node;
            double scaling;
            int extra;
            double nullSize;  // 0: no attribute
        };
        // Expected values mix own records and template: "first" has its own scaling 7 but the
        // template's Extra 5, "third" the template's scaling 2 but its own Extra 9. A nullSize of
        // 0 can stand for no attribute because neither the template nor an object writes a Size of
        // 0.
        for (const Want& w : {Want{"first", 7.0, 5, 42.0}, Want{"second", 2.0, 5, 3.0}, Want{"third", 2.0, 9, 0.0}}) {
            SCOPED_TRACE(std::string(w.node) + (binary ? " binary" : " ascii"));
            KFbxNode* n = s->GetRootNode()->FindChild(w.node);
            ASSERT_TRUE(n);
            EXPECT_EQ(n->LclScaling().Get(), fbxDouble3(w.scaling, w.scaling, w.scaling));
            // A fraction shows that the value is kept as a number; a flag would turn 0.5 into 0 or
            // 1.
            EXPECT_EQ(n->Visibility().Get(), 0.5);
            KFbxProperty extra = n->FindProperty("Extra");
            ASSERT_TRUE(extra.IsValid());
            EXPECT_EQ(extra.Get<int>(), w.extra);
            KFbxProperty part = n->FindPropertyHierarchical("Extra|Part");
            ASSERT_TRUE(part.IsValid());
            EXPECT_EQ(part.Get<double>(), 0.25);
            // Size belongs to the attribute's template and must not appear on the node; the
            // reverse check for Extra follows below.
            EXPECT_FALSE(n->FindProperty("Size").IsValid());
            KFbxNodeAttribute* attr = n->GetNodeAttribute();
            if (w.nullSize == 0.0) {
                EXPECT_EQ(attr, nullptr);
            } else {
                ASSERT_TRUE(attr);
                // Must hold before the static_cast below, which does no check of its own.
                ASSERT_TRUE(attr->Is<KFbxNull>());
                EXPECT_EQ(static_cast<KFbxNull*>(attr)->Size().Get(), w.nullSize);
                EXPECT_FALSE(attr->FindProperty("Extra").IsValid());
            }
        }
    }
}

// Node attributes, models and materials are made before the types listed ahead of them
// in "Definitions"; a type missing from "Definitions" is still read, after the listed ones.
TEST_F(Reader7Objects, ObjectsAreReadInTypeOrder) {
    Doc d;
    d.definitions = [](KFbx& f) {
        // The four listed types stand in exactly the reverse of the order expected below, both
        // here and in "objects", so reading in file order or in listed order cannot pass.
        ObjectType(f, "AnimationStack", 1);
        ObjectType(f, "Material", 1);
        ObjectType(f, "Model", 1);
        ObjectType(f, "NodeAttribute", 1);
    };
    d.objects = [](KFbx& f) {
        Object(f, "AnimationStack", 1, "Take 001", "", [] {});
        Object(f, "Material", 2, "mat", "", [&] { f.FieldWriteS("ShadingModel", "lambert"); });
        Object(f, "Model", 3, "node", "Null", [] {});
        Object(f, "NodeAttribute", 4, "attr", "Null", [] {});
        // Has no entry in "definitions" and no connection, so the scene's texture list is used to
        // find it.
        Object(f, "Texture", 5, "unlisted", "", [] {});
    };
    d.connections = [](KFbx& f) {
        C(f, "OO", 3, 0);
        C(f, "OO", 4, 3);
        C(f, "OO", 2, 3);
    };
    const std::string path = Write("order.fbx", d);
    std::string err;
    KFbxScene* s = Import(m, path, &err);
    ASSERT_TRUE(s) << err;
    KFbxNode* node = s->GetRootNode()->FindChild("node");
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->GetNull());
    ASSERT_EQ(node->GetMaterialCount(), 1);
    KFbxObject* stack = s->FindMember<KFbxAnimStack>("Take 001");
    ASSERT_TRUE(stack);
    // Positions are taken from objects reached through the connections, so these must have been
    // made before the order can be compared.
    const int attr = MemberIndex(s, node->GetNull()), model = MemberIndex(s, node),
              mat = MemberIndex(s, node->GetMaterial(0)), st = MemberIndex(s, stack);
    // The chain of comparisons fixes the whole order: attribute, model, material, stack, and then
    // the unlisted texture.
    EXPECT_LT(attr, model);
    EXPECT_LT(model, mat);
    EXPECT_LT(mat, st);
    ASSERT_EQ(s->GetTextures().size(), 1u);
    EXPECT_GT(MemberIndex(s, s->GetTextures()[0]), st);
}

// The object's subtype decides first, then the "ShadingModel" record, both without regard to case:
// subtype "Lambert" with record "phong" gives Lambert. With neither, the class is Phong; "Blinn"
// gives Phong too, and an unknown model gives the base class KFbxSurfaceMaterial.
TEST_F(Reader7Objects, MaterialClassFollowsTheShadingModel) {
    struct Case {
        const char* subtype;
        const char* record;  // "ShadingModel" record, or nullptr
        const char* cls;
    } cases[] = {
        {"", nullptr, "KFbxSurfacePhong"},      {"", "phong", "KFbxSurfacePhong"},
        {"", "Blinn", "KFbxSurfacePhong"},      {"", "LAMBERT", "KFbxSurfaceLambert"},
        {"", "unknown", "KFbxSurfaceMaterial"}, {"Lambert", "phong", "KFbxSurfaceLambert"},
        {"phong", "lambert", "KFbxSurfacePhong"},
    };
    Doc d;
    d.definitions = [&](KFbx& f) { ObjectType(f, "Material", int(std::size(cases))); };
    d.objects = [&](KFbx& f) {
        int i = 0;
        for (const Case& c : cases) {
            Object(f, "Material", 100 + i, "m" + std::to_string(i), c.subtype, [&] {
                f.FieldWriteI("Version", 102);
                // A null entry writes no record at all, which is the case where the default class
                // applies.
                if (c.record) f.FieldWriteS("ShadingModel", c.record);
            });
            ++i;
        }
    };
    std::string err;
    KFbxScene* s = Import(m, Write("materials.fbx", d), &err);
    ASSERT_TRUE(s) << err;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        KFbxSurfaceMaterial* mat = s->FindMember<KFbxSurfaceMaterial>(("m" + std::to_string(i)).c_str());
        ASSERT_TRUE(mat) << i;
        // The lookup by KFbxSurfaceMaterial also finds the Lambert and Phong classes derived from
        // it, so the exact class has to be checked by name.
        EXPECT_STREQ(mat->GetRuntimeClassId().GetName(), cases[i].cls) << i;
        if (cases[i].record) {
            // The property keeps the record's text as written, whatever class was chosen:
            // "LAMBERT" stays in capitals, and m5 is a Lambert material whose ShadingModel reads
            // "phong".
            EXPECT_EQ(mat->ShadingModel().Get(), cases[i].record) << i;
        }
    }
}

// Every connection kind; id 0 is the root node; unknown ids are skipped.
TEST_F(Reader7Objects, EveryConnectionKind) {
    Doc d;
    d.definitions = [](KFbx& f) {
        ObjectType(f, "Model", 2);
        ObjectType(f, "NodeAttribute", 1);
        ObjectType(f, "Material", 1);
        ObjectType(f, "Texture", 1);
    };
    d.objects = [](KFbx& f) {
        Object(f, "Model", 1, "parent", "Null", [&] {
            // Gives the node a property of its own to be the source end of the "PO" connection
            // below.
            Props(f, [&] { P(f, "Target", "KString", "", "U", "x"); });
        });
        Object(f, "Model", 2, "child", "Null", [] {});
        Object(f, "NodeAttribute", 3, "attr", "Null", [] {});
        Object(f, "Material", 4, "mat", "", [] {});
        Object(f, "Texture", 5, "tex", "", [&] { f.FieldWriteS("FileName", "a.png"); });
    };
    d.connections = [](KFbx& f) {
        C(f, "OO", 1, 0);
        C(f, "OO", 2, 1);
        C(f, "OO", 2, 1);  // duplicate: one link
        // Kind "OD" is expected to link the attribute to its node just as "OO" would; GetNull on
        // the child checks this.
        C(f, "OD", 3, 2);
        C(f, "OO", 4, 2);
        // The property name belongs to the destination: texture 5 feeds DiffuseColor of material
        // 4, not the material itself.
        C(f, "OP", 5, 4, "DiffuseColor");
        C(f, "OO", 999, 1);  // unknown source: skipped
        // Written field by field because the property name follows the source id here: property
        // Target of object 1 goes to object 5.
        f.FieldWriteBegin("C");
        f.FieldWriteS("PO");
        f.FieldWriteLL(1);
        f.FieldWriteS("Target");
        f.FieldWriteLL(5);
        f.FieldWriteEnd();
        // Both ends are properties, each named right after its object's id: the child's
        // translation is the source, the parent's the destination.
        f.FieldWriteBegin("C");
        f.FieldWriteS("PP");
        f.FieldWriteLL(2);
        f.FieldWriteS("Lcl Translation");
        f.FieldWriteLL(1);
        f.FieldWriteS("Lcl Translation");
        f.FieldWriteEnd();
        // Holds one id and one property and no second end. The scene itself becomes the other end,
        // as a source of the child's rotation.
        f.FieldWriteBegin("C");
        f.FieldWriteS("EP");
        f.FieldWriteLL(2);
        f.FieldWriteS("Lcl Rotation");
        f.FieldWriteEnd();
        f.FieldWriteBegin("C");
        f.FieldWriteS("XX");  // other kinds are ignored
        f.FieldWriteLL(1);
        f.FieldWriteLL(2);
        f.FieldWriteEnd();
    };
    std::string err;
    KFbxScene* s = Import(m, Write("connections.fbx", d), &err);
    ASSERT_TRUE(s) << err;
    // The false keeps the search to direct children, so this also shows that "parent" hangs right
    // below the root.
    KFbxNode* parent = s->GetRootNode()->FindChild("parent", false);
    ASSERT_TRUE(parent);
    // The link from 2 to 1 was written twice; 2 children here would mean the duplicate had been
    // kept.
    ASSERT_EQ(parent->GetChildCount(), 1);
    KFbxNode* child = parent->GetChild(0);
    EXPECT_STREQ(child->GetName(), "child");
    EXPECT_EQ(child->GetSrcObjectCount(), 2);  // attribute and material, no duplicate child link
    ASSERT_TRUE(child->GetNull());
    ASSERT_EQ(child->GetMaterialCount(), 1);
    KFbxProperty diffuse = child->GetMaterial(0)->FindProperty("DiffuseColor");
    ASSERT_TRUE(diffuse.IsValid());
    ASSERT_EQ(diffuse.GetSrcObjectCount(KFbxTexture::ClassId), 1);
    KFbxObject* tex = diffuse.GetSrcObject(KFbxTexture::ClassId, 0);
    // The property is the source of this link, so the texture is looked for among its
    // destinations; the next two checks look among sources.
    EXPECT_TRUE(parent->FindProperty("Target").IsConnectedDstObject(tex));
    EXPECT_TRUE(parent->LclTranslation().IsConnectedSrcProperty(child->LclTranslation()));
    EXPECT_TRUE(child->LclRotation().IsConnectedSrcObject(s));
}

// A property type this system does not know takes its base type from the values.
TEST_F(Reader7Objects, UnknownPropertyTypesFollowTheirValues) {
    for (bool binary : {true, false}) {
        Doc d;
        d.definitions = [](KFbx& f) { ObjectType(f, "Model", 1); };
        d.objects = [](KFbx& f) {
            Object(f, "Model", 1, "n", "Null", [&] {
                Props(f, [&] {
                    // ASCII files carry no type codes for values, so there 5 and 0.25 have to be
                    // told apart by how they are written.
                    P(f, "Flag", "Odd Int Type", "", "", 5);
                    P(f, "Ratio", "Odd Double Type", "", "", 0.25);
                    P(f, "Label", "Odd Text Type", "", "", "hello");
                    // Three numbers make a fbxDouble3 where a single one makes a double.
                    P(f, "Triple", "Odd Vector Type", "", "", 1.5, 2.5, 3.5);
                    // Without a value there is nothing to take a base type from, so the property
                    // is left out and the import still succeeds.
                    P(f, "Empty", "Odd Empty Type", "", "");
                });
            });
        };
        d.connections = [](KFbx& f) { C(f, "OO", 1, 0); };
        std::string err;
        KFbxScene* s = Import(m, Write(binary ? "odd.fbx" : "odd_a.fbx", d, binary), &err);
        ASSERT_TRUE(s) << err;
        KFbxNode* n = s->GetRootNode()->FindChild("n");
        ASSERT_TRUE(n);
        EXPECT_EQ(n->FindProperty("Flag").Get<int>(), 5) << binary;
        EXPECT_DOUBLE_EQ(n->FindProperty("Ratio").Get<double>(), 0.25);
        EXPECT_EQ(n->FindProperty("Label").Get<std::string>(), "hello");
        EXPECT_EQ(n->FindProperty("Triple").Get<fbxDouble3>(), fbxDouble3(1.5, 2.5, 3.5));
        EXPECT_FALSE(n->FindProperty("Empty").IsValid());
        // The base type comes from the value, but the type name from the file is kept.
        EXPECT_STREQ(n->FindProperty("Flag").GetPropertyDataType().GetName(), "Odd Int Type");
    }
}

// Blob values come in "BinaryData" chunks that must add up to the announced size.
TEST_F(Reader7Objects, BlobChunks) {
    // The two chunks hold 4 + 3 = 7 bytes, so 7 is right and 9 announces two bytes that do not
    // come.
    for (int announced : {7, 9}) {
        Doc d;
        d.definitions = [](KFbx& f) { ObjectType(f, "Model", 1); };
        d.objects = [&](KFbx& f) {
            Object(f, "Model", 1, "n", "Null", [&] {
                Props(f, [&] {
                    // Written by hand because the bytes sit in a block nested in the record; the
                    // size is its last value before that block.
                    f.FieldWriteBegin("P");
                    for (const char* v : {"Data", "Blob", "", "U"}) f.FieldWriteS(v);
                    f.FieldWriteI(announced);
                    f.FieldWriteBlockBegin();
                    f.FieldWriteBegin("BinaryData");
                    f.FieldWriteR("abcd", 4);
                    f.FieldWriteEnd();
                    f.FieldWriteBegin("BinaryData");
                    f.FieldWriteR("efg", 3);
                    f.FieldWriteEnd();
                    f.FieldWriteBlockEnd();
                    f.FieldWriteEnd();
                });
            });
        };
        d.connections = [](KFbx& f) { C(f, "OO", 1, 0); };
        std::string err;
        KFbxScene* s = Import(m, Write("blob" + std::to_string(announced) + ".fbx", d), &err);
        if (announced == 7) {
            ASSERT_TRUE(s) << err;
            const fbxBlob b = s->GetRootNode()->FindChild("n")->FindProperty("Data").Get<fbxBlob>();
            // The size is passed along because a blob has no terminator to stop at. The text also
            // shows that the chunks are joined in file order.
            EXPECT_EQ(std::string(static_cast<const char*>(b.Data()), b.Size()), "abcdefg");
        } else {
            EXPECT_FALSE(s);
            // The exact text is checked, so a change of this message in the reader has to be made
            // here too.
            EXPECT_EQ(err, "Error decoding binary data chunk.");
        }
    }
}

TEST_F(Reader7Objects, NodeCycleFailsWithAMessage) {
    Doc d;
    d.definitions = [](KFbx& f) { ObjectType(f, "Model", 2); };
    d.objects = [](KFbx& f) {
        Object(f, "Model", 1, "a", "Null", [] {});
        Object(f, "Model", 2, "b", "Null", [] {});
    };
    // Each node is made a child of the other, and neither is linked to the root. The import has to
    // notice this and stop, since a walk up the parents would not end.
    d.connections = [](KFbx& f) {
        C(f, "OO", 1, 2);
        C(f, "OO", 2, 1);
    };
    std::string err;
    EXPECT_FALSE(Import(m, Write("cycle.fbx", d, false), &err));
    // Looks for the one word and leaves the rest of the message free to change.
    EXPECT_NE(err.find("cycle"), std::string::npos) << err;
}

TEST_F(Reader7Objects, DocumentsWithoutCountFail) {
    Doc d;
    // A "Documents" block whose count is 0 must make the import fail; the test asks for some error
    // text but fixes no wording.
    d.extra = [](KFbx& f) { Block(f, "Documents", [&] { f.FieldWriteI("Count", 0); }); };
    std::string err;
    EXPECT_FALSE(Import(m, Write("nodocs.fbx", d), &err));
    EXPECT_FALSE(err.empty());
}

// A curve node's "d|X" properties become its channels (not root properties), and an
// OP connection to "d|X" puts the curve on that channel.
TEST_F(Reader7Objects, CurveNodeChannelsAndTheirCurves) {
    Doc d;
    d.definitions = [](KFbx& f) {
        ObjectType(f, "AnimationCurveNode", 1);
        ObjectType(f, "AnimationCurve", 1);
    };
    d.objects = [](KFbx& f) {
        Object(f, "AnimationCurveNode", 20, "T", "", [&] {
            Props(f, [&] {
                // The part after "d|" becomes the channel name and the value its default. X comes
                // first in the file and so gets index 0, Y index 1.
                P(f, "d|X", "Number", "", "A", 1.5);
                P(f, "d|Y", "Number", "", "A", -2.0);
            });
        });
        // Has no keys, just a default and a key version, and must still be read as a curve that
        // can be connected.
        Object(f, "AnimationCurve", 21, "", "", [&] {
            f.FieldWriteD("Default", 0.0);
            f.FieldWriteI("KeyVer", 4009);
        });
    };
    // Aims at the second channel, so a reader that ignored the property name and used the first
    // one would fail the curve counts below.
    d.connections = [](KFbx& f) { C(f, "OP", 21, 20, "d|Y"); };
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        KFbxScene* s = Import(m, Write("channels.fbx", d, binary));
        ASSERT_TRUE(s);
        // No connection in the file mentions a parent for the curve node; the scene is still
        // expected to hold it as a source object.
        ASSERT_EQ(s->GetSrcObjectCount(KFbxAnimCurveNode::ClassId), 1);
        auto* cn = static_cast<KFbxAnimCurveNode*>(s->GetSrcObject(KFbxAnimCurveNode::ClassId, 0));
        ASSERT_EQ(cn->GetChannelsCount(), 2u);
        EXPECT_EQ(cn->GetChannelIndex("X"), 0);
        EXPECT_EQ(cn->GetChannelIndex("Y"), 1);
        // The second argument is the value given back for a missing channel. It is 0.0, which
        // differs from 1.5 and -2.0, so a fallback cannot pass for a read value.
        EXPECT_DOUBLE_EQ(cn->GetChannelValue("X", 0.0), 1.5);
        EXPECT_DOUBLE_EQ(cn->GetChannelValue("Y", 0.0), -2.0);
        EXPECT_FALSE(cn->FindProperty("d|X").IsValid());  // no root property of that name
        EXPECT_EQ(cn->GetCurveCount(0), 0);
        ASSERT_EQ(cn->GetCurveCount(1), 1);
        EXPECT_TRUE(cn->GetCurve(1, 0));
    }
}

// Exporters name a take file that is not shipped with the FBX file ("Take 001.tak")
// and repeat the take's times in its own block: those times are read instead of
// leaving the take, and with it the animation stack, with an empty span.
TEST_F(Reader7Objects, TakeTimesWhenTheTakeFileIsMissing) {
    // The stop time does not fit in 32 bits, so it also shows that times are kept in 64 bits on
    // the whole way through writer and reader.
    const long long start = 1924423250LL, stop = 230930790000LL;
    Doc d;
    d.definitions = [](KFbx& f) { ObjectType(f, "AnimationStack", 1); };
    d.objects = [&](KFbx& f) {
        Object(f, "AnimationStack", 30, "Take 001", "", [&] {
            Props(f, [&] {
                // The stack carries the same times as the take block, so both sources agree on the
                // span expected at the end.
                P(f, "LocalStart", "KTime", "Time", "", start);
                P(f, "LocalStop", "KTime", "Time", "", stop);
            });
        });
    };
    d.extra = [&](KFbx& f) {
        Block(f, "Takes", [&] {
            f.FieldWriteS("Current", "Take 001");
            f.FieldWriteBegin("Take");
            // The same text as the stack's name: the take information and the stack belong
            // together by this name.
            f.FieldWriteS("Take 001");
            f.FieldWriteBlockBegin();
            // No such file is made by the test, so the times below have to come from this block.
            f.FieldWriteS("FileName", "Take_001_not_there.tak");
            f.FieldWriteTS("LocalTime", start, stop);
            f.FieldWriteTS("ReferenceTime", start, stop);
            f.FieldWriteBlockEnd();
            f.FieldWriteEnd();
        });
    };
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        KFbxScene* s = Import(m, Write("missingtake.fbx", d, binary));
        ASSERT_TRUE(s);
        // Looked up by the take's name; null here would mean that the take was dropped along with
        // its missing file.
        const KFbxTakeInfo* t = s->GetTakeInfo("Take 001");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->mLocalTimeSpan.GetStart().Get(), start);
        EXPECT_EQ(t->mLocalTimeSpan.GetStop().Get(), stop);
        EXPECT_EQ(t->mReferenceTimeSpan.GetStop().Get(), stop);
        // The lookup is limited to the class KFbxAnimStack, which is what makes the static_cast
        // valid; it gives null when there is no stack, so the check comes before any use.
        auto* st = static_cast<KFbxAnimStack*>(s->GetSrcObject(KFbxAnimStack::ClassId, 0));
        ASSERT_TRUE(st);
        EXPECT_EQ(st->GetLocalTimeSpan().GetStart().Get(), start);
        // An empty take span carried over to the stack would show here, even though the stack's
        // own records hold the right times.
        EXPECT_EQ(st->GetLocalTimeSpan().GetStop().Get(), stop);
    }
}

}  // namespace
