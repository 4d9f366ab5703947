#pragma once

#include <string>

#include "koru/CopyOp.h"
#include "koru/Referenced.h"
#include "koru/ref_ptr.h"

namespace koru {

// Declares the run-time identity and cloning of a concrete host class.
#define KORU_META_OBJECT(library, name)                                                         \
    ::koru::Object* cloneType() const override { return new name(); }                           \
    ::koru::Object* clone(const ::koru::CopyOp& copyop) const override { return new name(*this, copyop); } \
    bool isSameKindAs(const ::koru::Object* obj) const override { return dynamic_cast<const name*>(obj) != nullptr; } \
    const char* libraryName() const override { return #library; }                               \
    const char* className() const override { return #name; }

// Named, reference-counted base of scene-graph objects.
class KORU_EXPORT Object : public Referenced {
public:
    // STATIC objects do not change after construction; DYNAMIC ones may change
    // during traversals (animated transforms, deformed geometry).
    enum DataVariance { DYNAMIC, STATIC, UNSPECIFIED };

    Object() = default;
    Object(const Object& obj, const CopyOp& copyop = CopyOp::SHALLOW_COPY);

    // A new object of the same class, default constructed.
    virtual Object* cloneType() const = 0;
    // A copy of this object, deep where the copy options say.
    virtual Object* clone(const CopyOp&) const = 0;
    virtual bool isSameKindAs(const Object*) const { return true; }
    virtual const char* libraryName() const = 0;
    virtual const char* className() const = 0;
    // "library::Class", for messages.
    std::string getCompoundClassName() const;

    void setName(const std::string& name) { _name = name; }
    const std::string& getName() const { return _name; }

    void setDataVariance(DataVariance dv) { _dataVariance = dv; }
    DataVariance getDataVariance() const { return _dataVariance; }

protected:
    ~Object() override = default;

private:
    std::string _name;
    DataVariance _dataVariance = UNSPECIFIED;
};

// Clones obj with the copy options and casts to T; nullptr in, nullptr out.
template <class T>
T* clone(const T* obj, const CopyOp& copyop = CopyOp::SHALLOW_COPY) {
    if (!obj) return nullptr;
    Object* c = obj->clone(copyop);
    T* t = dynamic_cast<T*>(c);
    if (!t && c) {
        c->ref();
        c->unref();
    }
    return t;
}

} // namespace koru
