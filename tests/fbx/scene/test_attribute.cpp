/*
 * Exercises node attribute classes through the manager m and the scene that the shared fixture
 * supplies. Objects are created by class name or by a class's Create, and then their type number,
 * type name, type flags, property defaults and data types are compared with fixed tables. The type
 * of a marker or skeleton is changed on a live object to see which names, flags and colour rules
 * move with it, and Copy and Clone must carry that type over. Camera tests tie the default focal
 * length to the default angle, since the two convert into each other through the film aperture.
 */
#include "fbx/scene/KFbxCachedEffect.h"
#include "fbx/scene/KFbxCamera.h"
#include "fbx/scene/KFbxCameraSwitcher.h"
#include "fbx/scene/KFbxLight.h"
#include "fbx/scene/KFbxLodGroup.h"
#include "fbx/scene/KFbxMarker.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNull.h"
#include "fbx/scene/KFbxOpticalReference.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "test_node_fixture.h"

#include <cmath>
#include <string>
#include <vector>

using namespace fbx;
using scenetest::Near3;
using scenetest::SceneFixture;

namespace {

using AttributeTest = SceneFixture;
using Flags = std::vector<std::string>;

// Each row is checked on an object created from the class id that FindClass returns for its name,
// so a class that is not registered stops the test at the first ASSERT. All rows share the object
// prefix and the file type name "NodeAttribute"; the type number and type name tell them apart.
TEST_F(AttributeTest, ClassesReportTheirTypeNumbersNamesAndFlags) {
    struct Row {
        const char* className;
        int type;
        const char* typeName;
        Flags flags;
    } const rows[] = {
        {"KFbxNodeAttribute", 0, "NodeAttribute", {}},
        {"KFbxNull", 1, "Null", {"Null"}},
        {"KFbxMarker", 2, "Marker", {"Marker"}},
        {"KFbxSkeleton", 3, "Root", {"Null", "Skeleton", "Root"}},
        {"KFbxCamera", 7, "Camera", {"Camera"}},
        {"KFbxCameraSwitcher", 9, "CameraSwitcher", {}},
        {"KFbxLight", 10, "Light", {"Light"}},
        {"KFbxOpticalReference", 11, "Optical", {"Marker"}},
        {"KFbxLodGroup", 18, "LodGroup", {}},
        {"KFbxCachedEffect", 20, "CachedEffect", {"Cached_Effect"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.className);
        const kFbxClassId id = m->FindClass(r.className);
        ASSERT_TRUE(id.IsValid());
        EXPECT_TRUE(id.Is(KFbxNodeAttribute::ClassId));
        EXPECT_STREQ(id.GetObjectTypePrefix(), "NodeAttribute::");
        EXPECT_STREQ(id.GetFbxFileTypeName(true), "NodeAttribute");
        // CreateObject returns the base KFbxObject pointer. The IsRuntime assertion has to come
        // before the static_cast below, because the cast itself checks nothing.
        KFbxObject* o = m->CreateObject(id, "a");
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->IsRuntime(KFbxNodeAttribute::ClassId));
        auto* a = static_cast<KFbxNodeAttribute*>(o);
        EXPECT_EQ(static_cast<int>(a->GetAttributeType()), r.type);
        EXPECT_STREQ(a->GetTypeName(), r.typeName);
        // The row with type 0 is the base class; its flags are not compared, so the empty list in
        // that row states no expectation.
        if (r.type != 0) {
            EXPECT_EQ(a->GetTypeFlags(), r.flags);
        }
        // The node takes its type from its default attribute.
        KFbxNode* n = KFbxNode::Create(scene, "n");
        // The node is new in every round, so the name read from it can come only from the
        // attribute just added. A skeleton that was never given a type, for example, makes its
        // node report "Root".
        n->AddNodeAttribute(a);
        EXPECT_STREQ(n->GetTypeName(), r.typeName);
    }
    // The readers find the base class by the FBX type name.
    EXPECT_EQ(m->FindFbxFileClass("NodeAttribute", ""), KFbxNodeAttribute::ClassId);
}

// One marker and one skeleton are retyped in place, so these checks also show that nothing from
// the previous type lingers. A marker changes its name but keeps the single flag "Marker"; a
// skeleton changes its name, its flags and the way it treats its colour.
TEST_F(AttributeTest, MarkerAndSkeletonNamesFollowTheirType) {
    KFbxMarker* mk = KFbxMarker::Create(m, "mk");
    const std::pair<KFbxMarker::EType, const char*> markers[] = {{KFbxMarker::eSTANDARD, "Marker"},
                                                                 {KFbxMarker::eOPTICAL, "OpticalMarker"},
                                                                 {KFbxMarker::eFK_EFFECTOR, "FKEffector"},
                                                                 {KFbxMarker::eIK_EFFECTOR, "IKEffector"}};
    for (const auto& [type, name] : markers) {
        mk->SetType(type);
        EXPECT_STREQ(mk->GetTypeName(), name);
        EXPECT_EQ(mk->GetTypeFlags(), Flags{"Marker"});
    }
    KFbxSkeleton* sk = KFbxSkeleton::Create(m, "sk");
    // A new skeleton already answers eROOT before SetSkeletonType has been called;
    // CopyCarriesMarkerAndSkeletonTypes shows that the type still counts as not set.
    EXPECT_EQ(sk->GetSkeletonType(), KFbxSkeleton::eROOT);
    // savesColor drives two checks: the colour property carries eNOT_SAVABLE exactly when it is
    // false, and SetLimbNodeColor returns the same value. eEFFECTOR shares the name, flags and
    // colour rule of eROOT.
    struct {
        KFbxSkeleton::ESkeletonType type;
        const char* name;
        Flags flags;
        bool savesColor;
    } const skeletons[] = {
        {KFbxSkeleton::eLIMB, "Limb", {"Skeleton"}, true},
        {KFbxSkeleton::eLIMB_NODE, "LimbNode", {"Skeleton"}, true},
        {KFbxSkeleton::eEFFECTOR, "Root", {"Null", "Skeleton", "Root"}, false},
        {KFbxSkeleton::eROOT, "Root", {"Null", "Skeleton", "Root"}, false},
    };
    // The order of the rows matters. The two limb types come first, so red is stored while the
    // colour is still accepted, and eROOT comes last, so sk is a root in the checks after the
    // loop.
    for (const auto& s : skeletons) {
        SCOPED_TRACE(s.name);
        sk->SetSkeletonType(s.type);
        EXPECT_STREQ(sk->GetTypeName(), s.name);
        EXPECT_EQ(sk->GetTypeFlags(), s.flags);
        EXPECT_EQ(sk->Color().GetFlag(KFbxPropertyFlags::eNOT_SAVABLE), !s.savesColor);
        EXPECT_EQ(sk->SetLimbNodeColor(KFbxColor(1, 0, 0)), s.savesColor);
    }
    // The last accepted colour stays; a root refused it.
    EXPECT_TRUE(Near3(sk->Color().Get<fbxDouble3>(), 1, 0, 0));
    // Green is refused because sk ended the loop as a root, and the read after it still finds red:
    // a refused call leaves the stored value alone.
    EXPECT_FALSE(sk->SetLimbNodeColor(KFbxColor(0, 1, 0)));
    EXPECT_TRUE(Near3(sk->Color().Get<fbxDouble3>(), 1, 0, 0));
    // One skeleton's flag does not leak into another instance.
    KFbxSkeleton* limb = KFbxSkeleton::Create(m, "limb");
    // Giving limb its type clears eNOT_SAVABLE on limb alone. If the flag were written to data
    // shared by the class, sk would lose it too, which the second check below would show.
    limb->SetSkeletonType(KFbxSkeleton::eLIMB_NODE);
    EXPECT_FALSE(limb->Color().GetFlag(KFbxPropertyFlags::eNOT_SAVABLE));
    EXPECT_TRUE(sk->Color().GetFlag(KFbxPropertyFlags::eNOT_SAVABLE));
    EXPECT_DOUBLE_EQ(limb->Size().Get(), 100.0);
    EXPECT_DOUBLE_EQ(limb->LimbLength().Get(), 1.0);
    EXPECT_TRUE(limb->LimbLength().GetFlag(KFbxPropertyFlags::eHIDDEN));
    EXPECT_TRUE(Near3(limb->Color().Get<fbxDouble3>(), 0.8, 0.8, 0.8));
}

// Pins the values a new camera has before anything is set, then the types, flags, enumerations and
// limits behind them. Files that leave a property out depend on such defaults, so a changed number
// here changes how a camera reads.
TEST_F(AttributeTest, NewCameraHasTheDocumentedDefaults) {
    KFbxCamera* c = KFbxCamera::Create(m, "cam");
    // The value 2 is the entry "Vertical" in the enumeration table further down, which is why the
    // focal length below follows from the film height.
    EXPECT_EQ(c->ApertureMode().Get(), 2);
    // The comparison is exact on purpose: this is 25.115 rounded to single precision and held as a
    // double, so storing the double 25.115 would fail.
    EXPECT_EQ(c->FieldOfView().Get(), 25.114999771118164);
    // Agrees with the default angle and film height: 0.612 * 25.4 / 2 = 7.7724, divided by
    // tan(25.115 / 2 degrees), about 0.22275, gives about 34.893. Changing one of these defaults
    // alone breaks the agreement.
    EXPECT_NEAR(c->FocalLength().Get(), 34.89327621672628, 1e-9);
    EXPECT_DOUBLE_EQ(c->NearPlane().Get(), 10.0);
    EXPECT_DOUBLE_EQ(c->FarPlane().Get(), 4000.0);
    EXPECT_DOUBLE_EQ(c->FieldOfViewX().Get(), 40.0);
    EXPECT_DOUBLE_EQ(c->FieldOfViewY().Get(), 40.0);
    // Width over height of the default film, 0.816 / 0.612, about 1.3333; the same two sizes
    // return in the conversion test.
    EXPECT_DOUBLE_EQ(c->FilmAspectRatio().Get(), 0.816 / 0.612);
    EXPECT_TRUE(Near3(c->Position().Get(), 0, 0, -50));
    EXPECT_TRUE(Near3(c->UpVector().Get(), 0, 1, 0));
    EXPECT_TRUE(Near3(c->BackgroundColor().Get(), 0.63, 0.63, 0.63));
    EXPECT_EQ(c->GetProjectionType(), KFbxCamera::ePERSPECTIVE);
    EXPECT_EQ(c->FrameSamplingCount().Get(), 7);
    EXPECT_TRUE(Near3(c->Color().Get<fbxDouble3>(), 0.8, 0.8, 0.8)) << "the base colour is there too";

    // Data types, flags, ranges and enumerations of a representative set.
    struct {
        const char* name;
        const char* type;
        unsigned flags;
    } const types[] = {{"Position", "Vector", 9},       {"Roll", "Roll", 9},
                       {"OpticalCenterX", "OpticalCenterX", 9}, {"FieldOfView", "FieldOfView", 9},
                       {"FieldOfViewX", "FieldOfViewX", 9},     {"FocalLength", "Number", 9},
                       {"AudioColor", "Vector3D", 0},           {"NearPlane", "Number", 0},
                       {"Background Texture", "object", 0},     {"FrameSamplingCount", "Integer", 0},
                       {"AspectRatioMode", "Enum", 0},          {"BackPlaneDistance", "Number", 9}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        KFbxProperty p = c->FindProperty(t.name);
        // The property must be valid before its data type is asked for, so a misspelt or missing
        // name ends the test here with the name in the trace.
        ASSERT_TRUE(p.IsValid());
        EXPECT_STREQ(p.GetPropertyDataType().GetName(), t.type);
        // The whole flag word is compared, so an additional flag fails as surely as a missing one.
        EXPECT_EQ(p.GetFlags(), t.flags);
    }
    // value is the default, count the number of entries, and text the entry found at the default.
    // For GateFit that means value 0, six entries and "No Fit" at 0, so reordering an enumeration
    // is caught as well as shortening it.
    struct {
        const char* name;
        int value;
        int count;
        const char* text;
    } const enums[] = {{"ApertureMode", 2, 4, "Vertical"},
                       {"GateFit", 0, 6, "No Fit"},
                       {"FilmFormatIndex", 0, 12, "Aperture Format"},
                       {"CameraFormat", 0, 11, "Custom Format"},
                       {"ViewFrustumBackPlaneMode", 2, 3, "When Media"},
                       {"BackPlaneDistanceMode", 1, 2, "Absolute From Camera"},
                       {"SafeAreaDisplayStyle", 1, 2, "Square"},
                       {"CameraProjectionType", 0, 2, "Perspective"},
                       {"FrameSamplingType", 1, 2, "Stochastic"},
                       {"AspectRatioMode", 0, 5, "Window Size"}};
    for (const auto& e : enums) {
        SCOPED_TRACE(e.name);
        KFbxProperty p = c->FindProperty(e.name);
        EXPECT_EQ(p.Get<int>(), e.value);
        EXPECT_EQ(p.GetEnumCount(), e.count);
        EXPECT_STREQ(p.GetEnumValue(e.value), e.text);
    }
    KFbxProperty fov = c->FieldOfView();
    EXPECT_EQ(fov.GetMinLimit(), 1.0);
    EXPECT_EQ(fov.GetMaxLimit(), 179.0);
    EXPECT_EQ(c->PixelAspectRatio().GetMinLimit(), 0.05);
    EXPECT_EQ(c->FarPlane().GetMaxLimit(), 600000.0);
    // Ranges are stored, not enforced.
    EXPECT_TRUE(c->FieldOfView().Set(200.0));
    // 200 lies above the maximum of 179 checked above, and it comes back unclamped. Code that
    // needs an angle in range has to check the limits itself.
    EXPECT_DOUBLE_EQ(c->FieldOfView().Get(), 200.0);

    // A second camera reads the same defaults through the class template.
    KFbxCamera* second = KFbxCamera::Create(m, "second");
    EXPECT_NEAR(second->FocalLength().Get(), 34.89327621672628, 1e-9);
    // The first camera now holds 200, so reading 25.115 here also shows that its write stayed in
    // that one object.
    EXPECT_EQ(second->FieldOfView().Get(), 25.114999771118164);
}

// Both conversions work on the film size in millimetres: focal length = inches * 25.4 / 2 /
// tan(angle / 2). The aperture mode chooses which side of the film counts, so the same 40 degrees
// gives about 21.35 for the height and about 28.47 for the width.
TEST_F(AttributeTest, FocalLengthAndAngleConvertThroughTheAperture) {
    KFbxCamera* c = KFbxCamera::Create(m, "cam");
    // Zero is answered with zero in both directions. The plain formula would divide by tan(0)
    // here, and the inverse would divide by a focal length of 0.
    EXPECT_EQ(c->ComputeFocalLength(0), 0.0);
    EXPECT_EQ(c->ComputeFieldOfView(0), 0.0);
    const double pi = 3.14159265358979323846;
    // Vertical aperture (the default) uses the film height.
    EXPECT_NEAR(c->ComputeFocalLength(40), 0.612 * 25.4 / 2 / std::tan(20 * pi / 180), 1e-12);
    c->SetApertureMode(KFbxCamera::eHORIZONTAL);
    EXPECT_NEAR(c->ComputeFocalLength(40), 0.816 * 25.4 / 2 / std::tan(20 * pi / 180), 1e-12);
    // The squeeze ratio multiplies the film width, so the focal length for 40 degrees doubles from
    // about 28.47 to about 56.95.
    c->FilmSqueezeRatio().Set(2.0);
    EXPECT_NEAR(c->ComputeFocalLength(40), 0.816 * 25.4 * 2 / 2 / std::tan(20 * pi / 180), 1e-12);
    // The two conversions are inverse to each other.
    for (double angle : {1.0, 25.115, 40.0, 90.0, 170.0}) {
        SCOPED_TRACE(angle);
        // The round trip runs with the horizontal mode and the squeeze of 2 still set, so both
        // conversions must use the same effective width. The angles reach from 1 to 170 degrees,
        // where the tangent becomes very small or very large.
        EXPECT_NEAR(c->ComputeFieldOfView(c->ComputeFocalLength(angle)), angle, 1e-9);
    }
}

TEST_F(AttributeTest, LightNullAndOtherAttributesHaveTheirDefaults) {
    KFbxLight* l = KFbxLight::Create(m, "light");
    EXPECT_EQ(l->GetLightType(), KFbxLight::ePOINT);
    EXPECT_TRUE(Near3(l->LightColor().Get(), 1, 1, 1));
    // The light's own colour has flags 9, whereas the colour that KFbxNull shows below has none;
    // the two must not be given the same flags.
    EXPECT_EQ(l->LightColor().GetFlags(), 9u);
    EXPECT_DOUBLE_EQ(l->Intensity().Get(), 100.0);
    EXPECT_DOUBLE_EQ(l->ConeAngle().Get(), 45.0);
    EXPECT_DOUBLE_EQ(l->Fog().Get(), 50.0);
    EXPECT_TRUE(l->CastLight().Get());
    EXPECT_FALSE(l->CastShadows().Get());
    // Wrapping the expected text in std::string makes EXPECT_EQ compare characters; with two plain
    // char pointers it would compare addresses.
    EXPECT_EQ(l->FindProperty("LightType").GetEnumValue(2), std::string("Spot Light"));
    EXPECT_EQ(l->FindProperty("DecayType").GetEnumValue(3), std::string("Cubic"));
    EXPECT_EQ(l->FileName().Get(), "");
    l->SetLightType(KFbxLight::eSPOT);
    EXPECT_EQ(l->GetLightType(), KFbxLight::eSPOT);
    // Other attributes keep the base colour and its flags.
    KFbxNull* nu = KFbxNull::Create(m, "null");
    EXPECT_TRUE(Near3(nu->Color().Get<fbxDouble3>(), 0.8, 0.8, 0.8));
    EXPECT_EQ(nu->Color().GetFlags(), 0u);
    EXPECT_DOUBLE_EQ(nu->Size().Get(), 100.0);
    EXPECT_EQ(nu->Look().Get(), 1);
    // Looks the text up by the current value, so this holds only while entry 1 is "Cross".
    EXPECT_STREQ(nu->Look().GetEnumValue(nu->Look().Get()), "Cross");

    KFbxMarker* mk = KFbxMarker::Create(m, "mk");
    EXPECT_EQ(mk->Look().Get(), 0);
    EXPECT_STREQ(mk->Look().GetEnumValue(3), "Sphere");
    EXPECT_STREQ(mk->IKPivot().GetPropertyDataType().GetName(), "Vector3D");

    KFbxCameraSwitcher* sw = KFbxCameraSwitcher::Create(m, "sw");
    EXPECT_EQ(sw->CameraIndex().Get(), 1);
    EXPECT_EQ(sw->CameraIndex().GetFlags(), 9u);

    KFbxLodGroup* lod = KFbxLodGroup::Create(m, "lod");
    EXPECT_DOUBLE_EQ(lod->MinDistance().Get(), -100.0);
    EXPECT_DOUBLE_EQ(lod->MaxDistance().Get(), 100.0);
    EXPECT_STREQ(lod->Thresholds().GetPropertyDataType().GetName(), "Compound");

    KFbxCachedEffect* ce = KFbxCachedEffect::Create(m, "ce");
    EXPECT_EQ(ce->Category().Get(), 3);
    // The system flag changes what a cached effect reports: without it the first test reads
    // "CachedEffect" and the flag "Cached_Effect", with it both become "Null".
    ce->SetObjectFlags(KFbxObject::eSYSTEM_FLAG, true);
    EXPECT_STREQ(ce->GetTypeName(), "Null");
    EXPECT_EQ(ce->GetTypeFlags(), Flags{"Null"});

    KFbxOpticalReference* op = KFbxOpticalReference::Create(m, "op");
    EXPECT_TRUE(op->Color().IsValid());
    // A name the object does not have yields an invalid property, not an error, so callers test
    // IsValid.
    EXPECT_FALSE(op->FindProperty("Size").IsValid());
}

// Values on both sides of the table, 99 and -1, must give "Unidentified" and not an access outside
// it, since a type number may come from a cast integer.
TEST_F(AttributeTest, AttributeTypeTextsCoverTheTable) {
    EXPECT_STREQ(AttributeTypeText(KFbxNodeAttribute::eMESH), "Mesh");
    EXPECT_STREQ(AttributeTypeText(KFbxNodeAttribute::eCACHED_EFFECT), "CachedEffect");
    EXPECT_STREQ(AttributeTypeText(static_cast<KFbxNodeAttribute::EAttributeType>(99)), "Unidentified");
    EXPECT_STREQ(AttributeTypeText(static_cast<KFbxNodeAttribute::EAttributeType>(-1)), "Unidentified");
}

// The type of a marker or skeleton is checked after both ways of duplicating: Copy into an object
// that already exists, and Clone, which makes a new one.
TEST_F(AttributeTest, CopyCarriesMarkerAndSkeletonTypes) {
    KFbxMarker* mk = KFbxMarker::Create(m, "mk");
    mk->SetType(KFbxMarker::eIK_EFFECTOR);
    KFbxMarker* mk2 = KFbxMarker::Create(m, "mk2");
    // mk2 starts as a plain marker, so "IKEffector" can only have come from the source.
    mk2->Copy(*mk);
    EXPECT_STREQ(mk2->GetTypeName(), "IKEffector");
    KFbxSkeleton* sk = KFbxSkeleton::Create(m, "sk");
    sk->SetSkeletonType(KFbxSkeleton::eLIMB_NODE);
    // Clone returns a base pointer; null and class are both asserted before the cast.
    KFbxObject* clone = sk->Clone();
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->Is<KFbxSkeleton>());
    auto* sc = static_cast<KFbxSkeleton*>(clone);
    EXPECT_EQ(sc->GetSkeletonType(), KFbxSkeleton::eLIMB_NODE);
    // Retyping sk made its colour savable, and the clone must agree with its copied type here too.
    // A clone with the type but the default flag would lose its colour on saving.
    EXPECT_FALSE(sc->Color().GetFlag(KFbxPropertyFlags::eNOT_SAVABLE));
    KFbxSkeleton* fresh = KFbxSkeleton::Create(m, "fresh");
    // GetSkeletonType answers eROOT for a new skeleton as well, so GetSkeletonTypeIsSet is the way
    // to tell a default root from one that was chosen.
    EXPECT_FALSE(fresh->GetSkeletonTypeIsSet());
    EXPECT_TRUE(fresh->Color().GetFlag(KFbxPropertyFlags::eNOT_SAVABLE)) << "a root does not save its colour";
}

}  // namespace
