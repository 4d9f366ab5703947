/*
 * Ties a deformer to its clusters and keeps the skinning type and blend weights. Clusters are not
 * stored in a member: they are connected source objects, and adding, removing, counting and
 * indexing all go through those connections. Copy creates new clusters for this skin rather than
 * connecting those of the source.
 */
#include "fbx/scene/KFbxSkin.h"

#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxCluster.h"

#include <algorithm>
#include <cstring>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxSkin, "", "", "")

void KFbxSkin::Construct(const KFbxObject* from) {
    KFbxDeformer::Construct(from);
    // Defaults go in before the Copy below, whose values they would otherwise overwrite.
    mDeformAccuracy = 50.0;
    mSkinningType = eLINEAR;
    mSkinningTypeSet = false;
    mBlendIndices.clear();
    mBlendWeights.clear();
    if (from && from != this && dynamic_cast<const KFbxSkin*>(from)) Copy(*from);
}

namespace {
const char* const kSkinningTypes[] = {"Rigid", "Linear", "DualQuaternion", "Blend"};
}

const char* KFbxSkin::SkinningTypeText(ESkinningType t) {
    // A value outside the table, such as 7, reads as "Linear".
    return t >= eRIGID && t <= eBLEND ? kSkinningTypes[t] : "Linear";
}

// The match is exact in case, and out is left untouched on failure.
bool KFbxSkin::SkinningTypeFromText(const char* text, ESkinningType& out) {
    for (int i = 0; i < 4; ++i)
        if (text && std::strcmp(text, kSkinningTypes[i]) == 0) {
            out = ESkinningType(i);
            return true;
        }
    return false;
}

void KFbxSkin::SetBlendWeights(std::vector<int> indices, std::vector<double> weights) {
    // Trims both to the shorter length so they stay parallel: 3 indices with 2 weights keep 2
    // pairs.
    const std::size_t n = std::min(indices.size(), weights.size());
    indices.resize(n);
    weights.resize(n);
    mBlendIndices = std::move(indices);
    mBlendWeights = std::move(weights);
}

bool KFbxSkin::AddCluster(KFbxCluster* cluster) { return cluster && ConnectSrcObject(cluster); }

// Detaches the cluster and hands it back; null means it was not connected to this skin.
KFbxCluster* KFbxSkin::RemoveCluster(KFbxCluster* cluster) {
    if (!cluster || !IsConnectedSrcObject(cluster)) return nullptr;
    DisconnectSrcObject(cluster);
    return cluster;
}

int KFbxSkin::GetClusterCount() const { return GetSrcObjectCount(KFbxCluster::ClassId); }

KFbxCluster* KFbxSkin::GetCluster(int index) const {
    if (index < 0 || index >= GetClusterCount()) return nullptr;
    return static_cast<KFbxCluster*>(GetSrcObject(KFbxCluster::ClassId, index));
}

// Stops at the first cluster that fails; a skin without clusters passes.
bool KFbxSkin::CheckClusters(int controlPointCount) const {
    for (int i = 0; i < GetClusterCount(); ++i)
        if (!GetCluster(i)->CheckIndices(controlPointCount)) return false;
    return true;
}

bool KFbxSkin::IsOwnedSource(const KFbxObject& source, bool recursive) const {
    // Clusters count as owned whatever recursive says; other sources are left to the base.
    if (source.Is(KFbxCluster::ClassId)) return true;
    return KFbxDeformer::IsOwnedSource(source, recursive);
}

KFbxObject& KFbxSkin::Copy(const KFbxObject& from) {
    KFbxDeformer::Copy(from);
    auto* k = dynamic_cast<const KFbxSkin*>(&from);
    if (!k || k == this) return *this;
    mDeformAccuracy = k->mDeformAccuracy;
    mSkinningType = k->mSkinningType;
    mSkinningTypeSet = k->mSkinningTypeSet;
    mBlendIndices = k->mBlendIndices;
    mBlendWeights = k->mBlendWeights;
    for (int i = 0; i < k->GetClusterCount(); ++i) {
        KFbxCluster* src = k->GetCluster(i);
        KFbxCluster* c = KFbxCluster::Create(GetFbxSdkManager(), src->GetName());
        if (!c) continue;
        c->Copy(*src);
        AddCluster(c);
    }
    return *this;
}

}  // namespace fbx
