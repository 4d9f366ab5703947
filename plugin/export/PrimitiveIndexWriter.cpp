/*
 * Breaks a geometry's draw calls into triangles and appends them to a list owned by the caller.
 * The draw functions hand triangulate a callable that turns a position into a vertex index;
 * triangulate picks the corners for each mode and writeTriangle checks and stores them. Indices
 * given one by one between begin and end are gathered first, then take the path of drawElements.
 * One running normal index is shared by all calls, so the primitive sets must arrive in the
 * geometry's order and an object serves a single geometry.
 */
#include "plugin/export/PrimitiveIndexWriter.h"

#include "koru/Geometry.h"
#include "koru/Notify.h"
#include "koru/PrimitiveSet.h"

namespace pluginfbx {

// An absent or empty normal array turns the binding off, whatever the geometry says. The geometry
// and the list are held by reference and must outlive this object.
PrimitiveIndexWriter::PrimitiveIndexWriter(const koru::Geometry& geometry, TriangleList& triangles, unsigned drawable,
                                           int material)
    : _geometry(geometry),
      _triangles(triangles),
      _drawable(drawable),
      _material(material),
      _vertexCount(geometry.getVertexCount()),
      _normalCount(geometry.getNormalArray() ? geometry.getNormalArray()->getNumElements() : 0),
      _normalBinding(_normalCount ? static_cast<int>(geometry.getNormalBinding()) : koru::Geometry::BIND_OFF)
{
}

PrimitiveIndexWriter::~PrimitiveIndexWriter() = default;

void PrimitiveIndexWriter::writeTriangle(unsigned i1, unsigned i2, unsigned i3)
{
    Triangle t;
    t.vertex[0] = i1;
    t.vertex[1] = i2;
    t.vertex[2] = i3;
    if (_normalBinding == koru::Geometry::BIND_PER_VERTEX) {
        t.normal[0] = i1;
        t.normal[1] = i2;
        t.normal[2] = i3;
    } else {
        // The running index stays 0 unless the binding is per primitive or per primitive set.
        t.normal[0] = t.normal[1] = t.normal[2] = _normalIndex;
    }
    t.material = _material;
    t.drawable = _drawable;
    // A corner past the vertex array, or a normal past the normal array,
    // would make the mesh read memory that is not there: such a triangle is
    // left out (and counted for the warning at the end of the geometry).
    for (int k = 0; k < 3; ++k) {
        // With the binding off, _normalCount may be 0 while the normal index is 0 too; testing it
        // then would drop every triangle.
        if (t.vertex[k] >= _vertexCount ||
            (_normalBinding != koru::Geometry::BIND_OFF && t.normal[k] >= _normalCount)) {
            ++_skipped;
            return;
        }
    }
    _triangles.push_back(t);
}

// Leftover vertices are ignored: 7 vertices as TRIANGLES give two triangles. The bounds add to k
// rather than subtract from n, which would wrap round for a small unsigned n.
template <class Index>
void PrimitiveIndexWriter::triangulate(unsigned mode, unsigned n, Index index)
{
    using koru::Geometry;
    using koru::PrimitiveSet;
    switch (mode) {
    case PrimitiveSet::TRIANGLES:
        for (unsigned k = 0; k + 2 < n; k += 3) {
            writeTriangle(index(k), index(k + 1), index(k + 2));
            advanceNormal(Geometry::BIND_PER_PRIMITIVE);
        }
        break;
    case PrimitiveSet::TRIANGLE_STRIP:
        // Every second triangle is turned round so that all face the same way.
        for (unsigned k = 2; k < n; ++k) {
            // Positions 0 to 3 give (0,1,2) and (1,3,2).
            if (k % 2 == 0) writeTriangle(index(k - 2), index(k - 1), index(k));
            else writeTriangle(index(k - 2), index(k), index(k - 1));
        }
        advanceNormal(Geometry::BIND_PER_PRIMITIVE);
        break;
    case PrimitiveSet::TRIANGLE_FAN:
    case PrimitiveSet::POLYGON:
        for (unsigned k = 2; k < n; ++k) writeTriangle(index(0), index(k - 1), index(k));
        advanceNormal(Geometry::BIND_PER_PRIMITIVE);
        break;
    case PrimitiveSet::QUADS:
        // Positions 0 to 3 give (0,1,2) and (0,2,3); both halves share one normal, so it advances
        // once per quad.
        for (unsigned k = 0; k + 3 < n; k += 4) {
            writeTriangle(index(k), index(k + 1), index(k + 2));
            writeTriangle(index(k), index(k + 2), index(k + 3));
            advanceNormal(Geometry::BIND_PER_PRIMITIVE);
        }
        break;
    case PrimitiveSet::QUAD_STRIP:
        // Each step reuses the last edge: positions 0 to 5 give (0,1,2), (1,3,2), (2,3,4),
        // (3,5,4).
        for (unsigned k = 0; k + 3 < n; k += 2) {
            writeTriangle(index(k), index(k + 1), index(k + 2));
            writeTriangle(index(k + 1), index(k + 3), index(k + 2));
        }
        advanceNormal(Geometry::BIND_PER_PRIMITIVE);
        break;
    default:
        break;
    }
}

namespace {

// Keep this list in step with the cases of triangulate.
bool isTriangleMode(unsigned mode)
{
    using koru::PrimitiveSet;
    return mode == PrimitiveSet::TRIANGLES || mode == PrimitiveSet::TRIANGLE_STRIP ||
           mode == PrimitiveSet::TRIANGLE_FAN || mode == PrimitiveSet::QUADS || mode == PrimitiveSet::QUAD_STRIP ||
           mode == PrimitiveSet::POLYGON;
}

}  // namespace

void PrimitiveIndexWriter::drawArrays(unsigned mode, int first, int count)
{
    if (!isTriangleMode(mode)) {
        koru::notify(koru::WARN) << "WriterNodeVisitor :: can't handle mode " << mode << std::endl;
    } else if (first >= 0 && count > 0) {
        // Vertices past the array could only give triangles that are left
        // out: they are not walked at all, so that a huge count costs nothing.
        unsigned n = static_cast<unsigned>(count);
        const unsigned start = static_cast<unsigned>(first);
        // With 12 vertices, first 8 and count 10, 4 are available: 6 are counted as past the array
        // and n becomes 4.
        const unsigned available = start < _vertexCount ? _vertexCount - start : 0;
        if (n > available) {
            _pastTheArray += n - available;
            n = available;
        }
        triangulate(mode, n, [start](unsigned k) { return start + k; });
    }
    // Advances even when the set gave no triangle, so that the next set still finds its own
    // normal.
    advanceNormal(koru::Geometry::BIND_PER_PRIMITIVE_SET);
}

void PrimitiveIndexWriter::drawElements(unsigned mode, int count, const std::uint32_t* indices)
{
    if (indices && count > 0)
        triangulate(mode, static_cast<unsigned>(count), [indices](unsigned k) { return unsigned(indices[k]); });
    advanceNormal(koru::Geometry::BIND_PER_PRIMITIVE_SET);
}

void PrimitiveIndexWriter::drawElements(unsigned mode, int count, const std::uint16_t* indices)
{
    if (indices && count > 0)
        triangulate(mode, static_cast<unsigned>(count), [indices](unsigned k) { return unsigned(indices[k]); });
    advanceNormal(koru::Geometry::BIND_PER_PRIMITIVE_SET);
}

void PrimitiveIndexWriter::drawElements(unsigned mode, int count, const std::uint8_t* indices)
{
    if (indices && count > 0)
        triangulate(mode, static_cast<unsigned>(count), [indices](unsigned k) { return unsigned(indices[k]); });
    advanceNormal(koru::Geometry::BIND_PER_PRIMITIVE_SET);
}

void PrimitiveIndexWriter::begin(unsigned mode)
{
    _pendingMode = mode;
    _pending.clear();
}

void PrimitiveIndexWriter::end()
{
    // A second end in a row stops here and leaves the normal index alone.
    if (_pending.empty()) return;
    drawElements(_pendingMode, static_cast<int>(_pending.size()), _pending.data());
    _pending.clear();
}

}  // namespace pluginfbx
