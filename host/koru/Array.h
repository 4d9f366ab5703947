/*
 * Provides vertex attribute arrays that can be used with or without knowing their element type.
 * Array is the abstract side: it stores a type tag, component count and scalar type, and reaches
 * the elements through virtual calls by index. TemplateArray implements those calls on top of
 * std::vector<T>, which it also inherits from, so typed code can use the usual vector operations
 * on the same storage. ArrayTraits links the two by giving the description for each supported T.
 */
#pragma once

#include <vector>

#include "koru/GLEnums.h"
#include "koru/Object.h"
#include "koru/Vec.h"

namespace koru {

// Type-erased base of the vertex attribute arrays.
class KORU_EXPORT Array : public Object {
public:
    // Each value after ArrayType belongs to one ArrayTraits specialization below; ArrayType itself
    // is the default tag and stands for no element type.
    enum Type {
        ArrayType = 0,
        FloatArrayType,
        DoubleArrayType,
        UIntArrayType,
        Vec2ArrayType,
        Vec3ArrayType,
        Vec4ArrayType,
        Vec2dArrayType,
        Vec3dArrayType,
        Vec4dArrayType
    };

    Array(Type type = ArrayType, int dataSize = 0, unsigned dataType = 0)
        : _arrayType(type), _dataSize(dataSize), _dataType(dataType) {}
    // Copies only the description; the elements are copied by the derived class's own copy
    // constructor.
    Array(const Array& a, const CopyOp& copyop = CopyOp::SHALLOW_COPY)
        : Object(a, copyop), _arrayType(a._arrayType), _dataSize(a._dataSize), _dataType(a._dataType) {}

    Type getType() const { return _arrayType; }
    // Number of scalar components per element (1 to 4).
    int getDataSize() const { return _dataSize; }
    // gl::FLOAT, gl::DOUBLE or gl::UNSIGNED_INT.
    unsigned getDataType() const { return _dataType; }
    virtual unsigned getElementSize() const = 0;
    virtual unsigned getNumElements() const = 0;
    virtual const void* getDataPointer() const = 0;
    // The result is in bytes: 5 floats of 4 bytes give 20. The product is an unsigned int, so it
    // has to fit in that type.
    unsigned getTotalDataSize() const { return getNumElements() * getElementSize(); }
    virtual void reserveArray(unsigned num) = 0;
    virtual void resizeArray(unsigned num) = 0;
    // Appends a copy of element i of this array (i must be in range).
    virtual void appendElementFrom(unsigned i) = 0;
    // Appends a copy of element i of another array of the same type.
    virtual bool appendElementFrom(const Array& other, unsigned i) = 0;
    // Compares elements i and j: -1, 0 or 1.
    virtual int compare(unsigned i, unsigned j) const = 0;
    // A new empty array of the same type.
    virtual Array* cloneEmpty() const = 0;

protected:
    // The protected destructor prevents arrays from being made as local variables or deleted
    // directly from outside code; they have to live on the heap.
    ~Array() override = default;
    Type _arrayType;
    int _dataSize;
    unsigned _dataType;
};

// The general template is only declared, so a TemplateArray of an unlisted type does not compile.
// Supporting a new element type takes an enum value and a specialization here.
template <class T> struct ArrayTraits;
template <> struct ArrayTraits<float> { static constexpr Array::Type type = Array::FloatArrayType; static constexpr int size = 1; static constexpr unsigned dataType = gl::FLOAT; static constexpr const char* name = "FloatArray"; };
template <> struct ArrayTraits<double> { static constexpr Array::Type type = Array::DoubleArrayType; static constexpr int size = 1; static constexpr unsigned dataType = gl::DOUBLE; static constexpr const char* name = "DoubleArray"; };
template <> struct ArrayTraits<unsigned> { static constexpr Array::Type type = Array::UIntArrayType; static constexpr int size = 1; static constexpr unsigned dataType = gl::UNSIGNED_INT; static constexpr const char* name = "UIntArray"; };
template <> struct ArrayTraits<Vec2f> { static constexpr Array::Type type = Array::Vec2ArrayType; static constexpr int size = 2; static constexpr unsigned dataType = gl::FLOAT; static constexpr const char* name = "Vec2Array"; };
// size counts scalars and dataType names the scalar, not the whole element, so Vec3f is described
// as 3 of gl::FLOAT.
template <> struct ArrayTraits<Vec3f> { static constexpr Array::Type type = Array::Vec3ArrayType; static constexpr int size = 3; static constexpr unsigned dataType = gl::FLOAT; static constexpr const char* name = "Vec3Array"; };
template <> struct ArrayTraits<Vec4f> { static constexpr Array::Type type = Array::Vec4ArrayType; static constexpr int size = 4; static constexpr unsigned dataType = gl::FLOAT; static constexpr const char* name = "Vec4Array"; };
template <> struct ArrayTraits<Vec2d> { static constexpr Array::Type type = Array::Vec2dArrayType; static constexpr int size = 2; static constexpr unsigned dataType = gl::DOUBLE; static constexpr const char* name = "Vec2dArray"; };
template <> struct ArrayTraits<Vec3d> { static constexpr Array::Type type = Array::Vec3dArrayType; static constexpr int size = 3; static constexpr unsigned dataType = gl::DOUBLE; static constexpr const char* name = "Vec3dArray"; };
template <> struct ArrayTraits<Vec4d> { static constexpr Array::Type type = Array::Vec4dArrayType; static constexpr int size = 4; static constexpr unsigned dataType = gl::DOUBLE; static constexpr const char* name = "Vec4dArray"; };

// Array of T that is also a std::vector<T> (push_back, operator[], size ...).
template <class T>
class TemplateArray : public Array, public std::vector<T> {
public:
    using ElementType = T;
    using vector_type = std::vector<T>;

    // The other constructors, apart from the copy constructor, delegate to this one, so the
    // description always comes from the traits and cannot disagree with T.
    TemplateArray() : Array(ArrayTraits<T>::type, ArrayTraits<T>::size, ArrayTraits<T>::dataType) {}
    explicit TemplateArray(unsigned no) : TemplateArray() { this->resize(no); }
    // ptr must point to at least no elements; they are copied, so the source need not live on.
    TemplateArray(unsigned no, const T* ptr) : TemplateArray() { this->assign(ptr, ptr + no); }
    // Braces pick this constructor: UIntArray{5} has one element with the value 5, while
    // UIntArray(5) has five zeros.
    TemplateArray(std::initializer_list<T> init) : TemplateArray() { this->assign(init.begin(), init.end()); }
    template <class It>
    TemplateArray(It first, It last) : TemplateArray() { this->assign(first, last); }
    // Array contents are always copied (they are values).
    TemplateArray(const TemplateArray& ta, const CopyOp& copyop = CopyOp::SHALLOW_COPY) : Array(ta, copyop), vector_type(ta) {}

    // Gives an empty array of the same type, whereas clone below copies the elements as well,
    // whichever copy option is passed.
    Object* cloneType() const override { return new TemplateArray(); }
    Object* clone(const CopyOp& copyop) const override { return new TemplateArray(*this, copyop); }
    // A null pointer gives false, because dynamic_cast of null is null.
    bool isSameKindAs(const Object* obj) const override { return dynamic_cast<const TemplateArray*>(obj) != nullptr; }
    const char* libraryName() const override { return "koru"; }
    const char* className() const override { return ArrayTraits<T>::name; }

    unsigned getElementSize() const override { return sizeof(T); }
    unsigned getNumElements() const override { return static_cast<unsigned>(this->size()); }
    // An empty array gives null. As with any vector, the pointer stops being valid when a later
    // append or resize moves the storage.
    const void* getDataPointer() const override { return this->empty() ? nullptr : this->data(); }
    // Only capacity changes here, so getNumElements stays the same; resizeArray changes the count
    // and value-initialises any added elements.
    void reserveArray(unsigned num) override { this->reserve(num); }
    void resizeArray(unsigned num) override { this->resize(num); }
    void appendElementFrom(unsigned i) override {
        // With a local copy, push_back is not handed a reference into the storage it may be about
        // to move. The index is not checked.
        T v = (*this)[i];
        this->push_back(v);
    }
    bool appendElementFrom(const Array& other, unsigned i) override {
        const auto* o = dynamic_cast<const TemplateArray*>(&other);
        // A different element type or an index past the end gives false and leaves this array
        // unchanged.
        if (!o || i >= o->size()) return false;
        this->push_back((*o)[i]);
        return true;
    }
    // Uses only operator<, so T needs no equality operator: values 2 and 5 give -1, and 0 means
    // that neither is less. Two floats of which one is NaN therefore also give 0. Neither index is
    // checked.
    int compare(unsigned i, unsigned j) const override {
        const T& a = (*this)[i];
        const T& b = (*this)[j];
        if (a < b) return -1;
        if (b < a) return 1;
        return 0;
    }
    // Makes the same object as cloneType but returns it as an Array, so callers can append to it
    // without a cast.
    Array* cloneEmpty() const override { return new TemplateArray(); }

protected:
    ~TemplateArray() override = default;
};

using FloatArray = TemplateArray<float>;
using DoubleArray = TemplateArray<double>;
using UIntArray = TemplateArray<unsigned>;
using Vec2Array = TemplateArray<Vec2f>;
using Vec3Array = TemplateArray<Vec3f>;
using Vec4Array = TemplateArray<Vec4f>;
using Vec2dArray = TemplateArray<Vec2d>;
using Vec3dArray = TemplateArray<Vec3d>;
using Vec4dArray = TemplateArray<Vec4d>;

} // namespace koru
