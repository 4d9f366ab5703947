/*
 * Holds a grid of control points with a knot vector and multiplicities for each direction.
 * SetOrder comes first, because InitControlPoints sizes the knot vectors from the orders then in
 * force; the zeroed knots can be filled afterwards through the vector getters. KnotCount is the
 * shared length rule, used for sizing and again by IsValid.
 */
#include "fbx/scene/KFbxNurb.h"

#include <cstring>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxNurb, "", "", "")

namespace {
constexpr int kMaxOrder = 32;
constexpr int kMaxDirCount = 1 << 14;  // per direction; the grid stays below 2^28 points
}  // namespace

int KFbxNurb::KnotCount(int order, int count, ENurbType type) {
    // An order not set yet (0) must not give a negative count.
    const int extra = type == ePERIODIC ? order - 1 : type == eCLOSED ? 1 : 0;
    // With order 4 and 5 points: 9 knots open, 10 closed, 12 periodic.
    const int n = order + count + extra;
    return n < 0 ? 0 : n;
}

bool KFbxNurb::SetOrder(int uOrder, int vOrder) {
    if (uOrder < 1 || vOrder < 1 || uOrder > kMaxOrder || vOrder > kMaxOrder) return false;
    // Existing knot vectors are not resized, so a different order after InitControlPoints makes
    // IsValid false until the grid is set up again.
    mUOrder = uOrder;
    mVOrder = vOrder;
    return true;
}

bool KFbxNurb::InitControlPoints(int uCount, ENurbType uType, int vCount, ENurbType vType) {
    if (uCount < 0 || vCount < 0 || uCount > kMaxDirCount || vCount > kMaxDirCount) return false;
    if (uType < ePERIODIC || uType > eOPEN || vType < ePERIODIC || vType > eOPEN) return false;
    // The limit of 16384 per direction keeps this product within int, at most 2^28. The members
    // below change only once the base accepts the count.
    if (!KFbxGeometryBase::InitControlPoints(uCount * vCount)) return false;
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    mUKnots.assign(static_cast<std::size_t>(KnotCount(mUOrder, uCount, uType)), 0.0);
    mVKnots.assign(static_cast<std::size_t>(KnotCount(mVOrder, vCount, vType)), 0.0);
    mUMult.assign(static_cast<std::size_t>(uCount), 1);
    mVMult.assign(static_cast<std::size_t>(vCount), 1);
    return true;
}

bool KFbxNurb::IsValid() const {
    return mUOrder >= 1 && mVOrder >= 1 && mUCount >= 1 && mVCount >= 1 &&
           GetControlPointsCount() == mUCount * mVCount &&
           GetUKnotCount() == KnotCount(mUOrder, mUCount, mUType) &&
           GetVKnotCount() == KnotCount(mVOrder, mVCount, mVType);
}

const char* KFbxNurb::TypeText(ENurbType t) {
    switch (t) {
        case ePERIODIC: return "Periodic";
        case eCLOSED: return "Closed";
        default: return "Open";
    }
}

bool KFbxNurb::TypeFromText(const char* text, ENurbType& out) {
    if (!text) return false;
    if (std::strcmp(text, "Periodic") == 0) out = ePERIODIC;
    else if (std::strcmp(text, "Closed") == 0) out = eCLOSED;
    else if (std::strcmp(text, "Open") == 0) out = eOPEN;
    else return false;
    return true;
}

KFbxObject& KFbxNurb::Copy(const KFbxObject& from) {
    KFbxGeometry::Copy(from);
    // A source of another class gives only its base part; copying onto itself skips the rest.
    if (auto* n = dynamic_cast<const KFbxNurb*>(&from); n && n != this) {
        mUOrder = n->mUOrder; mVOrder = n->mVOrder;
        mUCount = n->mUCount; mVCount = n->mVCount;
        mUStep = n->mUStep; mVStep = n->mVStep;
        mUType = n->mUType; mVType = n->mVType;
        mUKnots = n->mUKnots; mVKnots = n->mVKnots;
        mUMult = n->mUMult; mVMult = n->mVMult;
        mSurfaceMode = n->mSurfaceMode;
    }
    return *this;
}

}  // namespace fbx
