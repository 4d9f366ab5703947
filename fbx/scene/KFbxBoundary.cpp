/*
 * Keeps a boundary's curves purely as source connections, so counting, lookup and adding work on
 * the links; a bad index or null curve is refused.
 */
#include "fbx/scene/KFbxBoundary.h"

#include "fbx/scene/KFbxNurbsCurve.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxBoundary, "", "", "")

int KFbxBoundary::GetCurveCount() const { return GetSrcObjectCount<KFbxNurbsCurve>(); }

KFbxNurbsCurve* KFbxBoundary::GetCurve(int index) const {
    return index >= 0 && index < GetCurveCount() ? GetSrcObject<KFbxNurbsCurve>(index) : nullptr;
}

bool KFbxBoundary::AddCurve(KFbxNurbsCurve* curve) { return curve && ConnectSrcObject(curve); }

}  // namespace fbx
