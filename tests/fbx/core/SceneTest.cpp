/*
 * Checks the scene object and its helpers from the outside: global settings, axis systems,
 * clearing and cloning, document and take info, fixup hooks, the evaluator slot and the clock
 * rate. The scene tests start from a fresh manager and scene built by a shared fixture, change the
 * scene through its public calls and read the result back through the getters. Several tests
 * destroy or replace an object and then check that the scene no longer points at it. The fixup
 * test swaps entries in a hook table that outlives the scene, so it must put them back before it
 * ends.
 */
#include "fbx/core/KFbxAxisSystem.h"
#include "fbx/core/KFbxClock.h"
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

using namespace fbx;

namespace {
// Gives each test its own manager and scene. A fatal failure in SetUp skips the test body, so the
// tests can use both pointers without checking them again.
struct SceneF : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    KFbxScene* s = nullptr;
    void SetUp() override {
        m = KFbxSdkManager::Create();
        ASSERT_NE(m, nullptr);
        s = KFbxScene::Create(m, "scene");
        ASSERT_NE(s, nullptr);
    }
    // GoogleTest runs TearDown even after a failed SetUp, hence the null check. Only the manager
    // is destroyed here; the scene is left to it.
    void TearDown() override { if (m) m->Destroy(); }
};
}  // namespace

TEST_F(SceneF, GlobalSettingsDefaults) {
    KFbxGlobalSettings* gs = s->GetGlobalSettings();
    ASSERT_NE(gs, nullptr);
    const KFbxAxisSystem a = gs->GetAxisSystem();
    EXPECT_EQ(a.mUpAxis, 1);
    EXPECT_EQ(a.mFrontAxis, 2);
    EXPECT_EQ(a.mCoorAxis, 0);
    EXPECT_EQ(a, KFbxAxisSystem::MotionBuilder);
    EXPECT_EQ(gs->GetSystemUnit().GetScaleFactor(), 1.0);
    EXPECT_EQ(gs->GetStoredTimeMode(), 0);
    EXPECT_EQ(gs->GetTimeMode(), KTime::eFRAMES30);
    EXPECT_EQ(gs->GetTimelineDefaultTimeSpan().GetStart().Get(), 0);
    EXPECT_EQ(gs->GetTimelineDefaultTimeSpan().GetStop().Get(), 46186158000LL);
    EXPECT_EQ(gs->GetDefaultCamera(), "Producer Perspective");
    EXPECT_EQ(gs->FindProperty("OriginalUpAxis").Get<int>(), -1);
    EXPECT_STREQ(gs->FindProperty("TimeMode").GetEnumValue(8), "NTSC_DropFrame");
    EXPECT_EQ(gs->FindProperty("TimeMode").GetEnumCount(), 16);
}

TEST_F(SceneF, AxisSystemPropertiesAndReadBack) {
    KFbxGlobalSettings* gs = s->GetGlobalSettings();
    // Setting a preset must write through to the single properties, because the second half of the
    // test changes those properties and expects the getter to follow.
    gs->SetAxisSystem(KFbxAxisSystem::MayaZUp);
    EXPECT_EQ(gs->FindProperty("UpAxis").Get<int>(), 2);
    EXPECT_EQ(gs->FindProperty("FrontAxisSign").Get<int>(), -1);
    // A file that sets the properties is reflected by the getter.
    gs->FindProperty("UpAxis").Set(1);
    // The up sign and the coordinate axis itself are not touched here and keep what MayaZUp wrote.
    // The result still equals DirectX because both presets agree on those two values.
    gs->FindProperty("FrontAxis").Set(2);
    gs->FindProperty("FrontAxisSign").Set(1);
    gs->FindProperty("CoordAxisSign").Set(-1);
    EXPECT_EQ(gs->GetAxisSystem(), KFbxAxisSystem::DirectX);
    gs->SetTimeMode(KTime::ePAL);
    EXPECT_EQ(gs->GetTimeMode(), KTime::ePAL);
    // The unit is kept as a scale factor in a property: the default unit reads 1.0, and choosing m
    // stores 100.0.
    gs->SetSystemUnit(KFbxSystemUnit::m);
    EXPECT_EQ(gs->FindProperty("UnitScaleFactor").Get<double>(), 100.0);
}

TEST(AxisSystem, Presets) {
    // Each row holds a preset index followed by the axis and sign expected for up, front and
    // coordinate system. Index 42 names no preset and must give the same values as index 1 instead
    // of leaving the fields unset.
    struct Case { int index; int up, upSign, front, frontSign, coord, coordSign; };
    const Case cases[] = {
        {0, 2, 1, 1, -1, 0, 1}, {1, 1, 1, 2, 1, 0, 1}, {2, 2, 1, 1, -1, 0, 1}, {3, 1, 1, 2, 1, 0, 1},
        {4, 1, 1, 2, 1, 0, 1}, {5, 1, 1, 2, 1, 0, -1}, {6, 1, 1, 2, 1, 0, -1}, {42, 1, 1, 2, 1, 0, 1},
    };
    for (const Case& c : cases) {
        KFbxAxisSystem a(c.index);
        EXPECT_EQ(a.mUpAxis, c.up) << c.index;
        EXPECT_EQ(a.mUpSign, c.upSign) << c.index;
        EXPECT_EQ(a.mFrontAxis, c.front) << c.index;
        EXPECT_EQ(a.mFrontSign, c.frontSign) << c.index;
        EXPECT_EQ(a.mCoorAxis, c.coord) << c.index;
        EXPECT_EQ(a.mCoorSign, c.coordSign) << c.index;
    }
    EXPECT_EQ(KFbxAxisSystem::MayaYUp, KFbxAxisSystem::OpenGL);
    EXPECT_EQ(KFbxAxisSystem::MotionBuilder, KFbxAxisSystem::OpenGL);
    EXPECT_NE(KFbxAxisSystem::DirectX, KFbxAxisSystem::OpenGL);
    EXPECT_EQ(KFbxAxisSystem::DirectX.GetCoorSystem(), 1);
    EXPECT_EQ(KFbxAxisSystem::OpenGL.GetCoorSystem(), 0);
    int sign = 0;
    // GetUpVector counts axes from one while the stored axis counts from zero, so the stored 2 of
    // MayaZUp comes back as 3. The direction is returned separately through the reference
    // argument.
    EXPECT_EQ(KFbxAxisSystem::MayaZUp.GetUpVector(sign), 3);
    EXPECT_EQ(sign, 1);
    // The sign of the first argument becomes the up sign: -2 gives mUpSign -1. The third argument
    // is what GetCoorSystem returns.
    KFbxAxisSystem down(-2, 1, 0);
    EXPECT_EQ(down.mUpSign, -1);
    EXPECT_EQ(down.GetCoorSystem(), 0);
    EXPECT_EQ(KFbxAxisSystem(3, 1, 1).GetCoorSystem(), 1);
}

TEST_F(SceneF, ClearLeavesRootAndNewSettingsButNoInformation) {
    KFbxNode* n = KFbxNode::Create(m, "n");
    s->GetRootNode()->AddChild(n);
    // This pointer is used only before Clear. Afterwards the settings are fetched from the scene
    // again, since clearing replaces them.
    KFbxGlobalSettings* oldSettings = s->GetGlobalSettings();
    oldSettings->SetTimeMode(KTime::ePAL);
    KFbxNode* root = s->GetRootNode();
    s->Clear();
    // The root survives as the same object, so pointers to it stay usable after Clear, but it
    // loses its children.
    EXPECT_EQ(s->GetRootNode(), root);
    EXPECT_EQ(s->GetMemberCount(), 2);
    EXPECT_EQ(root->GetChildCount(), 0);
    ASSERT_NE(s->GetGlobalSettings(), nullptr);
    EXPECT_EQ(s->GetGlobalSettings()->GetStoredTimeMode(), 0);
    EXPECT_EQ(s->GetDocumentInfo(), nullptr);
    // One remaining node in the manager means that the child was destroyed with the clear and not
    // merely detached from the root.
    EXPECT_EQ(m->GetNodeCount(), 1);
    s->SetDocumentInfo(KFbxDocumentInfo::Create(m, "SceneInfo"));
    EXPECT_NE(s->GetDocumentInfo(), nullptr);
}

TEST_F(SceneF, AnimationStackNameAndTakeInfoNeedAStack) {
    // The call fails because no such stack exists, yet the scene still remembers the requested
    // name, as the getter shows two lines below.
    EXPECT_FALSE(s->SetCurrentAnimationStack("Take 001"));
    EXPECT_EQ(s->GetLastErrorString(), "Specified animation stack does not exist: Take 001");
    EXPECT_EQ(s->GetCurrentAnimationStack(), "Take 001");
    KFbxTakeInfo info;
    info.mName = "Take 001";
    // Take info is accepted only for a name that matches a stack. The refused entry must leave no
    // trace in the count or in the lookup.
    EXPECT_FALSE(s->SetTakeInfo(info));
    EXPECT_EQ(s->GetTakeInfoCount(), 0);
    EXPECT_EQ(s->GetTakeInfo("Take 001"), nullptr);
}

namespace {
// Collects one letter per fixup that ran, in call order. The hooks append to it, so it has to be
// cleared before each run.
std::string gFixupLog;
// The letter is a template argument because a hook is a plain function pointer and cannot carry
// data of its own.
template <char C>
bool LogFixup(KFbxScene&) {
    gFixupLog += C;
    return true;
}
}  // namespace

TEST_F(SceneF, FixupsRunInOrderAndReportMissingImplementations) {
    using namespace detail;
    SceneFixupFn saved[eSceneFixupCount];
    // The hooks are not part of the scene, so the current ones are saved and restored in the last
    // loop. The checks in between are EXPECTs, which do not leave the function, so that loop is
    // reached even when one fails.
    for (int i = 0; i < eSceneFixupCount; ++i) saved[i] = GetSceneFixup(SceneFixup(i));
    SetSceneFixup(eMaterialIndexConversion, &LogFixup<'m'>);
    SetSceneFixup(eTextureIndexConversion, &LogFixup<'t'>);
    SetSceneFixup(eInheritTypeCorrection, &LogFixup<'i'>);
    SetSceneFixup(eMaterialPass, &LogFixup<'M'>);
    SetSceneFixup(eTexturePass, &LogFixup<'T'>);
    gFixupLog.clear();
    // The flag adds the material index conversion in front of the other two steps: true logs
    // "mti", false logs "ti".
    EXPECT_TRUE(s->PostReadFixups(true));
    EXPECT_EQ(gFixupLog, "mti");
    gFixupLog.clear();
    EXPECT_TRUE(s->PostReadFixups(false));
    EXPECT_EQ(gFixupLog, "ti");
    gFixupLog.clear();
    EXPECT_TRUE(s->PreWriteFixups());
    EXPECT_EQ(gFixupLog, "MT");
    // A step without an implementation is reported, the others still run.
    SetSceneFixup(eTextureIndexConversion, nullptr);
    gFixupLog.clear();
    EXPECT_FALSE(s->PostReadFixups(false));
    EXPECT_EQ(gFixupLog, "i");
    for (int i = 0; i < eSceneFixupCount; ++i) SetSceneFixup(SceneFixup(i), saved[i]);
}

TEST_F(SceneF, InformationDestroyedOnItsOwnIsForgotten) {
    KFbxDocumentInfo* info = s->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    // The info is destroyed directly and not through the scene, so the scene has to notice and
    // drop its pointer; otherwise the getter would return a dangling one.
    info->Destroy();
    EXPECT_EQ(s->GetDocumentInfo(), nullptr);
    KFbxDocumentInfo* other = KFbxDocumentInfo::Create(m, "other");
    s->SetDocumentInfo(other);
    KFbxScene* s2 = KFbxScene::Create(m, "s2");
    s2->SetDocumentInfo(other);  // moves: the first scene lets go of it
    EXPECT_EQ(s->GetDocumentInfo(), nullptr);
    EXPECT_EQ(s2->GetDocumentInfo(), other);
}

TEST_F(SceneF, SceneCopyKeepsGlobalSettingsValues) {
    s->GetGlobalSettings()->SetAxisSystem(KFbxAxisSystem::MayaZUp);
    s->GetGlobalSettings()->SetTimeMode(KTime::eCINEMA);
    KFbxObject* copy = s->Clone();
    ASSERT_NE(copy, nullptr);
    // The clone comes back as a plain KFbxObject, so its class is asserted before the static_cast
    // relies on it.
    ASSERT_TRUE(copy->Is(KFbxScene::ClassId));
    KFbxGlobalSettings* gs = static_cast<KFbxScene*>(copy)->GetGlobalSettings();
    ASSERT_NE(gs, nullptr);
    // The copy must own separate settings with equal values. Sharing the object would let a change
    // in one scene alter the other.
    EXPECT_NE(gs, s->GetGlobalSettings());
    EXPECT_EQ(gs->GetAxisSystem(), KFbxAxisSystem::MayaZUp);
    EXPECT_EQ(gs->GetTimeMode(), KTime::eCINEMA);
}

TEST(Clock, SpeedOverrideParsingAndRate) {
    // Surrounding blanks are accepted, but a sign, a trailing letter, empty text or null gives 0.
    // The largest 64-bit value is still parsed, and one more overflows to 0.
    struct Case { const char* text; std::uint64_t expect; };
    const Case cases[] = {{"3000000000", 3000000000ull}, {"  42 ", 42}, {"", 0}, {"abc", 0}, {"12x", 0},
                          {"-5", 0}, {"18446744073709551615", 18446744073709551615ull},
                          {"18446744073709551616", 0}, {nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(detail::ParseSpeedOverride(c.text), c.expect) << (c.text ? c.text : "null");
    KFbxSdkManager* m = KFbxSdkManager::Create();
    const detail::ClockInfo& info = detail::InitProcessClock();
    // The expected rate is worked out from the same environment variable, so the test holds
    // whether or not an override is set. A parsed 0 counts as no override.
    const std::uint64_t o = detail::ParseSpeedOverride(std::getenv("K_SPEED_OVERRIDE"));
    EXPECT_EQ(info.countsPerSecond, o ? o : 1000000000ull);
    EXPECT_GE(info.processorCount, 1);
    EXPECT_GE(detail::ManagersEverCreated(), 1u);
    EXPECT_EQ(&detail::InitProcessClock(), &info);  // cached
    m->Destroy();
}

TEST_F(SceneF, EvaluatorIsMadeOnce) {
    ASSERT_TRUE(m->FindClass("KFbxAnimEvalClassic").IsValid()) << "evaluator class missing from the registry";
    // Counted before the first request because the evaluator is created on demand: the first call
    // adds one member, the second returns the same object and adds none.
    const int members = s->GetMemberCount();
    KFbxObject* e = s->GetEvaluatorObject();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetName(), "FbxSdkDefaultEvaluator");
    EXPECT_TRUE(e->GetObjectFlags(KFbxObject::eSYSTEM_FLAG));
    EXPECT_EQ(s->GetMemberCount(), members + 1);
    EXPECT_EQ(s->GetEvaluatorObject(), e);
    EXPECT_EQ(s->GetMemberCount(), members + 1);
}

TEST_F(SceneF, CurrentStackPointerFollowsMembership) {
    // A plain object serves as the stack here, so membership in the scene decides whether the
    // setter accepts it.
    KFbxObject* stack = KFbxObject::Create(m, "stack");
    EXPECT_FALSE(s->SetCurrentAnimationStackObject(stack));  // not a member
    s->AddMember(stack);
    EXPECT_TRUE(s->SetCurrentAnimationStackObject(stack));
    EXPECT_EQ(s->GetCurrentAnimationStackObject(), stack);
    stack->Destroy();
    EXPECT_EQ(s->GetCurrentAnimationStackObject(), nullptr);
    // Same for the root node: destroyed outside a clear, the scene forgets it.
    s->GetRootNode()->Destroy();
    EXPECT_EQ(s->GetRootNode(), nullptr);
}

TEST_F(SceneF, TakeInfoForAnExistingStackIsStoredOnceAndReplaced) {
    const kFbxClassId stackClass = m->FindClass("KFbxAnimStack");
    ASSERT_TRUE(stackClass.IsValid()) << "animation stack class missing from the registry";
    KFbxObject* stack = m->CreateObject(stackClass, "Take 001");
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(s->AddMember(stack));
    EXPECT_TRUE(s->SetCurrentAnimationStack("Take 001"));
    EXPECT_EQ(s->GetAnimationStackNames(), std::vector<std::string>{"Take 001"});
    KFbxTakeInfo info;
    info.mName = "Take 001";
    info.mDescription = "first";
    EXPECT_TRUE(s->SetTakeInfo(info));
    KFbxTakeInfo* stored = s->GetTakeInfo("Take 001");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mDescription, "first");
    info.mDescription = "second";
    // The second call overwrites the stored entry in place: the count stays 1, and the pointer
    // taken earlier remains valid and shows the new description.
    EXPECT_TRUE(s->SetTakeInfo(info));
    EXPECT_EQ(s->GetTakeInfoCount(), 1);
    EXPECT_EQ(s->GetTakeInfo("Take 001"), stored);
    EXPECT_EQ(stored->mDescription, "second");
}
