/*
 * Copies name and data variance; the Referenced base starts afresh, not from the source's.
 */
#include "koru/Object.h"

namespace koru {

Object::Object(const Object& obj, const CopyOp& /*copyop*/)
    : Referenced(), _name(obj._name), _dataVariance(obj._dataVariance) {}

std::string Object::getCompoundClassName() const { return std::string(libraryName()) + "::" + className(); }

} // namespace koru
