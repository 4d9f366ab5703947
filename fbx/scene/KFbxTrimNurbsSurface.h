#pragma once
// Trimmed NURBS surface: a NURBS surface (its first KFbxNurbsSurface source) cut by
// boundaries (its KFbxBoundary sources). Carried, not triangulated.
#include "fbx/scene/KFbxGeometry.h"

namespace fbx {

class KFbxNurbsSurface;
class KFbxBoundary;

class KFbxTrimNurbsSurface : public KFbxGeometry {
    KFBXOBJECT_DECLARE(KFbxTrimNurbsSurface, KFbxGeometry)
public:
    EAttributeType GetAttributeType() const override { return eTRIM_NURBS_SURFACE; }
    const char* GetTypeName() const override { return "TrimNurbsSurface"; }
    KFbxNurbsSurface* GetNurbsSurface() const;
    bool SetNurbsSurface(KFbxNurbsSurface* surface);
    int GetBoundaryCount() const;
    KFbxBoundary* GetBoundary(int index) const;
    bool AddBoundary(KFbxBoundary* boundary);

protected:
    KFbxTrimNurbsSurface(KFbxSdkManager& manager, const char* name) : KFbxGeometry(manager, name) {}
};

}  // namespace fbx
