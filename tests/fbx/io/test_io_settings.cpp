// I/O settings: the FBX option groups with their defaults, path lookup and
// typed access.
#include <gtest/gtest.h>

#include <string>

#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxIOPluginRegistry.h"
#include "fbx/io/KFbxIOSettings.h"

namespace {

using fbx::KFbxIOSettings;

// Each test gets a new manager and one settings object named "IOSRoot". The name matters: the path
// tests use it as an optional first segment of a path.
class IoSettings : public ::testing::Test {
protected:
    void SetUp() override {
        mgr = fbx::KFbxSdkManager::Create();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests use both
        // pointers without checking them again.
        ASSERT_NE(mgr, nullptr);
        ios = KFbxIOSettings::Create(mgr, "IOSRoot");
        ASSERT_NE(ios, nullptr);
    }
    void TearDown() override { mgr->Destroy(); }
    fbx::KFbxSdkManager* mgr = nullptr;
    KFbxIOSettings* ios = nullptr;
};

TEST_F(IoSettings, FbxOptionDefaults) {
    struct BoolCase {
        const char* path;
        bool value;
    };
    const BoolCase bools[] = {
        {"Export|AdvOptGrp|Fbx|Compress_Arrays", true},
        {"Export|AdvOptGrp|Fbx|EMBEDDED", false},
        {"Export|AdvOptGrp|Fbx|COLLAPSE EXTERNALS", true},
        {"Export|AdvOptGrp|Fbx|Template", false},
        {"Export|AdvOptGrp|Fbx|Global_Settings", true},
        {"Export|AdvOptGrp|Fbx|Constraint", true},
        {"Import|AdvOptGrp|FileFormat|Fbx|Model", true},
        {"Import|AdvOptGrp|FileFormat|Fbx|Animation", true},
        {"Import|AdvOptGrp|FileFormat|Fbx|Merge_Layer_and_Timewarp", false},
        {"Import|AdvOptGrp|FileFormat|Fbx|Template", false},
        {"Import|AdvOptGrp|FileFormat|Fbx|Global_Settings", true},
    };
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.path);
        // A typed getter returns the caller's default for an unknown path, so validity is checked
        // first. The ASSERT ends the whole test at the first missing option.
        ASSERT_TRUE(ios->GetProperty(c.path).IsValid());
        // The opposite default shows that the option, not the default, answered.
        EXPECT_EQ(ios->GetBoolProp(c.path, !c.value), c.value);
    }
    // The fallback -1 differs from each expected number, so a path that no longer resolves fails
    // here instead of passing by chance.
    EXPECT_EQ(ios->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", -1), 1);
    EXPECT_EQ(ios->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Minsize", -1), 1024);
    EXPECT_EQ(ios->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Held_MB", -1), 256);
    EXPECT_EQ(ios->GetIntProp("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", -1), 0);
    // An option that holds an empty string must give "", while a missing one would give the
    // fallback "x".
    EXPECT_EQ(ios->GetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", "x"), "");
    EXPECT_EQ(ios->GetStringProp("Export|AdvOptGrp|Fbx|Embedded_Skipped_Properties", "x"), "");
    EXPECT_EQ(ios->GetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", "x"), "");
}

TEST_F(IoSettings, LabelsAndEnumerations) {
    // Labels are separate from the names used in paths: both groups are called "Fbx" in their
    // paths, yet the export one is labelled "FBX File Format". The two Global_Settings labels
    // differ only in the case of one letter.
    EXPECT_EQ(ios->GetProperty("Export|AdvOptGrp|Fbx").GetLabel(), "FBX File Format");
    EXPECT_EQ(ios->GetProperty("Import|AdvOptGrp|FileFormat|Fbx").GetLabel(), "Fbx");
    EXPECT_EQ(ios->GetProperty("Export|AdvOptGrp|Fbx|Compress_Minsize").GetLabel(), "Compress MinSize");
    EXPECT_EQ(ios->GetProperty("Import|AdvOptGrp|FileFormat|Fbx|Global_Settings").GetLabel(), "Global Settings");
    EXPECT_EQ(ios->GetProperty("Export|AdvOptGrp|Fbx|Global_Settings").GetLabel(), "Global settings");

    fbx::KFbxProperty version = ios->GetProperty("Export|AdvOptGrp|Fbx|ExportFileVersion");
    // Fatal, because the reads of items 0 and 3 below need all four items to exist.
    ASSERT_EQ(version.GetEnumCount(), 4);
    EXPECT_STREQ(version.GetEnumValue(0), "FBX201100");
    EXPECT_STREQ(version.GetEnumValue(3), "FBX200611");
    // An enumeration option's value is the index of its item, so the default 0 selects
    // "FBX201100".
    EXPECT_EQ(ios->GetEnumProp("Export|AdvOptGrp|Fbx|ExportFileVersion", -1), 0);
    fbx::KFbxProperty ascii = ios->GetProperty("Export|AdvOptGrp|Fbx|AsciiFbx");
    ASSERT_EQ(ascii.GetEnumCount(), 2);
    EXPECT_STREQ(ascii.GetEnumValue(1), "ASCII");

    EXPECT_TRUE(ios->SetEnumProp("Export|AdvOptGrp|Fbx|AsciiFbx", 1));
    EXPECT_EQ(ios->GetEnumProp("Export|AdvOptGrp|Fbx|AsciiFbx", -1), 1);
    // With two items the valid indexes are 0 and 1. Setting 2 is refused and must leave the
    // earlier value 1 in place.
    EXPECT_FALSE(ios->SetEnumProp("Export|AdvOptGrp|Fbx|AsciiFbx", 2));  // no such item
    EXPECT_EQ(ios->GetEnumProp("Export|AdvOptGrp|Fbx|AsciiFbx", -1), 1);
}

TEST_F(IoSettings, PathLookupWithAndWithoutRootName) {
    const char* plain = "Export|AdvOptGrp|Fbx|EMBEDDED";
    const char* rooted = "IOSRoot|Export|AdvOptGrp|Fbx|EMBEDDED";
    EXPECT_EQ(ios->GetProperty(plain), ios->GetProperty(rooted));
    // Each write goes through one spelling and is read through the other. The fallback is the
    // opposite of the value written, so a failed lookup can't pass.
    EXPECT_TRUE(ios->SetBoolProp(rooted, true));
    EXPECT_TRUE(ios->GetBoolProp(plain, false));
    EXPECT_TRUE(ios->SetBoolProp(plain, false));
    EXPECT_FALSE(ios->GetBoolProp(rooted, true));

    // Paths that name no option give the default; setters change nothing.
    const char* missing[] = {"Export|AdvOptGrp|Fbx|NoSuchOption",
                             "IOSRoot|Export|AdvOptGrp|Fbx|NoSuchOption",
                             "",
                             "IOSRoot|",
                             "IOSRoot",
                             "Export||Fbx|EMBEDDED",
                             "export|AdvOptGrp|Fbx|EMBEDDED",  // names are case-sensitive
                             "Other|Export|AdvOptGrp|Fbx|EMBEDDED"};
    for (const char* p : missing) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(ios->GetProperty(p).IsValid());
        EXPECT_EQ(ios->GetIntProp(p, 77), 77);
        // EMBEDDED is false by default, so a misspelt path that wrongly resolved to it would give
        // false here instead of the fallback true.
        EXPECT_TRUE(ios->GetBoolProp(p, true));
        EXPECT_EQ(ios->GetStringProp(p, "dflt"), "dflt");
        EXPECT_DOUBLE_EQ(ios->GetDoubleProp(p, 2.5), 2.5);
        EXPECT_FALSE(ios->SetIntProp(p, 3));
        EXPECT_FALSE(ios->SetStringProp(p, "v"));
    }
    // A null path counts as one that names no option: the property is invalid and the getter
    // returns the caller's default.
    EXPECT_FALSE(ios->GetProperty(nullptr).IsValid());
    EXPECT_EQ(ios->GetIntProp(nullptr, 5), 5);
}

TEST_F(IoSettings, TypedSettersRoundTrip) {
    EXPECT_TRUE(ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", 9));
    EXPECT_EQ(ios->GetIntProp("IOSRoot|Export|AdvOptGrp|Fbx|Compress_Level", 0), 9);
    EXPECT_TRUE(ios->SetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", "Walk"));
    EXPECT_EQ(ios->GetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", ""), "Walk");
    // Compress_Minsize is read as an integer elsewhere; writing it as a double converts, so 2048.0
    // comes back as 2048.
    EXPECT_TRUE(ios->SetDoubleProp("Export|AdvOptGrp|Fbx|Compress_Minsize", 2048.0));
    EXPECT_EQ(ios->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Minsize", 0), 2048);

    // Values belong to one settings object: a second one keeps the defaults.
    KFbxIOSettings* other = KFbxIOSettings::Create(mgr, "IOSRoot");
    ASSERT_NE(other, nullptr);
    // The first object now holds 9 and "Walk". The second has the same manager and root name, so
    // values shared through either would show up here.
    EXPECT_EQ(other->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", 0), 1);
    EXPECT_EQ(other->GetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", "x"), "");
}

TEST_F(IoSettings, GroupsAreAddedOnlyWhenAbsent) {
    // Both options are moved off their defaults (1 and true) first, so that a second fill that
    // reset them would be noticed.
    ASSERT_TRUE(ios->SetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", 6));
    ASSERT_TRUE(ios->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Model", false));
    const int children = ios->GetProperty("Export|AdvOptGrp|Fbx").GetChildCount();
    fbx::KFbxIOPluginRegistry::Get(mgr)->FillIOSettings(*ios);
    EXPECT_EQ(ios->GetIntProp("Export|AdvOptGrp|Fbx|Compress_Level", 0), 6);
    EXPECT_FALSE(ios->GetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Model", true));
    // An unchanged child count shows that the second fill added no duplicate options. The parent
    // group must still hold just the one Fbx group.
    EXPECT_EQ(ios->GetProperty("Export|AdvOptGrp|Fbx").GetChildCount(), children);
    EXPECT_EQ(ios->GetProperty("Export|AdvOptGrp").GetChildCount(), 1);
}

}  // namespace
