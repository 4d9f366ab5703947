/*
 * Checks the surface material classes from their properties up to their links in a scene. Two
 * tables hold the expected channels, and one helper looks each up by name on a material and
 * compares its type and default value. The Phong material is run against both tables, since it has
 * the Lambert channels followed by its own. Further tests cover how the class registry sees Phong
 * and Lambert, which also decides what connection filters return, and how a texture is tied to a
 * single channel property.
 */
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxSurfacePhong.h"
#include "fbx/scene/KFbxTexture.h"
#include "test_node_fixture.h"

#include <string>
#include <vector>

using namespace fbx;
using scenetest::Near3;
using scenetest::SceneFixture;

namespace {

using MaterialTest = SceneFixture;

// One expected property. The type string is compared with the property's data type name and also
// decides how the value is read: "Number" as one double, anything else as three.
struct Channel {
    const char* name;
    const char* type;
    double x, y, z;  // a number channel uses x only
};

// The row order matters: the defaults test requires each channel to be created after the one in
// the row above. A new channel belongs at its place in creation order.
const std::vector<Channel> kLambert = {
    {"EmissiveColor", "Color", 0, 0, 0},        {"EmissiveFactor", "Number", 1, 0, 0},
    {"AmbientColor", "Color", 0.2, 0.2, 0.2},   {"AmbientFactor", "Number", 1, 0, 0},
    {"DiffuseColor", "Color", 0.8, 0.8, 0.8},   {"DiffuseFactor", "Number", 1, 0, 0},
    {"Bump", "Vector", 0, 0, 0},                {"NormalMap", "Vector", 0, 0, 0},
    {"BumpFactor", "Number", 1, 0, 0},          {"TransparentColor", "Color", 0, 0, 0},
    {"TransparencyFactor", "Number", 0, 0, 0},  {"DisplacementColor", "Color", 0, 0, 0},
    {"DisplacementFactor", "Number", 1, 0, 0},
};
// Holds only what Phong adds to the Lambert channels. SpecularColor is the row tested to follow
// the last Lambert channel.
const std::vector<Channel> kPhong = {
    {"SpecularColor", "Color", 0.2, 0.2, 0.2}, {"SpecularFactor", "Number", 1, 0, 0},
    {"ShininessExponent", "Number", 20, 0, 0}, {"ReflectionColor", "Color", 0, 0, 0},
    {"ReflectionFactor", "Number", 1, 0, 0},
};

// A missing channel ends this helper through ASSERT_TRUE but not the calling test, so the rows
// after it go unchecked. The trace adds the channel name to each failure message.
void ExpectChannels(const KFbxObject& o, const std::vector<Channel>& channels) {
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.name);
        KFbxProperty p = o.FindProperty(c.name);
        ASSERT_TRUE(p.IsValid());
        EXPECT_STREQ(p.GetPropertyDataType().GetName(), c.type);
        if (std::string(c.type) == "Number")
            EXPECT_DOUBLE_EQ(p.Get<double>(), c.x);
        else
            EXPECT_TRUE(Near3(p.Get<fbxDouble3>(), c.x, c.y, c.z));
    }
}

// Position of a property in the object's creation order (-1 when absent).
int Position(const KFbxObject& o, const char* name) {
    // Walks the property list from its start, so the cost grows with the position. Because -1 is
    // lower than any real position, an order check says something only once the channel is known
    // to exist; the test calls ExpectChannels first for that reason.
    int i = 0;
    for (KFbxProperty p = o.GetFirstProperty(); p.IsValid(); p = o.GetNextProperty(p), ++i)
        if (std::string(p.GetName()) == name) return i;
    return -1;
}

TEST_F(MaterialTest, ShadingModelsAndChannelDefaults) {
    KFbxSurfaceMaterial* base = KFbxSurfaceMaterial::Create(m, "base");
    KFbxSurfaceLambert* lambert = KFbxSurfaceLambert::Create(m, "lambert");
    KFbxSurfacePhong* phong = KFbxSurfacePhong::Create(m, "phong");
    EXPECT_EQ(base->ShadingModel().Get(), "Unknown");
    EXPECT_FALSE(base->MultiLayer().Get());
    EXPECT_FALSE(base->FindProperty("DiffuseColor").IsValid());
    EXPECT_EQ(lambert->ShadingModel().Get(), "Lambert");
    EXPECT_EQ(phong->ShadingModel().Get(), "Phong");
    ExpectChannels(*lambert, kLambert);
    EXPECT_FALSE(lambert->FindProperty("SpecularColor").IsValid());
    ExpectChannels(*phong, kLambert);
    ExpectChannels(*phong, kPhong);
    // Phong channels come after all Lambert channels; each list keeps its own order.
    for (size_t i = 1; i < kLambert.size(); ++i)
        EXPECT_LT(Position(*phong, kLambert[i - 1].name), Position(*phong, kLambert[i].name));
    // The loop above chains the Lambert channels in order up to DisplacementFactor, so this one
    // comparison puts SpecularColor behind all of them.
    EXPECT_LT(Position(*phong, "DisplacementFactor"), Position(*phong, "SpecularColor"));
    EXPECT_LT(Position(*phong, "ShadingModel"), Position(*phong, "EmissiveColor"));
    // Typed accessors reach the same properties.
    EXPECT_DOUBLE_EQ(phong->GetShininess().Get(), 20.0);
    EXPECT_TRUE(Near3(phong->GetDiffuseColor().Get(), 0.8, 0.8, 0.8));
    // Instances do not share values.
    phong->GetDiffuseColor().Set(fbxDouble3(1, 0, 0));
    // Created after the red was set on the first Phong, so it shows that a new instance still
    // starts from the default of 0.8.
    KFbxSurfacePhong* other = KFbxSurfacePhong::Create(m, "other");
    EXPECT_TRUE(Near3(other->GetDiffuseColor().Get(), 0.8, 0.8, 0.8));
    EXPECT_EQ(lambert->ShadingModel().Get(), "Lambert") << "the Phong template did not change Lambert's";
}

// Phong is registered directly under KFbxSurfaceMaterial, although its C++ class derives from
// KFbxSurfaceLambert. Is, IsRuntime and the typed source queries follow the registry, so code that
// wants to treat Phong as Lambert has to use dynamic_cast.
TEST_F(MaterialTest, PhongIsNotALambertForTheRegistry) {
    KFbxSurfacePhong* phong = KFbxSurfacePhong::Create(m, "phong");
    KFbxSurfaceLambert* lambert = KFbxSurfaceLambert::Create(m, "lambert");
    EXPECT_FALSE(phong->Is<KFbxSurfaceLambert>());
    EXPECT_FALSE(phong->IsRuntime(KFbxSurfaceLambert::ClassId));
    EXPECT_TRUE(phong->Is<KFbxSurfaceMaterial>());
    EXPECT_EQ(KFbxSurfacePhong::ClassId.GetParent(), KFbxSurfaceMaterial::ClassId);
    EXPECT_TRUE(lambert->Is<KFbxSurfaceMaterial>());
    // The language-level test succeeds: a Phong material is a Lambert material in C++.
    KFbxObject* asObject = phong;
    EXPECT_NE(dynamic_cast<KFbxSurfaceLambert*>(asObject), nullptr);
    // Connection filters follow the registry.
    KFbxNode* n = KFbxNode::Create(scene, "n");
    n->AddMaterial(phong);
    n->AddMaterial(lambert);
    EXPECT_EQ(n->GetMaterialCount(), 2);
    EXPECT_EQ(n->GetSrcObjectCount<KFbxSurfaceLambert>(), 1);
    // Typed queries number only the matching sources: the Lambert material is number 0 here
    // although the Phong one was added before it.
    EXPECT_EQ(n->GetSrcObject<KFbxSurfaceLambert>(0), lambert);
    EXPECT_EQ(n->GetSrcObjectCount<KFbxSurfacePhong>(), 1);
    // Readers find the material class by its FBX type, writers the prefix.
    EXPECT_EQ(m->FindFbxFileClass("Material", ""), KFbxSurfaceMaterial::ClassId);
    EXPECT_STREQ(KFbxSurfacePhong::ClassId.GetObjectTypePrefix(), "Material::");
    EXPECT_STREQ(phong->GetTypeName(), "");
    // Materials join the scene through their node and are listed by it.
    EXPECT_EQ(scene->GetMaterials().size(), 2u);
}

// A channel texture is linked to the property, so it counts neither for another channel nor among
// the material's own sources. An unknown channel or a null texture is refused with false, and a
// null name finds nothing.
TEST_F(MaterialTest, ChannelTexturesAreSourcesOfTheChannelProperty) {
    KFbxSurfacePhong* phong = KFbxSurfacePhong::Create(m, "phong");
    KFbxTexture* t = KFbxTexture::Create(m, "t");
    EXPECT_EQ(phong->GetChannelTexture("DiffuseColor"), nullptr);
    EXPECT_TRUE(phong->ConnectChannelTexture("DiffuseColor", t));
    EXPECT_EQ(phong->GetChannelTexture("DiffuseColor"), t);
    EXPECT_EQ(phong->GetChannelTexture("AmbientColor"), nullptr);
    EXPECT_EQ(phong->GetSrcObjectCount(), 0) << "a channel link is not an object link";
    EXPECT_FALSE(phong->ConnectChannelTexture("NoSuchChannel", t));
    EXPECT_FALSE(phong->ConnectChannelTexture("DiffuseColor", nullptr));
    EXPECT_EQ(phong->GetChannelTexture(nullptr), nullptr);
}

}  // namespace
