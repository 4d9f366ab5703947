/*
 * Implements a drawable made of vertex attribute arrays plus primitive sets that index into them.
 * Copying shares or clones these parts according to the copy flags. Counting, checking and
 * drawing-style access all work the same way: a functor is handed to each primitive set, which
 * calls it back with its vertex ranges or index lists. The methods that fill the primitive list
 * refuse null, because the loops over it dereference each entry without a test.
 */
#include "koru/Geometry.h"

#include <sstream>

#include "koru/NodeVisitor.h"
#include "koru/Notify.h"
#include "koru/PrimitiveIndexFunctor.h"
#include "koru/detail/Accept.h"

namespace koru {

namespace {

// A shallow copy hands out the same array, and the const_cast is what allows sharing from a const
// source. Edits through either geometry then show in both.
ref_ptr<Array> copyArray(const Array* a, const CopyOp& copyop) {
    if (!a) return nullptr;
    if (copyop.has(CopyOp::DEEP_COPY_ARRAYS)) return koru::clone(a, copyop);
    return const_cast<Array*>(a);
}

// Counts triangles through the shared decomposition.
struct TriangleCounter {
    unsigned count = 0;
    void operator()(unsigned, unsigned, unsigned) { ++count; }
};

// Checks every index against the vertex count.
class IndexChecker : public PrimitiveIndexDecomposer {
public:
    // limit is the vertex count, so valid indices run from 0 to limit - 1.
    explicit IndexChecker(unsigned limit) : _limit(limit) {}
    unsigned badIndex = 0;
    bool bad = false;

    void drawArrays(unsigned mode, int first, int count) override {
        if (count <= 0) return;
        // Widened to 64 bits because first + count can exceed the int range. With limit 4, first 2
        // and count 3, last is 4, which is one past the end and reported as bad.
        long long last = static_cast<long long>(first) + count - 1;
        if (first < 0 || last >= static_cast<long long>(_limit)) {
            // Only the first offender is recorded, so the message names where the trouble starts;
            // a negative start is reported as index 0.
            if (!bad) badIndex = first < 0 ? 0u : static_cast<unsigned>(last);
            bad = true;
            return;
        }
        PrimitiveIndexDecomposer::drawArrays(mode, first, count);
    }
    void drawElements(unsigned, int count, const std::uint32_t* i) override { check(count, i); }
    void drawElements(unsigned, int count, const std::uint16_t* i) override { check(count, i); }
    void drawElements(unsigned, int count, const std::uint8_t* i) override { check(count, i); }

private:
    template <class T>
    void check(int count, const T* indices) {
        // A null index pointer makes the loop end at once, so such a list counts as having no bad
        // index.
        for (int k = 0; k < count && indices; ++k)
            if (indices[k] >= _limit && !bad) {
                bad = true;
                badIndex = indices[k];
            }
    }
    unsigned _limit;
};

} // namespace

Geometry::Geometry(const Geometry& g, const CopyOp& copyop)
    : Drawable(g, copyop), _normalBinding(g._normalBinding), _colorBinding(g._colorBinding) {
    _vertexArray = copyArray(g._vertexArray.get(), copyop);
    _normalArray = copyArray(g._normalArray.get(), copyop);
    _colorArray = copyArray(g._colorArray.get(), copyop);
    // Null entries are copied too, since the position in this list is the texture unit.
    for (const ref_ptr<Array>& a : g._texCoordList) _texCoordList.push_back(copyArray(a.get(), copyop));
    for (const ref_ptr<PrimitiveSet>& ps : g._primitives) {
        if (!ps) continue;
        // Chosen independently of the array flag, so a copy can have its own primitive sets and
        // still share the vertices.
        if (copyop.has(CopyOp::DEEP_COPY_PRIMITIVES)) _primitives.push_back(koru::clone(ps.get(), copyop));
        else _primitives.push_back(ps);
    }
}

KORU_DEFINE_ACCEPT(Geometry)

void Geometry::setTexCoordArray(unsigned unit, Array* array) {
    // A unit far beyond any real texture unit count is a caller error.
    if (unit >= 32) {
        notify(WARN) << "Geometry::setTexCoordArray: texture unit " << unit << " refused (at most 32 units)" << std::endl;
        return;
    }
    // The list grows only for a real array: unit 2 on an empty list creates three slots, with 0
    // and 1 null. Clearing a unit past the end has nothing to do, and clearing one inside the list
    // keeps the list's length.
    if (unit >= _texCoordList.size()) {
        if (!array) return;
        _texCoordList.resize(unit + 1);
    }
    _texCoordList[unit] = array;
}

bool Geometry::addPrimitiveSet(PrimitiveSet* ps) {
    if (!ps) return false;
    _primitives.push_back(ps);
    return true;
}

bool Geometry::insertPrimitiveSet(unsigned i, PrimitiveSet* ps) {
    if (!ps) return false;
    // A position past the end means append.
    if (i > _primitives.size()) i = getNumPrimitiveSets();
    _primitives.insert(_primitives.begin() + i, ps);
    return true;
}

bool Geometry::setPrimitiveSet(unsigned i, PrimitiveSet* ps) {
    if (!ps || i >= _primitives.size()) return false;
    _primitives[i] = ps;
    return true;
}

bool Geometry::removePrimitiveSet(unsigned i, unsigned numToRemove) {
    if (i >= _primitives.size() || numToRemove == 0) return false;
    // The count is cut to what is left before the addition, so a very large numToRemove removes
    // the tail instead of wrapping around.
    unsigned end = i + std::min<unsigned>(numToRemove, getNumPrimitiveSets() - i);
    _primitives.erase(_primitives.begin() + i, _primitives.begin() + end);
    return true;
}

unsigned Geometry::getPrimitiveSetIndex(const PrimitiveSet* ps) const {
    for (unsigned i = 0; i < _primitives.size(); ++i)
        if (_primitives[i] == ps) return i;
    // The list size stands for not found; callers must test against it before using the result as
    // an index.
    return getNumPrimitiveSets();
}

unsigned Geometry::getNumPrimitives() const {
    unsigned n = 0;
    for (const ref_ptr<PrimitiveSet>& ps : _primitives) n += ps->getNumPrimitives();
    return n;
}

unsigned Geometry::getNumTriangles() const {
    // The functor decomposes each primitive set into triangles and calls the counter for each one,
    // so sets of different modes add up in a single count.
    TriangleIndexFunctor<TriangleCounter> counter;
    for (const ref_ptr<PrimitiveSet>& ps : _primitives) ps->accept(counter);
    return counter.count;
}

// Stops at the first problem found, in the order normals, colours, texture coordinates, primitive
// indices. The message pointer may be null when only the result matters.
bool Geometry::verifyArrays(std::string* message) const {
    auto fail = [message](const std::string& text) {
        if (message) *message = text;
        return false;
    };
    unsigned nv = getVertexCount();
    auto checkBound = [&](const Array* a, AttributeBinding binding, const char* what) -> std::string {
        // A missing array is an error only if its binding is on. The reverse, an array with
        // BIND_OFF, passes whatever its length.
        if (!a) return binding == BIND_OFF ? std::string() : std::string(what) + " binding set without an array";
        unsigned n = a->getNumElements();
        std::ostringstream os;
        switch (binding) {
        case BIND_OFF: break;
        case BIND_OVERALL:
            if (n < 1) os << what << " array is empty but bound overall";
            break;
        case BIND_PER_PRIMITIVE_SET:
            // For the per-set and per-primitive bindings only a shortage is an error; surplus
            // elements are accepted.
            if (n < getNumPrimitiveSets()) os << what << " array has " << n << " elements for " << getNumPrimitiveSets() << " primitive sets";
            break;
        case BIND_PER_PRIMITIVE:
            if (n < getNumPrimitives()) os << what << " array has " << n << " elements for " << getNumPrimitives() << " primitives";
            break;
        case BIND_PER_VERTEX:
            // Per vertex the lengths must match exactly: 5 normals for 4 vertices fail just as 3
            // do.
            if (n != nv) os << what << " array has " << n << " elements for " << nv << " vertices";
            break;
        }
        return os.str();
    };
    std::string err = checkBound(_normalArray.get(), _normalBinding, "normal");
    if (!err.empty()) return fail(err);
    err = checkBound(_colorArray.get(), _colorBinding, "colour");
    if (!err.empty()) return fail(err);
    for (unsigned u = 0; u < _texCoordList.size(); ++u) {
        const Array* a = _texCoordList[u].get();
        // Texture coordinates have no binding of their own here and are held to the per-vertex
        // rule; null slots are unused units and are skipped.
        if (a && a->getNumElements() != nv) {
            std::ostringstream os;
            os << "texture coordinate array of unit " << u << " has " << a->getNumElements() << " elements for " << nv << " vertices";
            return fail(os.str());
        }
    }
    for (unsigned i = 0; i < _primitives.size(); ++i) {
        // A fresh checker for each set, so a failure can be attributed to set i.
        IndexChecker checker(nv);
        _primitives[i]->accept(checker);
        if (checker.bad) {
            std::ostringstream os;
            os << "primitive set " << i << " uses vertex " << checker.badIndex << " of " << nv;
            return fail(os.str());
        }
    }
    // Clears text left from an earlier failed check, so an empty message goes with success.
    if (message) message->clear();
    return true;
}

void Geometry::accept(PrimitiveIndexFunctor& functor) const {
    // The vertices are handed over before any primitive set, because a functor may look up
    // positions while it receives indices. For an array type outside the switch, or with no array,
    // setVertexArray is not called but the primitives are still fed.
    const Array* va = _vertexArray.get();
    unsigned n = va ? va->getNumElements() : 0;
    const void* p = va ? va->getDataPointer() : nullptr;
    if (va) {
        switch (va->getType()) {
        case Array::Vec2ArrayType: functor.setVertexArray(n, static_cast<const Vec2f*>(p)); break;
        case Array::Vec3ArrayType: functor.setVertexArray(n, static_cast<const Vec3f*>(p)); break;
        case Array::Vec4ArrayType: functor.setVertexArray(n, static_cast<const Vec4f*>(p)); break;
        case Array::Vec2dArrayType: functor.setVertexArray(n, static_cast<const Vec2d*>(p)); break;
        case Array::Vec3dArrayType: functor.setVertexArray(n, static_cast<const Vec3d*>(p)); break;
        case Array::Vec4dArrayType: functor.setVertexArray(n, static_cast<const Vec4d*>(p)); break;
        default: break;
        }
    }
    for (const ref_ptr<PrimitiveSet>& ps : _primitives) ps->accept(functor);
}

// Covers every vertex in the array, including those that no primitive set uses. Without a vertex
// array, or with a type outside the switch, the box stays empty.
BoundingBox Geometry::computeBoundingBox() const {
    BoundingBox bb;
    const Array* va = _vertexArray.get();
    if (!va) return bb;
    auto add = [&bb](const auto& arr) {
        for (const auto& v : arr) {
            Vec3d p;
            // Copies at most three components: a Vec2 sets only x and y, and the fourth component
            // of a Vec4 is dropped without dividing by it. The decay strips const and reference so
            // that the static num_components can be named.
            for (int i = 0; i < std::min<int>(3, std::decay_t<decltype(v)>::num_components); ++i) p[i] = v[i];
            bb.expandBy(p);
        }
    };
    // The casts are unchecked and rely on getType() matching the concrete array class; a new
    // vertex type needs a case here and in accept().
    switch (va->getType()) {
    case Array::Vec2ArrayType: add(static_cast<const Vec2Array&>(*va)); break;
    case Array::Vec3ArrayType: add(static_cast<const Vec3Array&>(*va)); break;
    case Array::Vec4ArrayType: add(static_cast<const Vec4Array&>(*va)); break;
    case Array::Vec2dArrayType: add(static_cast<const Vec2dArray&>(*va)); break;
    case Array::Vec3dArrayType: add(static_cast<const Vec3dArray&>(*va)); break;
    case Array::Vec4dArrayType: add(static_cast<const Vec4dArray&>(*va)); break;
    default: break;
    }
    return bb;
}

} // namespace koru
