#pragma once

#include "koru/Array.h"
#include "koru/Vec.h"

namespace koruAnimation {
namespace detail {

// Reads and writes three-component vertex arrays of floats or doubles
// through one interface; other array types are not handled.
inline bool isVec3Array(const koru::Array* a) {
    return a && (a->getType() == koru::Array::Vec3ArrayType || a->getType() == koru::Array::Vec3dArrayType);
}

inline koru::Vec3d readVec3(const koru::Array& a, unsigned i) {
    if (a.getType() == koru::Array::Vec3ArrayType) return koru::Vec3d(static_cast<const koru::Vec3Array&>(a)[i]);
    return static_cast<const koru::Vec3dArray&>(a)[i];
}

inline void writeVec3(koru::Array& a, unsigned i, const koru::Vec3d& v) {
    if (a.getType() == koru::Array::Vec3ArrayType)
        static_cast<koru::Vec3Array&>(a)[i] = koru::Vec3f(v);
    else
        static_cast<koru::Vec3dArray&>(a)[i] = v;
}

// A new array of the same type (Vec3 or Vec3d) and contents.
inline koru::Array* copyVec3Array(const koru::Array& a) {
    if (a.getType() == koru::Array::Vec3ArrayType) return new koru::Vec3Array(static_cast<const koru::Vec3Array&>(a));
    return new koru::Vec3dArray(static_cast<const koru::Vec3dArray&>(a));
}

} // namespace detail
} // namespace koruAnimation
