/*
 * Checks what a fresh manager and a fresh scene already contain, with a separate manager for each
 * test that the fixture creates and destroys.
 */
#include "fbx/core/KFbxDocumentInfo.h"
#include "fbx/core/KFbxGlobalSettings.h"
#include "fbx/core/KFbxLibrary.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

using namespace fbx;

namespace {

struct ManagerFixture : ::testing::Test {
    KFbxSdkManager* m = nullptr;
    void SetUp() override { m = KFbxSdkManager::Create(); ASSERT_NE(m, nullptr); }
    void TearDown() override { if (m) m->Destroy(); }
};

}  // namespace

TEST_F(ManagerFixture, LibrariesKeepTheirNames) {
    ASSERT_NE(m->GetRootLibrary(), nullptr);
    EXPECT_STREQ(m->GetRootLibrary()->GetName(), "Fbx Libraries");
    EXPECT_STREQ(m->GetSystemLibraries()->GetName(), "Fbx System Libraries");
    // The three spaces before the last word are part of the name and must be kept.
    EXPECT_STREQ(m->GetUserLibraries()->GetName(), "Fbx User   Libraries");
    EXPECT_TRUE(m->GetRootLibrary()->IsMember(m->GetSystemLibraries()));
    EXPECT_TRUE(m->GetRootLibrary()->IsMember(m->GetUserLibraries()));
    // The root library is itself a document, next to the two it holds.
    EXPECT_EQ(m->GetDocumentCount(), 3);
}

TEST_F(ManagerFixture, NewSceneHasRootNodeAndGlobalSettings) {
    KFbxScene* s = KFbxScene::Create(m, "S");
    ASSERT_NE(s, nullptr);
    // The root node and the global settings; the document information exists as well but is not a
    // member, as checked at the end.
    EXPECT_EQ(s->GetMemberCount(), 2);
    ASSERT_NE(s->GetRootNode(), nullptr);
    EXPECT_STREQ(s->GetRootNode()->GetName(), "RootNode");
    ASSERT_NE(s->GetGlobalSettings(), nullptr);
    EXPECT_STREQ(s->GetGlobalSettings()->GetName(), "GlobalSettings");
    ASSERT_NE(s->GetDocumentInfo(), nullptr);
    EXPECT_FALSE(s->IsMember(s->GetDocumentInfo()));
}
