#include <cmath>

#include <gtest/gtest.h>

#include "koruAnimation/Bone.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"
#include "koruAnimation/VertexArrayAccess.h"

using namespace koruAnimation;

namespace {

koru::ref_ptr<koru::Geometry> target(std::initializer_list<koru::Vec3f> v) {
    koru::ref_ptr<koru::Geometry> g = new koru::Geometry;
    g->setVertexArray(new koru::Vec3Array(v));
    return g;
}

} // namespace

TEST(MorphGeometry, RelativeAndNormalizedBlends) {
    struct Case {
        MorphGeometry::Method method;
        float w0, w1;
        float x, y;
    };
    // base (0,0,0); target A (2,0,0); target B (0,4,0)
    const Case cases[] = {
        {MorphGeometry::RELATIVE, 0.0f, 0.0f, 0.0f, 0.0f},
        {MorphGeometry::RELATIVE, 0.5f, 0.0f, 1.0f, 0.0f},
        {MorphGeometry::RELATIVE, 1.0f, 1.0f, 2.0f, 4.0f},   // offsets add up
        {MorphGeometry::RELATIVE, -0.5f, 0.0f, -1.0f, 0.0f},
        {MorphGeometry::NORMALIZED, 0.5f, 0.0f, 1.0f, 0.0f},  // base keeps 0.5
        {MorphGeometry::NORMALIZED, 1.0f, 1.0f, 1.0f, 2.0f},  // divided by the sum
        {MorphGeometry::NORMALIZED, 0.25f, 0.25f, 0.5f, 1.0f},
        // A NaN weight is left out instead of spoiling every vertex.
        {MorphGeometry::NORMALIZED, std::nanf(""), 0.5f, 0.0f, 2.0f},
        {MorphGeometry::RELATIVE, std::nanf(""), 0.5f, 0.0f, 2.0f},
    };
    for (const auto& c : cases) {
        koru::ref_ptr<MorphGeometry> m = new MorphGeometry;
        m->setVertexArray(new koru::Vec3Array{{0, 0, 0}});
        m->addMorphTarget(target({{2, 0, 0}}), c.w0);
        m->addMorphTarget(target({{0, 4, 0}}), c.w1);
        m->setMethod(c.method);
        ASSERT_TRUE(m->morph());
        const auto& v = static_cast<const koru::Vec3Array&>(*m->getVertexArray());
        EXPECT_NEAR(v[0].x(), c.x, 1e-6) << "method " << c.method << " w " << c.w0 << "," << c.w1;
        EXPECT_NEAR(v[0].y(), c.y, 1e-6) << "method " << c.method << " w " << c.w0 << "," << c.w1;
        // Unchanged weights: nothing to do.
        EXPECT_FALSE(m->morph());
    }
}

TEST(MorphGeometry, BaseIsKeptAcrossFramesAndShortTargetsAreSafe) {
    koru::ref_ptr<MorphGeometry> m = new MorphGeometry;
    m->setVertexArray(new koru::Vec3dArray{{0, 0, 0}, {1, 1, 1}});
    m->addMorphTarget(target({{1, 0, 0}}), 1.0f);  // one vertex short
    ASSERT_TRUE(m->morph());
    const auto& v = static_cast<const koru::Vec3dArray&>(*m->getVertexArray());
    EXPECT_NEAR(v[0].x(), 1.0, 1e-12);
    EXPECT_NEAR(v[1].x(), 1.0, 1e-12);  // the missing vertex stays at the base
    EXPECT_FALSE(m->setWeight(5, 1.0f));
    EXPECT_TRUE(m->setWeight(0, 0.5f));
    ASSERT_TRUE(m->morph());
    EXPECT_NEAR(v[0].x(), 0.5, 1e-12);  // blended from the base, not from the last result
    // A replaced vertex array becomes the new base.
    m->setVertexArray(new koru::Vec3dArray{{10, 0, 0}, {0, 0, 0}});
    ASSERT_TRUE(m->morph());
    EXPECT_NEAR(static_cast<const koru::Vec3dArray&>(*m->getVertexArray())[0].x(), 5.5, 1e-12);
    // Without a usable vertex array nothing happens.
    koru::ref_ptr<MorphGeometry> empty = new MorphGeometry;
    EXPECT_FALSE(empty->morph());
    empty->setVertexArray(new koru::Vec2Array{{1, 2}});
    EXPECT_FALSE(empty->morph());
}

TEST(MorphGeometry, TargetSharingTheOutputArrayCountsAsBase) {
    // A target made as a shallow copy shares the normal array with the
    // morph geometry; that must not feed blended values back into the blend.
    koru::ref_ptr<MorphGeometry> m = new MorphGeometry;
    m->setVertexArray(new koru::Vec3Array{{0, 0, 0}});
    m->setNormalArray(new koru::Vec3Array{{0, 0, 1}}, koru::Geometry::BIND_PER_VERTEX);
    koru::ref_ptr<koru::Geometry> t = new koru::Geometry(*m);
    t->setVertexArray(new koru::Vec3Array{{0, 2, 0}});
    m->addMorphTarget(t, 0.5f);
    for (int frame = 0; frame < 3; ++frame) {
        m->setWeight(0, frame % 2 ? 0.25f : 0.5f);
        m->morph();
        const auto& n = static_cast<const koru::Vec3Array&>(*m->getNormalArray());
        EXPECT_NEAR(n[0].z(), 1.0, 1e-6) << frame;
    }
}

TEST(RigGeometry, WeightsAreNormalisedAndBadEntriesSkipped) {
    koru::ref_ptr<Bone> a = new Bone("a"), b = new Bone("b");
    a->setMatrixInSkeletonSpace(koru::Matrixd::translate(1, 0, 0));
    b->setMatrixInSkeletonSpace(koru::Matrixd::translate(0, 1, 0));
    RigGeometry::BoneMap bones{{"a", a.get()}, {"b", b.get()}};

    koru::ref_ptr<koru::Geometry> src = new koru::Geometry;
    src->setVertexArray(new koru::Vec3Array{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    koru::ref_ptr<RigGeometry> rig = new RigGeometry;
    rig->setSourceGeometry(src);
    rig->copyFrom(*src);
    EXPECT_NE(rig->getVertexArray(), src->getVertexArray());
    koru::ref_ptr<VertexInfluenceMap> map = new VertexInfluenceMap;
    map->getOrCreate("a").push_back({0, 0.2f});
    map->getOrCreate("b").push_back({0, 0.6f});   // vertex 0: 1/4 a + 3/4 b
    map->getOrCreate("a").push_back({1, -1.0f});  // negative weight: ignored
    map->getOrCreate("a").push_back({7, 1.0f});   // no vertex 7
    map->getOrCreate("ghost").push_back({2, 1.0f});
    EXPECT_EQ(map->getOrCreate("a").getName(), "a");
    rig->setInfluenceMap(map);
    ASSERT_TRUE(rig->update(bones, koru::Matrixd()));
    const auto& v = static_cast<const koru::Vec3Array&>(*rig->getVertexArray());
    EXPECT_NEAR(v[0].x(), 0.25, 1e-6);
    EXPECT_NEAR(v[0].y(), 0.75, 1e-6);
    EXPECT_NEAR(v[1].x(), 0.0, 1e-6);
    EXPECT_NEAR(v[2].x(), 0.0, 1e-6);
    EXPECT_EQ(rig->getNumInvalidIndices(), 1u);
    EXPECT_EQ(rig->getMissingBones().size(), 1u);
    // The source is untouched.
    EXPECT_EQ(static_cast<const koru::Vec3Array&>(*src->getVertexArray())[0], koru::Vec3f(0, 0, 0));

    // Non-uniform scale: normals use the inverse transpose and stay unit.
    a->setMatrixInSkeletonSpace(koru::Matrixd::scale(1, 4, 1));
    src->setNormalArray(new koru::Vec3Array{{1, 1, 0}, {0, 0, 1}, {0, 0, 1}}, koru::Geometry::BIND_PER_VERTEX);
    koru::ref_ptr<VertexInfluenceMap> only = new VertexInfluenceMap;
    only->getOrCreate("a").push_back({0, 1.0f});
    rig->setInfluenceMap(only);
    ASSERT_TRUE(rig->update(bones, koru::Matrixd()));
    const auto& n = static_cast<const koru::Vec3Array&>(*rig->getNormalArray());
    // (1,1,0) * inverse-transpose(diag(1,4,1)) = (1, 0.25, 0), normalised.
    const double l = std::sqrt(1.0 + 0.0625);
    EXPECT_NEAR(n[0].x(), 1.0 / l, 1e-6);
    EXPECT_NEAR(n[0].y(), 0.25 / l, 1e-6);

    // Nothing to skin without a usable vertex array.
    koru::ref_ptr<RigGeometry> bare = new RigGeometry;
    EXPECT_FALSE(bare->update(bones, koru::Matrixd()));
}

// Single- and double-precision arrays deform alike (they take different
// paths), and moving an influence to another bone after an update is seen.
TEST(RigGeometry, PrecisionsAgreeAndRenamedInfluencesAreRepacked) {
    koru::ref_ptr<Bone> a = new Bone("a"), b = new Bone("b");
    a->setMatrixInSkeletonSpace(koru::Matrixd::rotate(0.5, koru::Vec3d(0, 0, 1)) * koru::Matrixd::translate(1, 2, 3));
    a->setInvBindMatrixInSkeletonSpace(koru::Matrixd::translate(-1, 0, 0));
    b->setMatrixInSkeletonSpace(koru::Matrixd::scale(2, 1, 1) * koru::Matrixd::translate(0, -1, 0));
    RigGeometry::BoneMap bones{{"a", a.get()}, {"b", b.get()}};
    const koru::Matrixd g2s = koru::Matrixd::translate(0, 0, 5);
    koru::ref_ptr<RigGeometry> rigs[2];
    for (int precision = 0; precision < 2; ++precision) {
        koru::ref_ptr<koru::Geometry> src = new koru::Geometry;
        if (precision == 0) {
            src->setVertexArray(new koru::Vec3Array{{1, 0, 0}, {0, 1, 0}, {2, 2, 2}});
            src->setNormalArray(new koru::Vec3Array{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, koru::Geometry::BIND_PER_VERTEX);
        } else {
            src->setVertexArray(new koru::Vec3dArray{{1, 0, 0}, {0, 1, 0}, {2, 2, 2}});
            src->setNormalArray(new koru::Vec3dArray{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, koru::Geometry::BIND_PER_VERTEX);
        }
        rigs[precision] = new RigGeometry;
        rigs[precision]->setSourceGeometry(src);
        rigs[precision]->copyFrom(*src);
        koru::ref_ptr<VertexInfluenceMap> map = new VertexInfluenceMap;
        map->getOrCreate("a").push_back({0, 0.5f});
        map->getOrCreate("b").push_back({0, 0.5f});
        map->getOrCreate("a").push_back({1, 1.0f});
        rigs[precision]->setInfluenceMap(map);
        ASSERT_TRUE(rigs[precision]->update(bones, g2s));
    }
    auto vertex = [](RigGeometry& r, unsigned i) { return detail::readVec3(*r.getVertexArray(), i); };
    auto normal = [](RigGeometry& r, unsigned i) { return detail::readVec3(*r.getNormalArray(), i); };
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_NEAR((vertex(*rigs[0], i) - vertex(*rigs[1], i)).length(), 0.0, 1e-5) << i;
        EXPECT_NEAR((normal(*rigs[0], i) - normal(*rigs[1], i)).length(), 0.0, 1e-5) << i;
    }
    EXPECT_NEAR((vertex(*rigs[0], 2) - koru::Vec3d(2, 2, 2)).length(), 0.0, 1e-6);  // no influence
    // Vertex 1 moves from bone a to bone b under the same number of entries.
    for (auto& rig : rigs) {
        VertexInfluenceMap& map = *rig->getInfluenceMap();
        VertexInfluence moved = map["a"];
        map.erase("a");
        moved.setName("c");
        map["c"] = moved;
        RigGeometry::BoneMap renamed{{"c", b.get()}, {"b", b.get()}};
        ASSERT_TRUE(rig->update(renamed, g2s));
    }
    // Now every influence is bone b: vertex 1 goes where b takes it.
    const koru::Matrixd m = g2s * b->getMatrixInSkeletonSpace() * koru::Matrixd::inverse(g2s);
    const koru::Vec3d want = koru::Vec3d(0, 1, 0) * m;
    for (auto& rig : rigs) EXPECT_NEAR((vertex(*rig, 1) - want).length(), 0.0, 1e-5);
}
