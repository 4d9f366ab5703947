// The scene fix-ups that convert material and texture indices after reading and
// before writing.
#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxTexture.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;

using FixupTest = GeometryFixture;

namespace {
// Copies the array into a vector so that a single EXPECT_EQ compares length, order and values, and
// a failure prints both lists whole.
std::vector<int> Indices(const KFbxLayerElementArrayTemplate<int>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.GetCount(); ++i) v.push_back(a.GetAt(i));
    return v;
}
}  // namespace

// The element lists its own materials while the node has none. The write pass connects them to the
// node in array order and rewrites the index array to count in the node's list; an index that
// names no material ends up as -1.
TEST_F(FixupTest, MaterialPassConnectsMaterialsAndRemapsIndices) {
    KFbxMesh* mesh = TwoTriangles();
    auto* a = KFbxSurfaceLambert::Create(scene, "A");
    auto* b = KFbxSurfaceLambert::Create(scene, "B");
    mesh->InitMaterialIndices(KFbxLayerElement::eBY_POLYGON);
    KFbxLayerElementMaterial* e = mesh->GetLayer(0)->GetMaterials();
    e->GetDirectArray().Add(a);
    e->GetDirectArray().Add(b);
    auto& ix = e->GetIndexArray();
    // Cleared first so that the four values added below are the whole array, whatever
    // InitMaterialIndices put there.
    ix.Clear();
    for (int v : {1, 0, 5, -1}) ix.Add(v);
    KFbxNode* node = NodeWith(mesh);
    // Pins the starting point: the two materials counted after the pass were connected by the pass
    // and not by NodeWith.
    ASSERT_EQ(node->GetMaterialCount(), 0);
    ASSERT_TRUE(scene->PreWriteFixups());
    ASSERT_EQ(node->GetMaterialCount(), 2);
    EXPECT_EQ(node->GetMaterial(0), a);
    EXPECT_EQ(node->GetMaterial(1), b);
    // A and B sit at 0 and 1 in both lists, so 1 and 0 keep their values. 5 lies past the two
    // direct entries and becomes -1; the -1 stays.
    EXPECT_EQ(Indices(ix), (std::vector<int>{1, 0, -1, -1}));
}

// Covers an element whose direct array runs in a different order from the node's materials. Each
// index has to go through the material it names: index 1 selects A in the element, and A is the
// node's material 0.
TEST_F(FixupTest, MaterialPassMapsToTheNodeOrder) {
    KFbxMesh* mesh = TwoTriangles();
    auto* a = KFbxSurfaceLambert::Create(scene, "A");
    auto* b = KFbxSurfaceLambert::Create(scene, "B");
    mesh->InitMaterialIndices(KFbxLayerElement::eBY_POLYGON);
    KFbxLayerElementMaterial* e = mesh->GetLayer(0)->GetMaterials();
    e->SetViewEnabled(false);  // a plain array: B first, unlike the node
    e->GetDirectArray().Add(b);
    e->GetDirectArray().Add(a);
    e->GetIndexArray().SetAt(0, 0);
    e->GetIndexArray().SetAt(1, 1);
    KFbxNode* node = NodeWith(mesh);
    // The node's order, A then B, is the reverse of the direct array. A pass that only copied the
    // numbers would leave {0, 1}.
    node->AddMaterial(a);
    node->AddMaterial(b);
    ASSERT_TRUE(scene->PreWriteFixups());
    // Entry 0 named B, which is the node's material 1.
    EXPECT_EQ(Indices(e->GetIndexArray()), (std::vector<int>{1, 0}));
}

// A direct texture element stays direct through the write pass (a written
// file keeps the mode that was read); its textures are connected to the node.
TEST_F(FixupTest, TexturePassKeepsDirectElementsDirect) {
    KFbxMesh* mesh = TwoTriangles();
    auto* t0 = KFbxTexture::Create(scene, "T0");
    auto* t1 = KFbxTexture::Create(scene, "T1");
    auto* e = static_cast<KFbxLayerElementTexture*>(
        mesh->GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eDIFFUSE_TEXTURES));
    e->SetReferenceMode(KFbxLayerElement::eDIRECT);
    e->SetMappingMode(KFbxLayerElement::eALL_SAME);
    e->GetDirectArray().Add(t0);
    // The second texture is there to show that the pass connects the whole direct array, even
    // though the element is mapped eALL_SAME.
    e->GetDirectArray().Add(t1);
    KFbxNode* node = NodeWith(mesh);
    ASSERT_TRUE(scene->PreWriteFixups());
    EXPECT_EQ(e->GetReferenceMode(), KFbxLayerElement::eDIRECT);
    // No indices are made up for a direct element; the array is as empty after the pass as before.
    EXPECT_EQ(Indices(e->GetIndexArray()), (std::vector<int>{}));
    ASSERT_EQ(e->GetDirectArray().GetCount(), 2);
    // The textures reach the node in the order of the direct array, T0 before T1.
    ASSERT_EQ(node->GetTextureCount(), 2);
    EXPECT_EQ(node->GetTexture(0), t0);
    EXPECT_EQ(node->GetTexture(1), t1);
}

// The two passes work in opposite directions on a channel other than diffuse. Writing turns
// indices into the element's direct array into indices into the node's textures; reading starts
// from node indices alone and fills the direct array from them.
TEST_F(FixupTest, ChannelTexturesRoundTripThroughTheNodeTextures) {
    // Write side: the emissive channel's C comes after the node's A and B.
    KFbxMesh* mesh = TwoTriangles();
    auto* a = KFbxTexture::Create(scene, "A");
    auto* b = KFbxTexture::Create(scene, "B");
    auto* c = KFbxTexture::Create(scene, "C");
    KFbxNode* node = NodeWith(mesh);
    node->ConnectTexture(a);
    node->ConnectTexture(b);
    auto* e = static_cast<KFbxLayerElementTexture*>(
        mesh->GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eEMISSIVE_TEXTURES));
    e->SetMappingMode(KFbxLayerElement::eALL_SAME);
    e->GetDirectArray().Add(c);
    // Index 0 means C, the element's only texture. The pass connects C to the node behind A and B,
    // so the same entry reads 2 afterwards.
    e->GetIndexArray().Add(0);
    ASSERT_TRUE(scene->PreWriteFixups());
    EXPECT_EQ(Indices(e->GetIndexArray()), (std::vector<int>{2}));

    // Read side: indices into the node's textures become indices into the element.
    KFbxMesh* read = TwoTriangles("read");
    KFbxNode* n2 = NodeWith(read, "n2");
    n2->ConnectTexture(a);
    n2->ConnectTexture(b);
    n2->ConnectTexture(c);
    auto* r = static_cast<KFbxLayerElementTexture*>(
        read->GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eEMISSIVE_TEXTURES));
    r->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
    // In this mode the element brings indices but no textures, so the node's list is the only
    // place where they can be looked up.
    r->SetReferenceMode(KFbxLayerElement::eINDEX);
    r->GetIndexArray().Add(2);
    r->GetIndexArray().Add(7);  // out of range of the node's textures
    mesh->Destroy();            // keep the first node's data out of the way
    ASSERT_TRUE(scene->PostReadFixups(false));
    EXPECT_EQ(r->GetReferenceMode(), KFbxLayerElement::eINDEX_TO_DIRECT);
    // Only textures that an index uses are taken over. C is the single one in use out of the
    // node's three, so it becomes entry 0, index 2 becomes 0, and 7 becomes -1.
    ASSERT_EQ(r->GetDirectArray().GetCount(), 1);
    EXPECT_EQ(r->GetDirectArray().GetAt(0), c);
    EXPECT_EQ(Indices(r->GetIndexArray()), (std::vector<int>{0, -1}));
}

// A direct diffuse element that lists fewer textures than its node gets the rest after reading: it
// starts with A, the node has A and B, and B is appended as entry 1.
TEST_F(FixupTest, ReadingCompletesADirectDiffuseElementFromTheNode) {
    KFbxMesh* mesh = TwoTriangles();
    KFbxNode* node = NodeWith(mesh);
    auto* a = KFbxTexture::Create(scene, "A");
    auto* b = KFbxTexture::Create(scene, "B");
    node->ConnectTexture(a);
    node->ConnectTexture(b);
    auto* d = static_cast<KFbxLayerElementTexture*>(
        mesh->GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eDIFFUSE_TEXTURES));
    d->SetReferenceMode(KFbxLayerElement::eDIRECT);
    d->GetDirectArray().Add(a);
    auto* s = static_cast<KFbxLayerElementTexture*>(
        mesh->GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eSPECULAR_TEXTURES));
    s->SetReferenceMode(KFbxLayerElement::eDIRECT);
    ASSERT_TRUE(scene->PostReadFixups(false));
    ASSERT_EQ(d->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(d->GetDirectArray().GetAt(1), b);
    EXPECT_EQ(s->GetDirectArray().GetCount(), 0);  // other channels stay as they are
}

// With the argument set to true, the read pass turns an eINDEX material element into
// eINDEX_TO_DIRECT, taking its direct array from the node's materials.
TEST_F(FixupTest, OlderFileMaterialIndicesBecomeIndexToDirect) {
    KFbxMesh* mesh = TwoTriangles();
    KFbxNode* node = NodeWith(mesh);
    auto* a = KFbxSurfaceLambert::Create(scene, "A");
    auto* b = KFbxSurfaceLambert::Create(scene, "B");
    node->AddMaterial(a);
    node->AddMaterial(b);
    mesh->InitMaterialIndices(KFbxLayerElement::eBY_POLYGON);
    KFbxLayerElementMaterial* e = mesh->GetLayer(0)->GetMaterials();
    e->SetReferenceMode(KFbxLayerElement::eINDEX);
    e->GetIndexArray().SetAt(0, 1);
    e->GetIndexArray().SetAt(1, 9);
    ASSERT_TRUE(scene->PostReadFixups(true));
    EXPECT_EQ(e->GetReferenceMode(), KFbxLayerElement::eINDEX_TO_DIRECT);
    // 1 is within the node's two materials and is kept; 9 is past them and becomes -1, which
    // CheckIntegrity accepts for materials.
    EXPECT_EQ(Indices(e->GetIndexArray()), (std::vector<int>{1, -1}));
    // The direct array keeps the node's numbering: B stays at 1 although nothing refers to A at 0.
    // The channel textures above are packed instead.
    EXPECT_EQ(e->GetDirectArray().GetAt(1), b);
    EXPECT_TRUE(mesh->CheckIntegrity());
}

// No node uses this mesh, so material and texture numbers have no list to refer to and the write
// pass removes both elements. Normals do not depend on a node and stay.
TEST_F(FixupTest, GeometryWithoutNodeLosesItsAssignmentsBeforeWriting) {
    KFbxMesh* mesh = TwoTriangles();
    mesh->InitMaterialIndices(KFbxLayerElement::eALL_SAME);
    mesh->InitTextureIndices(KFbxLayerElement::eALL_SAME, KFbxLayerElement::eBUMP_TEXTURES);
    mesh->InitNormals();
    ASSERT_TRUE(scene->PreWriteFixups());
    EXPECT_EQ(mesh->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetTextures(KFbxLayerElement::eBUMP_TEXTURES), nullptr);
    EXPECT_NE(mesh->GetLayer(0)->GetNormals(), nullptr);
}
