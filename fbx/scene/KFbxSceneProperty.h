#pragma once
// Small helpers the scene-content classes use to declare their properties.
#include "fbx/core/KFbxObject.h"

#include <cstdint>
#include <initializer_list>

namespace fbx {
namespace detail {

// Creates an enumeration property with its texts (added once, on the class template).
inline KFbxProperty CreateEnumProperty(KFbxObject* object, const char* name, int defaultValue, bool forceSet,
                                       std::initializer_list<const char*> texts, std::uint32_t flags = 0) {
    KFbxProperty p = KFbxCreateTypedProperty(object, name, DTEnum, defaultValue, forceSet, flags);
    if (p.IsValid() && p.GetEnumCount() == 0)
        for (const char* t : texts) p.AddEnumValue(t);
    return p;
}

// Creates a number property with an inclusive range.
inline KFbxProperty CreateRangedNumber(KFbxObject* object, const char* name, const KFbxDataType& type,
                                       double defaultValue, double minimum, double maximum, bool forceSet,
                                       std::uint32_t flags = 0) {
    KFbxProperty p = KFbxCreateTypedProperty(object, name, type, defaultValue, forceSet, flags);
    if (p.IsValid() && forceSet) {
        p.SetMinLimit(minimum);
        p.SetMaxLimit(maximum);
    }
    return p;
}

// Animatable and marked as animated: the flags of most animated channels.
constexpr std::uint32_t kAnimatedFlags = KFbxPropertyFlags::eANIMATABLE | KFbxPropertyFlags::eANIMATED;

}  // namespace detail
}  // namespace fbx

// Declares a typed accessor `Fn()` for the property `Name` in a class body.
#define KFBX_TYPED_PROPERTY(Type, Fn, Name) \
    ::fbx::KFbxTypedProperty<Type> Fn() const { return FindProperty(Name); }
