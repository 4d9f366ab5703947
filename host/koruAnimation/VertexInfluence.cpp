/*
 * Looks up a bone's influence, inserting one if missing, and names it after its key unless it
 * already has a name.
 */
#include "koruAnimation/VertexInfluence.h"

namespace koruAnimation {

VertexInfluence& VertexInfluenceMap::getOrCreate(const std::string& boneName) {
    VertexInfluence& vi = (*this)[boneName];
    if (vi.getName().empty()) vi.setName(boneName);
    return vi;
}

} // namespace koruAnimation
