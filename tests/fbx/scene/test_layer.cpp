// Layer elements: mapping and reference modes, element arrays and their locks, the
// layer slots, texts and record names, layer container operations.
#include <cmath>
#include <functional>
#include <vector>

#include "fbx/scene/KFbxSurfaceLambert.h"
#include "fbx/scene/KFbxTexture.h"
#include "test_mesh_fixture.h"

using namespace fbx;
using geomtest::GeometryFixture;
using geomtest::Near;

using LayerTest = GeometryFixture;

// Every mapping and reference mode on the two-triangle quad: the value each polygon
// vertex gets through the checked lookup, and what the one-pass check says.
TEST_F(LayerTest, EveryMappingAndReferenceModeOnASmallMesh) {
    // The quad has points 0 to 3 and two triangles, (0, 1, 2) and (0, 2, 3). Points 0 and 2 are
    // used twice, which makes six polygon vertices but only four points.
    KFbxMesh* mesh = TwoTriangles();
    // Must run before the by-edge cases, which need an edge number for each corner. There are five
    // edges and not six, because both triangles share the diagonal (2,0).
    mesh->BuildMeshEdgeArray();  // edges: (0,1) (1,2) (2,0) (2,3) (3,0)
    using E = KFbxLayerElement;
    // One row is a mode pair, the raw arrays and what each of the six corners should read. Only
    // the first component is listed; the loop stores its negative as the second, so a lookup that
    // mixes up components or entries shows.
    struct Case {
        E::EMappingMode mapping;
        E::EReferenceMode reference;
        std::vector<double> direct;  // values (u component) of the direct array
        std::vector<int> index;
        std::vector<double> expected;  // per polygon vertex (p0: 0,1,2  p1: 0,2,3); NAN = no value
        E::ECheck check;
    };
    // NAN marks a corner for which the lookup must return false. It never compares equal to
    // itself, so the loop has to test it with std::isnan.
    const double X = NAN;
    // To trace a row, go corner, then mapping, then index, then value. By control point with
    // indices {1, 0, 1, 0} and values {20, 21}, points 0 to 3 read 21, 20, 21, 20, so the corners
    // 0, 1, 2, 0, 2, 3 read 21, 20, 21, 21, 21, 20. By edge, both triangles read 52 at the
    // diagonal, since its edge number 2 occurs in each.
    const Case cases[] = {
        {E::eBY_CONTROL_POINT, E::eDIRECT, {10, 11, 12, 13}, {}, {10, 11, 12, 10, 12, 13}, E::eCHECK_OK},
        {E::eBY_CONTROL_POINT, E::eINDEX_TO_DIRECT, {20, 21}, {1, 0, 1, 0}, {21, 20, 21, 21, 21, 20}, E::eCHECK_OK},
        {E::eBY_POLYGON_VERTEX, E::eDIRECT, {0, 1, 2, 3, 4, 5}, {}, {0, 1, 2, 3, 4, 5}, E::eCHECK_OK},
        {E::eBY_POLYGON_VERTEX, E::eINDEX_TO_DIRECT, {7, 8}, {0, 1, 0, 1, 0, 1}, {7, 8, 7, 8, 7, 8}, E::eCHECK_OK},
        {E::eBY_POLYGON, E::eDIRECT, {30, 31}, {}, {30, 30, 30, 31, 31, 31}, E::eCHECK_OK},
        {E::eBY_POLYGON, E::eINDEX_TO_DIRECT, {40, 41}, {1, 1}, {41, 41, 41, 41, 41, 41}, E::eCHECK_OK},
        // Edges of the corners: p0 (0,1)=0 (1,2)=1 (2,0)=2; p1 (0,2)=2 (2,3)=3 (3,0)=4.
        {E::eBY_EDGE, E::eDIRECT, {50, 51, 52, 53, 54}, {}, {50, 51, 52, 52, 53, 54}, E::eCHECK_OK},
        {E::eBY_EDGE, E::eINDEX_TO_DIRECT, {60, 61}, {0, 1, 0, 1, 0}, {60, 61, 60, 60, 61, 60}, E::eCHECK_OK},
        {E::eALL_SAME, E::eDIRECT, {70}, {}, {70, 70, 70, 70, 70, 70}, E::eCHECK_OK},
        {E::eALL_SAME, E::eINDEX_TO_DIRECT, {80, 81}, {1}, {81, 81, 81, 81, 81, 81}, E::eCHECK_OK},
        {E::eNONE, E::eDIRECT, {1, 2, 3}, {}, {X, X, X, X, X, X}, E::eCHECK_UNUSED},
        // Index reference: the values are the indices; no direct lookup.
        {E::eBY_POLYGON, E::eINDEX, {}, {3, 4}, {X, X, X, X, X, X}, E::eCHECK_OK},
        // Short and broken arrays.
        {E::eBY_CONTROL_POINT, E::eDIRECT, {1, 2, 3}, {}, {1, 2, 3, 1, 3, X}, E::eCHECK_DIRECT_TOO_SHORT},
        {E::eBY_POLYGON_VERTEX, E::eINDEX_TO_DIRECT, {5}, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, X}, E::eCHECK_INDEX_TOO_SHORT},
        {E::eBY_POLYGON, E::eINDEX_TO_DIRECT, {5}, {0, 3}, {5, 5, 5, X, X, X}, E::eCHECK_INDEX_OUT_OF_RANGE},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The trace shows the position of the failing row in the table, counted from zero.
        SCOPED_TRACE(n++);
        // A new element for each row, destroyed at the end of the round, keeps the arrays of one
        // case out of the next.
        auto* uv = KFbxLayerElementUV::Create(mesh, "");
        uv->SetMappingMode(c.mapping);
        uv->SetReferenceMode(c.reference);
        for (double d : c.direct) uv->GetDirectArray().Add(KFbxVector2(d, -d));
        for (int i : c.index) uv->GetIndexArray().Add(i);
        // The one-pass check judges the arrays as a whole. With three direct values for four
        // points it reports eCHECK_DIRECT_TOO_SHORT even though five of the six corners can be
        // read.
        EXPECT_EQ(uv->CheckAgainst(*mesh), c.check);
        for (int p = 0, k = 0; p < 2; ++p)
            for (int pos = 0; pos < 3; ++pos, ++k) {
                KFbxVector2 v;
                // The checked lookup decides corner by corner and does not need a passing
                // CheckAgainst. With indices {0, 3} into one direct value, triangle 0 still reads
                // 5 and only triangle 1 is refused.
                const bool got = uv->GetPolygonVertexValue(*mesh, p, pos, v);
                if (std::isnan(c.expected[static_cast<std::size_t>(k)])) {
                    EXPECT_FALSE(got) << "vertex " << k;
                } else {
                    ASSERT_TRUE(got) << "vertex " << k;
                    EXPECT_EQ(v[0], c.expected[static_cast<std::size_t>(k)]) << "vertex " << k;
                    EXPECT_EQ(v[1], -c.expected[static_cast<std::size_t>(k)]) << "vertex " << k;
                }
            }
        uv->Destroy();
    }
}

// Fills one layer with every type from 1 to 29 to compare the starting modes. Texture types take a
// second round, in which the flag asks for the UV set that goes with the texture.
TEST_F(LayerTest, ElementDefaultsAndKinds) {
    KFbxMesh* mesh = TwoTriangles();
    KFbxLayer* l = mesh->GetLayer(mesh->CreateLayer());
    for (int t = 1; t <= 29; ++t) {
        for (int uvSet = 0; uvSet < (KFbxLayerElement::IsTextureType(t) ? 2 : 1); ++uvSet) {
            KFbxLayerElement* e = l->CreateLayerElementOfType(t, uvSet != 0);
            // User data cannot be created by type number alone, because its channels have to be
            // named first; UserDataChannelsAreCarried shows how it is made.
            if (t == KFbxLayerElement::eUSER_DATA) {
                EXPECT_EQ(e, nullptr);
                continue;
            }
            ASSERT_NE(e, nullptr) << t;
            EXPECT_EQ(e->GetOwner(), mesh);
            EXPECT_TRUE(e->GetName().empty());
            EXPECT_EQ(e->GetMappingMode(), KFbxLayerElement::eNONE) << t;
            // The UV set of a texture type is an ordinary element with direct reference; only the
            // texture itself starts with index-to-direct.
            const bool texture = KFbxLayerElement::IsTextureType(t) && !uvSet;
            EXPECT_EQ(e->GetReferenceMode(), texture ? KFbxLayerElement::eINDEX_TO_DIRECT : KFbxLayerElement::eDIRECT)
                << t;
            if (texture) {
                // The cast holds only for the texture round; the same type number with the UV flag
                // gives an element of another class.
                auto* te = static_cast<KFbxLayerElementTexture*>(e);
                EXPECT_EQ(te->GetBlendMode(), KFbxLayerElementTexture::eTRANSLUCENT);
                EXPECT_EQ(te->GetAlpha(), 1.0);
            }
        }
    }
    EXPECT_EQ(l->GetVertexCrease()->GetType(), KFbxLayerElement::eVERTEX_CREASE);
    EXPECT_EQ(l->GetEdgeCrease()->GetType(), KFbxLayerElement::eEDGE_CREASE);
    EXPECT_STREQ(l->GetNormals()->GetDataType().GetName(), "LayerElementNormal");
    EXPECT_STREQ(l->GetUVs()->GetDataType().GetName(), "LayerElementUV");
    // Wrong classes are refused by the slots.
    EXPECT_FALSE(l->SetLayerElementOfType(KFbxLayerElementNormal::Create(mesh, ""), KFbxLayerElement::eTANGENT));
}

// The UV element and the UV set of the diffuse textures are one object that can be reached in two
// ways. Replacing or clearing must therefore release it once, not once per way.
TEST_F(LayerTest, DiffuseUVSetIsTheUVElementAndIsDestroyedOnce) {
    KFbxMesh* mesh = TwoTriangles();
    KFbxLayer* l = mesh->GetOrCreateBaseLayer();
    KFbxLayerElement* uv = l->CreateLayerElementOfType(KFbxLayerElement::eUV);
    EXPECT_EQ(l->GetLayerElementOfType(KFbxLayerElement::eDIFFUSE_TEXTURES, true), uv);
    EXPECT_EQ(l->GetUVs(), uv);
    auto* other = KFbxLayerElementUV::Create(mesh, "set2");
    // After this call uv points to a destroyed element. Below it serves only as an address to look
    // up and must not be dereferenced.
    l->SetUVs(other);  // replaces (and destroys) the first
    EXPECT_EQ(l->GetLayerElementOfType(KFbxLayerElement::eUV), other);
    EXPECT_TRUE(mesh->IsRegisteredElement(other));
    EXPECT_FALSE(mesh->IsRegisteredElement(uv));
    EXPECT_EQ(mesh->GetLayerCount(KFbxLayerElement::eUV), 1);
    // The same type gives 1 with the UV flag and 0 without it, because no diffuse texture exists,
    // only its UV set.
    EXPECT_EQ(mesh->GetLayerCount(KFbxLayerElement::eDIFFUSE_TEXTURES, true), 1);
    EXPECT_EQ(mesh->GetLayerCount(KFbxLayerElement::eDIFFUSE_TEXTURES, false), 0);
    mesh->ClearLayers();  // under ASan a double destruction would show here
    EXPECT_FALSE(mesh->IsRegisteredElement(other));
    EXPECT_EQ(mesh->GetLayerCount(), 0);
}

// Normals sit in layers 0 and 2 with a gap at 1, so the position among layers that have normals
// differs from the plain layer number.
TEST_F(LayerTest, LayerLookupByType) {
    KFbxMesh* mesh = KFbxMesh::Create(scene, "plain");
    mesh->CreateLayer();
    mesh->CreateLayer();
    mesh->CreateLayer();
    mesh->GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eNORMAL);
    mesh->GetLayer(2)->CreateLayerElementOfType(KFbxLayerElement::eNORMAL);
    EXPECT_EQ(mesh->GetLayerCount(KFbxLayerElement::eNORMAL), 2);
    // The second layer with normals, typed position 1, is layer 2; there is no third, so typed
    // position 2 gives -1.
    EXPECT_EQ(mesh->GetLayerTypedIndex(1, KFbxLayerElement::eNORMAL), 2);
    EXPECT_EQ(mesh->GetLayerTypedIndex(2, KFbxLayerElement::eNORMAL), -1);
    EXPECT_EQ(mesh->GetLayer(1, KFbxLayerElement::eNORMAL), mesh->GetLayer(2));
    // 0 and 30 lie just outside the valid types 1 to 29 and give null.
    EXPECT_EQ(mesh->GetLayer(0)->GetLayerElementOfType(0), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetLayerElementOfType(30), nullptr);
    EXPECT_EQ(mesh->GetLayer(3), nullptr);
    EXPECT_EQ(mesh->GetLayerCount(), 3);
}

// Covers the tables between mode numbers and file texts in both directions. Neither direction
// reports an error: what is not in a table falls back to a fixed default.
TEST_F(LayerTest, ModeTextsAndRecordNames) {
    struct M {
        const char* text;
        int mode;
    };
    // The match is case sensitive, unlike the link mode of a cluster: "byedge" is unknown and
    // falls to 0, while "ByEdge" gives 4.
    for (M c : {M{"NoMappingInformation", 0}, M{"ByVertice", 1}, M{"ByPolygonVertex", 2}, M{"ByPolygon", 3},
                M{"ByEdge", 4}, M{"AllSame", 5}, M{"byedge", 0}, M{"", 0}, M{"Bogus", 0}}) {
        EXPECT_EQ(MappingModeFromText(c.text), c.mode) << c.text;
    }
    EXPECT_STREQ(MappingModeText(4), "ByEdge");
    EXPECT_STREQ(MappingModeText(9), "NoMappingInformation");
    for (M c : {M{"Index", 1}, M{"IndexToDirect", 2}, M{"Direct", 0}, M{"", 0}, M{"index", 0}})
        EXPECT_EQ(ReferenceModeFromText(c.text), c.mode) << c.text;
    EXPECT_STREQ(ReferenceModeText(7), "Direct");
    EXPECT_EQ(BlendModeFromText("Modulate2"), KFbxLayerElementTexture::eMODULATE2);
    EXPECT_EQ(BlendModeFromText("What"), KFbxLayerElementTexture::eTRANSLUCENT);
    EXPECT_STREQ(BlendModeText(5), "MaxBlend");
    EXPECT_STREQ(BlendModeText(-1), "Translucent");

    EXPECT_STREQ(LayerElementRecordName(7), "LayerElementColor");
    EXPECT_STREQ(LayerElementRecordName(9), "LayerElementVertexCrease");
    // The second argument chooses between the texture record and the record of its UV set for the
    // same type number.
    EXPECT_STREQ(LayerElementRecordName(16, false), "LayerElementEmissive_Textures");
    EXPECT_STREQ(LayerElementRecordName(16, true), "LayerElementEmissiveUV");
    // Type 14 has no UV record name of its own. It shares "LayerElementUV" with type 6, which is
    // why reading that name back below gives 6 with the flag false.
    EXPECT_STREQ(LayerElementRecordName(14, true), "LayerElementUV");
    EXPECT_STREQ(LayerElementRecordName(29, false), "LayerElementDisplacementTextures");
    EXPECT_EQ(LayerElementRecordName(30, false), nullptr);
    // Starts as true, so the check below sees that the function writes false and does not merely
    // leave the flag alone.
    bool uv = true;
    EXPECT_EQ(LayerElementTypeFromRecordName("LayerElementUV", &uv), 6);
    EXPECT_FALSE(uv);
    EXPECT_EQ(LayerElementTypeFromRecordName("LayerElementBumpUV", &uv), 24);
    EXPECT_TRUE(uv);
    EXPECT_EQ(LayerElementTypeFromRecordName("LayerElementNope", &uv), 0);
}

// Walks one array through the lock rules, using the status code to tell refusals apart. The steps
// build on each other: every lock has to be released before the next section, and the later values
// come from writes made through earlier buffers.
TEST_F(LayerTest, ArrayLocksAndStatusCodes) {
    KFbxLayerElementArrayTemplate<int> a;
    // The contents are 0, 10, 20, 30, 40; later lines use slot 3 with its 30.
    for (int i = 0; i < 5; ++i) a.Add(i * 10);
    EXPECT_EQ(a.GetCount(), 5);
    // Out of range get gives zero and false.
    int out = 7;
    // The qualified name picks the untyped base version, which takes a buffer and a data type. out
    // starts at 7, so reading 0 afterwards shows that the buffer is cleared even on failure.
    EXPECT_FALSE(a.KFbxLayerElementArray::GetAt(9, &out, eINTEGER1));
    EXPECT_EQ(out, 0);
    EXPECT_EQ(a.GetStatus(), KFbxLayerElementArray::eOUT_OF_RANGE);
    // Wrong data type: nothing done.
    double d = 1;
    // A single write does not convert: a double offered to an int array is refused. Conversion is
    // available through GetLockedAs further down.
    EXPECT_FALSE(a.KFbxLayerElementArray::SetAt(0, &d, eDOUBLE1));
    EXPECT_EQ(a.GetStatus(), KFbxLayerElementArray::eUNSUPPORTED_DT_CONVERSION);
    EXPECT_EQ(a.GetAt(0), 0);

    // A read lock refuses writes; a write lock refuses reads and hides the count.
    int* r = a.GetLocked(KFbxLayerElementArray::eREAD_LOCK);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[3], 30);
    // Writing while a read lock is out fails with -1, because growing could move the storage that
    // r points into.
    EXPECT_EQ(a.Add(1), -1);
    EXPECT_EQ(a.GetStatus(), KFbxLayerElementArray::eREFUSED_LOCK_ACTIVE);
    // Asking for a second, clashing lock has a status of its own, eLOCK_CONFLICT, whereas a plain
    // write reports eREFUSED_LOCK_ACTIVE.
    EXPECT_EQ(a.GetLocked(KFbxLayerElementArray::eWRITE_LOCK), nullptr);
    EXPECT_EQ(a.GetStatus(), KFbxLayerElementArray::eLOCK_CONFLICT);
    // Release takes the address of the pointer and sets it to null, so the buffer cannot be used
    // by accident afterwards.
    a.Release(&r);
    EXPECT_EQ(r, nullptr);
    int* w = a.GetLocked(KFbxLayerElementArray::eWRITE_LOCK);
    ASSERT_NE(w, nullptr);
    // The old 30 is gone, so a writer that wants to keep values has to take the read-write lock
    // instead.
    EXPECT_EQ(w[3], 0);  // write-only access clears the contents, keeps the count
    // The count reads -1 while the write lock is out and returns to 5 after the release, so a loop
    // over GetCount does nothing in between.
    EXPECT_EQ(a.GetCount(), -1);
    w[3] = 33;
    int foreign = 0;
    int* fp = &foreign;
    // A pointer the array did not hand out is neither accepted nor set to null, and the write lock
    // stays active until w itself is released.
    a.Release(&fp);
    EXPECT_EQ(a.GetStatus(), KFbxLayerElementArray::eUNKNOWN_POINTER);
    EXPECT_NE(fp, nullptr);
    a.Release(&w);
    EXPECT_EQ(a.GetCount(), 5);
    EXPECT_EQ(a.GetAt(3), 33);

    // Converted access: doubles out, written back on release.
    double* dv = a.GetLockedAs<double>(KFbxLayerElementArray::eREAD_WRITE_LOCK, eDOUBLE1);
    // The ints are handed out as a separate buffer of doubles, so changes reach the array only
    // when the buffer is released with the same type.
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(dv[3], 33.0);
    // Writing back cuts off the fraction and does not round: 44.9 becomes 44.
    dv[4] = 44.9;
    a.ReleaseAs(&dv, eDOUBLE1);
    EXPECT_EQ(a.GetAt(4), 44);
    // Converting back saturates and maps NaN to 0.
    dv = a.GetLockedAs<double>(KFbxLayerElementArray::eREAD_WRITE_LOCK, eDOUBLE1);
    ASSERT_NE(dv, nullptr);
    // A NaN has no int value and 1e300 is far beyond the range, and converting either with a plain
    // cast is undefined in C++. The array stores 0 for the first and the largest int for the
    // second.
    dv[0] = NAN;
    dv[1] = 1e300;
    a.ReleaseAs(&dv, eDOUBLE1);
    EXPECT_EQ(a.GetAt(0), 0);
    EXPECT_EQ(a.GetAt(1), 2147483647);
    // A conversion that does not exist fails and drops the lock.
    EXPECT_EQ(a.GetLockedAs<void>(KFbxLayerElementArray::eREAD_LOCK, eSTRING), nullptr);
    // Add succeeds and returns position 5, so the failed request above left no lock behind. The
    // array now has six elements.
    EXPECT_EQ(a.Add(5), 5);

    // Insert, find, resize.
    EXPECT_EQ(a.InsertAt(0, -1), 0);
    EXPECT_EQ(a.GetAt(0), -1);
    // Inserting -1 at the front moved 33 from slot 3 to slot 4.
    EXPECT_EQ(a.Find(33), 4);
    // The search starts behind slot 4, so the match at 4 itself does not count and there is no
    // other.
    EXPECT_EQ(a.FindAfter(4, 33), -1);
    // Inserting far past the end is refused; SetAtGrow is the call that fills a gap.
    EXPECT_EQ(a.InsertAt(99, 1), -1);
    a.Resize(2);
    EXPECT_EQ(a.GetCount(), 2);
    a.SetCount(4);
    // The array was cut to 2 and grown to 4, so slot 3 reads 0 and not the 33 or another value
    // that used to lie in the storage.
    EXPECT_EQ(a.GetAt(3), 0);
    // A negative count empties the array instead of leaving it unchanged.
    a.SetCount(-5);
    EXPECT_EQ(a.GetCount(), 0);
}

// Every way of growing an array hands out zero elements, also over storage that still
// holds the bytes of elements dropped by a shrink; only ResizeForOverwrite leaves them
// to its caller, and it keeps the elements it had.
TEST(LayerElementArrayGrowth, NewElementsAreZeroExceptForOverwrite) {
    // One row per way of growing. from elements are added, the array is cut to two and grow is
    // then applied, so count is the size that grow alone must produce.
    struct Case {
        const char* name;
        int from;  // count before growing
        std::function<bool(KFbxLayerElementArrayInt&)> grow;
        int count;  // count after growing
    };
    // The small sizes fit into storage that has already held eight elements, while 5000 and 3000
    // are meant to force new storage. SetAtGrow(40, 7) has to fill slots 2 to 39 with zeros and
    // gives a count of 41.
    const std::vector<Case> cases = {
        {"SetCount in place", 8, [](auto& a) { return a.SetCount(8); }, 8},
        {"SetCount reallocating", 8, [](auto& a) { return a.SetCount(5000); }, 5000},
        {"SetAtGrow", 8, [](auto& a) { return a.SetAtGrow(40, 7); }, 41},
        {"Resize", 8, [](auto& a) { return a.Resize(8); }, 8},
        {"Resize reallocating", 8, [](auto& a) { return a.Resize(3000); }, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KFbxLayerElementArrayInt a;
        for (int i = 0; i < c.from; ++i) a.Add(100 + i);
        // Cutting to two leaves 102 and the values after it as old bytes past the count; a growth
        // that skipped the fill would bring them back.
        ASSERT_TRUE(a.SetCount(2));
        ASSERT_TRUE(c.grow(a));
        ASSERT_EQ(a.GetCount(), c.count);
        EXPECT_EQ(a.GetAt(0), 100);
        EXPECT_EQ(a.GetAt(1), 101);
        const int* p = a.Data();
        ASSERT_NE(p, nullptr);
        int nonZero = 0;
        // Counts non-zero elements from slot 2 on instead of asserting each one, so a failure
        // gives one number and not thousands of messages. The exception is the 7 that SetAtGrow
        // itself writes to slot 40.
        for (int i = 2; i < c.count; ++i) nonZero += p[i] != 0 && !(i == 40 && p[i] == 7);
        EXPECT_EQ(nonZero, 0);
    }

    KFbxLayerElementArrayInt a;
    for (int i = 0; i < 4; ++i) a.Add(10 + i);
    // Slots 4 to 999 have no promised contents until the caller writes them, so the test reads
    // only the old elements: slot 3 must still hold 13.
    ASSERT_TRUE(a.ResizeForOverwrite(1000));
    EXPECT_EQ(a.GetCount(), 1000);
    EXPECT_EQ(a.GetAt(3), 13);
    EXPECT_EQ(a.GetStatus(), KFbxLayerElementArray::eSUCCESS);
    ASSERT_TRUE(a.ResizeForOverwrite(3));
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetAt(2), 12);
    // Like every write, it is refused while a locked buffer is out, and hostile sizes fail.
    int* locked = a.GetLocked(KFbxLayerElementArray::eREAD_LOCK);
    ASSERT_NE(locked, nullptr);
    // Refused although the lock is only for reading, because a resize could move the buffer behind
    // the pointer that is out.
    EXPECT_FALSE(a.ResizeForOverwrite(10));
    EXPECT_EQ(a.Size(), 3);
    a.Release(&locked);
    // One past the largest allowed count fails with eOUT_OF_RANGE and leaves the three elements in
    // place.
    EXPECT_FALSE(a.ResizeForOverwrite(KFbxLayerElementArray::kMaxCount + 1));
    EXPECT_EQ(a.GetStatus(), KFbxLayerElementArray::eOUT_OF_RANGE);
    EXPECT_EQ(a.GetCount(), 3);
}

// The material element's direct array is a view of the node's materials: growing it without
// the fill must not hand stray pointers to the node.
TEST_F(LayerTest, OverwriteResizeOfTheMaterialViewStillClears) {
    // Pointers are the case where skipping the fill would do harm: a leftover value in a new slot
    // would be taken for a material and passed on to the node.
    KFbxMesh* mesh = TwoTriangles();
    KFbxNode* node = NodeWith(mesh);
    node->AddMaterial(KFbxSurfaceLambert::Create(m, "A"));
    mesh->InitMaterialIndices(KFbxLayerElement::eALL_SAME);
    // The array is held by reference, so the writes below go to the element in the layer and
    // through it to the node.
    auto& d = mesh->GetLayer(0)->GetMaterials()->GetDirectArray();
    ASSERT_EQ(d.GetCount(), 1);
    // Leave stale pointer bytes in the storage past the count, then grow over them.
    ASSERT_TRUE(d.SetAtGrow(7, d.GetAt(0)));
    // The material pointer written to slot 7 is now past the count but still in the storage, and
    // the next resize to 8 covers it again.
    ASSERT_TRUE(d.SetCount(1));
    ASSERT_TRUE(d.ResizeForOverwrite(8));
    // The node still has its single material, and slots 1 to 7 are null despite the overwrite
    // variant of the resize.
    EXPECT_EQ(node->GetMaterialCount(), 1);
    for (int i = 1; i < d.GetCount(); ++i) EXPECT_EQ(d.GetAt(i), nullptr) << i;
}

// Which arrays take part in a copy depends on the reference mode of the source, so the mode has to
// be set before CopyFrom.
TEST_F(LayerTest, ElementClearAndCopyFollowReferenceMode) {
    KFbxMesh* mesh = TwoTriangles();
    auto* src = KFbxLayerElementNormal::Create(mesh, "n");
    src->SetMappingMode(KFbxLayerElement::eBY_POLYGON);
    src->SetReferenceMode(KFbxLayerElement::eDIRECT);
    src->GetDirectArray().Add(KFbxVector4(1, 2, 3));
    src->GetIndexArray().Add(5);  // not copied in Direct mode
    auto* dst = KFbxLayerElementNormal::Create(mesh, "");
    ASSERT_TRUE(dst->CopyFrom(*src));
    EXPECT_EQ(dst->GetName(), "n");
    EXPECT_EQ(dst->GetMappingMode(), KFbxLayerElement::eBY_POLYGON);
    EXPECT_EQ(dst->GetDirectArray().GetCount(), 1);
    // The 5 in the source's index array is left behind: in direct mode it has no meaning, and
    // carried along it would point at a value that does not exist.
    EXPECT_EQ(dst->GetIndexArray().GetCount(), 0);
    EXPECT_TRUE(dst->Clear());
    EXPECT_EQ(dst->GetDirectArray().GetCount(), 0);
    // Both elements were created on the mesh but never placed in a layer, so the test destroys
    // them itself.
    src->Destroy();
    dst->Destroy();
}

// Writes a mesh with normals and UVs to a byte vector, reads it into an empty mesh, and then
// offers shortened copies of the same bytes.
TEST_F(LayerTest, ContentStreamRoundTripAndTruncation) {
    KFbxMesh* mesh = TwoTriangles();
    mesh->ComputeVertexNormals();
    auto* uv = static_cast<KFbxLayerElementUV*>(mesh->GetLayer(0)->CreateLayerElementOfType(KFbxLayerElement::eUV));
    uv->SetName("map1");
    uv->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
    uv->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    uv->GetDirectArray().Add(KFbxVector2(0.5, 0.25));
    // One index per polygon vertex, six in all, each pointing at the single UV value 0.
    for (int i = 0; i < 6; ++i) uv->GetIndexArray().Add(0);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(mesh->ContentWriteTo(bytes));

    KFbxMesh* back = KFbxMesh::Create(scene, "back");
    const unsigned char* p = bytes.data();
    // The reader moves p forward as it goes. Ending exactly at the end of the buffer shows that it
    // consumed what the writer produced, neither less nor more.
    ASSERT_TRUE(back->ContentReadFrom(p, bytes.data() + bytes.size()));
    EXPECT_EQ(p, bytes.data() + bytes.size());
    EXPECT_EQ(back->GetControlPointsCount(), 4);
    EXPECT_TRUE(Near(back->GetControlPointAt(2), 1, 1, 0));
    ASSERT_NE(back->GetLayer(0)->GetUVs(), nullptr);
    EXPECT_EQ(back->GetLayer(0)->GetUVs()->GetName(), "map1");
    EXPECT_EQ(back->GetLayer(0)->GetUVs()->GetIndexArray().GetCount(), 6);
    // The quad lies in the xy plane, so its normals point along z.
    EXPECT_TRUE(Near(back->GetNormals()->GetAt(1), 0, 0, 1));

    // Every truncation is refused, never read past the end.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        // A new mesh for each length, because a refused read may have filled part of it.
        KFbxMesh* t = KFbxMesh::Create(scene, "t");
        // The shortened bytes are copied into a vector of exactly that size. Reading past the end
        // then leaves the allocation, where a memory checker can see it, instead of landing in the
        // rest of the original buffer. Lengths go up in steps of 7 from 0 and stay below the full
        // size.
        std::vector<unsigned char> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const unsigned char* q = part.data();
        EXPECT_FALSE(t->ContentReadFrom(q, part.data() + part.size())) << cut;
        t->Destroy();
    }
}

// Covers adding by way of the node and directly to a layer, and what a repeated add returns.
// Materials and textures differ on that last point.
TEST_F(LayerTest, AddMaterialAndTextureToLayer) {
    KFbxMesh* mesh = TwoTriangles();
    KFbxSurfaceLambert* a = KFbxSurfaceLambert::Create(m, "A");
    KFbxSurfaceLambert* b = KFbxSurfaceLambert::Create(m, "B");
    // Layer flag clear: through the node (none yet: -1).
    EXPECT_EQ(mesh->AddMaterialToLayer(a, 0), -1);
    KFbxNode* node = NodeWith(mesh);
    // The same call that gave -1 now succeeds, because the mesh has a node to hold the material.
    EXPECT_EQ(mesh->AddMaterialToLayer(a, 0), 0);
    EXPECT_EQ(node->GetMaterialCount(), 1);
    node->RemoveAllMaterials();

    // Layer flag set: an AllSame element with a material switches to ByPolygon.
    KFbxMesh* m2 = TwoTriangles("m2");
    EXPECT_EQ(m2->AddMaterialToLayer(a, 1, nullptr, true), 0);
    // Asking for layer 1 on a mesh also provides layer 0, so the count is 2.
    EXPECT_EQ(m2->GetLayerCount(), 2);
    KFbxLayerElementMaterial* e = m2->GetLayer(1)->GetMaterials();
    ASSERT_NE(e, nullptr);
    // Sets the mode by hand, so that the change to by-polygon after the second material can be
    // seen. One value for the entire mesh cannot tell two materials apart.
    e->SetMappingMode(KFbxLayerElement::eALL_SAME);
    EXPECT_EQ(m2->AddMaterialToLayer(a, 1, nullptr, true), -1);  // already there
    EXPECT_EQ(m2->AddMaterialToLayer(b, 1, nullptr, true), 1);
    EXPECT_EQ(e->GetMappingMode(), KFbxLayerElement::eBY_POLYGON);
    EXPECT_TRUE(scene->IsMember(b));

    KFbxTexture* t0 = KFbxTexture::Create(m, "T0");
    KFbxTexture* t1 = KFbxTexture::Create(m, "T1");
    EXPECT_EQ(mesh->AddTextureToLayer(t0, 0), 0);
    EXPECT_EQ(mesh->AddTextureToLayer(t1, 0), 1);
    // A texture that is already in the layer gives back its existing position 0, where a repeated
    // material gave -1. The count below stays at 2.
    EXPECT_EQ(mesh->AddTextureToLayer(t0, 0), 0);
    EXPECT_TRUE(scene->IsMember(t1));
    EXPECT_EQ(mesh->GetTextureCountOfLayer(0), 2);
    EXPECT_EQ(mesh->GetTextureOfLayer(1, 0), t1);
    EXPECT_EQ(mesh->GetTextureOfLayer(2, 0), nullptr);
    EXPECT_EQ(mesh->GetTextureIndexByName("T1", 0), 1);
    EXPECT_EQ(mesh->GetTextureIndexByName("t1", 0), -1);
    // Type 5 is not one of the texture types, so nothing is added and -1 comes back.
    EXPECT_EQ(mesh->AddTextureToLayer(t0, 0, 5), -1);  // not a texture type
}

// The direct array of the material element has no list of its own to keep in step: it reads from
// the node and writes go back to it, so both must show the same order at the front.
TEST_F(LayerTest, MaterialElementIsAViewOfTheNodeMaterials) {
    KFbxMesh* mesh = TwoTriangles();
    KFbxNode* node = NodeWith(mesh);
    KFbxSurfaceLambert* a = KFbxSurfaceLambert::Create(m, "A");
    KFbxSurfaceLambert* b = KFbxSurfaceLambert::Create(m, "B");
    KFbxSurfaceLambert* c = KFbxSurfaceLambert::Create(m, "C");
    node->AddMaterial(a);
    node->AddMaterial(b);
    mesh->InitMaterialIndices(KFbxLayerElement::eALL_SAME);
    auto& d = mesh->GetLayer(0)->GetMaterials()->GetDirectArray();
    ASSERT_EQ(d.GetCount(), 2);  // filled from the node on first use
    EXPECT_EQ(d.GetAt(0), a);
    EXPECT_EQ(d.GetAt(1), b);
    // Writing reorders the node's materials; a material dropped from the array follows.
    ASSERT_TRUE(d.SetAt(0, c));
    // The array went from A, B to C, B. The node takes C and B in that order and keeps A behind
    // them instead of dropping it, hence three materials.
    ASSERT_EQ(node->GetMaterialCount(), 3);
    EXPECT_EQ(node->GetMaterial(0), c);
    EXPECT_EQ(node->GetMaterial(1), b);
    EXPECT_EQ(node->GetMaterial(2), a);
}

TEST_F(LayerTest, UserDataChannelsAreCarried) {
    KFbxMesh* mesh = TwoTriangles();
    // The element gets the id 7 and one channel for each pair of data type and name, so the two
    // lists must be of equal length.
    auto* u = KFbxLayerElementUserData::Create(mesh, "ud", 7, {DTFloat, DTBool}, {"heat", "mask"});
    ASSERT_EQ(u->GetChannelCount(), 2);
    EXPECT_STREQ(u->GetChannelName(1), "mask");
    EXPECT_EQ(u->GetChannel(0)->GetDataType(), eFLOAT1);
    EXPECT_EQ(u->GetChannel(1)->GetDataType(), eBOOL1);
    EXPECT_EQ(u->GetChannel(2), nullptr);
    float f = 2.5f;
    // Channels are untyped arrays: the value goes in by address together with its data type, which
    // has to match the channel.
    u->GetChannel(0)->Add(&f, eFLOAT1);
    KFbxLayer* l = mesh->GetOrCreateBaseLayer();
    ASSERT_TRUE(l->SetLayerElementOfType(u, KFbxLayerElement::eUSER_DATA));
    // With the slot filled, the call returns the element that is there; on an empty slot
    // ElementDefaultsAndKinds gets null for this type.
    EXPECT_EQ(l->CreateLayerElementOfType(KFbxLayerElement::eUSER_DATA), u);
    // Cloning the mesh must bring the id, the channels and their contents along, although user
    // data cannot be created from its type number alone.
    KFbxMesh* copy = static_cast<KFbxMesh*>(mesh->Clone(scene));
    KFbxLayerElementUserData* cu = copy->GetLayer(0)->GetUserData();
    ASSERT_NE(cu, nullptr);
    EXPECT_EQ(cu->GetId(), 7);
    float back = 0;
    ASSERT_TRUE(cu->GetChannel(0)->GetAt(0, &back, eFLOAT1));
    EXPECT_EQ(back, 2.5f);
}

TEST_F(LayerTest, TexturesFollowTheGeometryIntoADocument) {
    // The mesh belongs to the manager and to no document, so adding the texture has no document to
    // put it in. The connection has to be remembered until the mesh joins one.
    KFbxMesh* mesh = KFbxMesh::Create(m, "loose");  // in no document yet
    KFbxTexture* t = KFbxTexture::Create(m, "T");
    ASSERT_EQ(mesh->AddTextureToLayer(t, 0, KFbxLayerElement::eSPECULAR_TEXTURES), 0);
    EXPECT_FALSE(scene->IsMember(t));
    // Putting the mesh on a node brings it into the scene, and the texture in its layer has to
    // follow, or the scene would refer to an object it does not contain.
    NodeWith(mesh);
    EXPECT_TRUE(scene->IsMember(mesh));
    EXPECT_TRUE(scene->IsMember(t));
}
