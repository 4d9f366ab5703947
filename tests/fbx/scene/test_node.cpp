/*
 * Pins down how scene nodes behave: property defaults, enumeration texts, parent and child links,
 * attributes, materials, pivots, limits, hooks and copying. Much of it concerns two holders of the
 * same transform values: the node's properties, and the pivot sets and limits seen through
 * GetTransformData(). Values cross from one to the other in UpdatePivotsAndLimitsFromProperties()
 * and UpdatePropertiesFromPivotsAndLimits(), so a test makes that call before it looks at the
 * other side. NodeTable() and ExpectDefaultValue() serve both the test of a new node and the test
 * of a node after a sync.
 */
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "test_node_fixture.h"

#include <string>
#include <utility>
#include <vector>

using namespace fbx;
using scenetest::Near3;
using scenetest::SceneFixture;

namespace {

using NodeTest = SceneFixture;

// Selects the Get type and the comparison in ExpectDefaultValue. It is separate from the data type
// name because several names share one kind: "Vector" and "Lcl Scaling" are both read as kVector.
enum Kind { kBool, kNumber, kVector, kInt, kObject };
// A scalar row keeps its default in x alone: 0 or 1 for kBool, the number itself for kNumber and
// kInt. kVector uses x, y and z, and kObject uses none of them.
struct PropertyRow {
    const char* name;
    const char* dataType;
    Kind kind;
    double x, y, z;
    unsigned flags;
};

// The node's properties in creation order with data type, default and flags.
std::vector<PropertyRow> NodeTable() {
    std::vector<PropertyRow> t;
    // The three helpers write flags 0 and a fixed data type name; a row that needs other flags or
    // another type name is pushed in full.
    auto b = [&](const char* n, bool d) { t.push_back({n, "Bool", kBool, d ? 1.0 : 0.0, 0, 0, 0}); };
    auto v = [&](const char* n, double x, double y, double z) { t.push_back({n, "Vector", kVector, x, y, z, 0}); };
    auto num = [&](const char* n, double d) { t.push_back({n, "Number", kNumber, d, 0, 0, 0}); };
    static const char* const kTMinMax[] = {"TranslationMinX", "TranslationMinY", "TranslationMinZ",
                                           "TranslationMaxX", "TranslationMaxY", "TranslationMaxZ"};
    static const char* const kRMinMax[] = {"RotationMinX", "RotationMinY", "RotationMinZ",
                                           "RotationMaxX", "RotationMaxY", "RotationMaxZ"};
    static const char* const kSMinMax[] = {"ScalingMinX", "ScalingMinY", "ScalingMinZ",
                                           "ScalingMaxX", "ScalingMaxY", "ScalingMaxZ"};
    b("QuaternionInterpolate", false);
    v("RotationOffset", 0, 0, 0);
    v("RotationPivot", 0, 0, 0);
    v("ScalingOffset", 0, 0, 0);
    v("ScalingPivot", 0, 0, 0);
    b("TranslationActive", false);
    v("TranslationMin", 0, 0, 0);
    v("TranslationMax", 0, 0, 0);
    for (const char* n : kTMinMax) b(n, false);
    // Enumerations are compared as an index, so 0 here stands for the first text, "Euler XYZ", and
    // 0 for InheritType stands for "RrSs".
    t.push_back({"RotationOrder", "Enum", kInt, 0, 0, 0, 0});
    b("RotationSpaceForLimitOnly", false);
    for (const char* n : {"RotationStiffnessX", "RotationStiffnessY", "RotationStiffnessZ"}) num(n, 0);
    num("AxisLen", 10.0);
    v("PreRotation", 0, 0, 0);
    v("PostRotation", 0, 0, 0);
    b("RotationActive", false);
    v("RotationMin", 0, 0, 0);
    v("RotationMax", 0, 0, 0);
    for (const char* n : kRMinMax) b(n, false);
    t.push_back({"InheritType", "Enum", kInt, 0, 0, 0, 0});
    b("ScalingActive", false);
    v("ScalingMin", 0, 0, 0);
    v("ScalingMax", 1, 1, 1);
    for (const char* n : kSMinMax) b(n, false);
    v("GeometricTranslation", 0, 0, 0);
    v("GeometricRotation", 0, 0, 0);
    v("GeometricScaling", 1, 1, 1);
    // These strings are lookup keys for FindProperty, so they must match the node's property names
    // letter for letter, PreferedAngleX included.
    for (const char* n : {"MinDampRangeX", "MinDampRangeY", "MinDampRangeZ", "MaxDampRangeX", "MaxDampRangeY",
                          "MaxDampRangeZ", "MinDampStrengthX", "MinDampStrengthY", "MinDampStrengthZ",
                          "MaxDampStrengthX", "MaxDampStrengthY", "MaxDampStrengthZ", "PreferedAngleX",
                          "PreferedAngleY", "PreferedAngleZ"})
        num(n, 0);
    t.push_back({"LookAtProperty", "object", kObject, 0, 0, 0, 0});
    t.push_back({"UpVectorProperty", "object", kObject, 0, 0, 0, 0});
    b("Show", true);
    b("NegativePercentShapeSupport", true);
    // -1 is also what GetDefaultNodeAttributeIndex() returns for a node without attributes.
    t.push_back({"DefaultAttributeIndex", "Integer", kInt, -1, 0, 0, 0});
    b("Freeze", false);
    b("LODBox", false);
    // In the last four rows the data type has the same name as the property. The flags are
    // compared as one whole value, so an extra or a missing bit fails the row.
    t.push_back({"Lcl Translation", "Lcl Translation", kVector, 0, 0, 0, 9});
    t.push_back({"Lcl Rotation", "Lcl Rotation", kVector, 0, 0, 0, 9});
    t.push_back({"Lcl Scaling", "Lcl Scaling", kVector, 1, 1, 1, 9});
    t.push_back({"Visibility", "Visibility", kNumber, 1.0, 0, 0, 9});
    return t;
}

// Uses EXPECT checks only, so one wrong default does not hide the rows after it. The messages do
// not name the property; callers set a SCOPED_TRACE with the row's name for that.
void ExpectDefaultValue(const KFbxProperty& p, const PropertyRow& row) {
    switch (row.kind) {
        case kBool: EXPECT_EQ(p.Get<bool>(), row.x != 0); break;
        case kNumber: EXPECT_DOUBLE_EQ(p.Get<double>(), row.x); break;
        case kInt: EXPECT_EQ(p.Get<int>(), static_cast<int>(row.x)); break;
        case kVector: EXPECT_TRUE(Near3(p.Get<fbxDouble3>(), row.x, row.y, row.z)); break;
        // An object property is checked by its connections instead of a value: by default nothing
        // is connected to it as a source.
        case kObject: EXPECT_EQ(p.GetSrcObjectCount(), 0); break;
    }
}

TEST_F(NodeTest, PropertiesHaveTheirTypesDefaultsFlagsAndOrder) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    ASSERT_NE(n, nullptr);
    const std::vector<PropertyRow> table = NodeTable();
    // Walk the node's own properties in creation order and match them against the table.
    std::vector<std::string> order;
    for (KFbxProperty p = n->GetFirstProperty(); p.IsValid(); p = n->GetNextProperty(p))
        order.push_back(p.GetName());
    // The index only moves forward, so a property created before its predecessor in the table runs
    // it to the end and fails, along with the rows after it. Properties the table does not list
    // are stepped over: with order A, X, B and rows A, B it stops at 0 and then 2, while rows B, A
    // stop at 2 and then run out at 3.
    size_t at = 0;
    for (const PropertyRow& row : table) {
        SCOPED_TRACE(row.name);
        KFbxProperty p = n->FindProperty(row.name);
        // Fatal on purpose: the checks below read the data type and value of p, which needs a
        // property that was found.
        ASSERT_TRUE(p.IsValid());
        EXPECT_STREQ(p.GetPropertyDataType().GetName(), row.dataType);
        EXPECT_EQ(p.GetFlags(), row.flags);
        ExpectDefaultValue(p, row);
        while (at < order.size() && order[at] != row.name) ++at;
        EXPECT_LT(at, order.size()) << "out of creation order";
    }
}

TEST_F(NodeTest, EnumerationTextsMatchTheFileVocabulary) {
    KFbxNode* n = KFbxNode::Create(m, "n");
    const std::vector<const char*> orders = {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ",
                                             "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
    const std::vector<const char*> inherits = {"RrSs", "RSrs", "Rrs"};
    KFbxProperty ro = n->FindProperty("RotationOrder"), it = n->FindProperty("InheritType");
    // The counts are asserted first because the loops below index by fixed bounds of 7 and 3; a
    // shorter list would make GetEnumValue run past its end.
    ASSERT_EQ(ro.GetEnumCount(), 7);
    ASSERT_EQ(it.GetEnumCount(), 3);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(ro.GetEnumValue(i), orders[i]);
        // The free function has to agree with the property's own enumeration list index by index,
        // so a new entry must be added to both in the same place.
        EXPECT_STREQ(RotationOrderText(i), orders[i]);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(it.GetEnumValue(i), inherits[i]);
        EXPECT_STREQ(InheritTypeText(i), inherits[i]);
    }
    // Seven orders use 0 to 6, so 7 is the first index past the end; -1 covers the lower bound.
    // Both ends give a null text.
    EXPECT_EQ(RotationOrderText(7), nullptr);
    EXPECT_EQ(InheritTypeText(-1), nullptr);

    // Shading letters and culling texts, both ways.
    struct {
        KFbxNode::EShadingMode mode;
        char letter;
    } const shading[] = {{KFbxNode::eWIRE_FRAME, 'W'}, {KFbxNode::eFLAT_SHADING, 'F'},
                         {KFbxNode::eLIGHTED_SHADING, 'Y'}, {KFbxNode::eTEXTURE_SHADING, 'T'},
                         {KFbxNode::eLIGHTED_TEXTURE_SHADING, 'U'}};
    for (const auto& s : shading) {
        EXPECT_EQ(ShadingModeLetter(s.mode), s.letter);
        // Starts from a mode that is not in the table, so a call that returned true without
        // writing its result would be noticed.
        KFbxNode::EShadingMode back = KFbxNode::eHARD_SHADING;
        EXPECT_TRUE(ShadingModeFromLetter(s.letter, back));
        EXPECT_EQ(back, s.mode);
    }
    // This mode has no letter, which is reported as the null character.
    EXPECT_EQ(ShadingModeLetter(KFbxNode::eHARD_SHADING), '\0');
    // A failed lookup must leave the caller's variable alone, so a caller can preset a default and
    // ignore the result.
    KFbxNode::EShadingMode unchanged = KFbxNode::eFLAT_SHADING;
    EXPECT_FALSE(ShadingModeFromLetter('Q', unchanged));
    EXPECT_EQ(unchanged, KFbxNode::eFLAT_SHADING);
    const char* const culling[] = {"CullingOff", "CullingOnCCW", "CullingOnCW"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_STREQ(CullingText(static_cast<KFbxNode::ECullingType>(c)), culling[c]);
        KFbxNode::ECullingType back = KFbxNode::eCULLING_OFF;
        EXPECT_TRUE(CullingFromText(culling[c], back));
        EXPECT_EQ(back, c);
    }
    // The start value differs from what "cullingoff" would give if case were ignored, so both a
    // loose match and a stray write would show up.
    KFbxNode::ECullingType cull = KFbxNode::eCULLING_ON_CW;
    EXPECT_FALSE(CullingFromText("cullingoff", cull));
    EXPECT_FALSE(CullingFromText(nullptr, cull));
    EXPECT_EQ(cull, KFbxNode::eCULLING_ON_CW);

    // A new node: lighted shading, culling off, visible, no legacy mark.
    EXPECT_EQ(n->GetShadingMode(), KFbxNode::eLIGHTED_SHADING);
    EXPECT_EQ(n->GetCulling(), KFbxNode::eCULLING_OFF);
    EXPECT_TRUE(n->GetVisibility());
    EXPECT_FALSE(n->GetLegacyMark());
}

TEST_F(NodeTest, ChildrenKeepConnectionOrderAndMoveBetweenParents) {
    KFbxNode* root = scene->GetRootNode();
    // B is connected before A, so a child list sorted by name would fail the index checks below.
    KFbxNode* b = KFbxNode::Create(m, "B");
    KFbxNode* a = KFbxNode::Create(m, "A");
    ASSERT_TRUE(root->AddChild(b));
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(0), b);
    EXPECT_EQ(root->GetChild(1), a);
    // An index equal to the child count is out of range and gives null.
    EXPECT_EQ(root->GetChild(2), nullptr);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_TRUE(scene->IsMember(a)) << "joining the root node makes the node a scene member";

    // Moving A under B: the old parent loses one child.
    ASSERT_TRUE(b->AddChild(a));
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(a->GetParent(), b);
    // A is now a grandchild of the root: the direct count drops to 1, while the recursive count
    // still finds B and A.
    EXPECT_EQ(root->GetChildCount(true), 2);
    // Three-level chain of one child each: recursive count from the top is 2.
    KFbxNode* top = KFbxNode::Create(m, "top");
    KFbxNode* mid = KFbxNode::Create(m, "mid");
    KFbxNode* low = KFbxNode::Create(m, "low");
    top->AddChild(mid);
    mid->AddChild(low);
    // The starting node is not counted, only mid and low below it.
    EXPECT_EQ(top->GetChildCount(true), 2);
    EXPECT_EQ(top->FindChild("low"), low);
    // With false as second argument the search stops at direct children, and low is two levels
    // down.
    EXPECT_EQ(top->FindChild("low", false), nullptr);

    // Cycles and bad input are refused.
    EXPECT_FALSE(low->AddChild(top));
    EXPECT_FALSE(low->AddChild(low));
    EXPECT_FALSE(low->AddChild(nullptr));
    // The refused call must not have left half a link behind on top.
    EXPECT_EQ(top->GetParent(), nullptr);
    // Removal works on direct children only: for top, low is a grandchild, so the call returns
    // null and the link from mid stays until mid itself removes it.
    EXPECT_EQ(top->RemoveChild(low), nullptr);
    EXPECT_EQ(mid->RemoveChild(low), low);
    EXPECT_EQ(low->GetParent(), nullptr);
}

TEST_F(NodeTest, AttributesFollowTheDefaultIndex) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    EXPECT_EQ(n->GetNodeAttribute(), nullptr);
    // Without an attribute the node still reports a type name, "Null", and the same text as its
    // only type flag.
    EXPECT_STREQ(n->GetTypeName(), "Null");
    EXPECT_EQ(n->GetTypeFlags(), std::vector<std::string>{"Null"});
    EXPECT_EQ(n->GetDefaultNodeAttributeIndex(), -1);

    KFbxSkeleton* first = KFbxSkeleton::Create(m, "first");
    KFbxNull* second = KFbxNull::Create(m, "second");
    ASSERT_TRUE(n->AddNodeAttribute(first));
    // The first attribute moves the default from -1 to 0. Later ones do not move it, as the same
    // check after adding the second shows.
    EXPECT_EQ(n->GetDefaultNodeAttributeIndex(), 0);
    EXPECT_FALSE(n->AddNodeAttribute(first)) << "duplicate";
    EXPECT_FALSE(n->AddNodeAttribute(nullptr));
    ASSERT_TRUE(n->AddNodeAttribute(second));
    EXPECT_EQ(n->GetDefaultNodeAttributeIndex(), 0);
    EXPECT_EQ(n->GetNodeAttributeCount(), 2);
    EXPECT_EQ(n->GetNodeAttribute(), first);
    EXPECT_EQ(n->GetSkeleton(), first);
    // The typed getters look at the default attribute only. A KFbxNull is connected at index 1,
    // but GetNull() finds it only once the default is set to 1.
    EXPECT_EQ(n->GetNull(), nullptr);
    // The type name now comes from the default attribute, here a skeleton on which no type has
    // been set.
    EXPECT_STREQ(n->GetTypeName(), "Root");
    EXPECT_EQ(first->GetNode(), n);
    EXPECT_EQ(first->GetNodeCount(), 1);

    EXPECT_TRUE(n->SetDefaultNodeAttributeIndex(1));
    EXPECT_EQ(n->GetNull(), second);
    // With two attributes the valid positions are 0 and 1, so 2 is one too far; -2 lies below even
    // the -1 that means no default.
    EXPECT_FALSE(n->SetDefaultNodeAttributeIndex(2));
    EXPECT_FALSE(n->SetDefaultNodeAttributeIndex(-2));
    // Setting an attribute that is already connected only changes the default.
    EXPECT_EQ(n->SetNodeAttribute(first), nullptr);
    EXPECT_EQ(n->GetDefaultNodeAttributeIndex(), 0);
    EXPECT_EQ(n->GetNodeAttributeCount(), 2);

    // A new attribute replaces them all: the default comes back disconnected, the other one
    // is destroyed.
    const int before = m->GetObjectCount();
    KFbxNull* replacement = KFbxNull::Create(m, "replacement");
    // This call destroys second, so that pointer must not be used from here on.
    KFbxNodeAttribute* previous = n->SetNodeAttribute(replacement);
    EXPECT_EQ(previous, first);
    EXPECT_EQ(first->GetNodeCount(), 0);
    EXPECT_EQ(m->GetObjectCount(), before) << "one created, the non-default one destroyed";
    EXPECT_EQ(n->GetNodeAttributeCount(), 1);
    EXPECT_EQ(n->GetNodeAttribute(), replacement);
    EXPECT_EQ(n->GetDefaultNodeAttributeIndex(), 0);
    // The displaced default is handed back disconnected and still alive, so the test has to
    // destroy it itself.
    first->Destroy();

    // Removing the only attribute leaves the node without one.
    EXPECT_EQ(n->RemoveNodeAttribute(replacement), replacement);
    EXPECT_EQ(n->GetDefaultNodeAttributeIndex(), -1);
    EXPECT_EQ(n->GetNodeAttribute(), nullptr);
    // An attribute that is no longer connected gives null, which tells a repeated removal from a
    // real one.
    EXPECT_EQ(n->RemoveNodeAttribute(replacement), nullptr);
}

TEST_F(NodeTest, SharedAttributeSurvivesOneOfItsNodes) {
    KFbxNode* a = KFbxNode::Create(scene, "a");
    KFbxNode* b = KFbxNode::Create(scene, "b");
    KFbxNull* shared = KFbxNull::Create(m, "shared");
    KFbxNull* own = KFbxNull::Create(m, "own");
    a->AddNodeAttribute(shared);
    b->AddNodeAttribute(shared);
    b->AddNodeAttribute(own);
    EXPECT_EQ(shared->GetNodeCount(), 2);
    // An attribute numbers its nodes in the order they were connected, a at 0 and b at 1; indexes
    // outside that range give null.
    EXPECT_EQ(shared->GetNode(1), b);
    EXPECT_EQ(shared->GetNode(2), nullptr);
    EXPECT_EQ(shared->GetNode(-1), nullptr);
    // Taken while both nodes and both attributes exist. Destroying b takes own with it, as no
    // other node uses it, but leaves shared to a, hence two fewer.
    const int before = m->GetObjectCount();
    b->Destroy();
    EXPECT_EQ(m->GetObjectCount(), before - 2) << "the node and its own attribute";
    EXPECT_EQ(a->GetNodeAttribute(), shared);
    EXPECT_EQ(shared->GetNodeCount(), 1);

    // Replacing the attributes of a node does not destroy one that another node still uses.
    KFbxNode* c = KFbxNode::Create(scene, "c");
    KFbxNull* cOwn = KFbxNull::Create(m, "cOwn");
    // Added first, cOwn becomes the default and is the one returned below. That puts shared in the
    // non-default place, where an attribute used by no other node would be destroyed.
    c->AddNodeAttribute(cOwn);
    c->AddNodeAttribute(shared);
    EXPECT_EQ(c->SetNodeAttribute(KFbxNull::Create(m, "replacement")), cOwn);
    EXPECT_EQ(a->GetNodeAttribute(), shared);
    EXPECT_EQ(shared->GetNodeCount(), 1);
    // Reading the name goes through the object itself, which has to be alive after the
    // replacement.
    EXPECT_STREQ(shared->GetName(), "shared");
    cOwn->Destroy();
}

TEST_F(NodeTest, OutOfRangeValuesFromFilesFallBackToDefaults) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    // Orders run from 0 to 6 and inherit types from 0 to 2, so 99 and -4 lie outside on either
    // side. The properties accept them; the sync is where they are replaced by the first value of
    // each enumeration.
    n->RotationOrder().Set(99);
    n->InheritType().Set(-4);
    n->UpdatePivotsAndLimitsFromProperties();
    EXPECT_EQ(n->GetRotationOrder(KFbxNode::eSOURCE_SET), eEULER_XYZ);
    EXPECT_EQ(n->GetTransformationInheritType(), eINHERIT_RrSs);
    EXPECT_EQ(n->GetTransformData().mInheritType, eINHERIT_RrSs);
    n->SetRotationOrder(KFbxNode::eSOURCE_SET, eEULER_YZX);
    // The setter treats a bad value differently from the sync: it ignores the call, so the YZX set
    // just before stays in both the source set and the transform data.
    n->SetRotationOrder(KFbxNode::eSOURCE_SET, static_cast<ERotationOrder>(12));
    EXPECT_EQ(n->GetRotationOrder(KFbxNode::eSOURCE_SET), eEULER_YZX);
    EXPECT_EQ(n->GetTransformData().mRotationOrder, eEULER_YZX);
}

TEST_F(NodeTest, MaterialsAreIndexedInConnectionOrder) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    KFbxSurfacePhong* p1 = KFbxSurfacePhong::Create(m, "red");
    KFbxSurfaceLambert* p2 = KFbxSurfaceLambert::Create(m, "blue");
    // The result is the new material's index; a duplicate or a null gives -1 and adds no
    // connection, which the source count below confirms.
    EXPECT_EQ(n->AddMaterial(p1), 0);
    EXPECT_EQ(n->AddMaterial(p2), 1);
    EXPECT_EQ(n->AddMaterial(p1), -1);
    EXPECT_EQ(n->AddMaterial(nullptr), -1);
    EXPECT_EQ(n->GetMaterialCount(), 2);
    EXPECT_EQ(n->GetSrcObjectCount(), 2) << "one connection per material";
    EXPECT_EQ(n->GetMaterial(0), p1);
    EXPECT_EQ(n->GetMaterial(1), p2);
    EXPECT_EQ(n->GetMaterial(2), nullptr);
    EXPECT_EQ(n->GetMaterialIndex("blue"), 1);
    // Names are matched with case, and a name that is not found gives -1, as does a null name.
    EXPECT_EQ(n->GetMaterialIndex("Blue"), -1);
    EXPECT_EQ(n->GetMaterialIndex(nullptr), -1);
    EXPECT_EQ(n->GetMaterialPosition(p2), 1);
    // Materials are not textures and textures are not materials.
    KFbxTexture* t = KFbxTexture::Create(m, "t");
    // The position counts textures only: it is 0 although two materials were connected earlier. A
    // repeated texture gives its existing position, where a repeated material gives -1.
    EXPECT_EQ(n->ConnectTexture(t), 0);
    EXPECT_EQ(n->ConnectTexture(t), 0) << "already a source: its position, no second link";
    EXPECT_EQ(n->GetTextureCount(), 1);
    EXPECT_EQ(n->GetMaterialCount(), 2);
    EXPECT_EQ(n->GetTexturePosition(t), 0);
    n->RemoveAllMaterials();
    EXPECT_EQ(n->GetMaterialCount(), 0);
    EXPECT_EQ(n->GetTextureCount(), 1);
    // Destroying a node keeps its materials.
    n->AddMaterial(p1);
    n->Destroy();
    EXPECT_STREQ(p1->GetName(), "red");
    // The link to the destroyed node has to be gone from the material's side too, or it would
    // point at a dead object. p1 was created on the manager, yet it stays a scene member after the
    // node that used it is gone.
    EXPECT_EQ(p1->GetDstObjectCount<KFbxNode>(), 0);
    EXPECT_TRUE(scene->IsMember(p1));
}

TEST_F(NodeTest, VisibilitySetsVisibilityAndShow) {
    KFbxNode* n = KFbxNode::Create(m, "n");
    n->SetVisibility(false);
    EXPECT_FALSE(n->GetVisibility());
    EXPECT_DOUBLE_EQ(n->Visibility().Get(), 0.0);
    EXPECT_FALSE(n->Show().Get());
    // 0.25 counts as visible, so the number is neither compared with 1 nor cut to an integer,
    // which would give 0. Show was last set to false, and the node is still reported as visible.
    n->Visibility().Set(0.25);
    EXPECT_TRUE(n->GetVisibility());
    n->SetVisibility(true);
    EXPECT_DOUBLE_EQ(n->Visibility().Get(), 1.0);
    EXPECT_TRUE(n->Show().Get());
}

TEST_F(NodeTest, PivotFlagsFollowTheSourceSet) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    EXPECT_EQ(n->GetTransformData().mFlags, 0u);
    n->RotationPivot().Set(fbxDouble3(1, 2, 3));
    // Setting the property alone does not reach the pivots.
    EXPECT_EQ(n->GetTransformData().mFlags, 0u);
    EXPECT_EQ(n->GetRotationPivot(KFbxNode::eSOURCE_SET)[0], 0.0);
    n->UpdatePivotsAndLimitsFromProperties();
    // Bit 2 stands for a rotation pivot that is not zero. Writing a zero vector below clears it
    // again, so the flags follow the value and not the fact that a setter was called.
    EXPECT_EQ(n->GetTransformData().mFlags, 2u);
    EXPECT_EQ(n->GetTransformData().mRotationPivot[2], 3.0);
    n->SetRotationPivot(KFbxNode::eSOURCE_SET, KFbxVector4(0, 0, 0));
    EXPECT_EQ(n->GetTransformData().mFlags, 0u);

    // Each vector has its own bit; the destination set leaves the transform data alone.
    struct {
        void (KFbxNode::*set)(KFbxNode::EPivotSet, const KFbxVector4&);
        std::uint32_t bit;
    } const bits[] = {{&KFbxNode::SetRotationOffset, 1},
                      {&KFbxNode::SetRotationPivot, 2},
                      {&KFbxNode::SetScalingOffset, 4},
                      {&KFbxNode::SetScalingPivot, 8}};
    // Collects the bits round by round: 0, then 1, 3, 7 and 15. Each round writes the destination
    // set first and expects no change, then the source set and expects one more bit. The source
    // vector (0, 0, -1) has only a negative z, so testing just x, or testing for positive values,
    // would miss it.
    std::uint32_t expected = 0;
    for (const auto& b : bits) {
        (n->*b.set)(KFbxNode::eDESTINATION_SET, KFbxVector4(5, 0, 0));
        EXPECT_EQ(n->GetTransformData().mFlags, expected);
        (n->*b.set)(KFbxNode::eSOURCE_SET, KFbxVector4(0, 0, -1));
        expected |= b.bit;
        EXPECT_EQ(n->GetTransformData().mFlags, expected);
    }
    n->SetRotationOrder(KFbxNode::eDESTINATION_SET, eEULER_ZYX);
    n->SetPreRotation(KFbxNode::eDESTINATION_SET, KFbxVector4(90, 0, 0));
    EXPECT_EQ(n->GetTransformData().mRotationOrder, eEULER_XYZ);
    EXPECT_EQ(n->GetTransformData().mPreRotation[0], 0.0);
    // Loading the destination set copies it; loading the source set again restores.
    n->LoadPivotSet(KFbxNode::eDESTINATION_SET);
    EXPECT_EQ(n->GetTransformData().mRotationOrder, eEULER_ZYX);
    EXPECT_EQ(n->GetTransformData().mPreRotation[0], 90.0);
    // All four bits are on because the loop left (5, 0, 0) in each of the four destination
    // vectors.
    EXPECT_EQ(n->GetTransformData().mFlags, 15u);
    n->LoadPivotSet(KFbxNode::eSOURCE_SET);
    EXPECT_EQ(n->GetTransformData().mRotationOrder, eEULER_XYZ);
    EXPECT_EQ(n->GetTransformData().mFlags, 15u);
    // The source set kept its own values while the other set was loaded: z is the -1 from the
    // loop, where the destination pivot has 0.
    EXPECT_EQ(n->GetTransformData().mRotationPivot[2], -1.0);
    // An invalid set index does nothing.
    n->SetRotationPivot(static_cast<KFbxNode::EPivotSet>(7), KFbxVector4(9, 9, 9));
    // The getter accepts the bad index as well and gives 0, not the 9 passed to the setter.
    EXPECT_EQ(n->GetRotationPivot(static_cast<KFbxNode::EPivotSet>(7))[0], 0.0);
}

TEST_F(NodeTest, PropertiesAndPivotsRoundTrip) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    // Reader side: properties into the source set and the limits.
    n->FindProperty("RotationOffset").Set(fbxDouble3(1, 0, 0));
    n->FindProperty("PreRotation").Set(fbxDouble3(-90, 0, 0));
    n->FindProperty("PostRotation").Set(fbxDouble3(0, 45, 0));
    n->FindProperty("ScalingPivot").Set(fbxDouble3(0, 0, 2));
    n->FindProperty("GeometricTranslation").Set(fbxDouble3(1, 2, 3));
    n->FindProperty("GeometricScaling").Set(fbxDouble3(2, 2, 2));
    // Enumerations are set by index: 4 is "Euler ZXY", and 1 for InheritType is "RSrs".
    n->FindProperty("RotationOrder").Set(4);
    n->FindProperty("RotationSpaceForLimitOnly").Set(true);
    n->FindProperty("QuaternionInterpolate").Set(true);
    n->FindProperty("InheritType").Set(1);
    n->FindProperty("RotationActive").Set(true);
    n->FindProperty("RotationMinY").Set(true);
    n->FindProperty("RotationMin").Set(fbxDouble3(0, -30, 0));
    n->FindProperty("ScalingMaxZ").Set(true);
    n->FindProperty("ScalingMax").Set(fbxDouble3(1, 1, 4));
    n->UpdatePivotsAndLimitsFromProperties();

    const KFbxNode::EPivotSet src = KFbxNode::eSOURCE_SET;
    EXPECT_EQ(n->GetRotationOffset(src)[0], 1.0);
    EXPECT_EQ(n->GetPreRotation(src)[0], -90.0);
    EXPECT_EQ(n->GetPostRotation(src)[1], 45.0);
    EXPECT_EQ(n->GetScalingPivot(src)[2], 2.0);
    EXPECT_EQ(n->GetGeometricTranslation(src)[1], 2.0);
    EXPECT_EQ(n->GetGeometricScaling(src)[0], 2.0);
    EXPECT_EQ(n->GetRotationOrder(src), eEULER_ZXY);
    EXPECT_TRUE(n->GetUseRotationSpaceForLimitOnly(src));
    EXPECT_TRUE(n->GetUseQuaternionForInterpolation(src));
    const KFbxNodeTransformData& td = n->GetTransformData();
    // Rotation offset gives 1 and scaling pivot gives 8. Pre- and post-rotation and the geometric
    // vectors are not zero either, but they add no bit.
    EXPECT_EQ(td.mFlags, 1u | 8u);
    EXPECT_EQ(td.mInheritType, eINHERIT_RSrs);
    EXPECT_TRUE(td.mRotationSpaceForLimitOnly);
    EXPECT_TRUE(td.mRotationLimits.mActive);
    EXPECT_TRUE(td.mRotationLimits.mMinActive[1]);
    EXPECT_FALSE(td.mRotationLimits.mMinActive[0]);
    EXPECT_EQ(td.mRotationLimits.mMin[1], -30.0);
    // The switch for the whole limit and the flags per axis are separate: ScalingMaxZ was set
    // without ScalingActive, and each arrives as it was.
    EXPECT_FALSE(td.mScalingLimits.mActive);
    EXPECT_TRUE(td.mScalingLimits.mMaxActive[2]);
    EXPECT_EQ(td.mScalingLimits.mMax[2], 4.0);
    // Only the minimum on Y is active, at -30, so -100 is raised to -30 there and passes unchanged
    // on X.
    const KFbxVector4 clamped = td.mRotationLimits.Apply(KFbxVector4(-100, -100, -100));
    EXPECT_EQ(clamped[0], -100.0);
    EXPECT_EQ(clamped[1], -30.0);

    // A fresh node gets everything back through the properties (writer then reader).
    n->SetRotationPivot(src, KFbxVector4(7, 8, 9));
    // The limits are edited in place through the returned reference, without touching the
    // properties; the sync below has to carry them over.
    n->GetTranslationLimits().mActive = true;
    n->GetTranslationLimits().mMaxActive[0] = true;
    n->GetTranslationLimits().mMax = KFbxVector4(10, 0, 0, 0);
    n->FindProperty("ScalingOffset").Set(fbxDouble3(5, 5, 5));  // bypasses the pivots: replaced
    // Works from the pivots and limits alone, so a property edited since the last read loses its
    // edit. PreRotation comes back as -90 because the earlier read stored it in the source set.
    n->UpdatePropertiesFromPivotsAndLimits();
    EXPECT_TRUE(Near3(n->FindProperty("RotationPivot").Get<fbxDouble3>(), 7, 8, 9));
    EXPECT_TRUE(Near3(n->FindProperty("ScalingOffset").Get<fbxDouble3>(), 0, 0, 0));
    EXPECT_TRUE(Near3(n->FindProperty("PreRotation").Get<fbxDouble3>(), -90, 0, 0));
    EXPECT_TRUE(n->FindProperty("TranslationActive").Get<bool>());
    EXPECT_TRUE(n->FindProperty("TranslationMaxX").Get<bool>());
    EXPECT_TRUE(Near3(n->FindProperty("TranslationMax").Get<fbxDouble3>(), 10, 0, 0));
    EXPECT_EQ(n->FindProperty("RotationOrder").Get<int>(), 4);

    KFbxNode* copy = KFbxNode::Create(scene, "copy");
    // Only property values pass to the second node, as they would through a file; its pivots and
    // limits have to be rebuilt from them. InheritType is not in the list, and the checks below do
    // not compare it.
    for (const char* name : {"RotationOffset", "RotationPivot", "PreRotation", "PostRotation", "ScalingOffset",
                             "ScalingPivot", "GeometricTranslation", "GeometricRotation", "GeometricScaling",
                             "RotationOrder", "RotationSpaceForLimitOnly", "QuaternionInterpolate",
                             "TranslationActive", "TranslationMaxX", "TranslationMax", "RotationActive",
                             "RotationMinY", "RotationMin", "ScalingMaxZ", "ScalingMax"})
        copy->FindProperty(name).CopyValue(n->FindProperty(name));
    copy->UpdatePivotsAndLimitsFromProperties();
    EXPECT_EQ(copy->GetTransformData().mFlags, n->GetTransformData().mFlags);
    // This 8 was written straight into the first node's pivot, so it has passed through that
    // node's property, the copy's property and the copy's pivot.
    EXPECT_EQ(copy->GetRotationPivot(src)[1], 8.0);
    EXPECT_EQ(copy->GetRotationOrder(src), eEULER_ZXY);
    EXPECT_EQ(copy->GetTranslationLimits().mMax[0], 10.0);
    EXPECT_TRUE(copy->GetTranslationLimits().mMaxActive[0]);
}

// A node nobody changed keeps every property at its default through the sync the writers
// run, and the sync the readers run on those defaults leaves its limits as they were: a plain
// node writes no transform property and reads back the same.
TEST_F(NodeTest, PlainNodeSyncsToItsDefaultsBothWays) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    const KFbxNodeLimit scaling = n->GetTransformData().mScalingLimits;
    // The limits have to start at the same bounds as the ScalingMin and ScalingMax rows of the
    // table, or the sync below would write values that differ from the property defaults.
    EXPECT_TRUE(Near3(fbxDouble3(scaling.mMax[0], scaling.mMax[1], scaling.mMax[2]), 1, 1, 1));
    EXPECT_TRUE(Near3(fbxDouble3(scaling.mMin[0], scaling.mMin[1], scaling.mMin[2]), 0, 0, 0));
    n->UpdatePropertiesFromPivotsAndLimits();
    for (const PropertyRow& row : NodeTable()) {
        SCOPED_TRACE(row.name);
        ExpectDefaultValue(n->FindProperty(row.name), row);
    }

    KFbxNode* r = KFbxNode::Create(scene, "r");
    // Held by value: a reference could show the state after the sync, and the comparison would
    // then match itself.
    const KFbxNodeTransformData before = r->GetTransformData();
    r->UpdatePivotsAndLimitsFromProperties();
    const KFbxNodeTransformData& after = r->GetTransformData();
    const std::pair<const KFbxNodeLimit*, const KFbxNodeLimit*> limits[] = {
        {&before.mTranslationLimits, &after.mTranslationLimits},
        {&before.mRotationLimits, &after.mRotationLimits},
        {&before.mScalingLimits, &after.mScalingLimits}};
    for (const auto& [b, a] : limits) {
        EXPECT_EQ(a->mActive, b->mActive);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a->mMinActive[i], b->mMinActive[i]);
            EXPECT_EQ(a->mMaxActive[i], b->mMaxActive[i]);
            EXPECT_EQ(a->mMin[i], b->mMin[i]);
            EXPECT_EQ(a->mMax[i], b->mMax[i]);
        }
    }
    // An active maximum on a fresh node clamps scaling to the default bound (1, 1, 1).
    KFbxNode* c = KFbxNode::Create(scene, "c");
    c->GetScalingLimits().mActive = true;
    c->GetScalingLimits().mMaxActive[0] = true;
    EXPECT_EQ(c->GetTransformData().mScalingLimits.Apply(KFbxVector4(3, 3, 3))[0], 1.0);
    c->UpdatePropertiesFromPivotsAndLimits();
    // Switching on the limit for X alone leaves the bound at its default, so only the flags differ
    // from a plain node.
    EXPECT_TRUE(Near3(c->FindProperty("ScalingMax").Get<fbxDouble3>(), 1, 1, 1));
    EXPECT_TRUE(c->FindProperty("ScalingMaxX").Get<bool>());
}

TEST_F(NodeTest, ResetPivotSetReachesDescendants) {
    KFbxNode* parent = KFbxNode::Create(scene, "parent");
    KFbxNode* child = KFbxNode::Create(scene, "child");
    // The control: it gets the same values but is not a child of parent, so the reset must not
    // reach it.
    KFbxNode* other = KFbxNode::Create(scene, "other");
    parent->AddChild(child);
    for (KFbxNode* n : {parent, child, other}) {
        n->SetRotationPivot(KFbxNode::eSOURCE_SET, KFbxVector4(1, 1, 1));
        n->SetGeometricScaling(KFbxNode::eSOURCE_SET, KFbxVector4(3, 3, 3));
        n->SetRotationOrder(KFbxNode::eSOURCE_SET, eEULER_YXZ);
        n->SetUseQuaternionForInterpolation(KFbxNode::eSOURCE_SET, true);
    }
    parent->ResetPivotSet(KFbxNode::eSOURCE_SET);
    for (KFbxNode* n : {parent, child}) {
        EXPECT_EQ(n->GetRotationPivot(KFbxNode::eSOURCE_SET)[0], 0.0);
        // Geometric scaling goes back to 1 and not to 0, matching the default of its property.
        EXPECT_EQ(n->GetGeometricScaling(KFbxNode::eSOURCE_SET)[1], 1.0);
        EXPECT_EQ(n->GetRotationOrder(KFbxNode::eSOURCE_SET), eEULER_XYZ);
        EXPECT_FALSE(n->GetUseQuaternionForInterpolation(KFbxNode::eSOURCE_SET));
        // The reset also reaches the transform data of both nodes, with no separate call to load
        // the set.
        EXPECT_EQ(n->GetTransformData().mFlags, 0u);
    }
    EXPECT_EQ(other->GetRotationPivot(KFbxNode::eSOURCE_SET)[0], 1.0);
    // Bit 2 comes from the rotation pivot of (1, 1, 1), still in place; the geometric scaling of 3
    // has no bit here.
    EXPECT_EQ(other->GetTransformData().mFlags, 2u);
}

// The hooks are plain functions without an argument for a test's own data, so the log has to be
// static. All three write to one list, with a letter for the hook and the node's name, so the
// order between different hooks can be compared too.
struct HookLog {
    static std::vector<std::string> calls;
    static void Changed(KFbxScene&, KFbxNode& n) { calls.push_back(std::string("T:") + n.GetName()); }
    static void Quaternion(KFbxScene&, KFbxNode& n) { calls.push_back(std::string("Q:") + n.GetName()); }
    static void Destroying(KFbxNode& n) { calls.push_back(std::string("D:") + n.GetName()); }
};
std::vector<std::string> HookLog::calls;

TEST_F(NodeTest, TransformChangesAndDestructionReachTheirHooks) {
    // The hooks are global, so the previous ones are kept and put back before the result is
    // compared. No ASSERT may stand between installing and restoring, since its early return would
    // leave these hooks set for later tests.
    const auto oldChanged = detail::SetNodeTransformChangedHook(&HookLog::Changed);
    const auto oldQuaternion = detail::SetNodeQuaternionInterpolationHook(&HookLog::Quaternion);
    const auto oldDestroying = detail::SetNodeDestroyingHook(&HookLog::Destroying);
    HookLog::calls.clear();
    KFbxNode* in = KFbxNode::Create(scene, "in");
    KFbxNode* out = KFbxNode::Create(m, "out");
    in->LclTranslation().Set(fbxDouble3(1, 0, 0));
    in->LclRotation().Set(fbxDouble3(0, 1, 0));
    in->LclScaling().Set(fbxDouble3(2, 2, 2));
    in->FindProperty("RotationPivot").Set(fbxDouble3(1, 1, 1));  // not a local transform property
    out->LclTranslation().Set(fbxDouble3(1, 0, 0));               // not in a scene
    in->QuaternionInterpolate().Set(true);
    in->UpdatePivotsAndLimitsFromProperties();
    out->QuaternionInterpolate().Set(true);
    out->UpdatePivotsAndLimitsFromProperties();
    // Destroyed while the hook is still installed, which gives "D:out". The other node lives until
    // the fixture is torn down, after the old hook is back, so it leaves no D entry.
    out->Destroy();
    detail::SetNodeTransformChangedHook(oldChanged);
    detail::SetNodeQuaternionInterpolationHook(oldQuaternion);
    detail::SetNodeDestroyingHook(oldDestroying);
    // Each of the three local transform changes on in gives one T. The quaternion change and its
    // sync together give a single Q, and the rotation pivot gives nothing. The same kinds of
    // change on out are not reported because it belongs to no scene; only its destruction is.
    EXPECT_EQ(HookLog::calls, (std::vector<std::string>{"T:in", "T:in", "T:in", "Q:in", "D:out"}));
}

TEST_F(NodeTest, InheritTypeCorrectionFixesLegacyBonesUnderNonBones) {
    KFbxNode* root = scene->GetRootNode();
    // Inherit types are indexes: 0 is "RrSs", 1 is "RSrs" and 2 is "Rrs". The first row meets
    // every condition and goes from 2 to 1. Each later row breaks one of them (legacy mark,
    // skeleton attribute, type 2, parent that is not a bone) and must keep its value.
    struct Case {
        const char* name;
        bool legacy;
        bool skeleton;
        int inherit;
        bool parentIsBone;
        int expected;
    } const cases[] = {
        {"legacyBoneUnderRoot", true, true, 2, false, 1},
        {"modernBone", false, true, 2, false, 2},
        {"legacyNull", true, false, 2, false, 2},
        {"legacyBoneRSrs", true, true, 0, false, 0},
        {"legacyBoneUnderBone", true, true, 2, true, 2},
    };
    std::vector<KFbxNode*> nodes;
    for (const Case& c : cases) {
        KFbxNode* parent = root;
        if (c.parentIsBone) {
            parent = KFbxNode::Create(m, "boneParent");
            parent->AddNodeAttribute(KFbxSkeleton::Create(m, "parentBone"));
            root->AddChild(parent);
        }
        KFbxNode* n = KFbxNode::Create(m, c.name);
        if (c.skeleton) n->AddNodeAttribute(KFbxSkeleton::Create(m, c.name));
        n->SetLegacyMark(c.legacy);
        n->InheritType().Set(c.inherit);
        // The nodes are created on the manager, so this link is what brings them into the scene;
        // it has to come before the scene-wide correction below.
        parent->AddChild(n);
        nodes.push_back(n);
    }
    ASSERT_TRUE(scene->CorrectInheritTypes());
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(nodes[i]->InheritType().Get(), cases[i].expected);
    }
    // The correction has to reach the transform data as well as the property: no sync is called in
    // this test.
    EXPECT_EQ(nodes[0]->GetTransformData().mInheritType, eINHERIT_RSrs);
}

TEST_F(NodeTest, RemovingAnAttributeKeepsTheDefaultOnTheSameAttribute) {
    // Removing an attribute before the default shifts the index down (2 becomes 1), and removing
    // one after it changes nothing. If the default itself goes, the next one moves into its place
    // and the index stays, as with 1 of 3. When it was the last, index 2, the default falls back
    // to 1.
    struct Case {
        int defaultIndex;
        int removed;
        int expectedDefault;  // index after removal (-1: none)
    } const cases[] = {{0, 0, 0}, {0, 2, 0}, {2, 0, 1}, {1, 1, 1}, {2, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "default " << c.defaultIndex << " removed " << c.removed);
        KFbxNode* n = KFbxNode::Create(m, "n");
        KFbxNull* a[3] = {KFbxNull::Create(m, "a0"), KFbxNull::Create(m, "a1"), KFbxNull::Create(m, "a2")};
        for (KFbxNull* x : a) n->AddNodeAttribute(x);
        ASSERT_TRUE(n->SetDefaultNodeAttributeIndex(c.defaultIndex));
        // Null when the default itself is removed: no attribute is kept then, and only the new
        // index and a non-null default are checked.
        KFbxNodeAttribute* keep = c.removed == c.defaultIndex ? nullptr : a[c.defaultIndex];
        EXPECT_EQ(n->RemoveNodeAttribute(a[c.removed]), a[c.removed]);
        EXPECT_EQ(n->GetNodeAttributeCount(), 2);
        EXPECT_EQ(n->GetDefaultNodeAttributeIndex(), c.expectedDefault);
        if (keep) {
            EXPECT_EQ(n->GetNodeAttribute(), keep);
        }
        EXPECT_NE(n->GetNodeAttribute(), nullptr);
        n->Destroy();
        // A removed attribute is no longer tied to the node, so destroying the node does not cover
        // it.
        a[c.removed]->Destroy();
    }
}

TEST_F(NodeTest, CopyAndCloneCarryPivotsAndDisplayMembers) {
    KFbxNode* n = KFbxNode::Create(scene, "n");
    n->SetRotationPivot(KFbxNode::eSOURCE_SET, KFbxVector4(1, 2, 3));
    // Written to the destination set, so a copy that carried only the source set or the active
    // transform data would be noticed.
    n->SetGeometricScaling(KFbxNode::eDESTINATION_SET, KFbxVector4(2, 2, 2));
    n->SetCulling(KFbxNode::eCULLING_ON_CW);
    n->SetLegacyMark(true);
    n->LclTranslation().Set(fbxDouble3(4, 5, 6));
    KFbxNode* copy = KFbxNode::Create(m, "copy");
    // Copy fills a node that already exists, while Clone below creates a new one; both have to
    // carry the same state.
    copy->Copy(*n);
    KFbxObject* clone = n->Clone();
    ASSERT_NE(clone, nullptr);
    // Fatal because the loop below casts the clone to KFbxNode without a further check.
    ASSERT_TRUE(clone->Is<KFbxNode>());
    for (KFbxNode* c : {copy, static_cast<KFbxNode*>(clone)}) {
        EXPECT_EQ(c->GetRotationPivot(KFbxNode::eSOURCE_SET)[1], 2.0);
        EXPECT_EQ(c->GetGeometricScaling(KFbxNode::eDESTINATION_SET)[0], 2.0);
        // Only the rotation pivot of the source set counts here; the geometric scaling in the
        // destination set adds no bit.
        EXPECT_EQ(c->GetTransformData().mFlags, 2u);
        EXPECT_EQ(c->GetCulling(), KFbxNode::eCULLING_ON_CW);
        EXPECT_TRUE(c->GetLegacyMark());
        EXPECT_TRUE(Near3(c->LclTranslation().Get(), 4, 5, 6));
    }
}

}  // namespace
