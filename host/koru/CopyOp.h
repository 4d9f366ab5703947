#pragma once

#include "koru/Export.h"

namespace koru {

// Says which parts a copy constructor or clone copies deeply; everything not
// named is shared with the original (shallow copy).
class KORU_EXPORT CopyOp {
public:
    enum Options : unsigned {
        SHALLOW_COPY = 0,
        DEEP_COPY_OBJECTS = 1u << 0,
        DEEP_COPY_NODES = 1u << 1,
        DEEP_COPY_DRAWABLES = 1u << 2,
        DEEP_COPY_STATESETS = 1u << 3,
        DEEP_COPY_STATEATTRIBUTES = 1u << 4,
        DEEP_COPY_TEXTURES = 1u << 5,
        DEEP_COPY_IMAGES = 1u << 6,
        DEEP_COPY_ARRAYS = 1u << 7,
        DEEP_COPY_PRIMITIVES = 1u << 8,
        DEEP_COPY_CALLBACKS = 1u << 9,
        DEEP_COPY_ALL = 0x7FFFFFFFu
    };

    CopyOp(unsigned flags = SHALLOW_COPY) : _flags(flags) {}
    unsigned getCopyFlags() const { return _flags; }
    bool has(unsigned flag) const { return (_flags & flag) != 0; }

private:
    unsigned _flags;
};

} // namespace koru
