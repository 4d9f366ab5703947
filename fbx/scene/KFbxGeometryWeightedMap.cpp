/*
 * Supplies the class boilerplate that KFBXOBJECT_IMPLEMENT generates for KFbxGeometryWeightedMap.
 */
#include "fbx/scene/KFbxGeometryWeightedMap.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxGeometryWeightedMap, "GeometryWeightedMap", "", "GeometryWeightedMap::")

}  // namespace fbx
