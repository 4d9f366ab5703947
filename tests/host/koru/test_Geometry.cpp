/*
 * Checks how draws are split into points, lines and triangles, and how a geometry keeps, verifies,
 * copies and hands on its arrays and primitive sets. Small subclasses sit at the receiving end:
 * the decomposer calls their hooks, they record what arrives, and the test compares the record
 * with a literal list in order. The mode table feeds the same vertices through every index form,
 * so its expected pieces are written once. The geometry tests build a geometry, pass a functor to
 * accept() and read the results from that functor. Some of them change one geometry step by step,
 * so their checks depend on the lines before.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "koru/Geometry.h"
#include "koru/PrimitiveIndexFunctor.h"

using koru::PrimitiveSet;
using koru::ref_ptr;
using Tri = std::array<unsigned, 3>;

namespace {

// Collects all pieces as text, so one table checks points, lines and triangles.
class Collector : public koru::PrimitiveIndexDecomposer {
public:
    // Kept in the order the pieces are emitted and never cleared here, so several draws on one
    // collector add up.
    std::vector<std::string> pieces;

protected:
    // The base class calls these three hooks while it splits a draw; tests reach them only through
    // the draw calls or begin/vertex/end.
    void point(unsigned i) override { add('P', {i}); }
    void line(unsigned i, unsigned j) override { add('L', {i, j}); }
    void triangle(unsigned i, unsigned j, unsigned k) override { add('T', {i, j, k}); }

private:
    // Joins the kind letter and the indices, so triangle(0, 1, 2) is stored as "T0,1,2". The
    // indices keep the order they came in, so a changed winding gives a different string and fails
    // the comparison.
    void add(char kind, std::initializer_list<unsigned> indices) {
        std::ostringstream os;
        os << kind;
        // Empty for the first index and a comma from then on. The first digit therefore sits at
        // position 1, which the remapping in the table test relies on.
        const char* sep = "";
        for (unsigned i : indices) {
            os << sep << i;
            sep = ",";
        }
        pieces.push_back(os.str());
    }
};

// One row of the table: a draw of count vertices in one mode, and the pieces it must yield in
// order.
struct ModeCase {
    // Used as the suffix of the generated test name, so it must be unique in the table and limited
    // to characters GoogleTest accepts.
    const char* name;
    unsigned mode;
    // Must not exceed 246: the 8-bit buffer stores 10 + k, and k = 245 already gives 255.
    unsigned count;
    std::vector<std::string> expected;  // for indices 0..count-1
};

class PrimitiveModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PrimitiveModes, EveryIndexFormGivesTheSamePieces) {
    const ModeCase& c = GetParam();
    // Draw arrays over 0..n-1.
    {
        Collector col;
        col.drawArrays(c.mode, 0, static_cast<int>(c.count));
        EXPECT_EQ(col.pieces, c.expected) << "drawArrays";
    }
    // Draw elements map position k to index 10 + k; compare after mapping back.
    auto mapped = [&]() {
        // Adds 10 to each expected index, so "T0,1,2" becomes "T10,11,12". The shift exposes a
        // decomposer that reports the position in the index buffer instead of the value stored
        // there.
        std::vector<std::string> out;
        for (std::string s : c.expected) {
            std::string r(1, s[0]);
            size_t pos = 1;
            // At the top of each round pos is at the first digit of an index. The loop ends at the
            // break, when no further comma is found.
            while (pos < s.size()) {
                size_t comma = s.find(',', pos);
                // substr() takes a length, not an end position, hence comma - pos; npos takes
                // everything up to the end for the last index.
                std::string num = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                r += std::to_string(std::stoul(num) + 10);
                if (comma == std::string::npos) break;
                r += ",";
                pos = comma + 1;
            }
            out.push_back(r);
        }
        return out;
    }();
    std::vector<std::uint32_t> i32;
    std::vector<std::uint16_t> i16;
    std::vector<std::uint8_t> i8;
    for (unsigned k = 0; k < c.count; ++k) {
        i32.push_back(10 + k);
        i16.push_back(static_cast<std::uint16_t>(10 + k));
        i8.push_back(static_cast<std::uint8_t>(10 + k));
    }
    // One collector for each form, because pieces accumulate and the label on a failed check must
    // point at a single form.
    Collector a, b, d, e;
    a.drawElements(c.mode, static_cast<int>(c.count), i32.data());
    b.drawElements(c.mode, static_cast<int>(c.count), i16.data());
    d.drawElements(c.mode, static_cast<int>(c.count), i8.data());
    // No count is announced here, so the closing "L2,0" of a line loop can only be known once
    // end() is called.
    e.begin(c.mode);
    for (unsigned k = 0; k < c.count; ++k) e.vertex(10 + k);
    e.end();
    EXPECT_EQ(a.pieces, mapped) << "32-bit";
    EXPECT_EQ(b.pieces, mapped) << "16-bit";
    EXPECT_EQ(d.pieces, mapped) << "8-bit";
    EXPECT_EQ(e.pieces, mapped) << "begin/vertex/end";
}

// Vertices that cannot complete a primitive are dropped: 7 vertices as TRIANGLES give two pieces,
// and the fifth vertex of a quad strip gives none. Every second strip triangle has its last two
// indices swapped, "T1,3,2" and not "T1,2,3", to keep the winding. Quads and polygons are fanned
// from their first vertex.
INSTANTIATE_TEST_SUITE_P(
    Modes, PrimitiveModes,
    ::testing::Values(
        ModeCase{"points", PrimitiveSet::POINTS, 3, {"P0", "P1", "P2"}},
        ModeCase{"lines", PrimitiveSet::LINES, 5, {"L0,1", "L2,3"}},
        ModeCase{"lineStrip", PrimitiveSet::LINE_STRIP, 3, {"L0,1", "L1,2"}},
        ModeCase{"lineLoop", PrimitiveSet::LINE_LOOP, 3, {"L0,1", "L1,2", "L2,0"}},
        ModeCase{"triangles", PrimitiveSet::TRIANGLES, 7, {"T0,1,2", "T3,4,5"}},
        ModeCase{"trianglesTooFew", PrimitiveSet::TRIANGLES, 2, {}},
        ModeCase{"triangleStrip5", PrimitiveSet::TRIANGLE_STRIP, 5, {"T0,1,2", "T1,3,2", "T2,3,4"}},
        ModeCase{"triangleFan", PrimitiveSet::TRIANGLE_FAN, 5, {"T0,1,2", "T0,2,3", "T0,3,4"}},
        ModeCase{"quads", PrimitiveSet::QUADS, 9, {"T0,1,2", "T0,2,3", "T4,5,6", "T4,6,7"}},
        ModeCase{"quadsTooFew", PrimitiveSet::QUADS, 3, {}},
        ModeCase{"quadStrip6", PrimitiveSet::QUAD_STRIP, 6, {"T0,1,2", "T1,3,2", "T2,3,4", "T3,5,4"}},
        ModeCase{"quadStripOdd", PrimitiveSet::QUAD_STRIP, 5, {"T0,1,2", "T1,3,2"}},
        ModeCase{"polygonHexagon", PrimitiveSet::POLYGON, 6, {"T0,1,2", "T0,2,3", "T0,3,4", "T0,4,5"}},
        ModeCase{"unknownMode", 12, 6, {}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// One collector takes a negative start, a negative count, a null index buffer and an empty
// begin/end pair, so a piece from any of them fails the final check.
TEST(PrimitiveIndexDecomposer, BadArgumentsGiveNothing) {
    Collector c;
    c.drawArrays(PrimitiveSet::TRIANGLES, -3, 6);
    c.drawArrays(PrimitiveSet::TRIANGLES, 0, -6);
    // The cast names the index type; a bare nullptr would not say which form is meant.
    c.drawElements(PrimitiveSet::TRIANGLES, 3, static_cast<const std::uint32_t*>(nullptr));
    c.begin(PrimitiveSet::TRIANGLES);
    c.end();
    EXPECT_TRUE(c.pieces.empty());
}

TEST(PrimitiveIndexDecomposer, DrawArraysStartsAtFirst) {
    Collector c;
    // The arguments are first and count, so this draws vertices 4 to 7. The fan's centre is the
    // first vertex drawn, 4, and not vertex 0.
    c.drawArrays(PrimitiveSet::TRIANGLE_FAN, 4, 4);
    EXPECT_EQ(c.pieces, (std::vector<std::string>{"T4,5,6", "T4,6,7"}));
}

// Plugged into TriangleIndexFunctor, which calls operator() for each triangle; the test then reads
// tris straight from the functor.
struct TriangleSink {
    std::vector<Tri> tris;
    void operator()(unsigned a, unsigned b, unsigned c) { tris.push_back({a, b, c}); }
};

// Functor that records the vertex-array call, to check the type dispatch.
class ArrayTypeProbe : public koru::PrimitiveIndexDecomposer {
public:
    // Holds only the latest call, as type tag and element count, for example "3d:6".
    std::string kind;
    void setVertexArray(unsigned n, const koru::Vec2f*) override { kind = "2f:" + std::to_string(n); }
    void setVertexArray(unsigned n, const koru::Vec3f*) override { kind = "3f:" + std::to_string(n); }
    void setVertexArray(unsigned n, const koru::Vec4f*) override { kind = "4f:" + std::to_string(n); }
    void setVertexArray(unsigned n, const koru::Vec2d*) override { kind = "2d:" + std::to_string(n); }
    void setVertexArray(unsigned n, const koru::Vec3d*) override { kind = "3d:" + std::to_string(n); }
    void setVertexArray(unsigned n, const koru::Vec4d*) override { kind = "4d:" + std::to_string(n); }
};

TEST(Geometry, AcceptFeedsVertexArrayAndEveryPrimitiveSetInOrder) {
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    g->setVertexArray(new koru::Vec3dArray(8));
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, 3));
    g->addPrimitiveSet(new koru::DrawElementsUShort(PrimitiveSet::QUADS, {4, 5, 6, 7}));
    // The lengths follow one another from vertex 0: 3 covers vertices 0 to 2 and gives one
    // triangle, 4 covers 3 to 6 and gives {3,4,5} and {3,5,6}.
    ref_ptr<koru::DrawArrayLengths> lengths = new koru::DrawArrayLengths(PrimitiveSet::POLYGON, 0);
    lengths->push_back(3);
    lengths->push_back(4);
    g->addPrimitiveSet(lengths.get());

    koru::TriangleIndexFunctor<TriangleSink> f;
    g->accept(f);
    const std::vector<Tri> expected = {{0, 1, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 2}, {3, 4, 5}, {3, 5, 6}};
    EXPECT_EQ(f.tris, expected);
    EXPECT_EQ(f.getVertexCount(), 8u);
    // Triangles are counted after splitting, 1 + 2 + 3, while primitives are counted as drawn: one
    // triangle, one quad and two polygons.
    EXPECT_EQ(g->getNumTriangles(), 6u);
    EXPECT_EQ(g->getNumPrimitives(), 1u + 1u + 2u);
    EXPECT_EQ(g->getVertexCount(), 8u);

    // Each array has its own length, so a count left over from another array would show as well as
    // a wrong type.
    const std::pair<koru::Array*, const char*> arrays[] = {
        {new koru::Vec2Array(2), "2f:2"}, {new koru::Vec3Array(3), "3f:3"}, {new koru::Vec4Array(4), "4f:4"},
        {new koru::Vec2dArray(5), "2d:5"}, {new koru::Vec3dArray(6), "3d:6"}, {new koru::Vec4dArray(7), "4d:7"}};
    for (const auto& [array, kind] : arrays) {
        g->setVertexArray(array);
        ArrayTypeProbe probe;
        g->accept(probe);
        EXPECT_EQ(probe.kind, kind);
    }
}

TEST(Geometry, PrimitiveCountsPerMode) {
    // With six vertices the separate modes divide and drop the rest, so QUADS gives 6 / 4 = 1. A
    // strip or polygon counts as one primitive, however many triangles it yields.
    const std::pair<unsigned, unsigned> modes[] = {{PrimitiveSet::POINTS, 6}, {PrimitiveSet::LINES, 3},
                                                   {PrimitiveSet::TRIANGLES, 2}, {PrimitiveSet::QUADS, 1},
                                                   {PrimitiveSet::TRIANGLE_STRIP, 1}, {PrimitiveSet::POLYGON, 1}};
    for (const auto& [mode, expected] : modes) {
        ref_ptr<koru::DrawArrays> da = new koru::DrawArrays(mode, 0, 6);
        EXPECT_EQ(da->getNumPrimitives(), expected) << PrimitiveSet::modeName(mode);
        // One past the highest index: vertices 0 to 5 are drawn.
        EXPECT_EQ(da->getIndexBound(), 6u);
    }
    EXPECT_STREQ(PrimitiveSet::modeName(99), "UNKNOWN");
}

TEST(Geometry, BindingsAndVerifyArrays) {
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    g->setVertexArray(new koru::Vec3Array(4));
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::QUADS, 0, 4));
    std::string why;
    EXPECT_TRUE(g->verifyArrays(&why)) << why;

    g->setNormalArray(new koru::Vec3Array(4));
    EXPECT_EQ(g->getNormalBinding(), koru::Geometry::BIND_PER_VERTEX);
    g->setNormalArray(new koru::Vec3Array(1), koru::Geometry::BIND_OVERALL);
    EXPECT_EQ(g->getNormalBinding(), koru::Geometry::BIND_OVERALL);
    EXPECT_TRUE(g->verifyArrays());
    // Only the binding changes here. The single normal no longer matches four vertices, so
    // verification fails and the message has to name the normals.
    g->setNormalBinding(koru::Geometry::BIND_PER_VERTEX);
    EXPECT_FALSE(g->verifyArrays(&why));
    EXPECT_NE(why.find("normal"), std::string::npos);
    // Removing the array must also switch the binding off, or the mismatch above would spoil the
    // later checks that expect success.
    g->setNormalArray(nullptr);
    EXPECT_EQ(g->getNormalBinding(), koru::Geometry::BIND_OFF);

    // Filling unit 1 creates an empty slot for unit 0. That empty slot is no error; the failure
    // comes from three coordinates for four vertices, and a fourth one cures it.
    g->setTexCoordArray(1, new koru::Vec2Array(3));
    EXPECT_EQ(g->getTexCoordArray(0), nullptr);
    EXPECT_EQ(g->getNumTexCoordArrays(), 2u);
    EXPECT_FALSE(g->verifyArrays(&why));
    g->setTexCoordArray(1, new koru::Vec2Array(4));
    EXPECT_TRUE(g->verifyArrays());

    g->addPrimitiveSet(new koru::DrawElementsUByte(PrimitiveSet::TRIANGLES, {0, 1, 9}));
    EXPECT_FALSE(g->verifyArrays(&why));
    EXPECT_NE(why.find("vertex 9"), std::string::npos) << why;
    // Position 1 is the set just added. It has to go first, or its index 9 would make the next
    // check fail for the wrong reason.
    EXPECT_TRUE(g->removePrimitiveSet(1));
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 2, 3));  // runs to vertex 4
    EXPECT_FALSE(g->verifyArrays());
}

TEST(Geometry, ShallowCopySharesDeepCopyCopiesArrays) {
    ref_ptr<koru::Geometry> g = new koru::Geometry;
    ref_ptr<koru::Vec3Array> v = new koru::Vec3Array{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g->setVertexArray(v.get());
    g->setNormalArray(new koru::Vec3Array(3), koru::Geometry::BIND_PER_VERTEX);
    g->addPrimitiveSet(new koru::DrawArrays(PrimitiveSet::TRIANGLES, 0, 3));

    // Without a copy option both geometries refer to the same array and primitive set objects.
    ref_ptr<koru::Geometry> shallow = new koru::Geometry(*g);
    EXPECT_EQ(shallow->getVertexArray(), v.get());
    EXPECT_EQ(shallow->getPrimitiveSet(0), g->getPrimitiveSet(0));

    ref_ptr<koru::Geometry> deep = new koru::Geometry(*g, koru::CopyOp::DEEP_COPY_ARRAYS);
    // Fatal on failure, since the write below would otherwise change the source array.
    ASSERT_NE(deep->getVertexArray(), v.get());
    auto* dv = dynamic_cast<koru::Vec3Array*>(deep->getVertexArray());
    ASSERT_NE(dv, nullptr);
    (*dv)[1] = {5, 5, 5};
    EXPECT_EQ((*v)[1], koru::Vec3f(1, 0, 0));
    EXPECT_EQ(deep->getNormalBinding(), koru::Geometry::BIND_PER_VERTEX);

    koru::BoundingBox bb = g->computeBoundingBox();
    EXPECT_TRUE(bb.valid());
    // Taken from the source after the deep copy was edited, so the 5s must not appear. The maximum
    // is found per axis, which is why (1, 1, 0) is not one of the vertices.
    EXPECT_EQ(bb.maximum(), koru::Vec3d(1, 1, 0));
}

TEST(Array, TypeInformation) {
    ref_ptr<koru::Array> a = new koru::Vec4dArray(2);
    EXPECT_EQ(a->getType(), koru::Array::Vec4dArrayType);
    // Data size counts components, while element size counts bytes.
    EXPECT_EQ(a->getDataSize(), 4);
    EXPECT_EQ(a->getDataType(), koru::gl::DOUBLE);
    EXPECT_EQ(a->getElementSize(), sizeof(double) * 4);
    EXPECT_STREQ(a->className(), "Vec4dArray");
    ref_ptr<koru::Array> empty = a->cloneEmpty();
    EXPECT_EQ(empty->getNumElements(), 0u);
    // The empty clone keeps the element type, so it accepts an element from a Vec4dArray but
    // refuses one from a Vec3Array and then still holds one element.
    EXPECT_TRUE(empty->appendElementFrom(*a, 1));
    ref_ptr<koru::Vec3Array> other = new koru::Vec3Array(2);
    EXPECT_FALSE(empty->appendElementFrom(*other, 0));
    EXPECT_EQ(empty->getNumElements(), 1u);
}

} // namespace
