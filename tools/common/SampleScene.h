#pragma once
// A small scene built in memory, for showing the tools without a file: a
// group holding a matrix transform with a textured-material triangle, and a
// two-bone skeleton whose upper bone an animation manager rotates.

#include "koru/Node.h"
#include "koru/ref_ptr.h"

namespace korutools {

koru::ref_ptr<koru::Node> makeSampleScene();

}  // namespace korutools
