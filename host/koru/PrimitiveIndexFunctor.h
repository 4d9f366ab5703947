#pragma once

#include <cstdint>
#include <vector>

#include "koru/Export.h"
#include "koru/Vec.h"

namespace koru {

// Receives a geometry's primitives as vertex indices. Geometry::accept(functor)
// first hands over the vertex array (the setter for its type), then lets every
// primitive set, in order, call drawArrays or drawElements with its mode
// (PrimitiveSet::Mode, 0 POINTS to 9 POLYGON). begin/vertex/end are the
// immediate form: a mode, then indices one by one.
class KORU_EXPORT PrimitiveIndexFunctor {
public:
    virtual ~PrimitiveIndexFunctor();

    virtual void setVertexArray(unsigned count, const Vec2f* vertices) = 0;
    virtual void setVertexArray(unsigned count, const Vec3f* vertices) = 0;
    virtual void setVertexArray(unsigned count, const Vec4f* vertices) = 0;
    virtual void setVertexArray(unsigned count, const Vec2d* vertices) = 0;
    virtual void setVertexArray(unsigned count, const Vec3d* vertices) = 0;
    virtual void setVertexArray(unsigned count, const Vec4d* vertices) = 0;

    virtual void drawArrays(unsigned mode, int first, int count) = 0;
    virtual void drawElements(unsigned mode, int count, const std::uint32_t* indices) = 0;
    virtual void drawElements(unsigned mode, int count, const std::uint16_t* indices) = 0;
    virtual void drawElements(unsigned mode, int count, const std::uint8_t* indices) = 0;

    virtual void begin(unsigned mode) = 0;
    virtual void vertex(unsigned index) = 0;
    virtual void end() = 0;
};

// Breaks every mode into its basic pieces and reports them as index tuples:
// points, line segments and triangles.
//   POINTS: each index; LINES: pairs; LINE_STRIP: consecutive pairs;
//   LINE_LOOP: consecutive pairs plus (last, first);
//   TRIANGLES: complete triples; TRIANGLE_STRIP: for k = 2..n-1,
//   (k-2, k-1, k) when k is even and (k-2, k, k-1) when k is odd (keeps the
//   winding); TRIANGLE_FAN and POLYGON: (0, k-1, k); QUADS: per complete quad
//   (0, 1, 2) and (0, 2, 3); QUAD_STRIP: per step of two (0, 1, 2), (1, 3, 2).
// Incomplete trailing pieces are dropped; unknown modes report nothing.
// Negative first or count in drawArrays, or a null index pointer, report nothing.
class KORU_EXPORT PrimitiveIndexDecomposer : public PrimitiveIndexFunctor {
public:
    void setVertexArray(unsigned count, const Vec2f*) override { _vertexCount = count; }
    void setVertexArray(unsigned count, const Vec3f*) override { _vertexCount = count; }
    void setVertexArray(unsigned count, const Vec4f*) override { _vertexCount = count; }
    void setVertexArray(unsigned count, const Vec2d*) override { _vertexCount = count; }
    void setVertexArray(unsigned count, const Vec3d*) override { _vertexCount = count; }
    void setVertexArray(unsigned count, const Vec4d*) override { _vertexCount = count; }

    void drawArrays(unsigned mode, int first, int count) override;
    void drawElements(unsigned mode, int count, const std::uint32_t* indices) override;
    void drawElements(unsigned mode, int count, const std::uint16_t* indices) override;
    void drawElements(unsigned mode, int count, const std::uint8_t* indices) override;

    void begin(unsigned mode) override;
    void vertex(unsigned index) override { _pending.push_back(index); }
    void end() override;

    // Number of vertices of the last vertex array handed over.
    unsigned getVertexCount() const { return _vertexCount; }

protected:
    virtual void point(unsigned /*i*/) {}
    virtual void line(unsigned /*i*/, unsigned /*j*/) {}
    virtual void triangle(unsigned /*i*/, unsigned /*j*/, unsigned /*k*/) {}

private:
    template <class Index>
    void decompose(unsigned mode, unsigned count, Index index);

    unsigned _vertexCount = 0;
    unsigned _pendingMode = 0;
    std::vector<unsigned> _pending;
};

// Calls op(i1, i2, i3) for every triangle of the primitives (points and lines
// are skipped), with the decomposition of PrimitiveIndexDecomposer.
template <class Op>
class TriangleIndexFunctor : public PrimitiveIndexDecomposer, public Op {
protected:
    void triangle(unsigned i, unsigned j, unsigned k) override { Op::operator()(i, j, k); }
};

} // namespace koru
