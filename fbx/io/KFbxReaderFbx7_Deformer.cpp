// FBX 7 document reader: skins, clusters and poses.
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxPose.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxBlendShape.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fbx {
namespace detail {

namespace {

// 16 doubles (a 'd' array or 16 'D' values) of the current level's record
// `name`; false (and `m` the identity) when absent or of another size.
bool ReadMatrix(KFbx& f, const char* name, KFbxXMatrix& m, int minimum = 16) {
    m = KFbxXMatrix();
    if (!f.FieldReadBegin(name)) return false;
    fbxDouble44 v;
    // Starting from the identity lets a caller with a low minimum accept a short list: with three
    // values, the first three elements of row 0 are replaced and the rest stay.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) v.mData[r][c] = r == c ? 1.0 : 0.0;
    double* d = &v.mData[0][0];
    const char t = f.FieldReadGetType();
    bool ok;
    if (t == 'd' || t == 'f' || t == 'a') {
        std::vector<double> a;
        f.FieldReadArray(a);
        // An array of more than 16 elements is refused, while the list form below takes its first
        // 16 values and leaves the others.
        ok = int(a.size()) >= minimum && a.size() <= 16;
        if (ok) std::copy(a.begin(), a.end(), d);
    } else {
        const int n = std::min(16, f.FieldGetValuesLeft());
        ok = n >= minimum;
        if (ok) f.FieldReadDn(d, n);
    }
    f.FieldReadEnd();
    if (ok) m = KFbxXMatrix(v);
    return ok;
}

// Runs once the connections are made, since the path from cluster to skin to geometry exists only
// then. Without a geometry the point count stays -1 and just negative indices are dropped. With 8
// points, indices {0, 9, 3} become {0, 3}, their weights move with them, and the warning reports 1
// of 3, first 9.
void DropClusterIndicesOutside(Fbx7DocumentReader& r, KFbxCluster& c) {
    const int n = c.GetControlPointIndicesCount();
    int* indices = c.GetControlPointIndices();
    double* weights = c.GetControlPointWeights();
    if (n <= 0 || !indices) return;
    // The geometry: the skin's destination (the skin is the cluster's).
    int points = -1;
    if (KFbxSkin* skin = c.GetDstObject<KFbxSkin>(0))
        if (KFbxGeometry* g = skin->GetDstObject<KFbxGeometry>(0)) points = g->GetControlPointsCount();
    std::vector<int> keptI;
    std::vector<double> keptW;
    keptI.reserve(size_t(n));
    keptW.reserve(size_t(n));
    int dropped = 0, first = 0;
    for (int i = 0; i < n; ++i) {
        const int v = indices[i];
        if (v < 0 || (points >= 0 && v >= points)) {
            if (dropped++ == 0) first = v;
            continue;
        }
        keptI.push_back(v);
        keptW.push_back(weights ? weights[i] : 0.0);
    }
    if (!dropped) return;
    // The kept pairs were copied aside, so the cluster's arrays can be resized here; their
    // pointers are fetched anew below, as the earlier ones may no longer hold.
    if (!c.SetControlPointIWCount(int(keptI.size()))) return;
    if (!keptI.empty()) {
        std::copy(keptI.begin(), keptI.end(), c.GetControlPointIndices());
        std::copy(keptW.begin(), keptW.end(), c.GetControlPointWeights());
    }
    r.Warn("Cluster \"" + std::string(c.GetName()) + "\": " + std::to_string(dropped) + " of " + std::to_string(n) +
           " control point indices lie outside the " +
           (points >= 0 ? std::to_string(points) + " control points of its geometry" : std::string("valid range")) +
           " (first: " + std::to_string(first) + "); they were dropped");
}

bool ReadCluster(Fbx7DocumentReader& r, KFbxCluster& c) {
    KFbx& f = r.File();
    f.FieldReadI("Version", 100);
    // The mode for absent or unknown text. The comparison is made in lower case, so "Additive" and
    // "additive" both match.
    c.SetLinkMode(KFbxCluster::eNORMALIZE);
    const std::string mode = f.FieldReadS("Mode", "");
    std::string low = mode;
    for (char& ch : low) ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (low == "additive") c.SetLinkMode(KFbxCluster::eADDITIVE);
    else if (low == "total1") c.SetLinkMode(KFbxCluster::eTOTAL1);
    if (f.FieldReadBegin("UserData")) {
        const std::string id = f.FieldReadS(), data = f.FieldReadS();
        c.SetUserData(id.c_str(), data.c_str());
        f.FieldReadEnd();
    }
    std::vector<int32_t> idx;
    if (f.FieldReadBegin("Indexes")) {
        Fbx7ReadArrayValue(f, idx);
        f.FieldReadEnd();
    }
    if (!idx.empty() && c.SetControlPointIWCount(int(idx.size()))) {
        std::copy(idx.begin(), idx.end(), c.GetControlPointIndices());
        double* w = c.GetControlPointWeights();
        // Zeros first, then as many weights as both lists allow: with 4 indices and 3 weights the
        // last index gets 0, and surplus weights are ignored.
        std::fill(w, w + idx.size(), 0.0);
        if (f.FieldReadBegin("Weights")) {
            std::vector<double> wv;
            Fbx7ReadArrayValue(f, wv);
            std::copy(wv.begin(), wv.begin() + std::min(wv.size(), idx.size()), w);
            f.FieldReadEnd();
        }
    }
    // Indices must name control points of the skinned geometry, which is
    // known once the connections are made: others are dropped (with their
    // weights), one warning per cluster.
    if (!idx.empty()) {
        KFbxCluster* cluster = &c;
        // The action keeps a raw cluster pointer and a reference to the reader, so both must last
        // until ReadDocument runs the queue, right after ReadConnections.
        r.AddPostConnectionAction([&r, cluster] { DropClusterIndicesOutside(r, *cluster); });
    }
    KFbxXMatrix t, tl, am, tp;
    ReadMatrix(f, "Transform", t);
    ReadMatrix(f, "TransformLink", tl);
    // The file's "Transform" is relative to the link, so the link matrix is multiplied in from the
    // left; the order of the factors matters. When "TransformLink" is absent, tl is the identity
    // and the result equals t.
    c.SetTransformMatrix(tl * t);
    c.SetTransformLinkMatrix(tl);
    bool haveAssociate = false;
    if (f.FieldReadBegin("AssociateModel")) {
        if (f.FieldReadBlockBegin()) {
            if (ReadMatrix(f, "Transform", am)) {
                c.SetTransformAssociateModelMatrix(tl * am);
                haveAssociate = true;
            }
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    // The matrices as the file had them are handed over beside the products set above; null says
    // that no associate matrix was read.
    c.SetFileRelativeMatrices(t, haveAssociate ? &am : nullptr);
    // A minimum of 1 accepts a partial matrix here, its missing elements coming from the identity.
    if (ReadMatrix(f, "TransformParent", tp, 1)) c.SetTransformParentMatrix(tp);
    return true;
}

}  // namespace

// The object's runtime class picks the branch; the subtype text is ignored. An object of another
// class has nothing read from its body and still succeeds.
bool Fbx7ReadDeformerBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string&) {
    KFbx& f = r.File();
    if (object.IsRuntime(KFbxSkin::ClassId)) {
        KFbxSkin& s = static_cast<KFbxSkin&>(object);
        f.FieldReadI("Version", 0);
        if (f.FieldReadBegin("Link_DeformAcuracy")) {
            s.SetDeformAccuracy(f.FieldReadD());
            f.FieldReadEnd();
        }
        if (f.FieldReadBegin("SkinningType")) {
            const std::string text = f.FieldReadS();
            f.FieldReadEnd();
            KFbxSkin::ESkinningType t = KFbxSkin::eLINEAR;
            if (KFbxSkin::SkinningTypeFromText(text.c_str(), t)) s.SetSkinningType(t);
            else r.Warn("Skin \"" + std::string(s.GetName()) + "\": skinning type \"" + text + "\" unknown; linear assumed");
        }
        std::vector<int32_t> idx;
        std::vector<double> w;
        if (f.FieldReadBegin("Indexes")) {
            f.FieldReadArray(idx);
            f.FieldReadEnd();
        }
        if (f.FieldReadBegin("BlendWeights")) {
            f.FieldReadArray(w);
            f.FieldReadEnd();
        }
        // With both lists empty the skin's blend weights are left alone. A difference in length is
        // reported but does not stop the storing.
        if (!idx.empty() || !w.empty()) {
            if (idx.size() != w.size())
                r.Warn("Skin \"" + std::string(s.GetName()) + "\": blend weights and indices differ in number");
            s.SetBlendWeights(std::vector<int>(idx.begin(), idx.end()), std::move(w));
        }
        return true;
    }
    if (object.IsRuntime(KFbxCluster::ClassId)) return ReadCluster(r, static_cast<KFbxCluster&>(object));
    if (object.IsRuntime(KFbxBlendShapeChannel::ClassId)) {
        // "DeformPercent" repeats the property; "FullWeights" gives each
        // target shape the weight at which it is reached.
        auto& c = static_cast<KFbxBlendShapeChannel&>(object);
        std::vector<double> w;
        if (f.FieldReadBegin("FullWeights")) {
            f.FieldReadArray(w);
            f.FieldReadEnd();
        }
        // Called even when the record is absent, so the channel then gets an empty list.
        c.SetTargetShapeFullWeights(std::move(w));
    }
    return true;
}

// Node references are resolved at once, not after the connections, so a node must be registered
// before its pose is read. ReadObjects places a listed "Model" type near the front of its order,
// ahead of poses.
bool Fbx7ReadPoseBody(Fbx7DocumentReader& r, KFbxObject& object, const std::string& subtype) {
    if (!object.IsRuntime(KFbxPose::ClassId)) return true;
    KFbxPose& pose = static_cast<KFbxPose&>(object);
    KFbx& f = r.File();
    // The match is exact: another subtype, an empty one included, gives a pose that is not a bind
    // pose.
    const bool bind = subtype == "BindPose";
    pose.SetIsBindPose(bind);
    const int count = f.FieldReadI("NbPoseNodes", 0);
    if (count <= 0) return true;
    int read = 0, skipped = 0;
    // Ends at the announced count or at the last record, whichever comes first: a count of 5 with
    // 3 records reads 3, and a count of 2 reads 2.
    while (read < count && f.FieldReadBegin("PoseNode")) {
        ++read;
        if (f.FieldReadBlockBegin()) {
            // The node: its id, or its full name in files that name objects.
            KFbxObject* o = nullptr;
            if (f.FieldReadBegin("Node")) {
                o = r.ReadObjectRef();
                f.FieldReadEnd();
            }
            KFbxXMatrix m;
            // A failed read leaves the identity in m, and the node is still added with it.
            ReadMatrix(f, "Matrix", m);
            // Matrices of a bind pose are never marked local; its "Local" record is not even
            // looked up.
            const bool local = !bind && f.FieldReadI("Local", 0) != 0;
            if (o && o->IsRuntime(KFbxNode::ClassId)) pose.Add(static_cast<KFbxNode*>(o), m, local);
            else ++skipped;
            f.FieldReadBlockEnd();
        }
        f.FieldReadEnd();
    }
    (void)skipped;  // pose nodes of unknown ids are skipped
    return true;
}

}  // namespace detail
}  // namespace fbx
