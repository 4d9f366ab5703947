/*
 * Holds the state of a NURBS surface: a U by V control point grid, and per direction an order, a
 * type, a step and a knot vector. InitControlPoints fixes the grid and fills the knots with zeros,
 * so real knot values are written afterwards through the mutable knot pointers. Those pointers can
 * go stale when InitControlPoints or Copy reassigns the vectors.
 */
#pragma once
// NURBS surface (newer form): same parameters as KFbxNurb plus "FlipNormals". It is
// triangulated through a conversion to KFbxNurb.
#include <vector>

#include "fbx/scene/KFbxNurb.h"

namespace fbx {

class KFbxNurbsSurface : public KFbxGeometry {
    KFBXOBJECT_DECLARE(KFbxNurbsSurface, KFbxGeometry)
public:
    using ENurbType = KFbxNurb::ENurbType;
    EAttributeType GetAttributeType() const override { return eNURBS_SURFACE; }
    const char* GetTypeName() const override { return "NurbsSurface"; }

    bool InitControlPoints(int uCount, ENurbType uType, int vCount, ENurbType vType);
    using KFbxGeometryBase::InitControlPoints;
    int GetUOrder() const { return mUOrder; }
    int GetVOrder() const { return mVOrder; }
    bool SetOrder(int uOrder, int vOrder);
    int GetUCount() const { return mUCount; }
    int GetVCount() const { return mVCount; }
    int GetUStep() const { return mUStep; }
    int GetVStep() const { return mVStep; }
    // Negative steps become 0, so SetStep(-3, 5) stores 0 and 5.
    void SetStep(int uStep, int vStep) { mUStep = uStep < 0 ? 0 : uStep; mVStep = vStep < 0 ? 0 : vStep; }
    ENurbType GetNurbsUType() const { return mUType; }
    ENurbType GetNurbsVType() const { return mVType; }
    int GetUKnotCount() const { return static_cast<int>(mUKnots.size()); }
    int GetVKnotCount() const { return static_cast<int>(mVKnots.size()); }
    // Null while there are no knots; otherwise writable for GetUKnotCount() values.
    double* GetUKnotVector() { return mUKnots.empty() ? nullptr : mUKnots.data(); }
    double* GetVKnotVector() { return mVKnots.empty() ? nullptr : mVKnots.data(); }
    const double* GetUKnotVector() const { return mUKnots.empty() ? nullptr : mUKnots.data(); }
    const double* GetVKnotVector() const { return mVKnots.empty() ? nullptr : mVKnots.data(); }
    bool GetFlipNormals() const { return mFlipNormals; }
    void SetFlipNormals(bool f) { mFlipNormals = f; }
    int GetSurfaceMode() const { return mSurfaceMode; }
    void SetSurfaceMode(int m) { mSurfaceMode = m; }

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxNurbsSurface(KFbxSdkManager& manager, const char* name) : KFbxGeometry(manager, name) {}
    // The converter may read and write the protected fields directly, past the checks in the
    // setters.
    friend class KFbxGeometryConverter;
    // An order of 0 means not set yet: SetOrder accepts 1 to 32 only.
    int mUOrder = 0, mVOrder = 0, mUCount = 0, mVCount = 0, mUStep = 0, mVStep = 0;
    ENurbType mUType = KFbxNurb::eOPEN, mVType = KFbxNurb::eOPEN;
    std::vector<double> mUKnots, mVKnots;
    bool mFlipNormals = false;
    int mSurfaceMode = 4;
};

}  // namespace fbx
