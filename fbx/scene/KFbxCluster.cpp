/*
 * Holds one bone's share of a skin: the node it follows, the control points with their weights,
 * and the matrices of the binding. The nodes are kept as connections, the link as a direct source
 * and the associate model through a property, while matrices and weights are plain members. The
 * plain matrix getters pass the stored value through Recompose; the relative ones work on the raw
 * stored values and prefer what a reader handed over. Construct and Copy both start from Reset, so
 * a new member needs handling in Reset and in Copy.
 */
#include "fbx/scene/KFbxCluster.h"

#include <cstring>

#include <cmath>
#include <strings.h>

#include "fbx/scene/KFbxNode.h"

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxCluster, "", "", "")

namespace {
// 1 << 28 is 268,435,456, well inside int, so GetControlPointIndicesCount can cast the vector size
// without overflow.
constexpr int kMaxIndices = 1 << 28;
}

bool KFbxCluster::ConstructProperties(bool forceSet) {
    if (!KFbxSubDeformer::ConstructProperties(forceSet)) return false;
    KFbxProperty::Create(this, "SrcModel", DTObject, "");
    // The associate model is connected to this property; where it is absent, GetAssociateModel
    // returns null and SetAssociateModel does nothing.
    KFbxProperty::Create(this, "SrcModelReference", DTObject, "");
    return true;
}

void KFbxCluster::Construct(const KFbxObject* from) {
    KFbxSubDeformer::Construct(from);
    Reset();
    if (from && from != this && dynamic_cast<const KFbxCluster*>(from)) Copy(*from);
}

const char* KFbxCluster::LinkModeText(ELinkMode m) {
    switch (m) {
        case eADDITIVE: return "Additive";
        case eTOTAL1: return "Total1";
        // Normalize lands here together with unknown values, and LinkModeFromText turns the empty
        // text back into normalize.
        default: return "";
    }
}

KFbxCluster::ELinkMode KFbxCluster::LinkModeFromText(const char* text) {
    if (text && strcasecmp(text, "Additive") == 0) return eADDITIVE;
    if (text && strcasecmp(text, "Total1") == 0) return eTOTAL1;
    // A null text ends here too. Note that this differs from the additive mode a fresh or reset
    // cluster has.
    return eNORMALIZE;
}

KFbxNode* KFbxCluster::GetLink() const { return GetSrcObject<KFbxNode>(0); }

void KFbxCluster::SetLink(KFbxNode* node) {
    if (!node) return;
    ConnectSrcObject(node);
    // The name is copied at this moment; renaming the node later does not change it.
    mLinkName = node->GetName();
}

KFbxNode* KFbxCluster::GetAssociateModel() const {
    KFbxProperty p = FindProperty("SrcModelReference");
    return p.IsValid() ? p.GetSrcObject<KFbxNode>(0) : nullptr;
}

void KFbxCluster::SetAssociateModel(KFbxNode* node) {
    KFbxProperty p = FindProperty("SrcModelReference");
    if (!node || !p.IsValid()) return;
    // GetAssociateModel reads source 0, so the old node has to go before the new one is connected.
    // A null node has already returned above and leaves the present model in place; Reset is what
    // removes it.
    if (KFbxNode* old = p.GetSrcObject<KFbxNode>(0)) p.DisconnectSrcObject(old);
    p.ConnectSrcObject(node);
    mAssociateModelName = node->GetName();
}

void KFbxCluster::SetUserData(const char* id, const char* data) {
    mUserDataID = id ? id : "";
    mUserData = data ? data : "";
}

bool KFbxCluster::SetControlPointIWCount(int n) {
    if (n < 0 || n > kMaxIndices) return false;
    // Both arrays change size together so that index i stays paired with weight i; a smaller n
    // cuts off the tail entries.
    mIndices.resize(static_cast<std::size_t>(n), 0);
    mWeights.resize(static_cast<std::size_t>(n), 0.0);
    return true;
}

void KFbxCluster::AddControlPointIndex(int index, double weight) {
    if (index < 0 || GetControlPointIndicesCount() >= kMaxIndices) return;
    mIndices.push_back(index);
    mWeights.push_back(weight);
}

bool KFbxCluster::CheckIndices(int controlPointCount) const {
    if (mIndices.size() != mWeights.size()) return false;
    // Indices written through the pointer from GetControlPointIndices bypass the sign test in
    // AddControlPointIndex, so both bounds are tested here. A cluster without indices passes.
    for (int i : mIndices)
        if (i < 0 || i >= controlPointCount) return false;
    return true;
}

KFbxXMatrix KFbxCluster::Recompose(const KFbxXMatrix& m) {
    // Scaling = lengths of the basis rows (all negated for a negative determinant);
    // rotation from the normalised rows; translation = the fourth row.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m.Get(i, j);
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    double s[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = std::sqrt(r[i][0] * r[i][0] + r[i][1] * r[i][1] + r[i][2] * r[i][2]);
        // A mirrored basis cannot be a pure rotation, so the sign moves into all three scales. For
        // diag(-2, 3, 4) the determinant is -24, s becomes (-2, -3, -4) and the divided rows are
        // (1,0,0), (0,-1,0), (0,0,-1), a proper rotation; multiplying back by s at the end
        // restores the input.
        if (det < 0) s[i] = -s[i];
        // A row of zero length stays zero instead of being divided by zero.
        for (int j = 0; j < 3; ++j) r[i][j] = s[i] != 0 ? r[i][j] / s[i] : 0;
    }
    // Orthonormalise the rotation (Gram-Schmidt) so that shear is dropped.
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto norm = [&](double* a) {
        const double l = std::sqrt(dot(a, a));
        if (l > 0)
            for (int j = 0; j < 3; ++j) a[j] /= l;
    };
    norm(r[0]);
    double d = dot(r[1], r[0]);
    // Takes out the part of row 1 that runs along row 0. With rows (1,0,0), (1,1,0), (0,0,1), row
    // 1 has length 1.414 and ends up as (0,1,0), so the result holds (0,1.414,0): the length
    // survives, the shear does not.
    for (int j = 0; j < 3; ++j) r[1][j] -= d * r[0][j];
    norm(r[1]);
    // Row 2 is rebuilt as the cross product of the first two, so only its signed length s[2] is
    // kept from the input.
    r[2][0] = r[0][1] * r[1][2] - r[0][2] * r[1][1];
    r[2][1] = r[0][2] * r[1][0] - r[0][0] * r[1][2];
    r[2][2] = r[0][0] * r[1][1] - r[0][1] * r[1][0];
    KFbxXMatrix out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.Set(i, j, r[i][j] * s[i]);
    for (int j = 0; j < 3; ++j) out.Set(3, j, m.Get(3, j));
    return out;
}

KFbxXMatrix& KFbxCluster::GetTransformMatrix(KFbxXMatrix& m) const { return m = Recompose(mTransform); }
KFbxXMatrix& KFbxCluster::GetTransformLinkMatrix(KFbxXMatrix& m) const { return m = Recompose(mTransformLink); }
KFbxXMatrix& KFbxCluster::GetTransformAssociateModelMatrix(KFbxXMatrix& m) const {
    return m = Recompose(mTransformAssociate);
}
KFbxXMatrix& KFbxCluster::GetTransformParentMatrix(KFbxXMatrix& m) const { return m = Recompose(mTransformParent); }

namespace {
bool SameBits(const KFbxXMatrix& a, const KFbxXMatrix& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double x = a.Get(r, c), y = b.Get(r, c);
            // Bytes are compared, not values: 0.0 and -0.0 count as different, and NaNs with the
            // same bits as equal.
            if (std::memcmp(&x, &y, sizeof x) != 0) return false;
        }
    return true;
}
}  // namespace

void KFbxCluster::SetFileRelativeMatrices(const KFbxXMatrix& transform, const KFbxXMatrix* associate) {
    mFileTransform = transform;
    mFileTransformSet = true;
    mFileAssociateSet = associate != nullptr;
    mFileAssociate = associate ? *associate : KFbxXMatrix();
}

KFbxXMatrix KFbxCluster::GetRelativeTransformMatrix() const {
    // If the reader stored link x relative as the transform, the same product gives the same bits
    // here and the matrix it read is returned untouched. Changing the link or the transform
    // afterwards breaks the match, and the value is computed afresh.
    if (mFileTransformSet && SameBits(mTransformLink * mFileTransform, mTransform)) return mFileTransform;
    return mTransformLink.Inverse() * mTransform;
}

KFbxXMatrix KFbxCluster::GetRelativeTransformAssociateModelMatrix() const {
    if (mFileAssociateSet && SameBits(mTransformLink * mFileAssociate, mTransformAssociate)) return mFileAssociate;
    return mTransformLink.Inverse() * mTransformAssociate;
}

void KFbxCluster::Reset() {
    mLinkMode = eADDITIVE;
    mUserDataID.clear();
    mUserData.clear();
    mTransform = mTransformLink = mTransformAssociate = mTransformParent = KFbxXMatrix();
    mTransformParentSet = false;
    mTransformAssociateSet = mFileTransformSet = mFileAssociateSet = false;
    mFileTransform = mFileAssociate = KFbxXMatrix();
    mIndices.clear();
    mIndices.shrink_to_fit();
    mWeights.clear();
    mWeights.shrink_to_fit();
    mLinkName.clear();
    mAssociateModelName.clear();
    // Every node source is a link candidate (a later one would become the link): drop them all.
    while (KFbxNode* link = GetLink()) DisconnectSrcObject(link);
    KFbxProperty p = FindProperty("SrcModelReference");
    if (p.IsValid())
        if (KFbxNode* a = p.GetSrcObject<KFbxNode>(0)) p.DisconnectSrcObject(a);
}

KFbxObject& KFbxCluster::Copy(const KFbxObject& from) {
    auto* c = dynamic_cast<const KFbxCluster*>(&from);
    // Copying onto itself must leave before Reset, which would wipe the source as well.
    if (!c || c == this) return KFbxSubDeformer::Copy(from);
    Reset();
    KFbxSubDeformer::Copy(from);
    // The setters make the connection and record the name in one step. The nodes themselves are
    // shared with the source cluster, not cloned.
    if (KFbxNode* l = c->GetLink()) SetLink(l);
    if (KFbxNode* a = c->GetAssociateModel()) SetAssociateModel(a);
    mUserDataID = c->mUserDataID;
    mUserData = c->mUserData;
    mLinkMode = c->mLinkMode;
    mTransform = c->mTransform;
    mTransformLink = c->mTransformLink;
    mTransformAssociate = c->mTransformAssociate;
    mTransformParent = c->mTransformParent;
    mTransformParentSet = c->mTransformParentSet;
    mTransformAssociateSet = c->mTransformAssociateSet;
    mFileTransform = c->mFileTransform;
    mFileAssociate = c->mFileAssociate;
    mFileTransformSet = c->mFileTransformSet;
    mFileAssociateSet = c->mFileAssociateSet;
    mIndices = c->mIndices;
    mWeights = c->mWeights;
    return *this;
}

}  // namespace fbx
