/*
 * Runs the tessellator over small hand-made geometries and judges the outcome mostly by area and
 * position, so a different but equally valid triangulation still passes. A test builds a geometry,
 * calls retessellatePolygons, which changes that geometry in place, and then inspects the same
 * object. Signed areas reveal flipped, missing or overlapping pieces, and a centroid check reveals
 * pieces outside the outline. The remaining tests cover what surrounds the triangles: neighbouring
 * primitive sets, per-vertex arrays, per-primitive normals and input that has to be refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "koru/Geometry.h"
#include "koru/Notify.h"
#include "koru/PrimitiveIndexFunctor.h"
#include "koruUtil/Tessellator.h"

using koru::PrimitiveSet;
using koru::ref_ptr;
using koru::Vec2f;
using koru::Vec3f;

namespace {

using Tri = std::array<unsigned, 3>;

// Keeps the triangles in drawing order, which lets a test tell those of the first primitive set
// from those of later ones. The numbers are indices into the geometry's vertex array, not
// positions within a set.
struct TriangleSink {
    std::vector<Tri> tris;
    void operator()(unsigned a, unsigned b, unsigned c) { tris.push_back({a, b, c}); }
};

std::vector<Tri> trianglesOf(const koru::Geometry& g) {
    koru::TriangleIndexFunctor<TriangleSink> f;
    g.accept(f);
    return f.tris;
}

// Half the cross product of the edges a-b and a-c, ignoring z. It is positive for
// counter-clockwise corners: (0,0), (1,0), (0,1) gives 0.5. Coordinates are widened to double
// before subtracting, so float rounding does not use up the 1e-9 tolerances.
double signedArea(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    return 0.5 * ((double(b.x()) - a.x()) * (double(c.y()) - a.y()) - (double(c.x()) - a.x()) * (double(b.y()) - a.y()));
}

// Shoelace formula, positive for a counter-clockwise outline. For the L shape used below the terms
// are 1, 1, 2, 0, 0 and 2, so the area is 6 / 2 = 3.
double polygonArea(const std::vector<Vec2f>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vec2f& u = p[i];
        // The modulo adds the closing edge from the last corner back to the first.
        const Vec2f& v = p[(i + 1) % p.size()];
        a += double(u.x()) * v.y() - double(v.x()) * u.y();
    }
    return 0.5 * a;
}

// Even-odd test: a ray runs from the point towards larger x, and each edge it crosses flips the
// answer. A point exactly on an edge may come out either way.
bool insidePolygon(const std::vector<Vec2f>& poly, double x, double y) {
    bool in = false;
    // j trails i by one and starts at the last corner, so the closing edge is tested too.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        double xi = poly[i].x(), yi = poly[i].y(), xj = poly[j].x(), yj = poly[j].y();
        // The first condition needs one end above y and the other not. That skips horizontal
        // edges, so it must stay in front of the division by yj - yi, which would be zero for
        // them.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// Puts the outline in the z = 0 plane as a single POLYGON set. Texture coordinates are half the
// position, so the value expected at a vertex the tessellator adds can be worked out from where it
// lies.
ref_ptr<koru::Geometry> polygonGeometry(const std::vector<Vec2f>& outline) {
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    ref_ptr<koru::Vec3Array> v = new koru::Vec3Array;
    ref_ptr<koru::Vec3Array> n = new koru::Vec3Array;
    ref_ptr<koru::Vec2Array> uv = new koru::Vec2Array;
    for (const Vec2f& p : outline) {
        v->push_back({p.x(), p.y(), 0});
        n->push_back({0, 0, 1});
        uv->push_back(p * 0.5f);
    }
    g->setVertexArray(v.get());
    g->setNormalArray(n.get(), koru::Geometry::BIND_PER_VERTEX);
    g->setTexCoordArray(0, uv.get());
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::POLYGON, 0, static_cast<int>(outline.size())));
    return g;
}

// Checks that the triangles cover the polygon exactly: same orientation, no
// degenerate pieces, every piece inside, and the areas adding up to the
// polygon's (pieces inside that sum to the area cannot overlap or leave gaps).
void expectExactCover(const koru::Geometry& g, const std::vector<Vec2f>& outline) {
    // The cast is unchecked, so this helper is for geometries holding a Vec3Array, as
    // polygonGeometry builds them. The test with double vertices sums its areas itself.
    const auto& v = static_cast<const koru::Vec3Array&>(*g.getVertexArray());
    std::vector<Tri> tris = trianglesOf(g);
    // A failing ASSERT leaves this helper but not the test that called it.
    ASSERT_GE(tris.size(), 1u);
    // Fewer than n - 2 is allowed because zero-area triangles are dropped: the L shape has 6
    // corners, so up to 4, and yields 3.
    ASSERT_LE(tris.size(), outline.size() - 2) << "at most n - 2 triangles for n corners";
    double total = 0;
    std::set<unsigned> used;
    for (const Tri& t : tris) {
        for (unsigned i : t) {
            ASSERT_LT(i, outline.size()) << "only the polygon's own vertices";
            used.insert(i);
        }
        double a = signedArea(v[t[0]], v[t[1]], v[t[2]]);
        EXPECT_GT(a, 1e-9) << "counter-clockwise like the polygon, not degenerate";
        total += a;
        // The centroid lies strictly within the triangle, whereas the corners lie on the outline,
        // where insidePolygon gives no firm answer.
        double cx = (double(v[t[0]].x()) + v[t[1]].x() + v[t[2]].x()) / 3;
        double cy = (double(v[t[0]].y()) + v[t[1]].y() + v[t[2]].y()) / 3;
        EXPECT_TRUE(insidePolygon(outline, cx, cy)) << "triangle (" << t[0] << "," << t[1] << "," << t[2] << ") outside";
    }
    EXPECT_NEAR(total, polygonArea(outline), 1e-9);
    EXPECT_EQ(used.size(), outline.size()) << "every corner is used";
}

TEST(Tessellator, ConcaveLShapeIsCoveredExactly) {
    // Starts at a corner from which a fan would cut across the notch.
    const std::vector<Vec2f> L = {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}};
    ref_ptr<koru::Geometry> g = polygonGeometry(L);
    ASSERT_LT(polygonArea(L), 1e9);
    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;
    ASSERT_TRUE(tess->retessellatePolygons(*g));
    ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(g->getPrimitiveSet(0)->getMode(), unsigned(PrimitiveSet::TRIANGLES));
    EXPECT_EQ(g->getVertexCount(), L.size()) << "no vertices added";
    EXPECT_EQ(g->getNormalArray()->getNumElements(), L.size());
    EXPECT_EQ(tess->getNumPolygonsTessellated(), 1u);
    // GLU's sweep meets the collinear corners 3, 1, 5 and would emit a
    // zero-area triangle there; it is dropped, leaving three.
    EXPECT_EQ(tess->getNumTrianglesProduced(), 3u);
    // With the flat triangle 3-1-5 gone, the pieces left are 1-2-3 and 5-0-1 with area 0.5 each
    // and 3-4-5 with area 2, together the 3 that polygonArea returns.
    expectExactCover(*g, L);
    std::string why;
    EXPECT_TRUE(g->verifyArrays(&why)) << why;
}

TEST(Tessellator, ConcaveStarIsCoveredExactly) {
    std::vector<Vec2f> star;
    // Ten corners, 36 degrees apart, alternate between radius 2.0 and 0.8, which makes the five
    // inner ones concave. The angle grows, so the outline runs counter-clockwise, as
    // expectExactCover demands.
    for (int i = 0; i < 10; ++i) {
        double r = (i % 2 == 0) ? 2.0 : 0.8;
        double a = M_PI / 2 + i * M_PI / 5;
        star.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
    }
    ref_ptr<koru::Geometry> g = polygonGeometry(star);
    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;
    ASSERT_TRUE(tess->retessellatePolygons(*g));
    expectExactCover(*g, star);
}

TEST(Tessellator, KeepsOtherSetsAndReplacesPolygonsInPlace) {
    // Vertices 0-2: a triangle; 3-8: the L shape, drawn through 16-bit indices.
    const std::vector<Vec2f> L = {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}};
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    // Double vertices this time, so the tessellator must cope with Vec3dArray as well.
    ref_ptr<koru::Vec3dArray> v = new koru::Vec3dArray{{5, 5, 0}, {6, 5, 0}, {5, 6, 0}};
    for (const Vec2f& p : L) v->push_back({p.x(), p.y(), 0});
    g->setVertexArray(v.get());
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, 3));
    g->addPrimitiveSet(new koru::DrawElementsUShort(PrimitiveSet::POLYGON, {3, 4, 5, 6, 7, 8}));
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::LINES, 0, 2));

    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;
    ASSERT_TRUE(tess->retessellatePolygons(*g));
    ASSERT_EQ(g->getNumPrimitiveSets(), 3u);
    // The type is checked, not just the mode: the plain triangle set must not be rewritten as an
    // indexed one.
    EXPECT_EQ(g->getPrimitiveSet(0)->getType(), PrimitiveSet::DrawArraysPrimitiveType);
    EXPECT_EQ(g->getPrimitiveSet(1)->getMode(), unsigned(PrimitiveSet::TRIANGLES));
    EXPECT_EQ(g->getPrimitiveSet(2)->getMode(), unsigned(PrimitiveSet::LINES));
    std::vector<Tri> tris = trianglesOf(*g);
    // One original triangle plus at least three from the L shape.
    ASSERT_GE(tris.size(), 4u);
    EXPECT_EQ(tris[0], (Tri{0, 1, 2}));
    double area = 0;
    // Starts at 1 to leave out the original triangle. The others must use vertices 3 to 8, which
    // shows that the polygon's own indices were followed rather than positions in its index list.
    for (size_t k = 1; k < tris.size(); ++k) {
        for (unsigned i : tris[k]) {
            EXPECT_GE(i, 3u);
            EXPECT_LE(i, 8u);
        }
        const auto& a = (*v)[tris[k][0]];
        const auto& b = (*v)[tris[k][1]];
        const auto& c = (*v)[tris[k][2]];
        area += 0.5 * ((b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y()));
    }
    EXPECT_NEAR(area, 3.0, 1e-12);
}

TEST(Tessellator, DrawArrayLengthsWithSeveralPolygons) {
    // A unit square (vertices 0-3) and the L shape (4-9) in one set.
    const std::vector<Vec2f> L = {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}};
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    ref_ptr<koru::Vec3Array> v = new koru::Vec3Array{{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}};
    for (const Vec2f& p : L) v->push_back({p.x(), p.y(), 0});
    g->setVertexArray(v.get());
    // The lengths take vertices one run after another from 0: 4 gives 0-3, 6 gives 4-9.
    ref_ptr<koru::DrawArrayLengths> lengths = new koru::DrawArrayLengths(PrimitiveSet::POLYGON, 0);
    lengths->push_back(4);
    lengths->push_back(6);
    g->addPrimitiveSet(lengths.get());
    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;
    ASSERT_TRUE(tess->retessellatePolygons(*g));
    ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
    double square = 0, lshape = 0;
    for (const Tri& t : trianglesOf(*g)) {
        // The first corner decides which polygon the triangle belongs to and the rest must agree.
        // A mixture would mean that both runs were treated as one outline.
        bool inSquare = t[0] < 4;
        for (unsigned i : t) EXPECT_EQ(i < 4, inSquare) << "a triangle mixes the two polygons";
        (inSquare ? square : lshape) += signedArea((*v)[t[0]], (*v)[t[1]], (*v)[t[2]]);
    }
    EXPECT_NEAR(square, 1.0, 1e-9);
    EXPECT_NEAR(lshape, 3.0, 1e-9);
}

TEST(Tessellator, SelfIntersectionAddsInterpolatedVertexToEveryArray) {
    // A bow tie: the edges cross at (1, 1).
    const std::vector<Vec2f> bow = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    ref_ptr<koru::Geometry> g = polygonGeometry(bow);
    ref_ptr<koru::Vec4Array> colours = new koru::Vec4Array{{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    g->setColorArray(colours.get(), koru::Geometry::BIND_PER_VERTEX);
    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;
    ASSERT_TRUE(tess->retessellatePolygons(*g));
    // Four corners plus the crossing point, which is appended as index 4 so that the existing
    // indices stay valid.
    EXPECT_EQ(g->getVertexCount(), 5u);
    std::string why;
    EXPECT_TRUE(g->verifyArrays(&why)) << why;
    const auto& v = static_cast<const koru::Vec3Array&>(*g->getVertexArray());
    EXPECT_NEAR(v[4].x(), 1.0f, 1e-6);
    EXPECT_NEAR(v[4].y(), 1.0f, 1e-6);
    const auto& uv = static_cast<const koru::Vec2Array&>(*g->getTexCoordArray(0));
    // Half of (1, 1), following the rule in polygonGeometry.
    EXPECT_NEAR(uv[4].x(), 0.5f, 1e-6);
    EXPECT_NEAR(uv[4].y(), 0.5f, 1e-6);
    // Every corner has red + blue = 1, so any blend whose weights add up to 1 keeps that sum, and
    // the test need not fix the exact mix. Reading through `colours` also requires the array to be
    // extended in place rather than replaced.
    EXPECT_NEAR((*colours)[4].r() + (*colours)[4].b(), 1.0f, 1e-6);
    std::vector<Tri> tris = trianglesOf(*g);
    EXPECT_EQ(tris.size(), 2u);
    double total = 0;
    // The two lobes wind in opposite directions and the outline's signed area is 0, so absolute
    // values are summed. Each lobe has base 2 and height 1, hence 1 + 1 = 2.
    for (const Tri& t : tris) total += std::fabs(signedArea(v[t[0]], v[t[1]], v[t[2]]));
    EXPECT_NEAR(total, 2.0, 1e-6);
}

TEST(Tessellator, PerPrimitiveNormalsFollowTheTriangles) {
    // Triangle (normal A) then a pentagon (normal B).
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    g->setVertexArray(new koru::Vec3Array{{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                          {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 2, 1}, {0, 1, 1}});
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, 3));
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::POLYGON, 3, 5));
    // Two primitives, two normals. The convex pentagon becomes 5 - 2 = 3 triangles, so its normal
    // has to be repeated three times, giving 1 + 3 = 4 entries. Otherwise the binding would no
    // longer match the primitives.
    g->setNormalArray(new koru::Vec3Array{{1, 0, 0}, {0, 1, 0}}, koru::Geometry::BIND_PER_PRIMITIVE);
    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;
    ASSERT_TRUE(tess->retessellatePolygons(*g));
    const auto& n = static_cast<const koru::Vec3Array&>(*g->getNormalArray());
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0], Vec3f(1, 0, 0));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(n[i], Vec3f(0, 1, 0));
    EXPECT_EQ(g->getNormalBinding(), koru::Geometry::BIND_PER_PRIMITIVE);
    EXPECT_TRUE(g->verifyArrays());
}

TEST(Tessellator, BadInputIsReportedAndLeftAlone) {
    // The level is global and is put back on the last line. Only EXPECT is used in between,
    // because a failing ASSERT would return early and leave later tests silenced.
    koru::NotifySeverity saved = koru::getNotifyLevel();
    koru::setNotifyLevel(koru::FATAL);  // keep the expected warnings out of the log
    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;

    ref_ptr<koru::Geometry> noVertices = new koru::Geometry;
    noVertices->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::POLYGON, 0, 5));
    EXPECT_FALSE(tess->retessellatePolygons(*noVertices));

    ref_ptr<koru::Geometry> g = polygonGeometry({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // Index 99 is past the four vertices. The call returns false although the first set has been
    // converted, so false does not mean that nothing changed.
    g->addPrimitiveSet(new koru::DrawElementsUInt(PrimitiveSet::POLYGON, {0, 1, 99}));
    ref_ptr<koru::Vec3Array> v = static_cast<koru::Vec3Array*>(g->getVertexArray());
    EXPECT_FALSE(tess->retessellatePolygons(*g));
    EXPECT_EQ(g->getPrimitiveSet(0)->getMode(), unsigned(PrimitiveSet::TRIANGLES)) << "the good set is still done";
    EXPECT_EQ(g->getPrimitiveSet(1)->getMode(), unsigned(PrimitiveSet::POLYGON)) << "the bad one is untouched";

    ref_ptr<koru::Geometry> nan = polygonGeometry({{0, 0}, {1, 0}, {NAN, 1}});
    EXPECT_FALSE(tess->retessellatePolygons(*nan));
    EXPECT_EQ(nan->getPrimitiveSet(0)->getMode(), unsigned(PrimitiveSet::POLYGON));

    // Degenerate (collinear) polygons produce no triangles but are not errors.
    ref_ptr<koru::Geometry> flat = polygonGeometry({{0, 0}, {1, 0}, {2, 0}});
    // Success with zero triangles: a flat outline simply has nothing to draw, unlike the NaN
    // corner above.
    EXPECT_TRUE(tess->retessellatePolygons(*flat));
    EXPECT_EQ(flat->getNumTriangles(), 0u);
    koru::setNotifyLevel(saved);
}

TEST(Tessellator, GeometryWithoutPolygonsIsUntouched) {
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    g->setVertexArray(new koru::Vec3Array(3));
    ref_ptr<koru::DrawArrays> tri = new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, 3);
    g->addPrimitiveSet(tri.get());
    ref_ptr<koruUtil::Tessellator> tess = new koruUtil::Tessellator;
    EXPECT_TRUE(tess->retessellatePolygons(*g));
    // Compares pointers, so the very same set must still be there, not an equal copy.
    EXPECT_EQ(g->getPrimitiveSet(0), tri.get());
}

} // namespace
