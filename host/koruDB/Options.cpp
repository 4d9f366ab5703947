/*
 * Copies Options member by member, string and folder list by value; a setting added to the class
 * must also be added to this copy constructor.
 */
#include "koruDB/Options.h"

namespace koruDB {

Options::Options(const Options& other, const koru::CopyOp& copyop)
    : koru::Object(other, copyop),
      _optionString(other._optionString),
      _databasePaths(other._databasePaths),
      _objectCacheHint(other._objectCacheHint),
      _precisionHint(other._precisionHint)
{
}

koru::ref_ptr<Options> Options::cloneShallow() const
{
    return koru::ref_ptr<Options>(new Options(*this, koru::CopyOp::SHALLOW_COPY));
}

}  // namespace koruDB
