#pragma once
// Turns the primitive sets of one geometry into triangles for the export:
// every mode that encloses an area is broken into triangles that keep the
// winding of the original, each tagged with its normal indices, the
// geometry's drawable number and its material index.

#include <cstdint>
#include <string>
#include <vector>

#include "koru/PrimitiveIndexFunctor.h"

namespace koru {
class Geometry;
}

namespace pluginfbx {

// One exported triangle: corners as indices into the geometry's vertex
// array, the normal index of each corner, the per-geode material index (-1
// for none) and the geode's drawable number it came from.
struct Triangle {
    unsigned vertex[3];
    unsigned normal[3];
    int material;
    unsigned drawable;
};

using TriangleList = std::vector<Triangle>;

class PrimitiveIndexWriter : public koru::PrimitiveIndexFunctor {
public:
    PrimitiveIndexWriter(const koru::Geometry& geometry, TriangleList& triangles, unsigned drawable, int material);
    ~PrimitiveIndexWriter() override;

    // The vertex array is taken from the geometry itself.
    void setVertexArray(unsigned, const koru::Vec2f*) override {}
    void setVertexArray(unsigned, const koru::Vec3f*) override {}
    void setVertexArray(unsigned, const koru::Vec4f*) override {}
    void setVertexArray(unsigned, const koru::Vec2d*) override {}
    void setVertexArray(unsigned, const koru::Vec3d*) override {}
    void setVertexArray(unsigned, const koru::Vec4d*) override {}

    void drawArrays(unsigned mode, int first, int count) override;
    void drawElements(unsigned mode, int count, const std::uint32_t* indices) override;
    void drawElements(unsigned mode, int count, const std::uint16_t* indices) override;
    void drawElements(unsigned mode, int count, const std::uint8_t* indices) override;

    void begin(unsigned mode) override;
    void vertex(unsigned index) override { _pending.push_back(index); }
    void end() override;

    // Triangles dropped because a corner or its normal lies past the arrays.
    unsigned getSkippedTriangles() const { return _skipped; }
    // Vertices that draw-arrays calls asked for past the vertex array.
    unsigned long long getVerticesPastTheArray() const { return _pastTheArray; }

private:
    template <class Index>
    void triangulate(unsigned mode, unsigned count, Index index);
    void writeTriangle(unsigned i1, unsigned i2, unsigned i3);
    void advanceNormal(int binding)
    {
        if (_normalBinding == binding) ++_normalIndex;
    }

    const koru::Geometry& _geometry;
    TriangleList& _triangles;
    unsigned _drawable;
    int _material;
    unsigned _vertexCount;
    unsigned _normalCount;
    int _normalBinding;  // host binding values; 0 without normals
    unsigned _normalIndex = 0;
    unsigned _pendingMode = 0;
    std::vector<unsigned> _pending;
    unsigned _skipped = 0;
    unsigned long long _pastTheArray = 0;
};

}  // namespace pluginfbx
