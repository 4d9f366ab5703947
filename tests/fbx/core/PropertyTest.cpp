/*
 * Tests how objects hold properties: definitions shared through a class template, values and
 * changes kept per instance, lookups by name and path, conversions, cloning and connections.
 * Properties are used through handles, which are compared with each other and asked for validity
 * after a destroy. A guarded test class lets the owner refuse reads and writes and counts the
 * accepted ones. The fixture registers that class once, then gives each test its own manager,
 * which also cleans up the objects that a test leaves behind.
 */
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fbx {
// An object that refuses property writes while locked and counts the set notifications.
class TestGuarded : public KFbxObject {
    KFBXOBJECT_DECLARE(TestGuarded, KFbxObject)
public:
    // While set, every request to write a property of this object is refused.
    bool mLocked = false;
    // While set, read requests are refused, although the stored values stay as they are.
    bool mHideValues = false;
    int mSets = 0;
    // Returning false for a request stops the read or write before it happens. The counter reacts
    // to the later notification of a completed set, so refused writes are not counted. Whatever is
    // not refused here goes on to the base class, which gives the final answer.
    bool PropertyNotify(eFbxPropertyNotify kind, const KFbxProperty& p) override {
        if (kind == eFbxPropertySetRequest && mLocked) return false;
        if (kind == eFbxPropertyGetRequest && mHideValues) return false;
        if (kind == eFbxPropertySet) ++mSets;
        return KFbxObject::PropertyNotify(kind, p);
    }
protected:
    TestGuarded(KFbxSdkManager& m, const char* name) : KFbxObject(m, name) {}
    bool ConstructProperties(bool forceSet) override {
        KFbxCreateTypedProperty(this, "Value", DTNumber, 1.0, forceSet);
        return true;
    }
};
KFBXOBJECT_IMPLEMENT(TestGuarded, "", "", "")
static void RegisterTestClasses() {
    // The static initializer makes repeated calls harmless: the definition is added on the first
    // call, and later calls do nothing.
    static const bool once = (detail::AddClassDefinition(TestGuarded::Definition()), true);
    (void)once;
}
}  // namespace fbx

using namespace fbx;

namespace {
struct Props : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    void SetUp() override {
        // Done before the manager is created, so the guarded class is already defined by then.
        RegisterTestClasses();
        m = KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override { if (m) m->Destroy(); }
};
}  // namespace

TEST_F(Props, NodesShareDefinitionsAndKeepTheirOwnValues) {
    KFbxNode* a = KFbxNode::Create(m, "a");
    KFbxNode* b = KFbxNode::Create(m, "b");
    KFbxProperty ta = a->FindProperty("Lcl Translation");
    KFbxProperty tb = b->FindProperty("Lcl Translation");
    ASSERT_TRUE(ta.IsValid() && tb.IsValid());
    // Both handles refer to the same definition, hence the same index, yet they belong to
    // different objects and, as the next lines show, hold different values.
    EXPECT_EQ(ta.GetIndex(), tb.GetIndex());
    EXPECT_EQ(ta.GetPropertyDataType(), DTLocalTranslation);
    EXPECT_EQ(ta.GetFlags(), unsigned(KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eANIMATED));
    EXPECT_TRUE(ta.Set(fbxDouble3(1, 2, 3)));
    EXPECT_EQ(ta.Get<fbxDouble3>(), fbxDouble3(1, 2, 3));
    // Setting the value on one node must not reach the other, which still reads the default from
    // the class.
    EXPECT_EQ(tb.Get<fbxDouble3>(), fbxDouble3(0, 0, 0));
    EXPECT_EQ(b->FindProperty("Lcl Scaling").Get<fbxDouble3>(), fbxDouble3(1, 1, 1));
    EXPECT_EQ(b->FindProperty("DefaultAttributeIndex").Get<int>(), -1);
    // Entries count from 0, so 6 is the last of the seven rotation orders. Index 3 is past the end
    // of the other list and gives an empty string instead of null.
    EXPECT_STREQ(b->FindProperty("RotationOrder").GetEnumValue(6), "Spheric XYZ");
    EXPECT_STREQ(b->FindProperty("InheritType").GetEnumValue(3), "");
    // Flags and limits set on one instance stay on it.
    ta.ModifyFlag(KFbxPropertyFlags::eHIDDEN, true);
    EXPECT_TRUE(ta.GetFlag(KFbxPropertyFlags::eHIDDEN));
    EXPECT_FALSE(tb.GetFlag(KFbxPropertyFlags::eHIDDEN));
    EXPECT_FALSE(ta.HasMinLimit());
    ta.SetMinLimit(-5);
    ta.SetMaxLimit(5);
    EXPECT_TRUE(ta.HasMinLimit());
    EXPECT_EQ(ta.GetMinLimit(), -5);
    EXPECT_EQ(ta.GetMaxLimit(), 5);
    EXPECT_FALSE(tb.HasMaxLimit());
    ta.SetLabel("T");
    EXPECT_EQ(ta.GetLabel(), "T");
    EXPECT_EQ(tb.GetLabel(), "");
    // Enum lists are copied on write.
    KFbxProperty oa = a->FindProperty("RotationOrder");
    // The result is the new entry's index: the list had entries 0 to 6, so the new one is 7. The
    // other node still counts seven, because the change went to a copy that belongs to this
    // instance.
    EXPECT_EQ(oa.AddEnumValue("Extra"), 7);
    EXPECT_EQ(oa.GetEnumCount(), 8);
    EXPECT_EQ(b->FindProperty("RotationOrder").GetEnumCount(), 7);
    EXPECT_EQ(oa.FindEnumValue("Euler ZYX"), 5);
}

TEST_F(Props, LookupByNameIsCaseSensitiveUnlessAskedOtherwise) {
    KFbxNode* n = KFbxNode::Create(m, "n");
    EXPECT_TRUE(n->FindProperty("Lcl Translation").IsValid());
    EXPECT_FALSE(n->FindProperty("lcl translation").IsValid());
    // False switches off case sensitivity for the search. The property found keeps its own
    // spelling, as the name check shows.
    KFbxProperty p = n->FindProperty("lcl translation", false);
    ASSERT_TRUE(p.IsValid());
    EXPECT_STREQ(p.GetName(), "Lcl Translation");
    EXPECT_FALSE(n->FindProperty("Nope").IsValid());
    // A null name is accepted and finds nothing.
    EXPECT_FALSE(n->FindProperty(nullptr).IsValid());
}

TEST_F(Props, CreateWithDuplicateCheckAndTypedDefaults) {
    KFbxObject* o = KFbxObject::Create(m, "o");
    // Starts as true so that the check after the call proves that Create wrote false.
    bool found = true;
    KFbxProperty p = KFbxProperty::Create(o, "Weight", DTNumber, "", true, &found);
    ASSERT_TRUE(p.IsValid());
    EXPECT_FALSE(found);
    // With the duplicate check on, the name alone decides: the existing number property comes
    // back, although a Boolean one was asked for.
    KFbxProperty again = KFbxProperty::Create(o, "Weight", DTBool, "", true, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(again, p);
    // Without the check a second property of the same name is made.
    KFbxProperty dup = KFbxProperty::Create(o, "Weight", DTNumber, "", false);
    EXPECT_NE(dup, p);
    EXPECT_EQ(o->FindProperty("Weight"), p);  // the first match wins
    p.Set(7.0);
    // Without forceSet an existing property keeps both its value and its flags, here 7 and none.
    // With forceSet the second call overwrites both.
    KFbxCreateTypedProperty(o, "Weight", DTNumber, 1.0, /*forceSet=*/false, KFbxPropertyFlags::eANIMATABLE);
    EXPECT_EQ(p.Get<double>(), 7.0);
    EXPECT_EQ(p.GetFlags(), 0u);
    KFbxCreateTypedProperty(o, "Weight", DTNumber, 1.0, /*forceSet=*/true, KFbxPropertyFlags::eANIMATABLE);
    EXPECT_EQ(p.Get<double>(), 1.0);
    EXPECT_EQ(p.GetFlags(), unsigned(KFbxPropertyFlags::eANIMATABLE));
    // A missing parent and an empty name both lead to an invalid handle, so callers have to check
    // the result with IsValid.
    EXPECT_FALSE(KFbxProperty::Create(KFbxProperty(), "x", DTBool).IsValid());
    EXPECT_FALSE(KFbxProperty::Create(o, "", DTBool).IsValid());
}

TEST_F(Props, ChildPropertiesAndFullNames) {
    KFbxDocumentInfo* info = KFbxDocumentInfo::Create(m, "info");
    // The bar separates the levels of a path. Two groups contain a property called
    // ApplicationName, so only the full path tells them apart.
    KFbxProperty name = info->FindPropertyHierarchical("Original|ApplicationName");
    ASSERT_TRUE(name.IsValid());
    EXPECT_EQ(name.GetHierarchicalName(), "Original|ApplicationName");
    EXPECT_STREQ(name.GetParent().GetName(), "Original");
    EXPECT_NE(name, info->FindPropertyHierarchical("LastSaved|ApplicationName"));
    EXPECT_FALSE(info->FindProperty("ApplicationName").IsValid());  // not a direct child of the root
    EXPECT_TRUE(info->FindPropertyHierarchical("original|applicationname", false).IsValid());
    EXPECT_EQ(info->FindProperty("Original").GetChildCount(), 5);
    EXPECT_TRUE(info->FindProperty("DocumentEmbeddedUrl").GetFlag(KFbxPropertyFlags::eNOT_SAVABLE));
    // Depth-first walk in creation order.
    std::vector<std::string> names;
    // The walk ends when the next property is an invalid handle. Each compound comes before its
    // children, and they come before its next sibling, so the expected list shows parents first.
    for (KFbxProperty p = info->GetFirstProperty(); p.IsValid(); p = info->GetNextProperty(p))
        names.push_back(p.GetHierarchicalName());
    const std::vector<std::string> expect = {
        "DocumentUrl", "SrcDocumentUrl", "Original", "Original|ApplicationVendor", "Original|ApplicationName",
        "Original|ApplicationVersion", "Original|DateTime_GMT", "Original|FileName", "LastSaved",
        "LastSaved|ApplicationVendor", "LastSaved|ApplicationName", "LastSaved|ApplicationVersion",
        "LastSaved|DateTime_GMT", "DocumentEmbeddedUrl"};
    EXPECT_EQ(names, expect);
    // A child added on an instance under a template property is that instance's only.
    KFbxProperty extra = KFbxProperty::Create(info->FindProperty("Original"), "Extra", DTString);
    ASSERT_TRUE(extra.IsValid());
    EXPECT_EQ(extra.GetHierarchicalName(), "Original|Extra");
    // Five children come from the class and one from this instance, while a second object of the
    // class still sees five.
    EXPECT_EQ(info->FindProperty("Original").GetChildCount(), 6);
    KFbxDocumentInfo* other = KFbxDocumentInfo::Create(m, "other");
    EXPECT_EQ(other->FindProperty("Original").GetChildCount(), 5);
    EXPECT_FALSE(other->FindPropertyHierarchical("Original|Extra").IsValid());
    // Destroying it removes it; template properties cannot be destroyed from an instance.
    EXPECT_TRUE(extra.Destroy());
    EXPECT_FALSE(info->FindPropertyHierarchical("Original|Extra").IsValid());
    // The count returns to the five class children, so removing the instance's own child left the
    // inherited ones alone.
    EXPECT_EQ(info->FindProperty("Original").GetChildCount(), 5);
    KFbxProperty url = info->FindProperty("DocumentUrl");
    EXPECT_FALSE(url.Destroy());
    EXPECT_TRUE(url.IsValid());
}

TEST_F(Props, UserPropertyTreeOnAnObject) {
    KFbxObject* o = KFbxObject::Create(m, "o");
    KFbxProperty top = KFbxProperty::Create(o, "Top", DTCompound);
    KFbxProperty a = KFbxProperty::Create(top, "A", DTInteger);
    KFbxProperty b = KFbxProperty::Create(a, "B", DTString);
    EXPECT_EQ(b.GetHierarchicalName(), "Top|A|B");
    EXPECT_EQ(o->FindPropertyHierarchical("Top|A|B"), b);
    // A path has to name every level: B lies under A, not directly under Top.
    EXPECT_FALSE(o->FindPropertyHierarchical("Top|B").IsValid());
    EXPECT_EQ(top.GetChild(0), a);
    // Asking for a child past the last one gives an invalid handle.
    EXPECT_FALSE(top.GetChild(1).IsValid());
    // Destroying a compound takes its whole subtree along. Handles to the lower properties notice
    // this and turn invalid, so they can still be asked afterwards.
    EXPECT_TRUE(top.Destroy());
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(o->GetRootProperty().GetChildCount(), 0);
    // Operations on an invalid handle answer neutrally.
    EXPECT_FALSE(a.Set(1));
    EXPECT_EQ(a.Get<int>(), 0);
    EXPECT_STREQ(a.GetName(), "");
    EXPECT_EQ(a.AddEnumValue("x"), -1);
}

TEST_F(Props, SetValueChecksAndConversions) {
    KFbxObject* o = KFbxObject::Create(m, "o");
    KFbxProperty d = KFbxProperty::Create(o, "D", DTNumber);
    KFbxProperty v = KFbxProperty::Create(o, "V", DTDouble3);
    KFbxProperty s = KFbxProperty::Create(o, "S", DTString);
    KFbxProperty r = KFbxProperty::Create(o, "R", DTObject);
    d.Set(3.7);
    // Reading a number as an integer cuts off the fraction, so 3.7 gives 3. Reading it as a vector
    // repeats the number in all three components.
    EXPECT_EQ(d.Get<int>(), 3);
    EXPECT_EQ(d.Get<fbxDouble3>(), fbxDouble3(3.7, 3.7, 3.7));
    // Writing works the same way: a single number fills every component of a vector property.
    EXPECT_TRUE(v.Set(2.0));
    EXPECT_EQ(v.Get<fbxDouble3>(), fbxDouble3(2, 2, 2));
    EXPECT_EQ(v.Get<double>(), 2.0);
    // The starting value differs from the expected one, so the check proves that the read wrote
    // its result.
    double out = 9;
    EXPECT_TRUE(v.Get(out));  // a vector read as a number gives its first component
    EXPECT_EQ(out, 2.0);
    int i = 5;
    EXPECT_FALSE(v.Get(i));  // vector to integer is not a conversion
    // A failed read still writes: the variable goes from 5 to 0. Callers cannot use its earlier
    // content as a fallback.
    EXPECT_EQ(i, 0);
    // A string property accepts a number and stores its text form.
    EXPECT_TRUE(s.Set(12));
    EXPECT_EQ(s.Get<std::string>(), "12");
    EXPECT_FALSE(r.Set(1.0));  // a reference holds no value
    // Two components cannot fill three, so the set is refused as a whole and no component changes.
    EXPECT_FALSE(v.Set(fbxDouble2(1, 2)));
    EXPECT_EQ(v.Get<fbxDouble3>(), fbxDouble3(2, 2, 2));  // failed set keeps the old value
    KFbxProperty other = KFbxProperty::Create(o, "V2", DTDouble3);
    EXPECT_TRUE(other.CopyValue(v));
    EXPECT_EQ(other.Get<fbxDouble3>(), fbxDouble3(2, 2, 2));
    // CopyValue wants equal data types and does not convert, unlike Set, so a vector is not copied
    // into a number even though it could be read as one.
    EXPECT_FALSE(d.CopyValue(v));  // different data types
}

TEST_F(Props, OwnerCanRefuseAndIsNotified) {
    TestGuarded* g = TestGuarded::Create(m, "g");
    ASSERT_NE(g, nullptr);
    KFbxProperty p = g->FindProperty("Value");
    int events = 0;
    // The handler counts events and checks that each names the property that was changed.
    g->AddEventHandler<KFbxObjectPropertyChanged>([&](const KFbxObjectPropertyChanged& e) {
        EXPECT_EQ(e.mProperty, p);
        ++events;
    });
    EXPECT_TRUE(p.Set(2.0));
    EXPECT_EQ(g->mSets, 1);
    EXPECT_EQ(events, 1);
    g->mLocked = true;
    // The refused write leaves no trace: the old value stays, and the event count is still 1.
    EXPECT_FALSE(p.Set(3.0));
    EXPECT_EQ(p.Get<double>(), 2.0);
    EXPECT_EQ(events, 1);
    g->mLocked = false;
    g->mHideValues = true;
    // The stored value is still 2, but a refused read answers with the type's zero value.
    EXPECT_EQ(p.Get<double>(), 0.0);
    // The template was built without notifications.
    EXPECT_EQ(TestGuarded::ClassId.GetRootClassDefaultPropertyHandle().Find("Value").Get<double>(), 1.0);
}

TEST_F(Props, ClonesCopyValuesAndStayIndependent) {
    KFbxNode* a = KFbxNode::Create(m, "a");
    a->FindProperty("Lcl Translation").Set(fbxDouble3(1, 2, 3));
    KFbxProperty user = KFbxProperty::Create(a, "UserValue", DTInteger);
    user.Set(9);
    // The clone has to carry over both kinds of property: the one inherited from the class with a
    // changed value, and the one that exists only on this object.
    KFbxObject* c = a->Clone();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Is(KFbxNode::ClassId));
    EXPECT_STREQ(c->GetName(), "a");
    // A clone takes the name but gets an id of its own, so ids still tell the two apart.
    EXPECT_NE(c->GetUniqueID(), a->GetUniqueID());
    EXPECT_EQ(c->FindProperty("Lcl Translation").Get<fbxDouble3>(), fbxDouble3(1, 2, 3));
    EXPECT_EQ(c->FindProperty("UserValue").Get<int>(), 9);
    // Changing the clone must not reach back to the original, so the values cannot be shared
    // between them.
    c->FindProperty("Lcl Translation").Set(fbxDouble3(4, 5, 6));
    EXPECT_EQ(a->FindProperty("Lcl Translation").Get<fbxDouble3>(), fbxDouble3(1, 2, 3));
    a->Destroy();  // the clone does not depend on the original
    EXPECT_EQ(c->FindProperty("UserValue").Get<int>(), 9);
    // This value was not set on either object, so it shows that the class default still works
    // after the original is gone.
    EXPECT_EQ(c->FindProperty("Lcl Scaling").Get<fbxDouble3>(), fbxDouble3(1, 1, 1));
    // Copy brings values over into an existing object of the class.
    KFbxNode* d = KFbxNode::Create(m, "d");
    // Copying also replaces the target's name and creates the user property, which the target did
    // not have before.
    d->Copy(*c);
    EXPECT_STREQ(d->GetName(), "a");
    EXPECT_EQ(d->FindProperty("Lcl Translation").Get<fbxDouble3>(), fbxDouble3(4, 5, 6));
    EXPECT_EQ(d->FindProperty("UserValue").Get<int>(), 9);
}

TEST_F(Props, ClassTemplatePropertiesCannotBeConnected) {
    // Keeps an instance of the class around while its template is used. The manager destroys the
    // node in TearDown, so the pointer is not needed.
    KFbxNode::Create(m, "n");
    KFbxProperty t = KFbxNode::ClassId.GetRootClassDefaultPropertyHandle().Find("Lcl Translation");
    ASSERT_TRUE(t.IsValid());
    // A template property belongs to the class, so there is no object to return.
    EXPECT_EQ(t.GetFbxObject(), nullptr);
    KFbxObject* o = KFbxObject::Create(m, "o");
    // The refusal must leave nothing on the other side either, so the object's count of
    // destination properties stays 0.
    EXPECT_FALSE(t.ConnectSrcObject(o));
    EXPECT_EQ(o->GetDstPropertyCount(), 0);
}

TEST_F(Props, NamesAndIds) {
    KFbxObject* a = KFbxObject::Create(m, "Model::Arm");
    KFbxObject* b = KFbxObject::Create(m, "plain");
    // The double colon splits a full name into name space and plain name. Without one the whole
    // name counts as the plain name and the name space is empty.
    EXPECT_STREQ(a->GetNameOnly(), "Arm");
    EXPECT_EQ(a->GetNameSpaceOnly(), "Model");
    EXPECT_STREQ(b->GetNameOnly(), "plain");
    EXPECT_EQ(b->GetNameSpaceOnly(), "");
    // Ids grow in creation order.
    EXPECT_GT(b->GetUniqueID(), a->GetUniqueID());
    // A null name is stored as an empty one, so GetName still returns a usable string.
    EXPECT_STREQ(KFbxObject::Create(m, nullptr)->GetName(), "");
}

TEST_F(Props, WalkingManyPropertiesStaysLinearAndSkipsDestroyedOnes) {
    // Many user properties on one instance, some under an inherited compound.
    KFbxDocumentInfo* info = KFbxDocumentInfo::Create(m, "info");
    KFbxProperty original = info->FindProperty("Original");
    std::vector<KFbxProperty> made;
    // With 20000 properties, a walk that searched for its place from the start at each step would
    // need about 200 million steps in total, and the test would become noticeably slow.
    for (int i = 0; i < 20000; ++i) made.push_back(KFbxProperty::Create(info, ("P" + std::to_string(i)).c_str(), DTInteger));
    KFbxProperty extraA = KFbxProperty::Create(original, "ExtraA", DTBool);
    KFbxProperty extraB = KFbxProperty::Create(original, "ExtraB", DTBool);
    // Removes the first and the last user property, the two ends of the list, where skipping
    // destroyed entries goes wrong most easily.
    made[0].Destroy();
    made[19999].Destroy();
    // Leaves a destroyed entry between the last class child of the compound and ExtraB, so both
    // the walk and GetSibling have to step over it.
    extraA.Destroy();
    int count = 0, originalKids = 0;
    bool sawP1 = false;
    for (KFbxProperty p = info->GetFirstProperty(); p.IsValid(); p = info->GetNextProperty(p)) {
        ++count;
        if (p.GetParent() == original) ++originalKids;
        if (std::string(p.GetName()) == "P1") sawP1 = true;
        ASSERT_NE(std::string(p.GetName()), "P0");
        ASSERT_NE(std::string(p.GetName()), "ExtraA");
    }
    EXPECT_TRUE(sawP1);
    EXPECT_EQ(originalKids, 6);  // five from the class, ExtraB
    // Fourteen properties come from the class, 19998 of the 20000 user properties are left, and
    // ExtraB is the last one: 20013 in all.
    EXPECT_EQ(count, 14 + 19998 + 1);
    EXPECT_EQ(original.GetChild(5), extraB);
    // The last child from the class leads on to the first live child that belongs to this
    // instance, so siblings form one sequence across the two.
    EXPECT_EQ(original.GetChild(4).GetSibling(), extraB);
    EXPECT_FALSE(extraB.GetSibling().IsValid());
    // Adding after a destroyed last child keeps the order.
    KFbxProperty tail = KFbxProperty::Create(info, "Tail", DTBool);
    // Number 19998 is the last survivor, since 19999 was destroyed, so the new property must
    // follow it directly.
    EXPECT_EQ(made[19998].GetSibling(), tail);
}

TEST_F(Props, UserPropertiesAreFoundAndConnectedAtAnyCount) {
    // Few user properties are searched differently from many; both must agree, with
    // destroyed properties, names made again, case-insensitive lookups and property
    // connections (several points per object).
    for (int n : {3, 8, 9, 40}) {
        SCOPED_TRACE(n);
        KFbxDocumentInfo* info = KFbxDocumentInfo::Create(m, "info");
        KFbxProperty original = info->FindProperty("Original");
        // Taken before anything is added, because the instance's own children are numbered after
        // those of the class.
        const int classKids = original.GetChildCount();
        KFbxObject* source = KFbxObject::Create(m, "source");
        std::vector<KFbxProperty> top, under;
        for (int i = 0; i < n; ++i) {
            const std::string name = "U" + std::to_string(i);
            top.push_back(KFbxProperty::Create(info, name.c_str(), DTInteger));
            // The same name is used at the top level and under the compound, so a lookup that
            // mixed up the two parents would return the wrong property.
            under.push_back(KFbxProperty::Create(original, name.c_str(), DTBool));
            ASSERT_TRUE(top.back().ConnectSrcObject(source));
        }
        // Removes numbers 0, 3, 6 and so on, which always includes the first one. For n = 8 that
        // is three of the eight on each level.
        for (int i = 0; i < n; i += 3) {
            top[static_cast<std::size_t>(i)].Destroy();
            under[static_cast<std::size_t>(i)].Destroy();
        }
        int liveUnder = 0;
        for (int i = 0; i < n; ++i) {
            const std::string name = "U" + std::to_string(i);
            const bool gone = i % 3 == 0;
            EXPECT_EQ(info->FindProperty(name.c_str()).IsValid(), !gone) << name;
            EXPECT_EQ(original.Find(name.c_str()).IsValid(), !gone) << name;
            const std::string lower = "u" + std::to_string(i);
            EXPECT_EQ(info->FindProperty(lower.c_str(), false).IsValid(), !gone) << lower;
            // The names differ only in the case of their first letter, so the case-sensitive
            // lookup must find nothing, whether the property still exists or not.
            EXPECT_FALSE(info->FindProperty(lower.c_str(), true).IsValid()) << lower;
            if (!gone) {
                EXPECT_EQ(info->FindProperty(name.c_str()), top[static_cast<std::size_t>(i)]);
                // Survivors close the gaps. For n = 8, U1 is the first child after those of the
                // class, U2 the second and U4 the third, so the index counts live ones rather than
                // using i.
                EXPECT_EQ(original.GetChild(classKids + liveUnder), under[static_cast<std::size_t>(i)]);
                EXPECT_EQ(top[static_cast<std::size_t>(i)].GetSrcObjectCount(), 1);
                ++liveUnder;
            }
        }
        EXPECT_EQ(original.GetChildCount(), classKids + liveUnder);
        // The term (n + 2) / 3 is n / 3 rounded up, the number destroyed. For n = 8 that is 3,
        // which leaves 5 connections, so a destroyed property must also have dropped its link on
        // the source's side.
        EXPECT_EQ(source->GetDstPropertyCount(), n - (n + 2) / 3);
        // A name made again is the new property.
        KFbxProperty again = KFbxProperty::Create(info, "U0", DTString);
        EXPECT_EQ(info->FindProperty("U0"), again);
        EXPECT_TRUE(again.ConnectSrcObject(source));
        // New connections are added at the end, so the latest one has the highest index.
        EXPECT_EQ(source->GetDstProperty(source->GetDstPropertyCount() - 1), again);
        // String values: empty and set, copied.
        again.Set(std::string());
        EXPECT_EQ(again.Get<std::string>(), "");
        again.Set(std::string("text"));
        KFbxDocumentInfo* copy = KFbxDocumentInfo::Create(m, "copy");
        // The target has no U0 of its own, so copying has to create the property as well as bring
        // over its text.
        copy->Copy(*info);
        EXPECT_EQ(copy->FindProperty("U0").Get<std::string>(), "text");
        // U1 is among the survivors for every n. Destroying the object it was connected to must
        // remove the link from the property's side as well.
        source->Destroy();
        EXPECT_EQ(top[1].GetSrcObjectCount(), 0);
        // The copy and the information object are removed at the end of each round, so they do not
        // pile up in the shared manager.
        copy->Destroy();
        info->Destroy();
    }
}
