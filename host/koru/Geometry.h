#pragma once

#include <vector>

#include "koru/Array.h"
#include "koru/Drawable.h"
#include "koru/PrimitiveSet.h"

namespace koru {

// Drawable made of vertex attribute arrays and primitive sets.
//
// Arrays: vertices, normals, colours and one texture-coordinate array per
// texture unit, each any Array type (2, 3 or 4 floats or doubles). Normals
// and colours have a binding that says how they map to the primitives.
class KORU_EXPORT Geometry : public Drawable {
public:
    enum AttributeBinding {
        BIND_OFF = 0,
        BIND_OVERALL = 1,
        BIND_PER_PRIMITIVE_SET = 2,
        BIND_PER_PRIMITIVE = 3,
        BIND_PER_VERTEX = 4
    };
    using PrimitiveSetList = std::vector<ref_ptr<PrimitiveSet>>;
    using ArrayList = std::vector<ref_ptr<Array>>;

    Geometry() = default;
    // Shares arrays and primitive sets, or copies them with DEEP_COPY_ARRAYS /
    // DEEP_COPY_PRIMITIVES.
    Geometry(const Geometry& g, const CopyOp& copyop = CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koru, Geometry)

    Geometry* asGeometry() override { return this; }
    const Geometry* asGeometry() const override { return this; }
    void accept(NodeVisitor& nv) override;

    void setVertexArray(Array* array) { _vertexArray = array; }
    Array* getVertexArray() { return _vertexArray.get(); }
    const Array* getVertexArray() const { return _vertexArray.get(); }

    // Setting a normal (colour) array with a binding sets both. Without a
    // binding, a binding of BIND_OFF becomes BIND_PER_VERTEX and any other is
    // kept. A null array sets the binding to BIND_OFF.
    void setNormalArray(Array* array) { setNormalArray(array, array && _normalBinding == BIND_OFF ? BIND_PER_VERTEX : _normalBinding); }
    void setNormalArray(Array* array, AttributeBinding binding) { _normalArray = array; _normalBinding = array ? binding : BIND_OFF; }
    Array* getNormalArray() { return _normalArray.get(); }
    const Array* getNormalArray() const { return _normalArray.get(); }
    void setNormalBinding(AttributeBinding binding) { _normalBinding = binding; }
    AttributeBinding getNormalBinding() const { return _normalBinding; }

    void setColorArray(Array* array) { setColorArray(array, array && _colorBinding == BIND_OFF ? BIND_PER_VERTEX : _colorBinding); }
    void setColorArray(Array* array, AttributeBinding binding) { _colorArray = array; _colorBinding = array ? binding : BIND_OFF; }
    Array* getColorArray() { return _colorArray.get(); }
    const Array* getColorArray() const { return _colorArray.get(); }
    void setColorBinding(AttributeBinding binding) { _colorBinding = binding; }
    AttributeBinding getColorBinding() const { return _colorBinding; }

    // Texture coordinates of a unit; units without an array read as null.
    void setTexCoordArray(unsigned unit, Array* array);
    Array* getTexCoordArray(unsigned unit) { return unit < _texCoordList.size() ? _texCoordList[unit].get() : nullptr; }
    const Array* getTexCoordArray(unsigned unit) const { return unit < _texCoordList.size() ? _texCoordList[unit].get() : nullptr; }
    // One past the highest unit that was ever given an array slot.
    unsigned getNumTexCoordArrays() const { return static_cast<unsigned>(_texCoordList.size()); }
    ArrayList& getTexCoordArrayList() { return _texCoordList; }
    const ArrayList& getTexCoordArrayList() const { return _texCoordList; }

    bool addPrimitiveSet(PrimitiveSet* ps);
    bool insertPrimitiveSet(unsigned i, PrimitiveSet* ps);
    bool setPrimitiveSet(unsigned i, PrimitiveSet* ps);
    bool removePrimitiveSet(unsigned i, unsigned numToRemove = 1);
    unsigned getNumPrimitiveSets() const { return static_cast<unsigned>(_primitives.size()); }
    PrimitiveSet* getPrimitiveSet(unsigned i) { return i < _primitives.size() ? _primitives[i].get() : nullptr; }
    const PrimitiveSet* getPrimitiveSet(unsigned i) const { return i < _primitives.size() ? _primitives[i].get() : nullptr; }
    PrimitiveSetList& getPrimitiveSetList() { return _primitives; }
    const PrimitiveSetList& getPrimitiveSetList() const { return _primitives; }
    void setPrimitiveSetList(const PrimitiveSetList& list) { _primitives = list; }
    unsigned getPrimitiveSetIndex(const PrimitiveSet* ps) const;

    // Number of vertices (0 without a vertex array).
    unsigned getVertexCount() const { return _vertexArray ? _vertexArray->getNumElements() : 0; }
    // Sum of the primitive sets' primitive counts.
    unsigned getNumPrimitives() const;
    // Number of triangles that the primitive sets break into (points and
    // lines count none).
    unsigned getNumTriangles() const;

    // Checks the arrays against the vertex count and bindings and every
    // primitive set's indices against the vertex count. Returns true when all
    // is consistent; otherwise false with the first problem in *message.
    bool verifyArrays(std::string* message = nullptr) const;

    // Feeds the vertex array and every primitive set to the functor.
    void accept(PrimitiveIndexFunctor& functor) const override;
    BoundingBox computeBoundingBox() const override;

protected:
    ~Geometry() override = default;

    ref_ptr<Array> _vertexArray;
    ref_ptr<Array> _normalArray;
    AttributeBinding _normalBinding = BIND_OFF;
    ref_ptr<Array> _colorArray;
    AttributeBinding _colorBinding = BIND_OFF;
    ArrayList _texCoordList;
    PrimitiveSetList _primitives;
};

} // namespace koru
