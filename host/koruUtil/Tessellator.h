#pragma once

#include "koru/Geometry.h"
#include "koru/Referenced.h"
#include "koru/Vec.h"
#include "koruUtil/Export.h"

namespace koruUtil {

// Re-tessellates polygon primitive sets of a geometry into triangles with the
// GLU tessellator, so that concave (and self-intersecting) polygons come out
// right.
//
// Every primitive set of mode POLYGON (draw arrays, draw array lengths or
// draw elements) is replaced, at the same position in the list, by one
// DrawElementsUInt of mode TRIANGLES over the polygon's own vertices; other
// primitive sets are left as they are. Only where a polygon crosses itself
// does GLU need a new vertex: it is appended to every per-vertex array
// (vertices, per-vertex normals and colours, texture coordinates), its
// values interpolated from the vertices around it, so the arrays stay
// consistent. Per-primitive normals or colours are duplicated for each
// triangle made from a polygon. Zero-area triangles that GLU emits along
// collinear corners are dropped (they cover nothing).
class KORUUTIL_EXPORT Tessellator : public koru::Referenced {
public:
    // Which of the polygon's regions count as inside (GLU winding rules).
    enum WindingType {
        TESS_WINDING_ODD,
        TESS_WINDING_NONZERO,
        TESS_WINDING_POSITIVE,
        TESS_WINDING_NEGATIVE,
        TESS_WINDING_ABS_GEQ_TWO
    };

    Tessellator() = default;

    void setWindingType(WindingType wt) { _winding = wt; }
    WindingType getWindingType() const { return _winding; }
    // Plane normal handed to GLU; (0, 0, 0), the default, lets GLU compute it
    // per polygon.
    void setTessellationNormal(const koru::Vec3d& n) { _normal = n; }
    const koru::Vec3d& getTessellationNormal() const { return _normal; }

    // Re-tessellates the polygon sets of geom. Returns true when every
    // polygon set was replaced. A set whose indices run outside the vertex
    // array, whose vertices are not finite, or that GLU reports an error for,
    // is left unchanged, a warning is written and the result is false. A
    // geometry without a vertex array (or with one of an unsupported type)
    // gives false and is not changed.
    bool retessellatePolygons(koru::Geometry& geom);

    // Polygon sets replaced and triangles produced by the last call.
    unsigned getNumPolygonsTessellated() const { return _numPolygons; }
    unsigned getNumTrianglesProduced() const { return _numTriangles; }

protected:
    ~Tessellator() override = default;

private:
    WindingType _winding = TESS_WINDING_ODD;
    koru::Vec3d _normal{0, 0, 0};
    unsigned _numPolygons = 0;
    unsigned _numTriangles = 0;
};

} // namespace koruUtil
