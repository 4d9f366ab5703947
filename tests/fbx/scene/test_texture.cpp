/*
 * Checks textures, their link to video clips and layered textures through getters, setters and the
 * underlying properties. Placement setters must show up in the properties of the same object,
 * while file names travel across a texture-video connection in either direction. Layered textures
 * keep one blend mode per connected texture, and those modes must follow their layers when
 * connections change. Each test builds its own objects from the fixture's manager or scene, and
 * within a test later expectations build on earlier calls.
 */
#include "fbx/core/KFbxEmitter.h"
#include "fbx/scene/KFbxLayeredTexture.h"
#include "fbx/scene/KFbxTexture.h"
#include "fbx/scene/KFbxVideo.h"
#include "test_node_fixture.h"

#include <string>
#include <vector>

using namespace fbx;
using scenetest::Near3;
using scenetest::SceneFixture;

namespace {

using TextureTest = SceneFixture;

// Pins the state of an untouched texture, first through its accessors and then through the
// properties looked up by name.
TEST_F(TextureTest, NewTextureDefaults) {
    KFbxTexture* t = KFbxTexture::Create(m, "t");
    EXPECT_EQ(t->GetUVSet(), "default");
    EXPECT_EQ(t->CurrentTextureBlendMode().Get(), 1);
    EXPECT_STREQ(t->CurrentTextureBlendMode().GetEnumValue(1), "Additive");
    EXPECT_EQ(t->GetBlendMode(), KFbxTexture::eADDITIVE);
    EXPECT_TRUE(Near3(t->Scaling().Get(), 1, 1, 1));
    EXPECT_EQ(t->GetMappingType(), KFbxTexture::eUV);
    // The mapping type has its own numbering: eUV is 6 here, while the text "UV" sits at index 1
    // of the CurrentMappingType property below.
    EXPECT_EQ(static_cast<int>(t->GetMappingType()), 6);
    EXPECT_STREQ(t->GetFileName(), "");
    EXPECT_STREQ(t->GetRelativeFileName(), "");
    EXPECT_STREQ(t->GetMediaName(), "");
    EXPECT_DOUBLE_EQ(t->GetDefaultAlpha(), 1.0);
    EXPECT_EQ(t->GetWrapModeU(), KFbxTexture::eREPEAT);
    EXPECT_EQ(t->GetTextureUse(), KFbxTexture::eSTANDARD);
    EXPECT_EQ(t->GetModelUVScaling(0), 1.0);
    EXPECT_EQ(t->GetModelUVTranslation(1), 0.0);
    EXPECT_EQ(t->GetCroppingRight(), 0);
    EXPECT_STREQ(t->GetTypeName(), "TextureVideoClip");
    EXPECT_STREQ(KFbxTexture::ClassId.GetObjectTypePrefix(), "Texture::");
    EXPECT_EQ(m->FindFbxFileClass("Texture", ""), KFbxTexture::ClassId);

    // One row per property: its name, the exact flag value and the enum texts in index order. An
    // empty list means that the property must report no enum entries at all.
    struct {
        const char* name;
        unsigned flags;
        std::vector<const char*> texts;
    } const props[] = {
        {"TextureTypeUse", 0,
         {"Color", "Spherical Reflection Map", "Sphere Map", "Shadow Map", "Light Map", "Bump Map (NormalMap)"}},
        {"CurrentMappingType", 0,
         {"None", "UV", "Z", "X", "Y", "Spherical", "Cylindrical", "Environment", "Projection", "Box", "Face"}},
        {"WrapModeU", 0, {"Repeat", "Clamp"}},
        {"WrapModeV", 0, {"Repeat", "Clamp"}},
        {"CurrentTextureBlendMode", 0, {"Translucent", "Additive", "Modulate", "Modulate2"}},
        {"Texture alpha", 9, {}},
        {"Translation", 9, {}},
        {"Rotation", 9, {}},
        {"Scaling", 9, {}},
        {"TextureRotationPivot", 0, {}},
        {"UVSet", 0, {}},
    };
    for (const auto& p : props) {
        SCOPED_TRACE(p.name);
        // Lookup by name must succeed before the flags and texts mean anything, so a missing
        // property ends the test here. The trace adds the property name to any failure.
        KFbxProperty q = t->FindProperty(p.name);
        ASSERT_TRUE(q.IsValid());
        EXPECT_EQ(q.GetFlags(), p.flags);
        // The count is a fatal check because the loop below indexes the enum by the table's size.
        // It also catches extra entries that the loop would not visit.
        ASSERT_EQ(q.GetEnumCount(), static_cast<int>(p.texts.size()));
        for (size_t i = 0; i < p.texts.size(); ++i) EXPECT_STREQ(q.GetEnumValue(static_cast<int>(i)), p.texts[i]);
    }
}

TEST_F(TextureTest, PlacementSettersWriteTheirProperties) {
    KFbxTexture* t = KFbxTexture::Create(m, "t");
    // The two-argument setters cover U and V only; the third component stays at its neutral value,
    // 0 for translation and 1 for scaling.
    t->SetTranslation(0.25, 0.5);
    t->SetScale(2, 3);
    t->SetRotation(10, 20, 30);
    EXPECT_TRUE(Near3(t->Translation().Get(), 0.25, 0.5, 0));
    EXPECT_TRUE(Near3(t->Scaling().Get(), 2, 3, 1));
    EXPECT_TRUE(Near3(t->Rotation().Get(), 10, 20, 30));
    EXPECT_EQ(t->GetTranslationV(), 0.5);
    EXPECT_EQ(t->GetScaleU(), 2.0);
    EXPECT_EQ(t->GetRotationW(), 30.0);
    // U and V get different modes so that a mix-up of the two would show. Clamp is stored as 1,
    // its index in the WrapModeU texts.
    t->SetWrapMode(KFbxTexture::eCLAMP, KFbxTexture::eREPEAT);
    EXPECT_EQ(t->WrapModeU().Get(), 1);
    EXPECT_EQ(t->GetWrapModeV(), KFbxTexture::eREPEAT);
    t->SetSwapUV(true);
    EXPECT_TRUE(t->UVSwap().Get());
    t->SetUVSet("map2");
    EXPECT_EQ(t->UVSet().Get(), "map2");
}

TEST_F(TextureTest, TextureUseMapsToTypeUseAndBack) {
    // Indexed by texture use, giving the stored TextureTypeUse value. Uses 1 and 3 trade places,
    // as do 2 and 4: use 1 is stored as 3, and reading 3 back gives 1.
    const int expected[] = {0, 3, 4, 1, 2, 5};
    KFbxTexture* t = KFbxTexture::Create(m, "t");
    for (int use = 0; use < 6; ++use) {
        SCOPED_TRACE(use);
        t->SetTextureUse(static_cast<KFbxTexture::ETextureUse>(use));
        EXPECT_EQ(t->TextureTypeUse().Get(), expected[use]);
        EXPECT_EQ(t->GetTextureUse(), use);
        EXPECT_EQ(KFbxTexture::TypeUseToTextureUse(expected[use]), use);
    }
    // Values outside the table fall back to 0 in both directions instead of being passed through
    // or used as an index.
    EXPECT_EQ(KFbxTexture::TextureUseToTypeUse(6), 0);
    EXPECT_EQ(KFbxTexture::TextureUseToTypeUse(-1), 0);
    EXPECT_EQ(KFbxTexture::TypeUseToTextureUse(42), 0);
}

TEST_F(TextureTest, FileNamesFollowTheVideoBothWays) {
    KFbxTexture* t = KFbxTexture::Create(scene, "t");
    KFbxVideo* v = KFbxVideo::Create(scene, "Video::clip");
    EXPECT_STREQ(v->GetTypeName(), "Clip");
    EXPECT_EQ(v->GetFileName(), "");
    EXPECT_STREQ(v->Path().GetPropertyDataType().GetName(), "XRefUrl");
    EXPECT_FALSE(v->ImageTextureGetMipMap());
    EXPECT_TRUE(v->GetOriginalFormat());
    // Empty names are refused and change nothing.
    EXPECT_FALSE(t->SetFileName(""));
    // Null is handled like an empty string.
    EXPECT_FALSE(t->SetFileName(nullptr));
    EXPECT_FALSE(v->SetFileName(""));
    EXPECT_FALSE(t->SetRelativeFileName(""));

    // The names are set on the video before the connection exists, while the texture still has
    // none, so whatever the texture reports afterwards must have come through connecting.
    ASSERT_TRUE(v->SetFileName("/img/a.png"));
    ASSERT_TRUE(v->SetRelativeFileName("a.png"));
    ASSERT_TRUE(t->ConnectSrcObject(v));
    // Connecting the video gives the texture its names and media name.
    EXPECT_STREQ(t->GetFileName(), "/img/a.png");
    EXPECT_STREQ(t->GetRelativeFileName(), "a.png");
    // The media name is the video's name including its "Video::" prefix, not just "clip".
    EXPECT_STREQ(t->GetMediaName(), "Video::clip");
    // The one connection can be followed from either end.
    EXPECT_EQ(t->GetVideo(), v);
    EXPECT_EQ(v->GetTexture(), t);

    int changes = 0;
    // Counts only changes of the video's Path property; events for its other properties, such as
    // the relative name, pass through uncounted.
    v->AddEventHandler<KFbxObjectPropertyChanged>([&](const KFbxObjectPropertyChanged& e) {
        if (std::string(e.mProperty.GetName()) == "Path") ++changes;
    });
    // A name set on the texture must reach the video and raise exactly one Path event there, so
    // the two-way update may not write the video twice.
    ASSERT_TRUE(t->SetFileName("/img/b.png"));
    EXPECT_EQ(v->GetFileName(), "/img/b.png");
    EXPECT_EQ(changes, 1);
    // Repeating the name still returns true, so the result means that the name was accepted, not
    // that something changed.
    ASSERT_TRUE(t->SetFileName("/img/b.png"));
    EXPECT_EQ(changes, 1) << "the same name again changes nothing";
    // Now the video is the one being set, and the texture has to follow without a new connection.
    ASSERT_TRUE(v->SetFileName("/img/c.png"));
    EXPECT_STREQ(t->GetFileName(), "/img/c.png");
    ASSERT_TRUE(t->SetRelativeFileName("c.png"));
    EXPECT_STREQ(v->GetRelativeFileName(), "c.png");
    ASSERT_TRUE(v->SetRelativeFileName("d.png"));
    EXPECT_STREQ(t->GetRelativeFileName(), "d.png");
    // A refused name leaves the last accepted path in place on a connected video as well.
    EXPECT_FALSE(v->SetFileName(""));
    EXPECT_EQ(v->GetFileName(), "/img/c.png");
}

TEST_F(TextureTest, CopyAndCloneCarryTheMembers) {
    KFbxTexture* t = KFbxTexture::Create(m, "t");
    // The values set here cover both plain members, such as cropping and mapping type, and a
    // property, the scaling, so a copy that carries only one kind fails.
    t->SetFileName("/x/y.tga");
    t->SetRelativeFileName("y.tga");
    t->SetMappingType(KFbxTexture::eSPHERICAL);
    // Four distinct numbers reveal swapped sides: the last argument is the bottom, read back as 4.
    t->SetCropping(1, 2, 3, 4);
    t->SetModelUVScaling(2, 3);
    t->SetAlphaSource(KFbxTexture::eBLACK);
    t->SetScale(4, 4);
    KFbxTexture* u = KFbxTexture::Create(m, "u");
    // The two must differ before the copy, otherwise the later equality would prove nothing.
    EXPECT_FALSE(u->IsEqual(*t));
    u->Copy(*t);
    EXPECT_STREQ(u->GetFileName(), "/x/y.tga");
    EXPECT_EQ(u->GetMappingType(), KFbxTexture::eSPHERICAL);
    EXPECT_EQ(u->GetCroppingBottom(), 4);
    EXPECT_EQ(u->GetModelUVScaling(1), 3.0);
    EXPECT_EQ(u->GetScaleU(), 4.0);
    EXPECT_TRUE(u->IsEqual(*t));
    KFbxObject* c = t->Clone();
    ASSERT_NE(c, nullptr);
    // The type check is fatal because the casts below rely on it.
    ASSERT_TRUE(c->Is<KFbxTexture>());
    EXPECT_TRUE(static_cast<KFbxTexture*>(c)->IsEqual(*t));
    EXPECT_STREQ(static_cast<KFbxTexture*>(c)->GetRelativeFileName(), "y.tga");
}

TEST_F(TextureTest, LayeredBlendModesStayAlignedWithTheLayers) {
    KFbxLayeredTexture* lt = KFbxLayeredTexture::Create(m, "layers");
    EXPECT_TRUE(lt->Is<KFbxTexture>());
    EXPECT_EQ(m->FindFbxFileClass("LayeredTexture", ""), KFbxLayeredTexture::ClassId);
    EXPECT_STREQ(KFbxLayeredTexture::ClassId.GetObjectTypePrefix(), "LayeredTexture::");
    KFbxTexture* a = KFbxTexture::Create(m, "a");
    KFbxTexture* b = KFbxTexture::Create(m, "b");
    KFbxVideo* v = KFbxVideo::Create(m, "v");
    ASSERT_TRUE(lt->ConnectSrcObject(a));
    // The video sits between the two textures among the sources, so source index and layer index
    // differ: b is the third source but layer 1. Blend modes must be counted by layer.
    ASSERT_TRUE(lt->ConnectSrcObject(v));  // not a layer
    ASSERT_TRUE(lt->ConnectSrcObject(b));
    ASSERT_EQ(lt->GetLayerCount(), 2);
    // Starting at -1 shows that the call really writes the new layer's mode, 0.
    int mode = -1;
    ASSERT_TRUE(lt->GetTextureBlendMode(0, mode));
    EXPECT_EQ(mode, 0);
    ASSERT_TRUE(lt->GetTextureBlendMode(1, mode));
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(lt->GetTextureBlendMode(2, mode));
    EXPECT_FALSE(lt->GetTextureBlendMode(-1, mode));
    EXPECT_TRUE(lt->SetTextureBlendMode(1, KFbxLayeredTexture::eMODULATE));
    // Only layers 0 and 1 exist, and a negative mode is refused even for a valid layer.
    EXPECT_FALSE(lt->SetTextureBlendMode(2, 0));
    EXPECT_FALSE(lt->SetTextureBlendMode(0, -1));

    // Disconnecting the first layer leaves the second one's mode.
    ASSERT_TRUE(lt->DisconnectSrcObject(a));
    // b drops from layer 1 to layer 0 and must bring eMODULATE along. Modes held by fixed position
    // would report a's 0 instead, and a leftover entry would make index 1 succeed.
    ASSERT_EQ(lt->GetLayerCount(), 1);
    EXPECT_EQ(lt->GetLayer(0), b);
    ASSERT_TRUE(lt->GetTextureBlendMode(0, mode));
    EXPECT_EQ(mode, KFbxLayeredTexture::eMODULATE);
    EXPECT_FALSE(lt->GetTextureBlendMode(1, mode));

    // Comparison: same layers, same modes, same texture parts.
    KFbxLayeredTexture* other = KFbxLayeredTexture::Create(m, "other");
    // b may be a layer of two layered textures at once, and each keeps its own mode for it: here
    // 0, while `lt` has eMODULATE.
    other->ConnectSrcObject(b);
    other->ConnectSrcObject(v);  // the same media name and file names as `lt`
    EXPECT_FALSE(other->IsEqual(*lt)) << "blend modes differ";
    other->SetTextureBlendMode(0, KFbxLayeredTexture::eMODULATE);
    // Equal although the objects were created as "layers" and "other", so those names take no part
    // in the comparison.
    EXPECT_TRUE(other->IsEqual(*lt));
    // The scale belongs to the texture part, so matching layers and modes alone are not enough.
    other->SetScale(2, 2);
    EXPECT_FALSE(other->IsEqual(*lt));
}

}  // namespace
