#pragma once
// NURBS curve: order, form, dimension, rational flag, control points and one knot
// vector. Not triangulated.
#include <vector>

#include "fbx/scene/KFbxGeometry.h"

namespace fbx {

class KFbxNurbsCurve : public KFbxGeometry {
    KFBXOBJECT_DECLARE(KFbxNurbsCurve, KFbxGeometry)
public:
    enum EType { eOPEN = 0, eCLOSED = 1, ePERIODIC = 2 };
    enum EDimension { e2D = 2, e3D = 3 };
    EAttributeType GetAttributeType() const override { return eNURBS_CURVE; }
    const char* GetTypeName() const override { return "NurbsCurve"; }

    // count control points and a knot vector of count + order (+ order - 1 periodic, + 1 closed).
    bool InitControlPoints(int count, EType type);
    using KFbxGeometryBase::InitControlPoints;
    int GetOrder() const { return mOrder; }
    bool SetOrder(int order);
    EType GetType() const { return mType; }
    EDimension GetDimension() const { return mDimension; }
    void SetDimension(EDimension d) { mDimension = d; }
    bool IsRational() const { return mRational; }
    void SetRational(bool r) { mRational = r; }
    int GetKnotCount() const { return static_cast<int>(mKnots.size()); }
    double* GetKnotVector() { return mKnots.empty() ? nullptr : mKnots.data(); }
    const double* GetKnotVector() const { return mKnots.empty() ? nullptr : mKnots.data(); }
    static const char* TypeText(EType t);  // "Open", "Closed", "Periodic"
    static bool TypeFromText(const char* text, EType& out);

    KFbxObject& Copy(const KFbxObject& from) override;

protected:
    KFbxNurbsCurve(KFbxSdkManager& manager, const char* name) : KFbxGeometry(manager, name) {}
    int mOrder = 0;
    EType mType = eOPEN;
    EDimension mDimension = e3D;
    bool mRational = false;
    std::vector<double> mKnots;
};

}  // namespace fbx
