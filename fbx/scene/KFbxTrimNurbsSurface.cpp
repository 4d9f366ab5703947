/*
 * Represents a trimmed surface purely through its connections: the surface and the boundaries are
 * source objects, told apart by class, and no separate list is kept.
 */
#include "fbx/scene/KFbxTrimNurbsSurface.h"

#include "fbx/scene/KFbxBoundary.h"
#include "fbx/scene/KFbxNurbsSurface.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxTrimNurbsSurface, "", "", "")

KFbxNurbsSurface* KFbxTrimNurbsSurface::GetNurbsSurface() const { return GetSrcObject<KFbxNurbsSurface>(0); }

bool KFbxTrimNurbsSurface::SetNurbsSurface(KFbxNurbsSurface* surface) {
    if (!surface) return false;
    // The old surface goes first, because the getter returns the first surface source and would
    // otherwise keep finding it.
    if (KFbxNurbsSurface* old = GetNurbsSurface()) DisconnectSrcObject(old);
    return ConnectSrcObject(surface);
}

int KFbxTrimNurbsSurface::GetBoundaryCount() const { return GetSrcObjectCount<KFbxBoundary>(); }

KFbxBoundary* KFbxTrimNurbsSurface::GetBoundary(int index) const {
    // Valid indices run from 0 to the count minus one; others give null.
    return index >= 0 && index < GetBoundaryCount() ? GetSrcObject<KFbxBoundary>(index) : nullptr;
}

bool KFbxTrimNurbsSurface::AddBoundary(KFbxBoundary* boundary) { return boundary && ConnectSrcObject(boundary); }

}  // namespace fbx
