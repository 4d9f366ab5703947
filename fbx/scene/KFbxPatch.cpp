/*
 * Sets up a patch's control point grid, maps its basis types to and from text, and copies its
 * state. InitControlPoints checks counts and types first and lets the base set up the points
 * before storing anything, so a refused call leaves the patch's own fields as they were.
 */
#include "fbx/scene/KFbxPatch.h"

#include <strings.h>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxPatch, "", "", "")

bool KFbxPatch::InitControlPoints(int uCount, EPatchType uType, int vCount, EPatchType vType) {
    // At the cap, 16384 x 16384 gives 268435456, still inside an int.
    if (uCount < 0 || vCount < 0 || uCount > (1 << 14) || vCount > (1 << 14)) return false;
    if (uType < eBEZIER || uType > eLINEAR || vType < eBEZIER || vType > eLINEAR) return false;
    if (!KFbxGeometryBase::InitControlPoints(uCount * vCount)) return false;
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    return true;
}

const char* KFbxPatch::TypeText(EPatchType t) {
    switch (t) {
        case eBEZIER: return "Bezier";
        case eBEZIER_QUADRIC: return "BezierQuadric";
        case eCARDINAL: return "Cardinal";
        case eBSPLINE: return "BSpline";
        default: return "Linear";
    }
}

// Null and unknown text both give eLINEAR, so a caller cannot tell a bad name from a real
// "Linear".
KFbxPatch::EPatchType KFbxPatch::TypeFromText(const char* text) {
    if (!text) return eLINEAR;
    if (strcasecmp(text, "Bezier") == 0) return eBEZIER;
    if (strcasecmp(text, "BezierQuadric") == 0) return eBEZIER_QUADRIC;
    if (strcasecmp(text, "Cardinal") == 0) return eCARDINAL;
    if (strcasecmp(text, "BSpline") == 0) return eBSPLINE;
    return eLINEAR;
}

KFbxObject& KFbxPatch::Copy(const KFbxObject& from) {
    KFbxGeometry::Copy(from);
    // The cast fails for other kinds of source, which then go through the base copy only.
    if (auto* p = dynamic_cast<const KFbxPatch*>(&from); p && p != this) {
        mUType = p->mUType; mVType = p->mVType;
        mUCount = p->mUCount; mVCount = p->mVCount;
        mUStep = p->mUStep; mVStep = p->mVStep;
        mUClosed = p->mUClosed; mVClosed = p->mVClosed;
        mUCapBottom = p->mUCapBottom; mUCapTop = p->mUCapTop;
        mVCapBottom = p->mVCapBottom; mVCapTop = p->mVCapTop;
        mSurfaceMode = p->mSurfaceMode;
    }
    return *this;
}

}  // namespace fbx
