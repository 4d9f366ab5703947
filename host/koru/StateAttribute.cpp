/*
 * Orders attributes by class name, then library name, reducing strcmp's result to -1, 0 or 1.
 */
#include "koru/StateAttribute.h"

#include <cstring>

namespace koru {

int StateAttribute::compareClassNames(const StateAttribute& sa) const {
    int c = std::strcmp(className(), sa.className());
    if (c == 0) c = std::strcmp(libraryName(), sa.libraryName());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace koru
