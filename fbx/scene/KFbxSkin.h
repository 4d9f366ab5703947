#pragma once
// Skin deformer: binds a geometry's control points to nodes through its clusters
// (sources of class KFbxCluster, owned by the skin).
#include "fbx/scene/KFbxDeformer.h"

#include <vector>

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

    // How the clusters blend: files' "SkinningType" ("Rigid", "Linear",
    // "DualQuaternion", "Blend"). Unset until a file or a caller gives one.
    enum ESkinningType { eRIGID = 0, eLINEAR = 1, eDUALQUATERNION = 2, eBLEND = 3 };
    void SetSkinningType(ESkinningType t) { mSkinningType = t; mSkinningTypeSet = true; }
    ESkinningType GetSkinningType() const { return mSkinningType; }
    bool IsSkinningTypeSet() const { return mSkinningTypeSet; }
    static const char* SkinningTypeText(ESkinningType t);
    // False for a text that names no type.
    static bool SkinningTypeFromText(const char* text, ESkinningType& out);

    // Per-control-point weights between linear and dual-quaternion blending
    // (type "Blend"): control-point indices and their weights, same length.
    void SetBlendWeights(std::vector<int> indices, std::vector<double> weights);
    const std::vector<int>& GetBlendIndices() const { return mBlendIndices; }
    const std::vector<double>& GetBlendWeights() const { return mBlendWeights; }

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
    ESkinningType mSkinningType = eLINEAR;
    bool mSkinningTypeSet = false;
    std::vector<int> mBlendIndices;
    std::vector<double> mBlendWeights;
};

}  // namespace fbx
