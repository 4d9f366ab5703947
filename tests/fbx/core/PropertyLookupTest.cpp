// Lookups of a fixed list of properties resolved once per class page must answer what a
// lookup by name answers, whatever objects, pages and managers come and go.
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxPropertyLookup.h"
#include "fbx/core/KFbxSdkManager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace fbx;

namespace {

constexpr const char* kNames[] = {"UpAxis", "UnitScaleFactor", "Extra", "TimeMode"};

const KFbxPropertyLookup& Lookup() {
    static const KFbxPropertyLookup lookup{"UpAxis", "UnitScaleFactor", "Extra", "TimeMode"};
    return lookup;
}

void ExpectSameAsByName(const KFbxObject& o) {
    KFbxProperty found[4];
    Lookup().Find(o, found);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(kNames[k]);
        EXPECT_EQ(found[k], o.FindProperty(kNames[k]));
        EXPECT_EQ(found[k].IsValid(), o.FindProperty(kNames[k]).IsValid());
    }
}

TEST(PropertyLookupTest, AnswersAsALookupByNameAcrossObjectsAndManagers) {
    for (int round = 0; round < 2; ++round) {
        // A manager destroyed between rounds frees its class pages; the next one's
        // pages may take the same addresses and must not be taken for the old ones.
        auto m = std::unique_ptr<KFbxSdkManager, void (*)(KFbxSdkManager*)>(KFbxSdkManager::Create(),
                                                                             [](KFbxSdkManager* p) { p->Destroy(); });
        auto* a = KFbxGlobalSettings::Create(m.get(), "a");
        auto* b = KFbxGlobalSettings::Create(m.get(), "b");
        // "Extra" exists only on b, as its own property.
        KFbxProperty::Create(b, "Extra", DTInteger);
        ExpectSameAsByName(*a);
        ExpectSameAsByName(*b);
        KFbxProperty found[4];
        Lookup().Find(*b, found);
        EXPECT_TRUE(found[2].IsValid());
        EXPECT_EQ(found[2].GetFbxObject(), b);
        EXPECT_EQ(found[0].GetFbxObject(), b);
        Lookup().Find(*a, found);
        EXPECT_FALSE(found[2].IsValid());
    }
}

TEST(PropertyLookupTest, AClassPropertyDestroyedAfterALookupIsNotFoundAgain) {
    KFbxSdkManager* m = KFbxSdkManager::Create();
    auto* a = KFbxGlobalSettings::Create(m, "a");
    ExpectSameAsByName(*a);
    // The class page is rebuilt once its last instance is gone (the manager below).
    KFbxProperty onClass = a->GetClassRootProperty().Find("TimeMode");
    ASSERT_TRUE(onClass.IsValid());
    ASSERT_TRUE(onClass.Destroy());
    EXPECT_FALSE(a->FindProperty("TimeMode").IsValid());
    ExpectSameAsByName(*a);
    m->Destroy();
}

TEST(PropertyLookupTest, AllInheritedSeesValuesSetAndOwnPropertiesOfListedNames) {
    static const KFbxPropertyLookup onPage{"UpAxis", "UnitScaleFactor"};
    KFbxSdkManager* m = KFbxSdkManager::Create();
    auto* fresh = KFbxGlobalSettings::Create(m, "fresh");
    auto* set = KFbxGlobalSettings::Create(m, "set");
    auto* other = KFbxGlobalSettings::Create(m, "other");
    auto* same = KFbxGlobalSettings::Create(m, "same");
    set->FindProperty("UnitScaleFactor").Set(2.5);
    other->FindProperty("FrontAxis").Set(0);  // not in the list
    // Setting the inherited value again owns nothing.
    same->FindProperty("UpAxis").Set(same->GetClassRootProperty().Find("UpAxis").Get<int>());
    EXPECT_TRUE(onPage.AllInherited(*fresh));
    EXPECT_FALSE(onPage.AllInherited(*set));
    EXPECT_TRUE(onPage.AllInherited(*other));
    EXPECT_TRUE(onPage.AllInherited(*same));
    // A listed name that is not on the class page may be an object's own property.
    EXPECT_FALSE(Lookup().AllInherited(*fresh));
    m->Destroy();
}

}  // namespace
