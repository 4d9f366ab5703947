// Triangles of every primitive mode and index width, their normal indices
// under each normal binding, and indices past the arrays.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "export_test_util.h"
#include "koru/Array.h"
#include "koru/Geometry.h"
#include "koru/PrimitiveSet.h"
#include "plugin/export/PrimitiveIndexWriter.h"

namespace {

using koru::PrimitiveSet;
using pluginfbx::PrimitiveIndexWriter;
using pluginfbx::TriangleList;
using Tri = std::array<unsigned, 3>;

// Vertex i lies at x = i, and no primitive sets are added, since the tests call the writer
// directly. With normals at 0 no normal array is set and the binding is ignored.
koru::ref_ptr<koru::Geometry> makeGeometry(unsigned vertices, unsigned normals,
                                           koru::Geometry::AttributeBinding binding)
{
    koru::ref_ptr<koru::Geometry> g = new koru::Geometry();
    koru::ref_ptr<koru::Vec3Array> v = new koru::Vec3Array();
    for (unsigned i = 0; i < vertices; ++i) v->push_back(koru::Vec3f(float(i), 0, 0));
    g->setVertexArray(v.get());
    if (normals) {
        // Only the length matters: the tests compare normal indices, not the normals themselves.
        koru::ref_ptr<koru::Vec3Array> n = new koru::Vec3Array(normals);
        g->setNormalArray(n.get(), binding);
    }
    return g;
}

// Turns the list into plain arrays that compare by value. The corner order is kept as it is, so a
// triangle with reversed winding does not pass as equal.
std::vector<Tri> corners(const TriangleList& list)
{
    std::vector<Tri> out;
    for (const auto& t : list) out.push_back({t.vertex[0], t.vertex[1], t.vertex[2]});
    return out;
}

// The same for the normal indices, corner by corner, so they line up with the result of corners.
std::vector<Tri> normalsOf(const TriangleList& list)
{
    std::vector<Tri> out;
    for (const auto& t : list) out.push_back({t.normal[0], t.normal[1], t.normal[2]});
    return out;
}

// The ways a primitive can reach the writer: a vertex range, index lists of three widths, and
// single vertices between begin and end.
enum class Feed { Arrays, UByte, UShort, UInt, BeginEnd };

// Feeds one primitive of the mode over the index list (for draw arrays the
// list must be first, first+1, ...).
void feed(PrimitiveIndexWriter& w, Feed how, unsigned mode, const std::vector<unsigned>& indices)
{
    switch (how) {
    case Feed::Arrays:
        // Only the first index and the count are passed on, which is why the list must be
        // consecutive. The check for an empty list is needed because front() on an empty vector is
        // undefined.
        w.drawArrays(mode, indices.empty() ? 0 : int(indices.front()), int(indices.size()));
        break;
    case Feed::UByte: {
        // Copying narrows the indices to 8 bits, so values from 256 up would wrap around. Larger
        // indices have to be fed as UShort or UInt.
        std::vector<std::uint8_t> e(indices.begin(), indices.end());
        w.drawElements(mode, int(e.size()), e.data());
        break;
    }
    case Feed::UShort: {
        std::vector<std::uint16_t> e(indices.begin(), indices.end());
        w.drawElements(mode, int(e.size()), e.data());
        break;
    }
    case Feed::UInt:
        w.drawElements(mode, int(indices.size()), indices.data());
        break;
    case Feed::BeginEnd:
        // The vertices belong to the primitive opened by begin, and end completes it, so the three
        // calls have to come in this order.
        w.begin(mode);
        for (unsigned i : indices) w.vertex(i);
        w.end();
        break;
    }
}

// Gives n consecutive indices from first on: run(3, 4) is 3, 4, 5, 6.
std::vector<unsigned> run(unsigned first, unsigned n)
{
    std::vector<unsigned> r;
    for (unsigned i = 0; i < n; ++i) r.push_back(first + i);
    return r;
}

TEST(ExportPrimitives, EveryModeAndIndexWidth)
{
    // In a strip each second triangle has its last two corners swapped to keep the winding:
    // vertices 1, 2, 3 become {1, 3, 2}. A quad a, b, c, d is cut along a-c into {a, b, c} and {a,
    // c, d}. Leftover vertices are dropped: seven vertices from 1 on give two triangles, and
    // vertex 7 is unused.
    const struct {
        const char* name;
        unsigned mode;
        std::vector<unsigned> indices;
        std::vector<Tri> expected;
    } cases[] = {
        {"triangles, incomplete last", PrimitiveSet::TRIANGLES, run(1, 7), {{1, 2, 3}, {4, 5, 6}}},
        {"triangles, too few", PrimitiveSet::TRIANGLES, run(0, 2), {}},
        {"strip of 5 keeps the winding", PrimitiveSet::TRIANGLE_STRIP, run(0, 5), {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},
        {"strip from an offset", PrimitiveSet::TRIANGLE_STRIP, run(3, 4), {{3, 4, 5}, {4, 6, 5}}},
        {"fan", PrimitiveSet::TRIANGLE_FAN, run(0, 5), {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {"polygon", PrimitiveSet::POLYGON, run(2, 4), {{2, 3, 4}, {2, 4, 5}}},
        {"quads, incomplete last", PrimitiveSet::QUADS, run(0, 9), {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}},
        {"quads, too few", PrimitiveSet::QUADS, run(0, 3), {}},
        {"quad strip of 6", PrimitiveSet::QUAD_STRIP, run(0, 6), {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}}},
        {"quad strip, too few", PrimitiveSet::QUAD_STRIP, run(0, 3), {}},
        {"lines give nothing", PrimitiveSet::LINES, run(0, 4), {}},
    };
    for (const auto& c : cases) {
        // The expected triangles are the same for each feed, so a difference between the entry
        // points shows up as a failure of that feed alone.
        for (Feed how : {Feed::Arrays, Feed::UByte, Feed::UShort, Feed::UInt, Feed::BeginEnd}) {
            if (how == Feed::Arrays && c.mode == PrimitiveSet::LINES) continue;  // warns; below
            SCOPED_TRACE(std::string(c.name) + ", feed " + std::to_string(int(how)));
            // The highest index in the cases is 8, so with 16 vertices nothing is dropped for
            // lying past the array.
            koru::ref_ptr<koru::Geometry> g = makeGeometry(16, 0, koru::Geometry::BIND_OFF);
            TriangleList list;
            // 3 and 7 are the drawable and material numbers that the writer must copy into each
            // triangle; they differ so that a swap would show.
            PrimitiveIndexWriter w(*g, list, 3, 7);
            exporttest::CapturedNotify notify(koru::WARN);
            feed(w, how, c.mode, c.indices);
            EXPECT_EQ(corners(list), c.expected);
            EXPECT_EQ(notify.str(), "");
            for (const auto& t : list) {
                EXPECT_EQ(t.drawable, 3u);
                EXPECT_EQ(t.material, 7);
            }
        }
    }
}

TEST(ExportPrimitives, ElementIndicesAreTakenFromTheList)
{
    // Large enough for index 299 below, so the wide indices are in range and a wrong result can
    // come only from reading them wrongly.
    koru::ref_ptr<koru::Geometry> g = makeGeometry(300, 0, koru::Geometry::BIND_OFF);
    // Out of order, so that positions and values cannot be confused. The strip takes positions 0 1
    // 2, then 1 3 2, then 2 3 4, which gives {9, 4, 7}, {4, 2, 7} and {7, 2, 5}.
    const std::vector<unsigned> list = {9, 4, 7, 2, 5};
    for (Feed how : {Feed::UByte, Feed::UShort, Feed::UInt, Feed::BeginEnd}) {
        TriangleList out;
        PrimitiveIndexWriter w(*g, out, 0, -1);
        feed(w, how, PrimitiveSet::TRIANGLE_STRIP, list);
        EXPECT_EQ(corners(out), (std::vector<Tri>{{9, 4, 7}, {4, 2, 7}, {7, 2, 5}})) << int(how);
    }
    // 16-bit and 32-bit indices beyond the 8-bit range.
    TriangleList wide;
    PrimitiveIndexWriter w(*g, wide, 0, -1);
    // Cut to 8 bits, 299 would become 43 and 256 would become 0. The second call goes through the
    // same writer and appends to the same list.
    feed(w, Feed::UShort, PrimitiveSet::TRIANGLES, {299, 256, 0});
    feed(w, Feed::UInt, PrimitiveSet::TRIANGLES, {1, 298, 257});
    EXPECT_EQ(corners(wide), (std::vector<Tri>{{299, 256, 0}, {1, 298, 257}}));
}

TEST(ExportPrimitives, UnsupportedModesAndEmptyCalls)
{
    koru::ref_ptr<koru::Geometry> g = makeGeometry(8, 0, koru::Geometry::BIND_OFF);
    TriangleList list;
    PrimitiveIndexWriter w(*g, list, 0, -1);
    {
        // The inner block ends this capture before the next one starts, so the expected warnings
        // do not mix with the calls that must stay silent.
        exporttest::CapturedNotify notify(koru::WARN);
        w.drawArrays(PrimitiveSet::POINTS, 0, 4);
        w.drawArrays(PrimitiveSet::LINE_STRIP, 0, 4);
        EXPECT_EQ(notify.str(), "WriterNodeVisitor :: can't handle mode 0\nWriterNodeVisitor :: can't handle mode 3\n");
    }
    exporttest::CapturedNotify notify(koru::WARN);
    const std::uint32_t some[] = {0, 1, 2};
    // Unlike drawArrays, drawElements skips an unsupported mode without a warning.
    w.drawElements(PrimitiveSet::POINTS, 3, some);
    w.drawElements(PrimitiveSet::TRIANGLES, 0, some);
    // The cast picks the 16-bit overload; a bare nullptr would fit all three pointer types and not
    // compile.
    w.drawElements(PrimitiveSet::TRIANGLES, 3, static_cast<const std::uint16_t*>(nullptr));
    w.drawArrays(PrimitiveSet::TRIANGLES, -1, 3);
    w.drawArrays(PrimitiveSet::TRIANGLES, 0, -3);
    w.begin(PrimitiveSet::TRIANGLES);
    w.end();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(notify.str(), "");
}

TEST(ExportPrimitives, NormalIndexUnderEachBinding)
{
    using G = koru::Geometry;
    // A quad counts as one primitive although it gives two triangles, and a whole strip counts as
    // one, hence 0 0 1 1 2 2. Per set, the number goes up once per draw call. Per vertex, the
    // normals follow the corners, including the swap in {9, 11, 10}.
    const struct {
        const char* name;
        unsigned normals;
        G::AttributeBinding binding;
        std::vector<Tri> expected;
    } cases[] = {
        // Two quads (4 triangles) then a strip of 4 (2 triangles), as two draw calls.
        {"per primitive: one per quad, one per strip", 8, G::BIND_PER_PRIMITIVE,
         {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}}},
        {"per primitive set: one per draw call", 8, G::BIND_PER_PRIMITIVE_SET,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}}},
        {"per vertex: the vertex indices", 16, G::BIND_PER_VERTEX,
         {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {8, 9, 10}, {9, 11, 10}}},
        {"overall: always 0", 1, G::BIND_OVERALL,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"no normal array: 0 whatever the binding", 0, G::BIND_PER_PRIMITIVE,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        koru::ref_ptr<G> g = makeGeometry(16, c.normals, c.binding);
        TriangleList list;
        // One writer has to receive both calls, because its primitive and set numbers carry on
        // from the first call to the second.
        PrimitiveIndexWriter w(*g, list, 0, -1);
        w.drawArrays(PrimitiveSet::QUADS, 0, 8);
        w.drawArrays(PrimitiveSet::TRIANGLE_STRIP, 8, 4);
        EXPECT_EQ(normalsOf(list), c.expected);
    }
}

TEST(ExportPrimitives, IndicesPastTheArraysAreLeftOut)
{
    using G = koru::Geometry;
    {
        koru::ref_ptr<G> g = makeGeometry(4, 0, G::BIND_OFF);
        TriangleList list;
        PrimitiveIndexWriter w(*g, list, 0, -1);
        // With four vertices the valid indices are 0 to 3. The second triangle has a 9 and the
        // third a 200; each is dropped whole rather than pulled into range, which makes two
        // skipped triangles.
        const std::uint8_t e[] = {0, 1, 2, 0, 9, 2, 200, 1, 3};
        w.drawElements(PrimitiveSet::TRIANGLES, 9, e);
        EXPECT_EQ(corners(list), (std::vector<Tri>{{0, 1, 2}}));
        EXPECT_EQ(w.getSkippedTriangles(), 2u);
        // A draw-arrays call far past the array is not walked vertex by vertex.
        w.drawArrays(PrimitiveSet::TRIANGLE_STRIP, 1, 2000000000);
        EXPECT_EQ(corners(list), (std::vector<Tri>{{0, 1, 2}, {1, 2, 3}}));
        // Starting at 1, vertices 1, 2 and 3 exist and form one triangle. The remaining 2000000000
        // - 3 are counted as vertices past the array.
        EXPECT_EQ(w.getVerticesPastTheArray(), 2000000000ull - 3);
        // The range starts behind the last vertex, so nothing is added and the list keeps its two
        // triangles.
        w.drawArrays(PrimitiveSet::TRIANGLES, 100, 3);
        EXPECT_EQ(list.size(), 2u);
    }
    {
        // Per-vertex normals shorter than the vertices: the triangles that
        // would read past them are dropped too.
        koru::ref_ptr<G> g = makeGeometry(6, 3, G::BIND_PER_VERTEX);
        TriangleList list;
        PrimitiveIndexWriter w(*g, list, 0, -1);
        // The second triangle has valid vertices 3, 4, 5, but there are normals only for 0 to 2,
        // so it is skipped.
        w.drawArrays(PrimitiveSet::TRIANGLES, 0, 6);
        EXPECT_EQ(corners(list), (std::vector<Tri>{{0, 1, 2}}));
        EXPECT_EQ(w.getSkippedTriangles(), 1u);
    }
    {
        // Per-primitive normals run out after the second quad.
        koru::ref_ptr<G> g = makeGeometry(12, 2, G::BIND_PER_PRIMITIVE);
        TriangleList list;
        PrimitiveIndexWriter w(*g, list, 0, -1);
        // Twelve vertices make three quads, or six triangles. The third quad needs normal 2, but
        // the array ends at 1, so its two triangles are skipped and four remain.
        w.drawArrays(PrimitiveSet::QUADS, 0, 12);
        EXPECT_EQ(list.size(), 4u);
        EXPECT_EQ(w.getSkippedTriangles(), 2u);
    }
}

}  // namespace
