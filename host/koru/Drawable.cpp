/*
 * Supplies Drawable's visitor entry point by expanding the shared accept macro.
 */
#include "koru/Drawable.h"

#include "koru/NodeVisitor.h"
#include "koru/detail/Accept.h"

namespace koru {

KORU_DEFINE_ACCEPT(Drawable)

} // namespace koru
