/*
 * Keeps an order, a form and a knot vector over a single row of control points. InitControlPoints
 * sizes the knots from the current order, so SetOrder belongs before it; a later order change
 * leaves their length as it was. The form converts to and from text, and Copy carries the curve's
 * own values along with the base geometry.
 */
#include "fbx/scene/KFbxNurbsCurve.h"

#include <cstring>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxNurbsCurve, "", "", "")

bool KFbxNurbsCurve::SetOrder(int order) {
    if (order < 1 || order > 32) return false;
    mOrder = order;
    return true;
}

bool KFbxNurbsCurve::InitControlPoints(int count, EType type) {
    if (count < 0 || count > (1 << 24) || type < eOPEN || type > ePERIODIC) return false;
    if (!KFbxGeometryBase::InitControlPoints(count)) return false;
    mType = type;
    // An order not set yet (0) must not give a negative length.
    const int extra = type == ePERIODIC ? mOrder - 1 : type == eCLOSED ? 1 : 0;
    // Order 4 with 6 points gives 10 knots open, 11 closed and 13 periodic.
    const int knots = count + mOrder + extra;
    mKnots.assign(static_cast<std::size_t>(knots < 0 ? 0 : knots), 0.0);
    return true;
}

const char* KFbxNurbsCurve::TypeText(EType t) {
    switch (t) {
        case eCLOSED: return "Closed";
        case ePERIODIC: return "Periodic";
        default: return "Open";
    }
}

bool KFbxNurbsCurve::TypeFromText(const char* text, EType& out) {
    if (!text) return false;
    // The match is case-sensitive; an unknown text leaves out untouched.
    if (std::strcmp(text, "Open") == 0) out = eOPEN;
    else if (std::strcmp(text, "Closed") == 0) out = eCLOSED;
    else if (std::strcmp(text, "Periodic") == 0) out = ePERIODIC;
    else return false;
    return true;
}

KFbxObject& KFbxNurbsCurve::Copy(const KFbxObject& from) {
    KFbxGeometry::Copy(from);
    if (auto* c = dynamic_cast<const KFbxNurbsCurve*>(&from); c && c != this) {
        mOrder = c->mOrder;
        mType = c->mType;
        mDimension = c->mDimension;
        mRational = c->mRational;
        mKnots = c->mKnots;
    }
    return *this;
}

}  // namespace fbx
