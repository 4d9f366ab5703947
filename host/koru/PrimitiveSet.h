/*
 * Represents draw calls as sequences of vertex indices that are either computed or stored. The
 * run-based sets derive an index from a first vertex plus the position, while the element sets
 * keep an explicit array. Both answer through index() and getNumIndices(), so code holding only
 * the base pointer can walk positions 0 to getNumIndices() - 1. The type tag is fixed at
 * construction and tells which storage lies behind that pointer, whereas the mode may be changed
 * later. Lifetime goes through reference counting, which is why the destructors are protected.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "koru/GLEnums.h"
#include "koru/Object.h"

namespace koru {

class PrimitiveIndexFunctor;

// One draw call: a primitive mode over vertex indices.
class KORU_EXPORT PrimitiveSet : public Object {
public:
    // Set once by the constructor of the concrete class and without a setter, so a caller may
    // switch on getType() before casting down.
    enum Type {
        PrimitiveType,
        DrawArraysPrimitiveType,
        DrawArrayLengthsPrimitiveType,
        DrawElementsUBytePrimitiveType,
        DrawElementsUShortPrimitiveType,
        DrawElementsUIntPrimitiveType
    };
    // The numbers equal OpenGL's own primitive constants (GL_POINTS is 0, GL_TRIANGLES is 4), so
    // they must not be renumbered. The mode is stored as a plain unsigned, so values outside this
    // list can be held too.
    enum Mode {
        POINTS = 0,
        LINES = 1,
        LINE_LOOP = 2,
        LINE_STRIP = 3,
        TRIANGLES = 4,
        TRIANGLE_STRIP = 5,
        TRIANGLE_FAN = 6,
        QUADS = 7,
        QUAD_STRIP = 8,
        POLYGON = 9
    };

    PrimitiveSet(Type type = PrimitiveType, unsigned mode = 0) : _primitiveType(type), _mode(mode) {}
    PrimitiveSet(const PrimitiveSet& ps, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : Object(ps, copyop), _primitiveType(ps._primitiveType), _mode(ps._mode) {}

    Type getType() const { return _primitiveType; }
    void setMode(unsigned mode) { _mode = mode; }
    unsigned getMode() const { return _mode; }

    virtual void accept(PrimitiveIndexFunctor& functor) const = 0;
    // Vertex index at position i of the set (i < getNumIndices()).
    virtual unsigned index(unsigned i) const = 0;
    virtual unsigned getNumIndices() const = 0;
    // Adds offset to every index (for draw arrays: to the first index).
    virtual void offsetIndices(int offset) = 0;
    // Number of points, lines, triangles, quads, or strips/fans/polygons/loops.
    virtual unsigned getNumPrimitives() const;
    // Largest index used plus one (0 when empty).
    virtual unsigned getIndexBound() const;

    // Name of a mode ("TRIANGLES"), "UNKNOWN" for other values.
    static const char* modeName(unsigned mode);

protected:
    // Protected so that neither a stack object nor a direct delete by a user compiles; the object
    // goes when its last reference is dropped.
    ~PrimitiveSet() override = default;
    Type _primitiveType;
    unsigned _mode;
};

// count consecutive vertices starting at first.
class KORU_EXPORT DrawArrays : public PrimitiveSet {
public:
    // Leaves first and count at their member defaults of 0, which makes an empty set until set()
    // or setCount() is called.
    DrawArrays(unsigned mode = 0) : PrimitiveSet(DrawArraysPrimitiveType, mode) {}
    DrawArrays(unsigned mode, int first, int count) : PrimitiveSet(DrawArraysPrimitiveType, mode), _first(first), _count(count) {}
    DrawArrays(const DrawArrays& da, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : PrimitiveSet(da, copyop), _first(da._first), _count(da._count) {}
    KORU_META_OBJECT(koru, DrawArrays)

    void set(unsigned mode, int first, int count) { _mode = mode; _first = first; _count = count; }
    void setFirst(int first) { _first = first; }
    int getFirst() const { return _first; }
    void setCount(int count) { _count = count; }
    int getCount() const { return _count; }

    void accept(PrimitiveIndexFunctor& functor) const override;
    // Does not check i against the count. With first 10, position 3 gives vertex 13.
    unsigned index(unsigned i) const override { return static_cast<unsigned>(_first) + i; }
    // A negative count reads as empty; casting it directly would turn -1 into a huge unsigned
    // number and send index loops far out of range.
    unsigned getNumIndices() const override { return _count > 0 ? static_cast<unsigned>(_count) : 0u; }
    void offsetIndices(int offset) override { _first += offset; }

protected:
    ~DrawArrays() override = default;
    int _first = 0;
    int _count = 0;
};

// Several runs of consecutive vertices, one primitive of the mode per run
// length, starting at first.
class KORU_EXPORT DrawArrayLengths : public PrimitiveSet, public std::vector<int> {
public:
    DrawArrayLengths(unsigned mode = 0, int first = 0) : PrimitiveSet(DrawArrayLengthsPrimitiveType, mode), _first(first) {}
    // Names both bases because a hand-written copy constructor would otherwise default-construct
    // the vector and lose the run lengths.
    DrawArrayLengths(const DrawArrayLengths& d, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : PrimitiveSet(d, copyop), std::vector<int>(d), _first(d._first) {}
    KORU_META_OBJECT(koru, DrawArrayLengths)

    void setFirst(int first) { _first = first; }
    int getFirst() const { return _first; }

    void accept(PrimitiveIndexFunctor& functor) const override;
    // The runs lie back to back, so the lengths are not needed here. With first 10 and lengths {3,
    // 4}, position 3 opens the second run and gives vertex 13.
    unsigned index(unsigned i) const override { return static_cast<unsigned>(_first) + i; }
    unsigned getNumIndices() const override;
    // Moving the first vertex shifts all runs together; the lengths stay as they are.
    void offsetIndices(int offset) override { _first += offset; }
    unsigned getNumPrimitives() const override;

protected:
    ~DrawArrayLengths() override = default;
    int _first = 0;
};

// Indexed draw call; the concrete classes store 8-, 16- or 32-bit indices
// and are also std::vectors of them.
class KORU_EXPORT DrawElements : public PrimitiveSet {
public:
    DrawElements(Type type, unsigned mode) : PrimitiveSet(type, mode) {}
    DrawElements(const DrawElements& de, const CopyOp& copyop = CopyOp::SHALLOW_COPY) : PrimitiveSet(de, copyop) {}

    // These calls take and return unsigned whatever the stored width, so a caller can fill a set
    // without knowing its element type. Values are narrowed on the way in.
    virtual void reserveElements(unsigned num) = 0;
    virtual void resizeElements(unsigned num) = 0;
    virtual void setElement(unsigned i, unsigned value) = 0;
    virtual unsigned getElement(unsigned i) const = 0;
    virtual void addElement(unsigned value) = 0;

protected:
    ~DrawElements() override = default;
};

// T decides the storage and TypeId the tag reported by getType(). Nothing here checks that the two
// agree, so use the aliases below, which pair them correctly.
template <class T, PrimitiveSet::Type TypeId>
class DrawElementsT : public DrawElements, public std::vector<T> {
public:
    using vector_type = std::vector<T>;

    DrawElementsT(unsigned mode = 0) : DrawElements(TypeId, mode) {}
    // Copies no elements out of ptr, so the caller keeps its array, which must hold at least that
    // many.
    DrawElementsT(unsigned mode, unsigned no, const T* ptr) : DrawElements(TypeId, mode), vector_type(ptr, ptr + no) {}
    DrawElementsT(unsigned mode, std::initializer_list<T> init) : DrawElements(TypeId, mode), vector_type(init) {}
    template <class It>
    DrawElementsT(unsigned mode, It first, It last) : DrawElements(TypeId, mode), vector_type(first, last) {}
    // The indices are copied whatever copyop says; the copy never shares its array with the
    // source.
    DrawElementsT(const DrawElementsT& d, const CopyOp& copyop = CopyOp::SHALLOW_COPY) : DrawElements(d, copyop), vector_type(d) {}

    // The new object starts with a reference count of 0, so the caller has to take the first
    // reference.
    Object* cloneType() const override { return new DrawElementsT(); }
    Object* clone(const CopyOp& copyop) const override { return new DrawElementsT(*this, copyop); }
    // The cast yields null for a null obj as well as for another index width, so both give false.
    bool isSameKindAs(const Object* obj) const override { return dynamic_cast<const DrawElementsT*>(obj) != nullptr; }
    const char* libraryName() const override { return "koru"; }
    const char* className() const override {
        if constexpr (sizeof(T) == 1) return "DrawElementsUByte";
        else if constexpr (sizeof(T) == 2) return "DrawElementsUShort";
        else return "DrawElementsUInt";
    }

    void accept(PrimitiveIndexFunctor& functor) const override;
    unsigned index(unsigned i) const override { return (*this)[i]; }
    unsigned getNumIndices() const override { return static_cast<unsigned>(this->size()); }
    // The sum is cast back to T, so it must fit the width: in a UByte set, 250 offset by 10 is
    // stored as 4. A negative offset that takes an index below 0 wraps in the same way.
    void offsetIndices(int offset) override {
        for (T& v : *this) v = static_cast<T>(static_cast<int>(v) + offset);
    }

    // Only capacity grows. The size stays the same, so follow this with addElement(), not with
    // setElement() on the reserved places.
    void reserveElements(unsigned num) override { this->reserve(num); }
    // Elements added by growing are 0, so they refer to vertex 0 until they are set.
    void resizeElements(unsigned num) override { this->resize(num); }
    // Needs i below the current size, since operator[] does no range check. A value too wide for T
    // loses its high bits: 300 becomes 44 in a UByte set.
    void setElement(unsigned i, unsigned value) override { (*this)[i] = static_cast<T>(value); }
    unsigned getElement(unsigned i) const override { return (*this)[i]; }
    void addElement(unsigned value) override { this->push_back(static_cast<T>(value)); }

protected:
    ~DrawElementsT() override = default;
};

using DrawElementsUByte = DrawElementsT<std::uint8_t, PrimitiveSet::DrawElementsUBytePrimitiveType>;
using DrawElementsUShort = DrawElementsT<std::uint16_t, PrimitiveSet::DrawElementsUShortPrimitiveType>;
using DrawElementsUInt = DrawElementsT<std::uint32_t, PrimitiveSet::DrawElementsUIntPrimitiveType>;

// Stops each including source from instantiating the class itself. accept() has no body in this
// header, so the explicit instantiation has to sit where that body is visible.
extern template class KORU_EXPORT DrawElementsT<std::uint8_t, PrimitiveSet::DrawElementsUBytePrimitiveType>;
extern template class KORU_EXPORT DrawElementsT<std::uint16_t, PrimitiveSet::DrawElementsUShortPrimitiveType>;
extern template class KORU_EXPORT DrawElementsT<std::uint32_t, PrimitiveSet::DrawElementsUIntPrimitiveType>;

} // namespace koru
