/*
 * Replaces the POLYGON primitive sets of a geometry with indexed triangles computed by the GLU
 * tessellator. Each polygon is fed to GLU as one contour, and the callbacks collect triangle
 * indices in a TessContext. Where contours cross, GLU asks for a new vertex, which is appended to
 * the position array and to the other per-vertex arrays together, so they must stay equally long.
 * Per-primitive normals and colours are rebuilt alongside, one entry per triangle. A set that
 * fails keeps its original form, and the vertices added for it are removed again.
 */
#include "koruUtil/Tessellator.h"

#include <GL/glu.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "koru/Notify.h"

namespace koruUtil {

namespace {

// Appends to a per-vertex array a new element interpolated from up to four
// existing ones (weights as GLU gives them).
template <class ArrayT>
void appendInterpolated(ArrayT& arr, const unsigned* idx, const float* w, int n) {
    using T = typename ArrayT::ElementType;
    // Example: weights 0.25, 0.25, 0.25, 0.25 over values 0, 0, 4, 4 add up to 2.
    T sum{};
    for (int i = 0; i < n; ++i) {
        // An index outside the array adds nothing, and the remaining weights are not rescaled.
        if (idx[i] >= arr.size()) continue;
        const T& e = arr[idx[i]];
        for (int c = 0; c < T::num_components; ++c)
            sum[c] += static_cast<typename T::value_type>(e[c] * static_cast<typename T::value_type>(w[i]));
    }
    // Appended after the loop, because growing the array earlier could invalidate the reference to
    // an element being read. It happens even with no usable source, so the array stays in step
    // with the others.
    arr.push_back(sum);
}

// Picks the typed version from the array's runtime type. Every branch adds exactly one element,
// which onCombine() relies on to use one index for all arrays.
bool appendInterpolated(koru::Array& a, const unsigned* idx, const float* w, int n) {
    switch (a.getType()) {
    case koru::Array::Vec2ArrayType: appendInterpolated(static_cast<koru::Vec2Array&>(a), idx, w, n); return true;
    case koru::Array::Vec3ArrayType: appendInterpolated(static_cast<koru::Vec3Array&>(a), idx, w, n); return true;
    case koru::Array::Vec4ArrayType: appendInterpolated(static_cast<koru::Vec4Array&>(a), idx, w, n); return true;
    case koru::Array::Vec2dArrayType: appendInterpolated(static_cast<koru::Vec2dArray&>(a), idx, w, n); return true;
    case koru::Array::Vec3dArrayType: appendInterpolated(static_cast<koru::Vec3dArray&>(a), idx, w, n); return true;
    case koru::Array::Vec4dArrayType: appendInterpolated(static_cast<koru::Vec4dArray&>(a), idx, w, n); return true;
    case koru::Array::FloatArrayType: {
        auto& arr = static_cast<koru::FloatArray&>(a);
        float s = 0;
        for (int i = 0; i < n; ++i)
            if (idx[i] < arr.size()) s += arr[idx[i]] * w[i];
        arr.push_back(s);
        return true;
    }
    case koru::Array::DoubleArrayType: {
        auto& arr = static_cast<koru::DoubleArray&>(a);
        double s = 0;
        for (int i = 0; i < n; ++i)
            if (idx[i] < arr.size()) s += arr[idx[i]] * w[i];
        arr.push_back(s);
        return true;
    }
    default: {
        // No meaningful interpolation: repeat the heaviest neighbour.
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (w[i] > w[best]) best = i;
        // The n > 0 test matters because best is 0 even when there are no neighbours, and idx[0]
        // would then be unset. In that case the array still grows by one element.
        if (n > 0 && idx[best] < a.getNumElements()) a.appendElementFrom(idx[best]);
        else a.resizeArray(a.getNumElements() + 1);
        return true;
    }
    }
}

// Reads vertex i as a 3D point (z = 0 for 2D arrays, w ignored).
bool readPosition(const koru::Array& a, unsigned i, double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    // The index is not checked here; callers must pass one that lies within the array.
    auto take = [&](const auto& arr) {
        const auto& v = arr[i];
        for (int c = 0; c < std::min(3, static_cast<int>(std::decay_t<decltype(v)>::num_components)); ++c) out[c] = v[c];
    };
    switch (a.getType()) {
    case koru::Array::Vec2ArrayType: take(static_cast<const koru::Vec2Array&>(a)); return true;
    case koru::Array::Vec3ArrayType: take(static_cast<const koru::Vec3Array&>(a)); return true;
    case koru::Array::Vec4ArrayType: take(static_cast<const koru::Vec4Array&>(a)); return true;
    case koru::Array::Vec2dArrayType: take(static_cast<const koru::Vec2dArray&>(a)); return true;
    case koru::Array::Vec3dArrayType: take(static_cast<const koru::Vec3dArray&>(a)); return true;
    case koru::Array::Vec4dArrayType: take(static_cast<const koru::Vec4dArray&>(a)); return true;
    default: return false;
    }
}

// True when the triangle's corners are collinear (or coincide), relative to
// the size of its edges.
bool isDegenerate(const koru::Array& va, const unsigned* tri) {
    // A corner whose position cannot be read makes the triangle count as degenerate.
    double p[3][3];
    for (int k = 0; k < 3; ++k)
        if (!readPosition(va, tri[k], p[k])) return true;
    double e1[3], e2[3];
    for (int c = 0; c < 3; ++c) {
        e1[c] = p[1][c] - p[0][c];
        e2[c] = p[2][c] - p[0][c];
    }
    // The cross product's squared length equals l1 * l2 * sin² of the angle between the two edges.
    double cx = e1[1] * e2[2] - e1[2] * e2[1];
    double cy = e1[2] * e2[0] - e1[0] * e2[2];
    double cz = e1[0] * e2[1] - e1[1] * e2[0];
    double cross2 = cx * cx + cy * cy + cz * cz;
    double l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
    double l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
    // True for a sine of about 1e-12 or less, whatever the triangle's size. Corners (0,0,0),
    // (1,0,0), (2,0,0) give 0 <= 4e-24 and are dropped; (0,0,0), (1,0,0), (0,1,0) give 1 <= 1e-24
    // and are kept. Coincident corners give 0 <= 0, which is why the test is not a strict
    // less-than.
    return cross2 <= 1e-24 * l1 * l2;
}

// Serves as the vertex data given to GLU: the callbacks get its address back and read the array
// index from it.
struct VertexRecord {
    double coords[3];
    unsigned index;
};

// State of one GLU polygon.
struct TessContext {
    // One context serves one polygon and is handed to the callbacks as GLU's polygon data.
    koru::Geometry* geom = nullptr;
    std::vector<koru::Array*> perVertexArrays;  // vertex array first
    std::deque<VertexRecord> records;           // stable addresses for GLU
    std::vector<unsigned> triangleIndices;
    std::vector<unsigned> pending;              // indices since the last triangle
    bool error = false;
    GLenum errorCode = 0;
};

// The primitive type can be ignored because the edge-flag callback restricts GLU to separate
// triangles.
void GLAPIENTRY onBegin(GLenum, void*) {}

// Each call adds one corner, so three entries in a row of triangleIndices form a triangle. No
// position is needed, as the index refers to the shared vertex array.
void GLAPIENTRY onVertex(void* vertexData, void* user) {
    auto* ctx = static_cast<TessContext*>(user);
    auto* rec = static_cast<VertexRecord*>(vertexData);
    if (rec) ctx->triangleIndices.push_back(rec->index);
}

void GLAPIENTRY onEnd(void*) {}

// With an edge-flag callback GLU emits independent triangles only.
void GLAPIENTRY onEdgeFlag(GLboolean, void*) {}

// Called by GLU where edges cross or vertices merge. It creates the new vertex in each per-vertex
// array and returns a record through outData, which GLU later passes to onVertex() like any input
// vertex.
void GLAPIENTRY onCombine(GLdouble coords[3], void* vertexData[4], GLfloat weight[4], void** outData, void* user) {
    auto* ctx = static_cast<TessContext*>(user);
    unsigned idx[4];
    float w[4];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        // GLU leaves unused neighbours null, so the used ones are packed to the front and n counts
        // them.
        if (!vertexData[i]) continue;
        idx[n] = static_cast<VertexRecord*>(vertexData[i])->index;
        w[n] = weight[i];
        ++n;
    }
    koru::Array* va = ctx->perVertexArrays.front();
    // Taken before the arrays grow: with 10 elements in each array, the new vertex gets index 10
    // in all of them.
    unsigned newIndex = va->getNumElements();
    for (koru::Array* a : ctx->perVertexArrays) appendInterpolated(*a, idx, w, n);
    // The interpolated position may differ slightly from GLU's; use GLU's.
    switch (va->getType()) {
    case koru::Array::Vec3ArrayType:
        static_cast<koru::Vec3Array&>(*va).back() = koru::Vec3f(float(coords[0]), float(coords[1]), float(coords[2]));
        break;
    case koru::Array::Vec3dArrayType:
        static_cast<koru::Vec3dArray&>(*va).back() = koru::Vec3d(coords[0], coords[1], coords[2]);
        break;
    // Other position types keep the interpolated value.
    default: break;
    }
    // push_back on a deque leaves existing elements where they are, so the record pointers GLU
    // already holds stay valid; a vector could move them.
    ctx->records.push_back({{coords[0], coords[1], coords[2]}, newIndex});
    *outData = &ctx->records.back();
}

// Just notes the error; the caller looks at it after gluTessEndPolygon(), and a later error
// overwrites the code of an earlier one.
void GLAPIENTRY onError(GLenum code, void* user) {
    auto* ctx = static_cast<TessContext*>(user);
    ctx->error = true;
    ctx->errorCode = code;
}

// Lets unique_ptr free the tessellator on each way out of retessellatePolygons().
struct TessDeleter {
    void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

GLdouble gluWinding(Tessellator::WindingType w) {
    switch (w) {
    case Tessellator::TESS_WINDING_NONZERO: return GLU_TESS_WINDING_NONZERO;
    case Tessellator::TESS_WINDING_POSITIVE: return GLU_TESS_WINDING_POSITIVE;
    case Tessellator::TESS_WINDING_NEGATIVE: return GLU_TESS_WINDING_NEGATIVE;
    case Tessellator::TESS_WINDING_ABS_GEQ_TWO: return GLU_TESS_WINDING_ABS_GEQ_TWO;
    // A value without a case of its own falls back to the odd rule.
    default: return GLU_TESS_WINDING_ODD;
    }
}

// Accepts the same types as readPosition(), so a vertex array that passes here can be read there.
bool isPositionArray(const koru::Array* a) {
    if (!a) return false;
    switch (a->getType()) {
    case koru::Array::Vec2ArrayType:
    case koru::Array::Vec3ArrayType:
    case koru::Array::Vec4ArrayType:
    case koru::Array::Vec2dArrayType:
    case koru::Array::Vec3dArrayType:
    case koru::Array::Vec4dArrayType: return true;
    default: return false;
    }
}

} // namespace

// Returns true when there was nothing to do or all polygon sets were converted, and false when a
// set was left as it was. The geometry may then still have changed, since the other sets are
// converted regardless.
bool Tessellator::retessellatePolygons(koru::Geometry& geom) {
    // Reset before the first return, so the counts describe this call even when it fails early.
    _numPolygons = 0;
    _numTriangles = 0;
    koru::Array* va = geom.getVertexArray();
    if (!isPositionArray(va)) {
        koru::notify(koru::WARN) << "Tessellator: geometry \"" << geom.getName()
                                 << "\" has no usable vertex array; nothing tessellated" << std::endl;
        return false;
    }
    bool hasPolygon = false;
    for (const auto& ps : geom.getPrimitiveSetList())
        if (ps && ps->getMode() == koru::PrimitiveSet::POLYGON) hasPolygon = true;
    // Leaves before a tessellator is made or any array is rebuilt.
    if (!hasPolygon) return true;

    std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
    if (!tess) {
        koru::notify(koru::WARN) << "Tessellator: could not create a GLU tessellator" << std::endl;
        return false;
    }
    using Callback = void(GLAPIENTRY*)();
    // The _DATA variants also pass the pointer given to gluTessBeginPolygon(), which is how the
    // callbacks reach their TessContext without globals.
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&onBegin));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&onVertex));
    gluTessCallback(tess.get(), GLU_TESS_END_DATA, reinterpret_cast<Callback>(&onEnd));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(&onEdgeFlag));
    // Without a combine callback GLU reports an error for self-crossing contours instead of
    // splitting them.
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&onCombine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&onError));
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, gluWinding(_winding));
    // Asks for filled triangles rather than outline loops.
    gluTessProperty(tess.get(), GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    // A normal of (0, 0, 0) makes GLU work out the projection plane from the contour's own
    // vertices.
    gluTessNormal(tess.get(), _normal[0], _normal[1], _normal[2]);

    // Arrays that carry one element per vertex and must grow with new vertices.
    const unsigned originalCount = va->getNumElements();
    std::vector<koru::Array*> perVertex{va};
    // An array of another length is left out, as its new elements would not land at the new
    // vertex's index. The vertex array is already in the list and would otherwise grow twice.
    auto addIfPerVertex = [&](koru::Array* a, bool perVertexBinding) {
        if (a && a != va && perVertexBinding && a->getNumElements() == originalCount) perVertex.push_back(a);
    };
    addIfPerVertex(geom.getNormalArray(), geom.getNormalBinding() == koru::Geometry::BIND_PER_VERTEX);
    addIfPerVertex(geom.getColorArray(), geom.getColorBinding() == koru::Geometry::BIND_PER_VERTEX);
    for (unsigned u = 0; u < geom.getNumTexCoordArrays(); ++u) addIfPerVertex(geom.getTexCoordArray(u), true);

    // Per-primitive normals and colours: one entry per primitive, rebuilt
    // below with one entry per triangle for the replaced sets.
    struct PerPrimitive {
        koru::Array* array;
        koru::ref_ptr<koru::Array> rebuilt;
        unsigned next = 0;  // entry of the original array for the next primitive
    };
    std::vector<PerPrimitive> perPrimitive;
    if (geom.getNormalArray() && geom.getNormalBinding() == koru::Geometry::BIND_PER_PRIMITIVE)
        perPrimitive.push_back({geom.getNormalArray(), geom.getNormalArray()->cloneEmpty()});
    if (geom.getColorArray() && geom.getColorBinding() == koru::Geometry::BIND_PER_PRIMITIVE)
        perPrimitive.push_back({geom.getColorArray(), geom.getColorArray()->cloneEmpty()});
    // next moves on even when nothing is copied, so later primitives keep their own entries. A
    // polygon cut into 2 triangles turns entry A into A, A; one that yields 0 triangles uses up
    // its entry and writes none.
    auto copyPrimitiveEntries = [&](unsigned numSource, unsigned numCopies) {
        // numSource original primitives map to numCopies copies each
        // (numCopies == 1 keeps them, a polygon becomes its triangles).
        for (PerPrimitive& pp : perPrimitive) {
            for (unsigned s = 0; s < numSource; ++s, ++pp.next)
                for (unsigned c = 0; c < numCopies; ++c)
                    if (pp.next < pp.array->getNumElements()) pp.rebuilt->appendElementFrom(*pp.array, pp.next);
        }
    };

    bool allOk = true;
    koru::Geometry::PrimitiveSetList& list = geom.getPrimitiveSetList();
    for (unsigned p = 0; p < list.size(); ++p) {
        koru::PrimitiveSet* ps = list[p].get();
        if (!ps || ps->getMode() != koru::PrimitiveSet::POLYGON) {
            // Sets that are not polygons still pass their entries on, since the rebuilt array
            // replaces the old one for the whole geometry.
            if (ps) copyPrimitiveEntries(ps->getNumPrimitives(), 1);
            continue;
        }

        // Contours of this set: one per polygon (draw array lengths may hold several).
        std::vector<std::vector<unsigned>> polygons;
        if (auto* dal = dynamic_cast<koru::DrawArrayLengths*>(ps)) {
            // at is the position where the current polygon starts. Lengths 4 and 3 give positions
            // 0 to 3 and then 4 to 6; a negative length counts as 0.
            unsigned at = 0;
            for (int len : *dal) {
                std::vector<unsigned> poly;
                for (int k = 0; k < len; ++k) poly.push_back(dal->index(at + static_cast<unsigned>(k)));
                at += static_cast<unsigned>(std::max(len, 0));
                polygons.push_back(std::move(poly));
            }
        } else {
            std::vector<unsigned> poly;
            for (unsigned k = 0; k < ps->getNumIndices(); ++k) poly.push_back(ps->index(k));
            polygons.push_back(std::move(poly));
        }

        // The whole set is checked before GLU sees any of it, so a rejected set has added no
        // vertices that would need undoing.
        bool setOk = true;
        for (const auto& poly : polygons)
            for (unsigned idx : poly) {
                double c[3];
                if (idx >= originalCount || !readPosition(*va, idx, c) || !std::isfinite(c[0]) || !std::isfinite(c[1]) ||
                    !std::isfinite(c[2]))
                    setOk = false;
            }
        if (!setOk) {
            koru::notify(koru::WARN) << "Tessellator: polygon set " << p << " of geometry \"" << geom.getName()
                                     << "\" uses missing or non-finite vertices; left unchanged" << std::endl;
            copyPrimitiveEntries(ps->getNumPrimitives(), 1);
            allOk = false;
            continue;
        }

        koru::ref_ptr<koru::DrawElementsUInt> triangles = new koru::DrawElementsUInt(koru::PrimitiveSet::TRIANGLES);
        // Gets an entry for every polygon, including 0 for those with fewer than three corners, so
        // that index k matches polygons[k].
        std::vector<unsigned> trianglesPerPolygon;
        // The count at the start of this set, which may exceed originalCount. Going back to it on
        // failure keeps the vertices that earlier sets added and use.
        unsigned elementsBefore = va->getNumElements();
        bool gluOk = true;
        for (const auto& poly : polygons) {
            // A fresh context per polygon keeps the triangle counts apart and drops the records
            // once GLU has finished with them.
            TessContext ctx;
            ctx.geom = &geom;
            ctx.perVertexArrays = perVertex;
            if (poly.size() >= 3) {
                gluTessBeginPolygon(tess.get(), &ctx);
                gluTessBeginContour(tess.get());
                for (unsigned idx : poly) {
                    VertexRecord rec{};
                    readPosition(*va, idx, rec.coords);
                    rec.index = idx;
                    ctx.records.push_back(rec);
                    // Both pointers refer to the stored record, not to the local rec, because GLU
                    // uses them again after this loop turn is over.
                    gluTessVertex(tess.get(), ctx.records.back().coords, &ctx.records.back());
                }
                gluTessEndContour(tess.get());
                // The triangles are delivered through the callbacks before this returns, so ctx is
                // complete afterwards.
                gluTessEndPolygon(tess.get());
            }
            if (ctx.error) {
                koru::notify(koru::WARN) << "Tessellator: GLU error " << ctx.errorCode << " ("
                                         << reinterpret_cast<const char*>(gluErrorString(ctx.errorCode))
                                         << ") on polygon set " << p << " of geometry \"" << geom.getName()
                                         << "\"; left unchanged" << std::endl;
                // One failed polygon gives up the whole set, since the list entry is replaced as a
                // unit.
                gluOk = false;
                break;
            }
            // GLU's sweep can emit zero-area triangles along collinear
            // corners; they cover nothing and are dropped.
            unsigned n = 0;
            // t + 2 guards against an incomplete last triple: with 7 indices the loop handles
            // those at 0 and 3 and stops at 6.
            for (std::size_t t = 0; t + 2 < ctx.triangleIndices.size(); t += 3) {
                const unsigned* tri = &ctx.triangleIndices[t];
                // Skipped before n is raised, so the per-primitive copies match the triangles
                // really kept.
                if (isDegenerate(*va, tri)) continue;
                triangles->insert(triangles->end(), tri, tri + 3);
                ++n;
            }
            trianglesPerPolygon.push_back(n);
        }
        if (!gluOk) {
            // Undo vertices added for this set.
            for (koru::Array* a : perVertex) a->resizeArray(elementsBefore);
            copyPrimitiveEntries(ps->getNumPrimitives(), 1);
            allOk = false;
            continue;
        }
        for (std::size_t k = 0; k < polygons.size(); ++k)
            if (polygons[k].size() >= 3) copyPrimitiveEntries(1, trianglesPerPolygon[k]);
        // Must come before the assignment below, which drops the list's reference to the old set
        // and may destroy it.
        triangles->setName(ps->getName());
        list[p] = triangles;
        ++_numPolygons;
        // Counts kept triangles; each takes three indices, so 12 indices add 4.
        _numTriangles += static_cast<unsigned>(triangles->size() / 3);
    }

    // The rebuilt arrays are put in place only after the whole list has been walked, because
    // copyPrimitiveEntries() reads from the originals until then.
    for (PerPrimitive& pp : perPrimitive) {
        if (pp.array == geom.getNormalArray()) geom.setNormalArray(pp.rebuilt.get(), koru::Geometry::BIND_PER_PRIMITIVE);
        else geom.setColorArray(pp.rebuilt.get(), koru::Geometry::BIND_PER_PRIMITIVE);
    }
    return allOk;
}

} // namespace koruUtil
