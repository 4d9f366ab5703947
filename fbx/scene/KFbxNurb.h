#pragma once
// NURBS surface (legacy form): orders, control-point counts, sampling steps, forms,
// knot vectors and multiplicities per direction. Control point (u, v) is number
// u + v * U count; its w component is its weight.
#include <vector>

#include "fbx/scene/KFbxGeometry.h"

namespace fbx {

class KFbxNurb : public KFbxGeometry {
    KFBXOBJECT_DECLARE(KFbxNurb, KFbxGeometry)
public:
    enum ENurbType { ePERIODIC = 0, eCLOSED = 1, eOPEN = 2 };

    EAttributeType GetAttributeType() const override { return eNURB; }
    const char* GetTypeName() const override { return "Nurb"; }

    // Sets U count x V count zero control points, the counts and forms, both knot
    // vectors (zeros, lengths from the orders, counts and forms) and multiplicities
    // of 1. Set the orders first. False (nothing changed) for bad counts or forms.
    bool InitControlPoints(int uCount, ENurbType uType, int vCount, ENurbType vType);
    using KFbxGeometryBase::InitControlPoints;

    int GetUOrder() const { return mUOrder; }
    int GetVOrder() const { return mVOrder; }
    // Orders from 1 to 32 are accepted.
    bool SetOrder(int uOrder, int vOrder);
    int GetUCount() const { return mUCount; }
    int GetVCount() const { return mVCount; }
    int GetUStep() const { return mUStep; }
    int GetVStep() const { return mVStep; }
    void SetStep(int uStep, int vStep) { mUStep = uStep < 0 ? 0 : uStep; mVStep = vStep < 0 ? 0 : vStep; }
    ENurbType GetNurbUType() const { return mUType; }
    ENurbType GetNurbVType() const { return mVType; }
    int GetSurfaceMode() const { return mSurfaceMode; }
    void SetSurfaceMode(int m) { mSurfaceMode = m; }

    // Knot vector length of a direction: order + count + (order - 1 periodic, 1 closed, 0 open),
    // never below 0 (an order not set yet is 0).
    static int KnotCount(int order, int count, ENurbType type);
    int GetUKnotCount() const { return static_cast<int>(mUKnots.size()); }
    int GetVKnotCount() const { return static_cast<int>(mVKnots.size()); }
    double* GetUKnotVector() { return mUKnots.empty() ? nullptr : mUKnots.data(); }
    double* GetVKnotVector() { return mVKnots.empty() ? nullptr : mVKnots.data(); }
    const double* GetUKnotVector() const { return mUKnots.empty() ? nullptr : mUKnots.data(); }
    const double* GetVKnotVector() const { return mVKnots.empty() ? nullptr : mVKnots.data(); }
    int* GetUMultiplicityVector() { return mUMult.empty() ? nullptr : mUMult.data(); }
    int* GetVMultiplicityVector() { return mVMult.empty() ? nullptr : mVMult.data(); }

    // Orders, counts, steps, forms and knot vectors consistent with the control points.
    bool IsValid() const;

    KFbxObject& Copy(const KFbxObject& from) override;

    static const char* TypeText(ENurbType t);  // "Periodic", "Closed", "Open"
    static bool TypeFromText(const char* text, ENurbType& out);

protected:
    KFbxNurb(KFbxSdkManager& manager, const char* name) : KFbxGeometry(manager, name) {}
    int mUOrder = 0, mVOrder = 0, mUCount = 0, mVCount = 0, mUStep = 0, mVStep = 0;
    ENurbType mUType = eOPEN, mVType = eOPEN;
    std::vector<double> mUKnots, mVKnots;
    std::vector<int> mUMult, mVMult;
    int mSurfaceMode = 4;
};

}  // namespace fbx
