#pragma once
// Skin cluster: one bone (its link, the first node source), the control points it
// moves with their weights, and the matrices of the binding.
#include <string>
#include <vector>

#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxSubDeformer.h"

namespace fbx {

class KFbxNode;

class KFbxCluster : public KFbxSubDeformer {
    KFBXOBJECT_DECLARE(KFbxCluster, KFbxSubDeformer)
public:
    enum ELinkMode { eNORMALIZE = 0, eADDITIVE = 1, eTOTAL1 = 2 };

    ESubDeformerType GetSubDeformerType() const override { return eCLUSTER; }
    const char* GetTypeName() const override { return "Cluster"; }
    std::vector<std::string> GetTypeFlags() const override { return {"SubDeformer"}; }

    ELinkMode GetLinkMode() const { return mLinkMode; }
    void SetLinkMode(ELinkMode m) { mLinkMode = m; }
    // File texts: "" for normalize, "Additive", "Total1"; reading compares without case
    // (anything else gives normalize).
    static const char* LinkModeText(ELinkMode m);
    static ELinkMode LinkModeFromText(const char* text);

    KFbxNode* GetLink() const;
    // Connects the node as a source (the link stays the first node source).
    void SetLink(KFbxNode* node);
    KFbxNode* GetAssociateModel() const;
    void SetAssociateModel(KFbxNode* node);
    const std::string& GetLinkName() const { return mLinkName; }
    const std::string& GetAssociateModelName() const { return mAssociateModelName; }

    const std::string& GetUserDataID() const { return mUserDataID; }
    const std::string& GetUserData() const { return mUserData; }
    void SetUserData(const char* id, const char* data);

    int GetControlPointIndicesCount() const { return static_cast<int>(mIndices.size()); }
    int* GetControlPointIndices() { return mIndices.empty() ? nullptr : mIndices.data(); }
    const int* GetControlPointIndices() const { return mIndices.empty() ? nullptr : mIndices.data(); }
    double* GetControlPointWeights() { return mWeights.empty() ? nullptr : mWeights.data(); }
    const double* GetControlPointWeights() const { return mWeights.empty() ? nullptr : mWeights.data(); }
    // Resizes both arrays (new entries 0 and 0.0); false for a negative or huge n.
    bool SetControlPointIWCount(int n);
    // Ignored when index is negative; duplicates are kept.
    void AddControlPointIndex(int index, double weight);
    // Every index is inside [0, controlPointCount).
    bool CheckIndices(int controlPointCount) const;

    // Matrices are returned recomposed from translation, rotation and scaling (shear dropped).
    KFbxXMatrix& GetTransformMatrix(KFbxXMatrix& m) const;
    KFbxXMatrix& GetTransformLinkMatrix(KFbxXMatrix& m) const;
    KFbxXMatrix& GetTransformAssociateModelMatrix(KFbxXMatrix& m) const;
    KFbxXMatrix& GetTransformParentMatrix(KFbxXMatrix& m) const;
    KFbxXMatrix GetTransformMatrix() const { KFbxXMatrix m; return GetTransformMatrix(m); }
    KFbxXMatrix GetTransformLinkMatrix() const { KFbxXMatrix m; return GetTransformLinkMatrix(m); }
    KFbxXMatrix GetTransformAssociateModelMatrix() const { KFbxXMatrix m; return GetTransformAssociateModelMatrix(m); }
    KFbxXMatrix GetTransformParentMatrix() const { KFbxXMatrix m; return GetTransformParentMatrix(m); }
    void SetTransformMatrix(const KFbxXMatrix& m) { mTransform = m; }
    void SetTransformLinkMatrix(const KFbxXMatrix& m) { mTransformLink = m; }
    void SetTransformAssociateModelMatrix(const KFbxXMatrix& m) {
        mTransformAssociate = m;
        mTransformAssociateSet = true;
    }
    bool IsTransformAssociateModelSet() const { return mTransformAssociateSet; }
    void SetTransformParentMatrix(const KFbxXMatrix& m) { mTransformParent = m; mTransformParentSet = true; }
    bool IsTransformParentSet() const { return mTransformParentSet; }
    // The stored matrices as given (no recomposition).
    const KFbxXMatrix& GetStoredTransformMatrix() const { return mTransform; }
    const KFbxXMatrix& GetStoredTransformLinkMatrix() const { return mTransformLink; }
    const KFbxXMatrix& GetStoredTransformAssociateModelMatrix() const { return mTransformAssociate; }
    const KFbxXMatrix& GetStoredTransformParentMatrix() const { return mTransformParent; }

    // Files store the transform and the associate model's transform relative
    // to the link. A reader hands over the relative matrices it read, so that a
    // writer can give back the very same bits while the matrices they produced
    // are unchanged (recomputing them through an inverse would not).
    void SetFileRelativeMatrices(const KFbxXMatrix& transform, const KFbxXMatrix* associate);
    // The relative matrices to write: the ones read while link x read still
    // equals the stored matrix, else inverse(link) x stored.
    KFbxXMatrix GetRelativeTransformMatrix() const;
    KFbxXMatrix GetRelativeTransformAssociateModelMatrix() const;

    // Link mode additive, empty user data, identity matrices, no arrays, no link and no
    // associate model.
    void Reset();

    KFbxObject& Copy(const KFbxObject& from) override;

    // Decomposition used by the getters (exposed for the converters and tests).
    static KFbxXMatrix Recompose(const KFbxXMatrix& m);

protected:
    KFbxCluster(KFbxSdkManager& manager, const char* name) : KFbxSubDeformer(manager, name) {}
    bool ConstructProperties(bool forceSet) override;
    void Construct(const KFbxObject* from) override;

    ELinkMode mLinkMode = eADDITIVE;
    std::string mUserDataID, mUserData;
    std::vector<int> mIndices;
    std::vector<double> mWeights;
    KFbxXMatrix mTransform, mTransformLink, mTransformAssociate, mTransformParent;
    bool mTransformParentSet = false;
    bool mTransformAssociateSet = false;
    KFbxXMatrix mFileTransform, mFileAssociate;  // relative matrices as read
    bool mFileTransformSet = false, mFileAssociateSet = false;
    std::string mLinkName, mAssociateModelName;
};

}  // namespace fbx
