#pragma once
// Trim boundary: an ordered set of NURBS curves (its KFbxNurbsCurve sources).
#include "fbx/scene/KFbxGeometry.h"

namespace fbx {

class KFbxNurbsCurve;

class KFbxBoundary : public KFbxGeometry {
    KFBXOBJECT_DECLARE(KFbxBoundary, KFbxGeometry)
public:
    EAttributeType GetAttributeType() const override { return eBOUNDARY; }
    const char* GetTypeName() const override { return "Boundary"; }
    int GetCurveCount() const;
    KFbxNurbsCurve* GetCurve(int index) const;
    bool AddCurve(KFbxNurbsCurve* curve);

protected:
    KFbxBoundary(KFbxSdkManager& manager, const char* name) : KFbxGeometry(manager, name) {}
};

}  // namespace fbx
