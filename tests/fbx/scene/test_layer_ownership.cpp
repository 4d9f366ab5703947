// Each layer owns (and destroys) the elements in its slots: an element already
// in a slot of one layer is refused by the other layers of the same geometry,
// so destroying the geometry destroys it once (the address sanitizer run of
// this suite catches a second destruction).
#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;

using LayerOwnershipTest = GeometryFixture;

TEST_F(LayerOwnershipTest, ElementOfOneLayerIsRefusedByAnother) {
    KFbxMesh* mesh = KFbxMesh::Create(scene, "mesh");
    KFbxLayer* l0 = mesh->GetOrCreateLayer(0);
    KFbxLayer* l1 = mesh->GetOrCreateLayer(1);
    ASSERT_NE(l0, nullptr);
    ASSERT_NE(l1, nullptr);
    KFbxLayerElementTangent* t = KFbxLayerElementTangent::Create(mesh, "t");
    ASSERT_TRUE(l0->SetLayerElementOfType(t, KFbxLayerElement::eTANGENT));
    EXPECT_FALSE(l1->SetLayerElementOfType(t, KFbxLayerElement::eTANGENT));
    EXPECT_EQ(l1->GetLayerElementOfType(KFbxLayerElement::eTANGENT), nullptr);
    // The diffuse UV set and the UV element are one slot of the same layer: still allowed.
    KFbxLayerElementUV* uv = KFbxLayerElementUV::Create(mesh, "uv");
    EXPECT_TRUE(l0->SetLayerElementOfType(uv, KFbxLayerElement::eUV));
    EXPECT_TRUE(l0->SetLayerElementOfType(uv, KFbxLayerElement::eDIFFUSE_TEXTURES, true));
    EXPECT_FALSE(l1->SetLayerElementOfType(uv, KFbxLayerElement::eDIFFUSE_TEXTURES, true));
    // Once detached from its layer the element may move to another one.
    EXPECT_EQ(l0->DetachLayerElementOfType(KFbxLayerElement::eTANGENT), t);
    EXPECT_TRUE(l1->SetLayerElementOfType(t, KFbxLayerElement::eTANGENT));
    EXPECT_EQ(l1->GetLayerElementOfType(KFbxLayerElement::eTANGENT), t);
    mesh->Destroy();
}
