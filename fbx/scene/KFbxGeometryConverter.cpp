/*
 * Turns patches, NURBS and polygon meshes into triangle meshes and carries their layers, shapes,
 * skin weights and shape animation along. For a surface, each direction becomes a list of samples,
 * and a Grid of two such lists drives the evaluation of points and normals, the weight mapping for
 * the skin and the building of triangles. A polygon mesh is instead copied and its polygons cut,
 * after which the layer data is remapped through old-to-new tables. The in-place operations build
 * the new attribute first, put it on the node, move the shape animation and only then destroy the
 * old attribute if no node uses it. Failures are reported by a null or false result, often with a
 * text in mError.
 */
#include "fbx/scene/KFbxGeometryConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNurb.h"
#include "fbx/scene/KFbxNurbsSurface.h"
#include "fbx/scene/KFbxPatch.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"

namespace fbx {

namespace {

// Largest grid the sampler builds (samples per direction and in total).
constexpr long long kMaxGridPerDirection = 1 << 16;
// Two directions that each pass their own limit could still multiply to 2^32 points, so the
// product has a cap too. A grid of 2048 by 2048 samples just fits, and even with both directions
// closed its 25165824 triangle corners stay within an int.
constexpr long long kMaxGridPoints = 1 << 22;

// ------------------------------------------------------------------ 1-D samplers
//
// Each direction is reduced to a list of samples; a sample names the control points
// (along that direction) that influence it with their basis value and derivative.
// The surface is the tensor product of the two lists.

struct Sample {
    // The three lists run in parallel: entry a of basis and deriv belongs to the control point
    // index[a].
    std::vector<int> index;
    std::vector<double> basis;
    std::vector<double> deriv;
};

struct Direction {
    std::vector<Sample> samples;
    // In a closed direction the first sample is not repeated at the end; the mesh builder wraps
    // around to it instead.
    bool closed = false;
};

// Patch bases: coefficients of (t^3, t^2, t, 1) per span point.
struct PatchBasis {
    int k;  // points per span
    int d;  // span advance
    // Row r holds the polynomial of the span's r-th point, highest power first; rows from k on are
    // zero filler and are not read.
    double c[4][4];
};

// In each table the columns add up to 0, 0, 0 and 1, so the basis values sum to 1 for every t and
// an unweighted patch needs no division. For example, Bezier at t = 0.5 gives 1/8, 3/8, 3/8, 1/8.
const PatchBasis& BasisOf(KFbxPatch::EPatchType t) {
    static const PatchBasis kBezier{4, 3, {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}};
    static const PatchBasis kQuadric{3, 2, {{0, 1, -2, 1}, {0, -2, 2, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}};
    static const PatchBasis kCardinal{
        4, 1, {{-0.5, 1, -0.5, 0}, {1.5, -2.5, 0, 1}, {-1.5, 2, 0.5, 0}, {0.5, -0.5, 0, 0}}};
    static const PatchBasis kBSpline{4,
                                     1,
                                     {{-1.0 / 6, 0.5, -0.5, 1.0 / 6},
                                      {0.5, -1, 0, 2.0 / 3},
                                      {-0.5, 0.5, 0.5, 1.0 / 6},
                                      {1.0 / 6, 0, 0, 0}}};
    static const PatchBasis kLinear{2, 1, {{0, 0, -1, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    switch (t) {
        case KFbxPatch::eBEZIER: return kBezier;
        case KFbxPatch::eBEZIER_QUADRIC: return kQuadric;
        case KFbxPatch::eCARDINAL: return kCardinal;
        case KFbxPatch::eBSPLINE: return kBSpline;
        // Every type without a case of its own is sampled as linear.
        default: return kLinear;
    }
}

// Samples of a patch direction of n control points, step s. False when the direction
// cannot be sampled (too few points, no step, too large).
bool PatchDirection(KFbxPatch::EPatchType type, int n, int s, bool closed, Direction& out) {
    const PatchBasis& b = BasisOf(type);
    out.samples.clear();
    out.closed = closed;
    if (s < 1 || n < 1) return false;
    int spans;
    if (closed) {
        // Closed: spans start every d points and wrap around.
        spans = b.d == 1 ? n : std::max(1, n / b.d);
    } else {
        // An open direction needs one full span. Bezier with 7 points gives (7 - 4) / 3 + 1 = 2
        // spans; points left over after the last full span take no part.
        if (n < b.k) return false;
        spans = (n - b.k) / b.d + 1;
    }
    // The step counts per control point advanced, so a Bezier span with s = 4 gets 12 samples. Two
    // open spans give 25 samples with the end point, two closed ones 24. The 64-bit product is
    // compared with the limit before it is narrowed.
    const long long perSpan = static_cast<long long>(s) * b.d;
    const long long total = perSpan * spans + (closed ? 0 : 1);
    if (total > kMaxGridPerDirection) return false;
    out.samples.reserve(static_cast<std::size_t>(total));
    auto add = [&](int span, double t) {
        Sample smp;
        const double t2 = t * t, t3 = t2 * t;
        for (int r = 0; r < b.k; ++r) {
            const double* c = b.c[r];
            int idx = span * b.d + r;
            // With few points the wrap can name the same one twice: a closed B-spline of 3 points
            // uses 0, 1, 2, 0 in its first span. Evaluate simply adds both terms, and Mapping
            // merges them.
            if (closed) idx %= n;
            smp.index.push_back(idx);
            smp.basis.push_back(c[0] * t3 + c[1] * t2 + c[2] * t + c[3]);
            // This is the derivative by the span's own t from 0 to 1. Its scale affects the length
            // of the normals but not their direction.
            smp.deriv.push_back(3 * c[0] * t2 + 2 * c[1] * t + c[2]);
        }
        out.samples.push_back(std::move(smp));
    };
    for (int q = 0; q < spans; ++q)
        for (long long j = 0; j < perSpan; ++j) add(q, static_cast<double>(j) / static_cast<double>(perSpan));
    // The end of every other span is the start of the next, so just the last span adds t = 1. A
    // closed direction ends where its first sample lies.
    if (!closed) add(spans - 1, 1.0);
    return true;
}

// Basis functions of order k (degree p = k-1) that are non-zero in knot interval i, and
// their derivatives, by the Cox-de Boor recursion; terms whose knot difference is not
// above 1e-8 count as 0. Needs knots[i - p] .. knots[i + k].
void NurbsBasis(const double* t, int i, int k, double u, double* N, double* dN) {
    // The table takes degrees up to 32, which the order limit of 32 in NurbsDirection respects.
    const int p = k - 1;
    // table[q][r]: basis of degree q for function j = i - q + r (r = 0..q).
    double table[33][33];
    // In interval i the single function of degree 0 is 1, and each further row blends neighbours
    // of the row before. For k = 2, knots one apart and u a quarter into the interval, N becomes
    // 0.75, 0.25 and dN becomes -1, 1.
    table[0][0] = 1.0;
    for (int q = 1; q <= p; ++q) {
        for (int r = 0; r <= q; ++r) {
            const int j = i - q + r;
            double v = 0;
            // N_{j,q-1} is table[q-1][r-1] (function j of degree q-1 sits at r-1).
            if (r >= 1) {
                const double den = t[j + q] - t[j];
                // Repeated knots make the difference 0; leaving the term out avoids dividing by
                // it.
                if (den > 1e-8) v += (u - t[j]) / den * table[q - 1][r - 1];
            }
            if (r <= q - 1) {
                const double den = t[j + q + 1] - t[j + 1];
                if (den > 1e-8) v += (t[j + q + 1] - u) / den * table[q - 1][r];
            }
            table[q][r] = v;
        }
    }
    for (int r = 0; r <= p; ++r) {
        N[r] = table[p][r];
        // A function of degree 0 is constant, and there is no lower row for the formula below to
        // read.
        if (p == 0) {
            dN[r] = 0;
            continue;
        }
        const int j = i - p + r;
        double d = 0;
        if (r >= 1) {
            const double den = t[j + p] - t[j];
            if (den > 1e-8) d += table[p - 1][r - 1] / den;
        }
        if (r <= p - 1) {
            const double den = t[j + p + 1] - t[j + 1];
            if (den > 1e-8) d -= table[p - 1][r] / den;
        }
        // The derivative of degree p comes from the two neighbours of degree p - 1, each divided
        // by its knot span, with the degree as factor.
        dN[r] = p * d;
    }
}

// Samples of a NURBS direction: order k, n control points, knot vector, step s.
bool NurbsDirection(int k, int n, const double* knots, int knotCount, int s, bool open, Direction& out) {
    out.samples.clear();
    out.closed = !open;
    // The order limit also protects the fixed-size N and dN below and the table in NurbsBasis.
    if (k < 1 || k > 32 || n < 1 || s < 1 || !knots) return false;
    // This makes n - k + 1 candidate intervals for an open direction and n for a closed one. With
    // k = 4 and n = 4, an open direction has just i = 3, while a closed one runs from i = 3 to 6,
    // provided there are enough knots.
    const int L = open ? n + k : n + 2 * k - 1;
    // Intervals i = k-1 .. L-k-1, limited to those whose basis knots exist.
    const int last = std::min(L - k - 1, knotCount - k - 1);
    std::vector<int> intervals;
    // Repeated knots give intervals of no length; sampling them would only pile up samples on the
    // same spot.
    for (int i = k - 1; i <= last; ++i)
        if (knots[i + 1] - knots[i] > 1e-8) intervals.push_back(i);
    if (intervals.empty()) return false;
    const long long total = static_cast<long long>(s) * static_cast<long long>(intervals.size()) + (open ? 1 : 0);
    if (total > kMaxGridPerDirection) return false;
    out.samples.reserve(static_cast<std::size_t>(total));
    double N[32], dN[32];
    auto add = [&](int i, double u) {
        NurbsBasis(knots, i, k, u, N, dN);
        Sample smp;
        for (int r = 0; r < k; ++r) {
            // Interval i is influenced by the k points that end at i. In a closed direction with k
            // = 4 and n = 4, interval 6 gives 3, 4, 5, 6, which wrap to 3, 0, 1, 2.
            int idx = i - (k - 1) + r;
            if (!open) idx = ((idx % n) + n) % n;
            if (idx < 0 || idx >= n) continue;  // cannot happen for consistent data
            smp.index.push_back(idx);
            smp.basis.push_back(N[r]);
            smp.deriv.push_back(dN[r]);
        }
        out.samples.push_back(std::move(smp));
    };
    for (std::size_t q = 0; q < intervals.size(); ++q) {
        const int i = intervals[q];
        const double a = knots[i], b = knots[i + 1];
        // The tiny addition makes the steps slightly short, so that a + s * h stays inside the
        // interval. For 0 to 1 with s = 4 the end sample lies at about 0.9999999975 instead of on
        // the next knot.
        const double h = (b - a) / (s + 1e-8);
        for (int j = 0; j < s; ++j) add(i, a + j * h);
        // Just the last interval of an open direction adds its end; any other end is the start of
        // the next interval, and a closed direction wraps.
        if (open && q + 1 == intervals.size()) add(i, a + s * h);
    }
    return true;
}

// ------------------------------------------------------------------ surface evaluation

struct Grid {
    // The row length is all that is needed to address a point: column a of row b is a + b *
    // uCount, so with 4 points per row, column 1 of row 2 is point 9.
    Direction u, v;
    int uCount = 0;  // control points per row of the source
    int A() const { return static_cast<int>(u.samples.size()); }
    int B() const { return static_cast<int>(v.samples.size()); }
};

// Positions and (unnormalised) normals of every sample, U fastest. weights may be null
// (polynomial patch).
void Evaluate(const Grid& g, const KFbxVector4* cp, const double* weights, KFbxVector4* pos, KFbxVector4* nrm) {
    const int A = g.A(), B = g.B();
    for (int j = 0; j < B; ++j) {
        const Sample& sv = g.v.samples[static_cast<std::size_t>(j)];
        for (int i = 0; i < A; ++i) {
            const Sample& su = g.u.samples[static_cast<std::size_t>(i)];
            double S[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
            double W = 0, Wu = 0, Wv = 0;
            for (std::size_t b = 0; b < sv.index.size(); ++b) {
                for (std::size_t a = 0; a < su.index.size(); ++a) {
                    const int c = su.index[a] + sv.index[b] * g.uCount;
                    // The weight is multiplied in here, so the x, y and z of the points must not
                    // already contain it. The fourth component of cp is not read.
                    const double w = weights ? weights[c] : 1.0;
                    const double f = su.basis[a] * sv.basis[b] * w;
                    const double fu = su.deriv[a] * sv.basis[b] * w;
                    const double fv = su.basis[a] * sv.deriv[b] * w;
                    for (int x = 0; x < 3; ++x) {
                        S[x] += f * cp[c][x];
                        Su[x] += fu * cp[c][x];
                        Sv[x] += fv * cp[c][x];
                    }
                    W += f;
                    Wu += fu;
                    Wv += fv;
                }
            }
            double P[3], Pu[3], Pv[3];
            if (weights) {
                // Where the weights cancel out, the sample falls on the origin with a zero normal
                // instead of dividing by zero.
                const double inv = std::fabs(W) > 1e-300 ? 1.0 / W : 0.0;
                for (int x = 0; x < 3; ++x) {
                    P[x] = S[x] * inv;
                    // This is the quotient rule for S / W: since P = S / W, the derivative is (Su
                    // - P * Wu) / W.
                    Pu[x] = (Su[x] - P[x] * Wu) * inv;
                    Pv[x] = (Sv[x] - P[x] * Wv) * inv;
                }
            } else {
                for (int x = 0; x < 3; ++x) {
                    P[x] = S[x];
                    Pu[x] = Su[x];
                    Pv[x] = Sv[x];
                }
            }
            // Samples are stored row by row, so pos and nrm must each have room for A * B vectors.
            // Mapping and the triangle builder use the same numbering.
            const std::size_t o = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(A);
            pos[o] = KFbxVector4(P[0], P[1], P[2], 1.0);
            // Normal = dP/dv x dP/du.
            nrm[o] = KFbxVector4(Pv[1] * Pu[2] - Pv[2] * Pu[1], Pv[2] * Pu[0] - Pv[0] * Pu[2],
                                 Pv[0] * Pu[1] - Pv[1] * Pu[0], 1.0);
        }
    }
}

// Weighted mapping: per sample, the source control points with their normalised weights.
struct Influence {
    int source;
    double weight;
};

// Tells for each mesh point which source points it depends on and how strongly, using the same
// products as Evaluate. Entry i + j * A of the result belongs to the mesh point with that index.
std::vector<std::vector<Influence>> Mapping(const Grid& g, const double* weights) {
    const int A = g.A(), B = g.B();
    std::vector<std::vector<Influence>> map(static_cast<std::size_t>(A) * static_cast<std::size_t>(B));
    for (int j = 0; j < B; ++j) {
        const Sample& sv = g.v.samples[static_cast<std::size_t>(j)];
        for (int i = 0; i < A; ++i) {
            const Sample& su = g.u.samples[static_cast<std::size_t>(i)];
            auto& list = map[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(A)];
            double sum = 0;
            for (std::size_t b = 0; b < sv.index.size(); ++b)
                for (std::size_t a = 0; a < su.index.size(); ++a) {
                    const int c = su.index[a] + sv.index[b] * g.uCount;
                    const double w = su.basis[a] * sv.basis[b] * (weights ? weights[c] : 1.0);
                    // Points without influence are left out; at the start of a Bezier span, for
                    // instance, just the first point of that direction remains.
                    if (w == 0) continue;
                    // Wrapped directions can name a control point twice: merge.
                    bool merged = false;
                    for (auto& e : list)
                        if (e.source == c) {
                            e.weight += w;
                            merged = true;
                            break;
                        }
                    if (!merged) list.push_back({c, w});
                }
            // Basis values can be negative, so absolute values are summed. Cardinal at t = 0.5
            // gives -0.0625, 0.5625, 0.5625, -0.0625; divided by 1.25 these become -0.05, 0.45,
            // 0.45, -0.05.
            for (auto& e : list) sum += std::fabs(e.weight);
            if (sum > 0)
                for (auto& e : list) e.weight /= sum;
        }
    }
    return map;
}

KFbxSkin* FirstSkin(const KFbxGeometry& g) { return static_cast<KFbxSkin*>(g.GetDeformer(0, KFbxDeformer::eSKIN)); }

// Gives the new mesh a skin made from the source's first skin through the mapping.
void TransferSkin(const KFbxGeometry& src, KFbxMesh& mesh, const std::vector<std::vector<Influence>>& map,
                  KFbxSdkManager* manager) {
    KFbxSkin* skin = FirstSkin(src);
    if (!skin) return;
    // Skins already on the mesh are removed so that the new one is its first. Each must be
    // disconnected before the next lookup, or position 0 would not move on.
    while (KFbxDeformer* d = mesh.GetDeformer(0, KFbxDeformer::eSKIN)) {
        mesh.DisconnectSrcObject(d);
        d->Destroy();
    }
    const int ncp = src.GetControlPointsCount();
    KFbxSkin* ns = KFbxSkin::Create(manager, skin->GetName());
    if (!ns) return;
    ns->SetDeformAccuracy(skin->GetDeformAccuracy());
    const int nc = skin->GetClusterCount();
    KFbxCluster* first = nc > 0 ? skin->GetCluster(0) : nullptr;
    // The first cluster's link mode decides for the whole skin; without clusters it counts as
    // additive.
    const KFbxCluster::ELinkMode srcMode = first ? first->GetLinkMode() : KFbxCluster::eADDITIVE;
    // Dense per-cluster weights over the source control points (indices out of range
    // are dropped: bad file data must not reach past the points).
    std::vector<std::vector<double>> w(static_cast<std::size_t>(nc), std::vector<double>(static_cast<std::size_t>(ncp), 0.0));
    for (int ci = 0; ci < nc; ++ci) {
        KFbxCluster* c = skin->GetCluster(ci);
        const int n = c->GetControlPointIndicesCount();
        const int* idx = c->GetControlPointIndices();
        const double* wt = c->GetControlPointWeights();
        // Weights are added, so a point listed twice in a cluster gets the sum of both entries.
        for (int k = 0; k < n; ++k)
            if (idx[k] >= 0 && idx[k] < ncp) w[static_cast<std::size_t>(ci)][static_cast<std::size_t>(idx[k])] += wt[k];
    }
    // In this mode stored weights are relative, so they are scaled per point across all clusters
    // before being blended: 2 and 6 become 0.25 and 0.75. The new clusters are then marked
    // eTOTAL1, as the division is already done.
    if (srcMode == KFbxCluster::eNORMALIZE) {
        for (int p = 0; p < ncp; ++p) {
            double sum = 0;
            for (int ci = 0; ci < nc; ++ci) sum += std::fabs(w[static_cast<std::size_t>(ci)][static_cast<std::size_t>(p)]);
            if (sum > 0)
                for (int ci = 0; ci < nc; ++ci) w[static_cast<std::size_t>(ci)][static_cast<std::size_t>(p)] /= sum;
        }
    }
    for (int ci = 0; ci < nc; ++ci) {
        KFbxCluster* c = skin->GetCluster(ci);
        KFbxCluster* n = KFbxCluster::Create(manager, c->GetName());
        if (!n) continue;
        if (KFbxNode* l = c->GetLink()) n->SetLink(l);
        if (KFbxNode* a = c->GetAssociateModel()) n->SetAssociateModel(a);
        n->SetUserData(c->GetUserDataID().c_str(), c->GetUserData().c_str());
        // The stored matrices go over unchanged; resampling changes which points are bound, not
        // the pose they are bound in.
        n->SetTransformMatrix(c->GetStoredTransformMatrix());
        n->SetTransformLinkMatrix(c->GetStoredTransformLinkMatrix());
        n->SetTransformAssociateModelMatrix(c->GetStoredTransformAssociateModelMatrix());
        n->SetLinkMode(srcMode == KFbxCluster::eNORMALIZE ? KFbxCluster::eTOTAL1 : srcMode);
        const auto& cw = w[static_cast<std::size_t>(ci)];
        for (std::size_t x = 0; x < map.size(); ++x) {
            double sum = 0;
            // A mesh point's weight is the blend of its source points' weights, in absolute
            // values. Influences of 0.25 and 0.75 on points with cluster weights 1 and 0.5 give
            // 0.25 + 0.375 = 0.625.
            for (const Influence& e : map[x]) sum += std::fabs(cw[static_cast<std::size_t>(e.source)] * e.weight);
            // Points with no weight are not listed, which keeps each cluster limited to the points
            // it moves.
            if (sum != 0) n->AddControlPointIndex(static_cast<int>(x), sum);
        }
        ns->AddCluster(n);
    }
    mesh.AddDeformer(ns);
}

// Builds the mesh of a sampled surface.
KFbxMesh* BuildSurfaceMesh(const KFbxGeometry& src, const Grid& g, const double* weights, KFbxSdkManager* manager) {
    const int A = g.A(), B = g.B();
    const long long points = static_cast<long long>(A) * B;
    if (A < 1 || B < 1 || points > kMaxGridPoints) return nullptr;
    // The callers checked that the source holds U count x V count points, and the
    // samplers only name indices below the counts.
    const int ncp = src.GetControlPointsCount();
    if (static_cast<long long>(g.uCount) * 1 > ncp) return nullptr;

    KFbxScene* scene = src.GetScene();
    KFbxMesh* mesh = scene ? KFbxMesh::Create(scene, "") : KFbxMesh::Create(manager, "");
    if (!mesh) return nullptr;
    // The source's layers are copied before the normals are set up, so that the sampled normals
    // replace any copied ones on layer 0.
    mesh->CopyLayers(src);
    if (src.HasPivot()) mesh->SetPivot(src.GetPivot());

    // The points must exist before InitNormals(0), which makes one normal per control point.
    mesh->InitControlPoints(static_cast<int>(points));
    mesh->InitNormals(0);
    KFbxVector4* pos = mesh->GetControlPoints();
    auto* normals = mesh->GetNormals();
    KFbxVector4* nrm = normals ? normals->GetLocked(KFbxLayerElementArray::eWRITE_LOCK) : nullptr;
    if (!pos || !nrm) {
        // The lock is given back before the mesh that owns the array is destroyed.
        if (nrm) normals->Release(&nrm);
        mesh->Destroy();
        return nullptr;
    }
    Evaluate(g, src.GetControlPoints(), weights, pos, nrm);
    normals->Release(&nrm);

    // Shapes: the same sampling of each shape's points.
    for (int si = 0; si < src.GetShapeCount(); ++si) {
        KFbxShape* s = src.GetShape(si);
        // Evaluate uses the base surface's indices on the shape's points, so both must have the
        // same count.
        if (!s || s->GetControlPointsCount() != ncp) continue;  // cannot be sampled like the base
        KFbxShape* ns = scene ? KFbxShape::Create(scene, s->GetName()) : KFbxShape::Create(manager, s->GetName());
        if (!ns) continue;
        ns->InitControlPoints(static_cast<int>(points));
        ns->InitNormals(0);
        auto* sn = ns->GetNormals();
        KFbxVector4* snp = sn ? sn->GetLocked(KFbxLayerElementArray::eWRITE_LOCK) : nullptr;
        if (snp) {
            // The base surface's weights apply to the shape as well, which keeps its samples
            // comparable with those of the mesh, point by point.
            Evaluate(g, s->GetControlPoints(), weights, ns->GetControlPoints(), snp);
            sn->Release(&snp);
        }
        // A shape the mesh does not accept would have no owner, so it is destroyed here.
        if (mesh->AddShape(ns, src.GetShapeName(si)) < 0) ns->Destroy();
    }

    // The weighted mapping is only needed to carry a skin over.
    if (FirstSkin(src)) TransferSkin(src, *mesh, Mapping(g, weights), manager);

    // Polygons: two triangles per cell, closing cells in closed directions.
    const bool cu = g.u.closed, cv = g.v.closed;
    // Eight samples make 8 cells in a closed direction and 7 in an open one. A single sample spans
    // no cell, so the mesh then has points but no triangles.
    const int cellsU = A > 1 ? (cu ? A : A - 1) : 0;
    const int cellsV = B > 1 ? (cv ? B : B - 1) : 0;
    const long long tris = 2LL * cellsU * cellsV;
    mesh->ReservePolygons(static_cast<int>(tris), static_cast<int>(tris * 3));
    KFbxLayer* l0 = mesh->GetOrCreateBaseLayer();
    auto* uv = static_cast<KFbxLayerElementUV*>(l0->CreateLayerElementOfType(KFbxLayerElement::eUV));
    // The element may have come with the copied layers, so its old content and modes are replaced.
    uv->Clear();
    uv->SetMappingMode(KFbxLayerElement::eBY_POLYGON_VERTEX);
    uv->SetReferenceMode(KFbxLayerElement::eINDEX_TO_DIRECT);
    const int corners = static_cast<int>(tris * 3);
    uv->GetDirectArray().Resize(corners);
    uv->GetIndexArray().Resize(corners);
    KFbxVector2* uvs = uv->GetDirectArray().GetLocked(KFbxLayerElementArray::eWRITE_LOCK);
    int* uvi = uv->GetIndexArray().GetLocked(KFbxLayerElementArray::eWRITE_LOCK);
    // These are the numbers of cells, so texture coordinates run from 0 to 1 in both directions;
    // the 1 avoids a division by zero for a single sample.
    const double du = cu ? A : (A > 1 ? A - 1 : 1);
    const double dv = cv ? B : (B > 1 ? B - 1 : 1);
    int corner = 0;
    auto vertex = [&](int i, int j) {
        // The point index wraps but the texture coordinate below does not. In a closed direction
        // of 8 samples, i = 8 uses point 0 again with u = 1, so the last cell does not run back to
        // 0.
        const int wi = i % A, wj = j % B;
        mesh->AddPolygonVertex(wi + wj * A);
        uvs[corner] = KFbxVector2(i / du, j / dv);
        // Each corner has its own value, so the index array simply counts up.
        uvi[corner] = corner;
        ++corner;
    };
    for (int j = 0; j < cellsV; ++j)
        for (int i = 0; i < cellsU; ++i) {
            // Both triangles of a cell share the diagonal from (i, j + 1) to (i + 1, j). Going
            // first along V and then along U gives them the orientation of the normals, dP/dv x
            // dP/du.
            mesh->BeginPolygon(-1, -1, -1, false);
            vertex(i, j);
            vertex(i, j + 1);
            vertex(i + 1, j);
            mesh->BeginPolygon(-1, -1, -1, false);
            vertex(i + 1, j);
            vertex(i, j + 1);
            vertex(i + 1, j + 1);
        }
    uv->GetDirectArray().Release(&uvs);
    uv->GetIndexArray().Release(&uvi);
    return mesh;
}

// New array = old[src[i]] for every i (zero bytes where src is -1 or out of range).
void RemapArray(KFbxLayerElementArray& a, const std::vector<int>& src) {
    const int n = a.GetCount();
    if (n < 0) return;
    const std::size_t es = a.GetElementSize();
    // The array is rewritten in place and an old element may be needed several times, so the
    // source is a copy.
    std::vector<unsigned char> old(static_cast<const unsigned char*>(a.RawData()),
                                   static_cast<const unsigned char*>(a.RawData()) + static_cast<std::size_t>(n) * es);
    if (!a.SetCount(static_cast<int>(src.size()))) return;
    // The pointer is fetched after SetCount, since resizing can move the data.
    auto* out = static_cast<unsigned char*>(a.RawData());
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src[i] >= 0 && src[i] < n) std::memcpy(out + i * es, old.data() + static_cast<std::size_t>(src[i]) * es, es);
        else std::memset(out + i * es, 0, es);
    }
}

// Remaps an element's per-polygon-vertex, per-polygon or per-edge data.
void RemapElement(KFbxLayerElement& e, const std::vector<int>& byPv, const std::vector<int>& byPoly,
                  const std::vector<int>& byEdge) {
    const std::vector<int>* src = nullptr;
    // Data mapped in other ways, such as by control point, stays as it is, because triangulation
    // does not renumber the points.
    switch (e.GetMappingMode()) {
        case KFbxLayerElement::eBY_POLYGON_VERTEX: src = &byPv; break;
        case KFbxLayerElement::eBY_POLYGON: src = &byPoly; break;
        case KFbxLayerElement::eBY_EDGE: src = &byEdge; break;
        default: return;
    }
    KFbxLayerElementArray* d = e.GetDirectArrayBase();
    KFbxLayerElementArray* ix = e.GetIndexArrayBase();
    if (e.GetReferenceMode() == KFbxLayerElement::eDIRECT) {
        if (d) RemapArray(*d, *src);
        return;
    }
    if (!ix) return;
    if (e.GetMappingMode() == KFbxLayerElement::eBY_EDGE && d && e.GetReferenceMode() == KFbxLayerElement::eINDEX_TO_DIRECT &&
        d->GetDataType() != eREFERENCE) {
        // New (diagonal) edges have no value to point at: resolve to direct values.
        const int ni = ix->GetCount();
        const int* idx = static_cast<const int*>(ix->RawData());
        // With indices {4, 7} and src = {1, -1, 0}, resolved becomes {7, -1, 4}. The direct array
        // then holds values 7, zero and 4, one per new edge, and no longer needs indices.
        std::vector<int> resolved(src->size(), -1);
        for (std::size_t i = 0; i < src->size(); ++i) {
            const int s = (*src)[i];
            if (s >= 0 && s < ni) resolved[i] = idx[s];
        }
        RemapArray(*d, resolved);
        ix->Clear();
        e.SetReferenceMode(KFbxLayerElement::eDIRECT);
        return;
    }
    // Here it is enough to rearrange the indices; the values they point at are unchanged.
    RemapArray(*ix, *src);
}

}  // namespace

// ------------------------------------------------------------------ public operations

KFbxMesh* KFbxGeometryConverter::TriangulatePatch(const KFbxPatch* patch) {
    mError = "";
    if (!patch || !mManager) {
        mError = "No patch.";
        return nullptr;
    }
    Grid g;
    g.uCount = patch->GetUCount();
    // The samplers keep each index below its own count, so this product check is what keeps the
    // combined index inside the point array.
    if (patch->GetControlPointsCount() != patch->GetUCount() * patch->GetVCount() ||
        !PatchDirection(patch->GetPatchUType(), patch->GetUCount(), patch->GetUStep(), patch->GetUClosed(), g.u) ||
        !PatchDirection(patch->GetPatchVType(), patch->GetVCount(), patch->GetVStep(), patch->GetVClosed(), g.v)) {
        mError = "Patch definition cannot be sampled.";
        return nullptr;
    }
    // Without weights the fourth component of the patch's points has no effect.
    KFbxMesh* m = BuildSurfaceMesh(*patch, g, nullptr, mManager);
    // Null here can also mean that the grid as a whole is too large, although each direction
    // passed by itself.
    if (!m) mError = "Patch definition cannot be sampled.";
    return m;
}

KFbxMesh* KFbxGeometryConverter::TriangulateNurb(const KFbxNurb* nurb) {
    mError = "";
    if (!nurb || !mManager) {
        mError = "No NURBS.";
        return nullptr;
    }
    Grid g;
    g.uCount = nurb->GetUCount();
    // Every type other than eOPEN is sampled as a closed direction, with wrapped indices and
    // without an end sample.
    const bool uOpen = nurb->GetNurbUType() == KFbxNurb::eOPEN;
    const bool vOpen = nurb->GetNurbVType() == KFbxNurb::eOPEN;
    if (!nurb->IsValid() ||
        !NurbsDirection(nurb->GetUOrder(), nurb->GetUCount(), nurb->GetUKnotVector(), nurb->GetUKnotCount(),
                        nurb->GetUStep(), uOpen, g.u) ||
        !NurbsDirection(nurb->GetVOrder(), nurb->GetVCount(), nurb->GetVKnotVector(), nurb->GetVKnotCount(),
                        nurb->GetVStep(), vOpen, g.v)) {
        mError = "NURBS definition cannot be sampled.";
        return nullptr;
    }
    // The weights sit in the fourth component of the points; they are gathered into an array
    // numbered like the points, as Evaluate and Mapping expect.
    std::vector<double> w(static_cast<std::size_t>(nurb->GetControlPointsCount()));
    for (int i = 0; i < nurb->GetControlPointsCount(); ++i) w[static_cast<std::size_t>(i)] = nurb->GetControlPoints()[i][3];
    KFbxMesh* m = BuildSurfaceMesh(*nurb, g, w.data(), mManager);
    if (!m) mError = "NURBS definition cannot be sampled.";
    return m;
}

KFbxMesh* KFbxGeometryConverter::TriangulateMesh(const KFbxMesh* src) {
    mError = "";
    if (!src || !mManager) {
        mError = "No mesh.";
        return nullptr;
    }
    KFbxScene* scene = src->GetScene();
    KFbxMesh* m = scene ? KFbxMesh::Create(scene, "") : KFbxMesh::Create(mManager, "");
    if (!m) return nullptr;
    // The copy brings points, layers and the old polygons; the polygons and the data that depends
    // on them are replaced below.
    m->Copy(*src);
    m->SetName("");

    const int npv = src->GetPolygonVertexCount();
    const int* pv = src->GetPolygonVertices();
    // These record where new things came from: byPv holds the old polygon-vertex position for each
    // new corner, byPoly the old polygon for each new one.
    std::vector<int> byPv, byPoly;
    byPv.reserve(static_cast<std::size_t>(npv));
    std::vector<KFbxMesh::PolygonDef> polys;
    std::vector<int> verts;
    verts.reserve(static_cast<std::size_t>(npv));
    // Adds one new polygon from offsets within the old one, keeping its group, and extends both
    // origin tables in step with it.
    auto emit = [&](int p, const KFbxMesh::PolygonDef& d, std::initializer_list<int> ks) {
        polys.push_back({static_cast<int>(verts.size()), static_cast<int>(ks.size()), d.mGroup});
        byPoly.push_back(p);
        for (int k : ks) {
            verts.push_back(pv[d.mIndex + k]);
            byPv.push_back(d.mIndex + k);
        }
    };
    const KFbxMesh::PolygonDef* defs = src->GetPolygonDefs();
    for (int p = 0; p < src->GetPolygonCount(); ++p) {
        const KFbxMesh::PolygonDef& d = defs[p];
        // Records outside the polygon-vertex array are dropped (bad file data).
        if (d.mIndex < 0 || d.mSize < 0 || static_cast<long long>(d.mIndex) + d.mSize > npv) continue;
        const int n = d.mSize;
        // Polygons of up to three corners pass through unchanged, including those with fewer than
        // three.
        if (n <= 3) {
            polys.push_back({static_cast<int>(verts.size()), n, d.mGroup});
            byPoly.push_back(p);
            for (int k = 0; k < n; ++k) {
                verts.push_back(pv[d.mIndex + k]);
                byPv.push_back(d.mIndex + k);
            }
            continue;
        }
        // Zig-zag: (0,1,2), (2,3,0), (0,3,n-1), (3,4,n-1), (n-1,4,n-2), ... alternating
        // between advancing the front (f) and the back (b, n standing for 0).
        emit(p, d, {0, 1, 2});
        // Cutting goes by corner order alone; positions are not looked at. For n = 5 the triangles
        // are (0,1,2), (2,3,0), (0,3,4), and for n = 6 they are (0,1,2), (2,3,0), (0,3,5),
        // (3,4,5): n - 2 in each case.
        int f = 2, b = n;
        for (int t = 1; t <= n - 3; ++t) {
            if (t % 2 == 1) {
                emit(p, d, {f, f + 1, b % n});
                ++f;
            } else {
                emit(p, d, {b % n, f, b - 1});
                --b;
            }
        }
    }
    // Install the new polygons.
    m->ReplacePolygons(std::move(polys), std::move(verts));
    // Per-polygon-vertex, per-polygon and per-edge data follow.
    std::vector<int> byEdge;
    // Without edges in the source, byEdge stays empty and data mapped by edge ends up with no
    // entries.
    const bool hadEdges = src->GetMeshEdgeCount() > 0;
    if (hadEdges) {
        // The edges are rebuilt from the triangles, so this must come after the new polygons are
        // installed.
        m->BuildMeshEdgeArray();
        std::unordered_map<std::uint64_t, int> oldEdges;
        for (int e = 0; e < src->GetMeshEdgeCount(); ++e) {
            int s, t;
            if (src->GetMeshEdgeVertices(e, s, t)) {
                // The larger vertex goes in the upper half of the key, so edges 3-7 and 7-3 are
                // found as the same one.
                const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::max(s, t))) << 32) |
                                          static_cast<std::uint32_t>(std::min(s, t));
                // If an edge occurs twice, the first number stays, since emplace does not
                // overwrite.
                oldEdges.emplace(key, e);
            }
        }
        for (int e = 0; e < m->GetMeshEdgeCount(); ++e) {
            int s, t;
            // An edge the source lacks, such as a new diagonal, keeps -1 and so gets a zero value
            // or no index when remapped.
            int found = -1;
            if (m->GetMeshEdgeVertices(e, s, t)) {
                const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::max(s, t))) << 32) |
                                          static_cast<std::uint32_t>(std::min(s, t));
                auto it = oldEdges.find(key);
                if (it != oldEdges.end()) found = it->second;
            }
            byEdge.push_back(found);
        }
    }
    for (int li = 0; li < m->GetLayerCount(); ++li) {
        KFbxLayer* l = m->GetLayer(li);
        // An element may be reached under more than one type. Remapping it again would apply old
        // positions to data already in the new order, so each is handled once per layer.
        std::vector<KFbxLayerElement*> done;
        for (int t = 1; t <= KFbxLayerElement::kTextureTypeLast; ++t)
            for (int uv = 0; uv < (KFbxLayerElement::IsTextureType(t) ? 2 : 1); ++uv) {
                KFbxLayerElement* e = l->GetLayerElementOfType(t, uv != 0);
                // User data is left as copied.
                if (!e || t == KFbxLayerElement::eUSER_DATA) continue;
                if (std::find(done.begin(), done.end(), e) != done.end()) continue;
                done.push_back(e);
                if (auto* mat = dynamic_cast<KFbxLayerElementMaterial*>(e)) {
                    // Only the numbers are remapped; the view of the node's materials stays.
                    if (mat->GetReferenceMode() != KFbxLayerElement::eDIRECT) RemapElement(*e, byPv, byPoly, byEdge);
                    continue;
                }
                RemapElement(*e, byPv, byPoly, byEdge);
            }
    }
    return m;
}

// Replaces the node's NURBS surface with a KFbxNurb of the same shape. Until the new attribute is
// set near the end, a failure leaves the node with its surface.
bool KFbxGeometryConverter::ConvertNurbsSurfaceToNurbInPlace(KFbxNode* node) {
    mError = "";
    if (!node || !mManager) return false;
    KFbxNodeAttribute* a = node->GetNodeAttribute();
    if (!a || a->GetAttributeType() != KFbxNodeAttribute::eNURBS_SURFACE) {
        mError = "The node's attribute is not a NURBS surface.";
        return false;
    }
    auto* s = static_cast<KFbxNurbsSurface*>(a);
    KFbxScene* scene = s->GetScene();
    KFbxNurb* n = scene ? KFbxNurb::Create(scene, s->GetName()) : KFbxNurb::Create(mManager, s->GetName());
    if (!n) return false;
    // Geometry part: control points, layers, deformers, shapes, pivot.
    n->KFbxGeometry::Copy(*s);
    // Exchanging U and V turns the direction of dP/dv x dP/du around, so surfaces without the flip
    // flag are stored transposed and the others as they are.
    const bool transpose = !s->GetFlipNormals();
    const int U = s->GetUCount(), V = s->GetVCount();
    if (transpose) {
        n->SetOrder(s->GetVOrder(), s->GetUOrder());
        n->InitControlPoints(V, s->GetNurbsVType(), U, s->GetNurbsUType());
        n->SetStep(s->GetVStep(), s->GetUStep());
        auto copyKnots = [](double* dst, int nd, const double* src, int ns) {
            // Copying stops at the shorter vector, so neither side is overrun when the counts
            // differ.
            for (int i = 0; i < nd && i < ns; ++i) dst[i] = src[i];
        };
        copyKnots(n->GetUKnotVector(), n->GetUKnotCount(), s->GetVKnotVector(), s->GetVKnotCount());
        copyKnots(n->GetVKnotVector(), n->GetVKnotCount(), s->GetUKnotVector(), s->GetUKnotCount());
        auto transposePoints = [&](const KFbxGeometryBase& from, KFbxGeometryBase& to) {
            if (from.GetControlPointsCount() != U * V) return false;
            // Point (u, v) moves from u + v * U to v + u * V. With U = 3 and V = 2, the point u =
            // 1, v = 0 goes from index 1 to index 2.
            std::vector<KFbxVector4> pts(static_cast<std::size_t>(U) * static_cast<std::size_t>(V));
            for (int v = 0; v < V; ++v)
                for (int u = 0; u < U; ++u)
                    pts[static_cast<std::size_t>(v + u * V)] = from.GetControlPoints()[u + v * U];
            to.InitControlPoints(U * V);
            for (std::size_t i = 0; i < pts.size(); ++i) to.GetControlPoints()[i] = pts[i];
            return true;
        };
        // The base points must match the counts, or the new surface is dropped; a shape that does
        // not match is just left untransposed.
        if (!transposePoints(*s, *n)) {
            n->Destroy();
            mError = "NURBS surface control points do not match its counts.";
            return false;
        }
        for (int i = 0; i < n->GetShapeCount() && i < s->GetShapeCount(); ++i)
            transposePoints(*s->GetShape(i), *n->GetShape(i));
        // Skin indices must follow the moved points. The old index is split into row and column:
        // with U = 3 and V = 2, index 1 becomes 1 / 3 + 2 * (1 % 3) = 2.
        if (KFbxSkin* skin = FirstSkin(*n))
            for (int ci = 0; ci < skin->GetClusterCount(); ++ci) {
                KFbxCluster* c = skin->GetCluster(ci);
                int* idx = c->GetControlPointIndices();
                for (int k = 0; k < c->GetControlPointIndicesCount(); ++k)
                    if (idx[k] >= 0 && U > 0) idx[k] = idx[k] / U + V * (idx[k] % U);
            }
    } else {
        n->SetOrder(s->GetUOrder(), s->GetVOrder());
        std::vector<KFbxVector4> pts(s->GetControlPoints(), s->GetControlPoints() + s->GetControlPointsCount());
        // The size check guards the copy loop below, which writes one point for each entry of pts.
        if (!n->InitControlPoints(U, s->GetNurbsUType(), V, s->GetNurbsVType()) ||
            static_cast<int>(pts.size()) != U * V) {
            n->Destroy();
            mError = "NURBS surface control points do not match its counts.";
            return false;
        }
        for (std::size_t i = 0; i < pts.size(); ++i) n->GetControlPoints()[i] = pts[i];
        n->SetStep(s->GetUStep(), s->GetVStep());
        for (int i = 0; i < n->GetUKnotCount() && i < s->GetUKnotCount(); ++i) n->GetUKnotVector()[i] = s->GetUKnotVector()[i];
        for (int i = 0; i < n->GetVKnotCount() && i < s->GetVKnotCount(); ++i) n->GetVKnotVector()[i] = s->GetVKnotVector()[i];
    }
    for (int i = 0; i < n->GetControlPointsCount(); ++i) n->GetControlPoints()[i][3] = 1.0;
    n->SetSurfaceMode(s->GetSurfaceMode());
    // The old surface has to live on until the transfer has read its shapes and curves; it is then
    // destroyed only if no other node uses it.
    node->SetNodeAttribute(n);
    TransferShapeAnimation(*s, *n);
    if (s->GetNodeCount() == 0) s->Destroy();
    return true;
}

// Shapes are matched by position, and pairing ends with the shorter list. Every layer of every
// animation stack is visited, because a shape can have a curve in each.
void KFbxGeometryConverter::TransferShapeAnimation(const KFbxGeometry& old, KFbxGeometry& neu) {
    KFbxScene* scene = neu.GetScene() ? neu.GetScene() : old.GetScene();
    if (!scene) return;
    const int stacks = scene->GetSrcObjectCount(KFbxAnimStack::ClassId);
    for (int si = 0; si < stacks; ++si) {
        auto* stack = static_cast<KFbxAnimStack*>(scene->GetSrcObject(KFbxAnimStack::ClassId, si));
        for (int li = 0; li < stack->GetLayerCount(); ++li) {
            KFbxAnimLayer* layer = stack->GetLayer(li);
            for (int j = 0; j < old.GetShapeCount() && j < neu.GetShapeCount(); ++j) {
                // The old side is only asked for an existing curve; on the new side below, the
                // channel is created when needed.
                KFbxAnimCurve* from = old.GetShapeChannel(j, layer, false);
                if (!from) {
                    // No curve: the weight value moves over.
                    KFbxProperty p = old.FindProperty(old.GetShapeName(j));
                    KFbxProperty q = neu.FindProperty(neu.GetShapeName(j));
                    if (p.IsValid() && q.IsValid()) q.Set(p.Get<double>());
                    continue;
                }
                if (KFbxAnimCurve* to = neu.GetShapeChannel(j, layer, true)) to->CopyFrom(*from, true);
            }
        }
    }
}

bool KFbxGeometryConverter::TriangulateInPlace(KFbxNode* node) {
    mError = "";
    if (!node || !mManager) return false;
    KFbxNodeAttribute* a = node->GetNodeAttribute();
    if (!a) {
        mError = "The node has no attribute.";
        return false;
    }
    KFbxMesh* m = nullptr;
    switch (a->GetAttributeType()) {
        case KFbxNodeAttribute::eMESH: m = TriangulateMesh(static_cast<KFbxMesh*>(a)); break;
        case KFbxNodeAttribute::ePATCH: m = TriangulatePatch(static_cast<KFbxPatch*>(a)); break;
        case KFbxNodeAttribute::eNURBS_SURFACE:
            // The conversion changes the node's attribute and may destroy the old one, so the
            // pointer must be fetched again before use.
            if (!ConvertNurbsSurfaceToNurbInPlace(node)) return false;
            a = node->GetNodeAttribute();
            if (!a || a->GetAttributeType() != KFbxNodeAttribute::eNURB) return false;
            m = TriangulateNurb(static_cast<KFbxNurb*>(a));
            break;
        case KFbxNodeAttribute::eNURB: m = TriangulateNurb(static_cast<KFbxNurb*>(a)); break;
        default:
            mError = "The node's attribute cannot be triangulated.";
            return false;
    }
    // On failure the node keeps its attribute; for a NURBS surface that is by now the converted
    // KFbxNurb.
    if (!m) return false;
    m->SetName(a->GetName());
    node->SetNodeAttribute(m);
    // The cast holds because each case that gets this far is a geometry type. It has to happen
    // before the old attribute is destroyed.
    TransferShapeAnimation(*static_cast<KFbxGeometry*>(a), *m);
    // A surface other nodes still use stays for them.
    if (a->GetNodeCount() == 0) a->Destroy();
    return true;
}

}  // namespace fbx
