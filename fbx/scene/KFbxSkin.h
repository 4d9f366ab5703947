#pragma once
// Skin deformer: binds a geometry's control points to nodes through its clusters
// (sources of class KFbxCluster, owned by the skin).
#include "fbx/scene/KFbxDeformer.h"

namespace fbx {

class KFbxCluster;

class KFbxSkin : public KFbxDeformer {
    KFBXOBJECT_DECLARE(KFbxSkin, KFbxDeformer)
public:
    EDeformerType GetDeformerType() const override { return eSKIN; }
    const char* GetTypeName() const override { return "Skin"; }
    std::vector<std::string> GetTypeFlags() const override { return {"Deformer"}; }

    double GetDeformAccuracy() const { return mDeformAccuracy; }
    void SetDeformAccuracy(double v) { mDeformAccuracy = v; }

    bool AddCluster(KFbxCluster* cluster);
    // Disconnects the cluster; returns it, or null when it was not connected.
    KFbxCluster* RemoveCluster(KFbxCluster* cluster);
    int GetClusterCount() const;
    KFbxCluster* GetCluster(int index) const;

    // Every cluster index names a control point of a geometry of `controlPointCount`
    // points (sets no error itself; see KFbxCluster::CheckIndices).
    bool CheckClusters(int controlPointCount) const;

    KFbxObject& Copy(const KFbxObject& from) override;
    bool IsOwnedSource(const KFbxObject& source, bool recursive) const override;

protected:
    KFbxSkin(KFbxSdkManager& manager, const char* name) : KFbxDeformer(manager, name) {}
    void Construct(const KFbxObject* from) override;
    double mDeformAccuracy = 50.0;
};

}  // namespace fbx
