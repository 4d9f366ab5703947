/*
 * Validates and stores the grid, orders and knot vectors of a NURBS surface. Call SetOrder before
 * InitControlPoints: the knot vectors are sized from the orders held at that moment, and SetOrder
 * does not resize them later. Both setters return false on a bad argument before they change any
 * field of this class.
 */
#include "fbx/scene/KFbxNurbsSurface.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxNurbsSurface, "", "", "")

bool KFbxNurbsSurface::SetOrder(int uOrder, int vOrder) {
    if (uOrder < 1 || vOrder < 1 || uOrder > 32 || vOrder > 32) return false;
    mUOrder = uOrder;
    mVOrder = vOrder;
    return true;
}

bool KFbxNurbsSurface::InitControlPoints(int uCount, ENurbType uType, int vCount, ENurbType vType) {
    // The cap of 16384 per direction keeps the product at 2^28 at most, which fits an int.
    if (uCount < 0 || vCount < 0 || uCount > (1 << 14) || vCount > (1 << 14)) return false;
    if (uType < KFbxNurb::ePERIODIC || uType > KFbxNurb::eOPEN || vType < KFbxNurb::ePERIODIC ||
        vType > KFbxNurb::eOPEN)
        return false;
    // Counts and types are stored only once the base has accepted the grid.
    if (!KFbxGeometryBase::InitControlPoints(uCount * vCount)) return false;
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    mUKnots.assign(static_cast<std::size_t>(KFbxNurb::KnotCount(mUOrder, uCount, uType)), 0.0);
    mVKnots.assign(static_cast<std::size_t>(KFbxNurb::KnotCount(mVOrder, vCount, vType)), 0.0);
    return true;
}

KFbxObject& KFbxNurbsSurface::Copy(const KFbxObject& from) {
    KFbxGeometry::Copy(from);
    if (auto* n = dynamic_cast<const KFbxNurbsSurface*>(&from); n && n != this) {
        mUOrder = n->mUOrder; mVOrder = n->mVOrder;
        mUCount = n->mUCount; mVCount = n->mVCount;
        mUStep = n->mUStep; mVStep = n->mVStep;
        mUType = n->mUType; mVType = n->mVType;
        mUKnots = n->mUKnots; mVKnots = n->mVKnots;
        mFlipNormals = n->mFlipNormals;
        mSurfaceMode = n->mSurfaceMode;
    }
    return *this;
}

}  // namespace fbx
