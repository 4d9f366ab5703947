/*
 * Turns animation layers and node settings into global matrices and property values for one moment
 * in time. For a node, the first layer's curves replace the static translation, rotation and
 * scaling, later layers are blended on top, limits clamp the result, and rotation, pivots and the
 * parent's global matrix are then combined. This relies on the base class: mLayers must already
 * hold the layers for this stack and time, and the parent's record in mState must already be
 * evaluated. Plain properties take a shorter path that walks the stack's layers itself and blends
 * component by component.
 */
#include "fbx/evaluation/KFbxAnimEvalClassic.h"

#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/evaluation/KFbxAnimMath.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/scene/KFbxNode.h"

#include <cmath>

namespace fbx {

KFBXOBJECT_IMPLEMENT(KFbxAnimEvalClassic, "AnimationEvaluator", "", "")

namespace {

using detail::Mat3;
using detail::Quat;

// Selects the blend formula in BlendLayer; rotation and scaling also demand a curve node with at
// least three channels.
enum EKind { kGeneric, kRotation, kScaling };

// Reads a property's static value as doubles and returns how many were written. A return of 0
// means the type is not handled or max is too small, and out is then untouched.
int Components(const KFbxProperty& p, double* out, int max) {
    switch (p.GetPropertyDataType().GetType()) {
    case eBOOL1: case eBYTE1: case eUBYTE1: case eSHORT1: case eUSHORT1: case eINTEGER1: case eUINTEGER1:
    case eLONGLONG1: case eULONGLONG1: case eHALFFLOAT: case eFLOAT1: case eDOUBLE1: case eENUM:
        if (max < 1) return 0;
        out[0] = p.Get<double>();
        return 1;
    case eDOUBLE2: {
        if (max < 2) return 0;
        const fbxDouble2 v = p.Get<fbxDouble2>();
        out[0] = v[0]; out[1] = v[1];
        return 2;
    }
    case eDOUBLE3: {
        if (max < 3) return 0;
        const fbxDouble3 v = p.Get<fbxDouble3>();
        for (int i = 0; i < 3; ++i) out[i] = v[i];
        return 3;
    }
    case eDOUBLE4: {
        if (max < 4) return 0;
        const fbxDouble4 v = p.Get<fbxDouble4>();
        for (int i = 0; i < 4; ++i) out[i] = v[i];
        return 4;
    }
    case eDOUBLE44: {
        if (max < 16) return 0;
        const fbxDouble44 m = p.Get<fbxDouble44>();
        // Row by row: element 6 comes from row 1, column 2.
        for (int i = 0; i < 16; ++i) out[i] = m[i / 4][i % 4];
        return 16;
    }
    default: return 0;
    }
}

// Layer weight (0..1) at a time: the "Weight" property, or its curve in the layer.
double LayerWeight(KFbxAnimLayer* layer, KTime time) {
    KFbxProperty w = layer->Weight();
    double weight = w.Get<double>();
    if (KFbxAnimCurveNode* cn = KFbxGetCurveNode(w, layer, false)) {
        // Starts as the static weight, which therefore stands if Evaluate writes nothing.
        double v = weight;
        cn->Evaluate(&v, 1, time);
        weight = v;
    }
    // Percent to fraction, without clamping: 50 gives 0.5 and 150 gives 1.5.
    return weight / 100.0;
}

// Mode 0 adds, mode 1 replaces and mode 2 mixes; other modes leave a alone. With a = 10, v = 20
// and w = 0.25 the results are 15, 5 and 12.5. Mode 1 drops a completely, so a low weight shrinks
// the value towards 0, not towards the layers below.
void BlendGeneric(double* a, const double* v, int n, int mode, double w) {
    for (int c = 0; c < n; ++c) {
        switch (mode) {
        case 0: a[c] = a[c] + w * v[c]; break;
        case 1: a[c] = w * v[c]; break;
        case 2: a[c] = w * v[c] + (1.0 - w) * a[c]; break;
        default: break;
        }
    }
}

// Accumulation 1 blends the three angles as plain numbers; accumulation 0 goes through quaternions
// in the node's rotation order. The quaternion path cannot keep full turns: 370 degrees cannot be
// told from 10 once it has become a matrix.
void BlendRotation(double* a, const double* v, int mode, double w, int accumulation, int order) {
    if (accumulation == 1) {
        BlendGeneric(a, v, 3, mode, w);
        return;
    }
    // Unknown modes must be stopped here, because the last branch below would treat them as mode
    // 2.
    if (accumulation != 0 || mode < 0 || mode > 2) return;
    const Quat qa = detail::MatrixToQuat(detail::EulerToMatrix(order, a));
    const Quat qv = detail::MatrixToQuat(detail::EulerToMatrix(order, v));
    Quat q;
    if (mode == 0) q = detail::QuatMul(qa, detail::QuatPow(qv, w));
    else if (mode == 1) q = detail::QuatPow(qv, w);
    else q = detail::QuatSlerp(qa, qv, w);
    detail::MatrixToEuler(order, detail::QuatToMatrix(q), a);
}

// Accumulation 0 blends by multiplying powers, accumulation 1 by adding. With a = 2, v = 8 and w =
// 0.5, mode 0 gives 2 * 8^0.5 = 5.66 against 6, and mode 2 gives 4 against 5.
void BlendScaling(double* a, const double* v, int mode, double w, int accumulation) {
    for (int c = 0; c < 3; ++c) {
        // pow of a negative base with a fractional exponent is NaN, so the power formulas use
        // magnitudes and lose the sign; the additive formulas keep it.
        const double av = std::fabs(a[c]), vv = std::fabs(v[c]);
        if (accumulation == 0) {
            switch (mode) {
            case 0: a[c] = av * std::pow(vv, w); break;
            case 1: a[c] = std::pow(vv, w); break;
            case 2: a[c] = std::pow(vv, w) * std::pow(av, 1.0 - w); break;
            default: break;
            }
        } else if (accumulation == 1) {
            switch (mode) {
            case 0: a[c] = a[c] + w * v[c]; break;
            case 1: a[c] = w * v[c]; break;
            case 2: a[c] = (1.0 - w) * a[c] + w * v[c]; break;
            default: break;
            }
        }
    }
}

// One later layer's contribution to a transform property.
void BlendLayer(KFbxAnimLayer* layer, const KFbxProperty& prop, KTime time, double* a, EKind kind, int order) {
    KFbxAnimCurveNode* cn = KFbxGetCurveNode(prop, layer, false);
    // A layer with no curve node for the property contributes nothing, even in replace mode.
    if (!cn) return;
    // Seeded with the value so far, so a component Evaluate does not write blends against itself.
    double v[3] = {a[0], a[1], a[2]};
    const int n = int(cn->GetChannelsCount()) < 3 ? int(cn->GetChannelsCount()) : 3;
    cn->Evaluate(v, 3, time);
    int mode = layer->BlendMode().Get<int>();
    // A bypass for this property type forces replace mode; the layer weight still applies.
    if (layer->GetBlendModeBypass(int(prop.GetPropertyDataType().GetType()))) mode = 1;
    const double w = LayerWeight(layer, time);
    switch (kind) {
    case kGeneric: BlendGeneric(a, v, n, mode, w); break;
    case kRotation:
        if (n == 3) BlendRotation(a, v, mode, w, layer->RotationAccumulationMode().Get<int>(), order);
        break;
    case kScaling:
        if (n == 3) BlendScaling(a, v, mode, w, layer->ScaleAccumulationMode().Get<int>());
        break;
    }
}

// Each bound has its own switch per axis. The maximum is tested last, so it wins if the minimum
// lies above it.
void Clamp(const KFbxNodeLimit& l, double* v) {
    if (!l.mActive) return;
    for (int a = 0; a < 3; ++a) {
        if (l.mMinActive[a] && v[a] < l.mMin[a]) v[a] = l.mMin[a];
        if (l.mMaxActive[a] && v[a] > l.mMax[a]) v[a] = l.mMax[a];
    }
}

Mat3 Upper(const KFbxXMatrix& m) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.mData[i][j];
    return r;
}

}  // namespace

void KFbxAnimEvalClassic::Construct(const KFbxObject* from) {
    KFbxAnimEvaluator::Construct(from);
    SetObjectFlags(eSYSTEM_FLAG, true);
}

void KFbxAnimEvalClassic::EvaluateNodeTransform(KFbxNodeEvalRecord& rec, KFbxNode* node, KTime time,
                                                KFbxAnimStack* stack, int pivotSet, bool /*applyConstraints*/) {
    if (!node) return;
    // Must come before the transform data is used. The early return above is the function's single
    // one, so this switch is paired with the one back to the source set at the end.
    if (pivotSet == KFbxNode::eDESTINATION_SET) node->LoadPivotSet(KFbxNode::eDESTINATION_SET);
    const KFbxNodeTransformData& td = node->GetTransformData();
    // The lookup by name happens once per record; a record that is replaced looks its properties
    // up again.
    if (!rec.mPropsFound) {
        rec.mProps[0] = node->FindProperty("Lcl Translation");
        rec.mProps[1] = node->FindProperty("Lcl Rotation");
        rec.mProps[2] = node->FindProperty("Lcl Scaling");
        rec.mPropsFound = true;
    }
    const KFbxProperty* props = rec.mProps;
    double* out[3] = {rec.mT, rec.mR, rec.mS};
    const int order = int(td.mRotationOrder);
    const bool animated = stack && time != KTIME_INFINITE;

    // The first layer's curve nodes (looked up once per layer, again when its
    // members change) replace the static values; properties they fully cover are
    // not read.
    KFbxAnimCurveNode* first[3] = {nullptr, nullptr, nullptr};
    // The number in mLayers is the layer's position in the stack, and muted layers are absent. If
    // layer 0 is muted, first stays null and later layers blend onto the static values. Layer 0
    // itself is applied in full: its weight and blend mode are not consulted.
    if (animated && !mLayers.empty() && mLayers.front().first == 0) {
        KFbxAnimLayer* layer = mLayers.front().second;
        if (rec.mCachedLayer != layer || rec.mCachedLayerChange != layer->GetChangeCount()) {
            for (int k = 0; k < 3; ++k) rec.mCurveNodes[k] = KFbxGetCurveNode(props[k], layer, false);
            rec.mCachedLayer = layer;
            rec.mCachedLayerChange = layer->GetChangeCount();
        }
        for (int k = 0; k < 3; ++k) first[k] = rec.mCurveNodes[k];
    }
    for (int k = 0; k < 3; ++k) {
        // With fewer than three channels the static value is still needed, and it has to be
        // written before Evaluate overwrites the animated components.
        if (first[k] && first[k]->GetChannelsCount() >= 3) continue;
        const fbxDouble3 v = props[k].Get<fbxDouble3>();
        for (int c = 0; c < 3; ++c) out[k][c] = v[c];
    }
    for (int k = 0; k < 3; ++k)
        if (first[k]) first[k]->Evaluate(out[k], 3, time);
    if (animated) {
        for (const auto& [p, layer] : mLayers) {
            if (p == 0) continue;
            BlendLayer(layer, props[0], time, rec.mT, kGeneric, order);
            BlendLayer(layer, props[1], time, rec.mR, kRotation, order);
            BlendLayer(layer, props[2], time, rec.mS, kScaling, order);
        }
    }
    // Clamping the blended result means the record's mT, mR and mS hold limited values, which the
    // base class getters return.
    Clamp(td.mTranslationLimits, rec.mT);
    Clamp(td.mRotationLimits, rec.mR);
    Clamp(td.mScalingLimits, rec.mS);

    // Rotation: in the node's order between pre- and post-rotation when rotation is
    // active (points: inverse post-rotation, then the rotation, then pre-rotation).
    Mat3 Q;
    if (td.mRotationLimits.mActive) {
        const double pre[3] = {td.mPreRotation[0], td.mPreRotation[1], td.mPreRotation[2]};
        const double post[3] = {td.mPostRotation[0], td.mPostRotation[1], td.mPostRotation[2]};
        Q = detail::EulerToMatrix(order, rec.mR);
        // For a rotation matrix the transpose is the inverse. The left factor acts first on row
        // vectors.
        if (post[0] != 0 || post[1] != 0 || post[2] != 0) Q = detail::EulerToMatrix(0, post).Transposed() * Q;
        if (pre[0] != 0 || pre[1] != 0 || pre[2] != 0) Q = Q * detail::EulerToMatrix(0, pre);
    } else {
        // Without active rotation limits data, the node's rotation order and its pre- and
        // post-rotation are ignored and order 0 is used.
        Q = detail::EulerToMatrix(0, rec.mR);
    }

    // Pivot translation: scaling about the scaling pivot, scaling offset, rotation
    // about the rotation pivot, rotation offset.
    const std::uint32_t f = td.mFlags;
    double u[3] = {0, 0, 0};
    // Scaling about p maps x to x * s + (1 - s) * p. With p = 10 and s = 2 the term is -10, and
    // the pivot itself stays at 10 * 2 - 10 = 10.
    if (f & KFbxNodeTransformData::eSCALING_PIVOT)
        for (int c = 0; c < 3; ++c) u[c] += (1.0 - rec.mS[c]) * td.mScalingPivot[c];
    if (f & KFbxNodeTransformData::eSCALING_OFFSET)
        for (int c = 0; c < 3; ++c) u[c] += td.mScalingOffset[c];
    // in and res must be different arrays, since in is read again for every output component.
    auto rotate = [&](const double in[3], double res[3]) {
        for (int j = 0; j < 3; ++j) res[j] = in[0] * Q.m[0][j] + in[1] * Q.m[1][j] + in[2] * Q.m[2][j];
    };
    // Adds (u - pivot) * Q + pivot. For a 90 degree z turn with u = 0 and pivot (1, 0, 0) this is
    // (1, -1, 0); the turned pivot (0, 1, 0) plus that lands back on (1, 0, 0).
    if (f & KFbxNodeTransformData::eROTATION_PIVOT) {
        double d[3], r[3];
        for (int c = 0; c < 3; ++c) d[c] = u[c] - td.mRotationPivot[c];
        rotate(d, r);
        for (int c = 0; c < 3; ++c) u[c] = r[c] + td.mRotationPivot[c];
    } else if (f & (KFbxNodeTransformData::eSCALING_PIVOT | KFbxNodeTransformData::eSCALING_OFFSET)) {
        double r[3];
        rotate(u, r);
        for (int c = 0; c < 3; ++c) u[c] = r[c];
    }
    if (f & KFbxNodeTransformData::eROTATION_OFFSET)
        for (int c = 0; c < 3; ++c) u[c] += td.mRotationOffset[c];
    const double t[3] = {rec.mT[0] + u[0], rec.mT[1] + u[1], rec.mT[2] + u[2]};

    Mat3 M;
    double gt[3];
    const KFbxNodeEvalRecord* parent = rec.mParent >= 0 ? &mState.Record(rec.mParent) : nullptr;
    if (!parent) {
        M = Mat3::Diagonal(rec.mS[0], rec.mS[1], rec.mS[2]) * Q;
        for (int c = 0; c < 3; ++c) gt[c] = t[c];
    } else {
        // Parent rotation and scaling from its global matrix.
        const Mat3 PG = Upper(parent->mGlobal);
        double sp[3];
        for (int i = 0; i < 3; ++i)
            sp[i] = std::sqrt(PG.m[i][0] * PG.m[i][0] + PG.m[i][1] * PG.m[i][1] + PG.m[i][2] * PG.m[i][2]);
        const double det = PG.m[0][0] * (PG.m[1][1] * PG.m[2][2] - PG.m[1][2] * PG.m[2][1]) -
                           PG.m[0][1] * (PG.m[1][0] * PG.m[2][2] - PG.m[1][2] * PG.m[2][0]) +
                           PG.m[0][2] * (PG.m[1][0] * PG.m[2][1] - PG.m[1][1] * PG.m[2][0]);
        if (det < 0)
            for (double& s : sp) s = -s;
        // Starting from the identity leaves a usable axis where a parent row has zero length and
        // cannot be divided.
        Mat3 RP = Mat3::Identity();
        for (int i = 0; i < 3; ++i)
            if (sp[i] != 0.0)
                for (int j = 0; j < 3; ++j) RP.m[i][j] = PG.m[i][j] / sp[i];
        switch (td.mInheritType) {
        // The parent's scaling acts after the child's rotation, along the parent's axes, which can
        // shear the child.
        case eINHERIT_RSrs:
            M = Mat3::Diagonal(rec.mS[0], rec.mS[1], rec.mS[2]) * Q * Mat3::Diagonal(sp[0], sp[1], sp[2]) * RP;
            break;
        // Divides the parent's own scaling out and keeps that of its ancestors: a global 6 with a
        // local 2 leaves 3.
        case eINHERIT_Rrs: {
            double s2[3];
            for (int c = 0; c < 3; ++c) s2[c] = parent->mS[c] != 0.0 ? sp[c] / parent->mS[c] : sp[c];
            M = Mat3::Diagonal(rec.mS[0], rec.mS[1], rec.mS[2]) * Q * Mat3::Diagonal(s2[0], s2[1], s2[2]) * RP;
            break;
        }
        // The parent's scaling is merged into the child's before rotating, so it acts along the
        // child's axes and this step adds no shear.
        default:
            M = Mat3::Diagonal(rec.mS[0] * sp[0], rec.mS[1] * sp[1], rec.mS[2] * sp[2]) * Q * RP;
            break;
        }
        // Position goes through the parent's full global matrix whatever the inherit type.
        const KFbxVector4 p = parent->mGlobal.MultT(KFbxVector4(t[0], t[1], t[2], 1.0));
        for (int c = 0; c < 3; ++c) gt[c] = p[c];
    }
    KFbxXMatrix& g = rec.mGlobal;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) g.mData[i][j] = M.m[i][j];
        g.mData[i][3] = 0.0;
    }
    for (int c = 0; c < 3; ++c) g.mData[3][c] = gt[c];
    g.mData[3][3] = 1.0;
    // The local matrix is rebuilt from the new global one when it is next requested.
    rec.mLocalValid = false;
    if (pivotSet == KFbxNode::eDESTINATION_SET) node->LoadPivotSet(KFbxNode::eSOURCE_SET);
}

// Leaves result empty for an invalid property or an unhandled type; without a stack or a finite
// time it holds the static value.
void KFbxAnimEvalClassic::EvaluatePropertyValue(std::vector<double>& result, const KFbxProperty& property,
                                                KTime time, KFbxAnimStack* stack) {
    result.clear();
    if (!property.IsValid()) return;
    double base[16];
    const int n = Components(property, base, 16);
    if (n == 0) return;
    result.assign(base, base + n);
    if (!stack || time == KTIME_INFINITE) return;
    if (mLayerValues.size() < std::size_t(n)) mLayerValues.resize(std::size_t(n));
    const int layers = stack->GetMemberCount<KFbxAnimLayer>();
    for (int p = 0; p < layers; ++p) {
        KFbxAnimLayer* layer = stack->GetMember<KFbxAnimLayer>(p);
        if (!layer || layer->Mute().Get<bool>()) continue;
        KFbxAnimCurveNode* cn = KFbxGetCurveNode(property, layer, false);
        if (!cn) continue;
        const int cc = int(cn->GetChannelsCount());
        const int m = cc < n ? cc : n;
        for (int c = 0; c < n; ++c) mLayerValues[std::size_t(c)] = result[std::size_t(c)];
        cn->Evaluate(mLayerValues.data(), m, time);
        // Weight and blend mode of layer 0 play no part. If that layer is muted, the next ones
        // blend onto the static value.
        if (p == 0) {
            // The first layer gives the animated value itself, as for transforms.
            for (int c = 0; c < m; ++c) result[std::size_t(c)] = mLayerValues[std::size_t(c)];
            continue;
        }
        int mode = layer->BlendMode().Get<int>();
        if (layer->GetBlendModeBypass(int(property.GetPropertyDataType().GetType()))) mode = 1;
        // Even rotation and scaling properties are blended per component here, with no quaternion
        // or power formulas and no limits.
        BlendGeneric(result.data(), mLayerValues.data(), m, mode, LayerWeight(layer, time));
    }
}

}  // namespace fbx
