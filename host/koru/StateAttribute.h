#pragma once

#include <utility>
#include <vector>

#include "koru/GLEnums.h"
#include "koru/Object.h"

namespace koru {

class Texture;

// Piece of rendering state held by a StateSet (material, texture, blending...).
class KORU_EXPORT StateAttribute : public Object {
public:
    // Mode and attribute values, combined as bits. OVERRIDE makes a parent's
    // value win over its children's; PROTECTED shields a child's value from a
    // parent's OVERRIDE; INHERIT means "take the parent's value".
    enum Values : unsigned { OFF = 0x0, ON = 0x1, OVERRIDE = 0x2, PROTECTED = 0x4, INHERIT = 0x8 };
    using GLModeValue = unsigned;
    using OverrideValue = unsigned;
    using GLMode = unsigned;

    enum Type {
        TEXTURE,
        POLYGONMODE,
        POLYGONOFFSET,
        MATERIAL,
        ALPHAFUNC,
        ANTIALIAS,
        COLORTABLE,
        CULLFACE,
        FOG,
        FRONTFACE,
        LIGHT,
        POINT,
        LINEWIDTH,
        LINESTIPPLE,
        POLYGONSTIPPLE,
        SHADEMODEL,
        TEXENV,
        TEXENVFILTER,
        TEXGEN,
        TEXMAT,
        LIGHTMODEL,
        BLENDFUNC,
        BLENDEQUATION,
        LOGICOP,
        STENCIL,
        COLORMASK,
        DEPTH,
        VIEWPORT,
        SCISSOR,
        BLENDCOLOR,
        MULTISAMPLE,
        CLIPPLANE,
        COLORMATRIX,
        PROGRAM,
        USER_DEFINED = 1000
    };
    // Attributes are keyed by type and member (the member tells apart
    // attributes of one type that coexist, e.g. the light number).
    using TypeMemberPair = std::pair<Type, unsigned>;

    StateAttribute() = default;
    StateAttribute(const StateAttribute& sa, const CopyOp& copyop = CopyOp::SHALLOW_COPY) : Object(sa, copyop) {}

    virtual Type getType() const = 0;
    virtual unsigned getMember() const { return 0; }
    TypeMemberPair getTypeMemberPair() const { return {getType(), getMember()}; }
    // True for per-texture-unit attributes (textures, texture environments,
    // texture matrices, coordinate generation).
    virtual bool isTextureAttribute() const { return false; }
    virtual Texture* asTexture() { return nullptr; }
    virtual const Texture* asTexture() const { return nullptr; }

    // Compares the contents of two attributes: -1, 0 or 1. Attributes of
    // different types order by type, then by class name.
    virtual int compare(const StateAttribute& sa) const = 0;
    bool operator<(const StateAttribute& sa) const { return compare(sa) < 0; }
    bool operator==(const StateAttribute& sa) const { return compare(sa) == 0; }
    bool operator!=(const StateAttribute& sa) const { return compare(sa) != 0; }

    // The GL capabilities that setAttributeAndModes switches with this attribute.
    virtual void getAssociatedModes(std::vector<GLMode>& /*modes*/) const {}

protected:
    ~StateAttribute() override = default;

    // Common prologue of compare(): orders by type and class first. Returns
    // nullptr when the other attribute is of the same class (then compare the
    // fields), else sets result to -1 or 1.
    template <class T>
    const T* compareHeader(const StateAttribute& sa, int& result) const {
        result = 0;
        if (this == &sa) return static_cast<const T*>(this);
        if (getType() != sa.getType()) {
            result = getType() < sa.getType() ? -1 : 1;
            return nullptr;
        }
        const T* rhs = dynamic_cast<const T*>(&sa);
        if (!rhs) {
            result = compareClassNames(sa);
            return nullptr;
        }
        return rhs;
    }
    int compareClassNames(const StateAttribute& sa) const;
};

// Three-way comparison helpers for compare() implementations.
template <class T>
inline int compareValues(const T& a, const T& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

} // namespace koru
