/*
 * Checks animation evaluation: layer blending, limits, caching, node transforms and the Euler and
 * quaternion maths beneath them. The fixture builds a scene with one stack, one base layer and one
 * node, and the helpers put curves or constant channel values on node properties. The tests then
 * ask the evaluator for a value at a time and compare it with numbers worked out by hand or with a
 * product of simple matrices. Matrices follow the row-vector convention, so the leftmost factor of
 * a product acts first and the translation sits in row 3. Tests that change layers or pivots
 * between queries call Reset before asking again.
 */
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/evaluation/KFbxAnimEvalClassic.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/evaluation/KFbxAnimMath.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxNode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fbx;

namespace {

KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

// Translation, Scaling and AxisRot each build a matrix with a single effect, so an expected
// transform can be written as a plain product that does not depend on the evaluator.
KFbxXMatrix Translation(const fbxDouble3& t) { return KFbxXMatrix(KFbxVector4(t[0], t[1], t[2]), KFbxVector4(0, 0, 0), KFbxVector4(1, 1, 1)); }
KFbxXMatrix Scaling(const fbxDouble3& s) { return KFbxXMatrix(KFbxVector4(0, 0, 0), KFbxVector4(0, 0, 0), KFbxVector4(s[0], s[1], s[2])); }
KFbxXMatrix AxisRot(int axis, double deg) {
    KFbxVector4 r(0, 0, 0);
    r[axis] = deg;
    return KFbxXMatrix::RotationFromEuler(r);
}
// Rotation in an order, built from single-axis rotations (first-named axis first).
KFbxXMatrix OrderedRotation(int order, const fbxDouble3& r) {
    // Each row lists the axes in the order they are applied: order 5, for example, turns about Z,
    // then Y, then X. Row 6 repeats row 0, so order 6 is expected to behave like XYZ.
    static const int axes[7][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};
    const int* a = axes[order];
    // Each angle is looked up by its axis and not by its place in the order, so r stays in X, Y, Z
    // layout for all orders.
    return AxisRot(a[0], r[a[0]]) * AxisRot(a[1], r[a[1]]) * AxisRot(a[2], r[a[2]]);
}
fbxDouble3 Neg(const fbxDouble3& v) { return fbxDouble3(-v[0], -v[1], -v[2]); }

// Compares all sixteen entries and names the row and column in the message, which shows whether a
// mismatch lies in the rotation and scale part or in the translation row.
void ExpectNear(const KFbxXMatrix& a, const KFbxXMatrix& b, double tol, const std::string& what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.mData[r][c], b.mData[r][c], tol) << what << " [" << r << "][" << c << "]";
}

class EvalFixture : public ::testing::Test {
protected:
    // The stack and its base layer exist before the evaluator is first requested, so that the
    // evaluator can pick up that stack as its context. The node is put under the root, which
    // leaves its global transform equal to its local one in the simple tests.
    void SetUp() override {
        mManager = KFbxSdkManager::Create();
        ASSERT_NE(mManager, nullptr);
        mScene = KFbxScene::Create(mManager, "scene");
        mStack = KFbxAnimStack::Create(mScene, "Take 001");
        mBase = AddLayer("Base");
        mNode = KFbxNode::Create(mScene, "node");
        mScene->GetRootNode()->AddChild(mNode);
        mEval = mScene->GetEvaluator<KFbxAnimEvaluator>();
        ASSERT_NE(mEval, nullptr);
    }
    void TearDown() override {
        if (mManager) mManager->Destroy();
    }
    // The order of the calls matters: the first layer added to the stack supplies the starting
    // value, and later ones are blended onto it.
    KFbxAnimLayer* AddLayer(const char* name) {
        KFbxAnimLayer* l = KFbxAnimLayer::Create(mScene, name);
        mStack->AddMember(l);
        return l;
    }
    // A linear X/Y/Z curve on a node property in a layer: value a at 0 s, b at 1 s.
    void Animate(KFbxNode* node, const char* prop, KFbxAnimLayer* layer, const fbxDouble3& a, const fbxDouble3& b) {
        KFbxProperty p = node->FindProperty(prop);
        const char* ch[3] = {"X", "Y", "Z"};
        // The true argument asks for the curve to be created when it is missing. With linear keys
        // the value at 0.5 s is the midpoint: 0 and 10 give 5. A failed ASSERT leaves only this
        // helper, not the calling test.
        for (int i = 0; i < 3; ++i) {
            KFbxAnimCurve* c = KFbxGetCurve(p, layer, ch[i], true);
            ASSERT_NE(c, nullptr);
            int k = c->KeyAdd(Sec(0));
            c->KeySet(k, Sec(0), float(a[i]), KFCURVE_INTERPOLATION_LINEAR);
            k = c->KeyAdd(Sec(1));
            c->KeySet(k, Sec(1), float(b[i]), KFCURVE_INTERPOLATION_LINEAR);
        }
    }
    // A curve node in a layer holding constant channel values, without curves.
    void Constant(KFbxNode* node, const char* prop, KFbxAnimLayer* layer, const fbxDouble3& v) {
        // Channels 0, 1 and 2 take X, Y and Z. Without keys the value is the same at any time,
        // which keeps the blending cases free of interpolation.
        KFbxAnimCurveNode* cn = KFbxGetCurveNode(node->FindProperty(prop), layer, true);
        ASSERT_NE(cn, nullptr);
        for (int i = 0; i < 3; ++i) cn->SetChannelValue(i, v[i]);
    }

    KFbxSdkManager* mManager = nullptr;
    KFbxScene* mScene = nullptr;
    KFbxAnimStack* mStack = nullptr;
    KFbxAnimLayer* mBase = nullptr;
    KFbxNode* mNode = nullptr;
    KFbxAnimEvaluator* mEval = nullptr;
};

}  // namespace

TEST_F(EvalFixture, EvaluatorIsSystemObjectWithFirstStackContext) {
    EXPECT_TRUE(mEval->Is<KFbxAnimEvalClassic>());
    EXPECT_TRUE(mEval->GetObjectFlags(KFbxObject::eSYSTEM_FLAG));
    // No context was set by hand, so this is the stack made in SetUp. Creating another stack is
    // followed by an explicit SetContext to switch.
    EXPECT_EQ(mEval->GetContext(), mStack);
    KFbxAnimStack* other = KFbxAnimStack::Create(mScene, "other");
    mEval->SetContext(other);
    EXPECT_EQ(mEval->GetContext(), other);
}

TEST_F(EvalFixture, FirstLayerReplacesStaticValues) {
    mNode->FindProperty("Lcl Translation").Set(fbxDouble3(1, 2, 3));
    // Only X gets a curve, so Y and Z must fall back to the static 2 and 3. The single constant
    // key at 0 s also supplies the value at 0.5 s.
    KFbxAnimCurve* x = KFbxGetCurve(mNode->FindProperty("Lcl Translation"), mBase, "X", true);
    int k = x->KeyAdd(Sec(0));
    x->KeySet(k, Sec(0), 10.0f, KFCURVE_INTERPOLATION_CONSTANT);
    const KFbxVector4 t = mEval->GetNodeLocalTranslation(mNode, Sec(0.5));
    EXPECT_DOUBLE_EQ(t[0], 10.0);  // not 1 + 10: the first layer is not blended
    EXPECT_DOUBLE_EQ(t[1], 2.0);
    EXPECT_DOUBLE_EQ(t[2], 3.0);
    // Static evaluation ignores the animation.
    EXPECT_DOUBLE_EQ(mEval->GetNodeLocalTranslation(mNode, KTIME_INFINITE)[0], 1.0);
}

TEST_F(EvalFixture, SecondLayerBlends) {
    // With weight w as a fraction, additive gives base + w * layer: 7 + 0.5 * 10 = 12. Override
    // gives w * layer and drops the base: 5, 0, 0. Override passthrough mixes both: 7 * 0.5 + 10 *
    // 0.5 = 8.5, and 8 * 0.5 = 4 on Y.
    struct Case { int mode; double weight; fbxDouble3 base, layer, expected; } cases[] = {
        {1, 50, {7, 8, 9}, {10, 0, 0}, {5, 0, 0}},        // override, half weight
        {0, 50, {7, 8, 9}, {10, 0, 0}, {12, 8, 9}},       // additive
        {2, 50, {7, 8, 9}, {10, 0, 0}, {8.5, 4, 4.5}},    // override passthrough
        {0, 100, {1, 1, 1}, {2, 3, 4}, {3, 4, 5}},
        {7, 100, {1, 1, 1}, {2, 3, 4}, {1, 1, 1}},        // unknown mode: unchanged
    };
    for (const Case& c : cases) {
        // Empties the stack, including the layer from SetUp or the previous case, so the layer
        // named "base" is again the first one.
        mStack->ClearMembers();
        KFbxAnimLayer* base = AddLayer("base");
        KFbxAnimLayer* second = AddLayer("second");
        Constant(mNode, "Lcl Translation", base, c.base);
        Constant(mNode, "Lcl Translation", second, c.layer);
        second->BlendMode().Set(c.mode);
        second->Weight().Set(c.weight);
        // Each case queries the same node at the same time, so the evaluator is reset to make it
        // compute from the new layers and not return an earlier result.
        mEval->Reset();
        const KFbxVector4 t = mEval->GetNodeLocalTranslation(mNode, Sec(0.5));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], c.expected[i], 1e-9) << "mode " << c.mode << " axis " << i;
    }
}

TEST_F(EvalFixture, MutedAndBypassedLayers) {
    mNode->FindProperty("Lcl Translation").Set(fbxDouble3(1, 1, 1));
    KFbxAnimLayer* second = AddLayer("second");
    Constant(mNode, "Lcl Translation", mBase, {100, 100, 100});
    Constant(mNode, "Lcl Translation", second, {4, 4, 4});
    // The muted base drops out entirely: 1 + 4 = 5, with no trace of its 100. The second layer
    // does not take over the replacing role of a first layer.
    mBase->Mute().Set(true);  // the second layer now blends onto the static values
    EXPECT_DOUBLE_EQ(mEval->GetNodeLocalTranslation(mNode, Sec(0))[0], 5.0);
    // Bypass for the property's data type makes the layer override.
    second->SetBlendModeBypass(eDOUBLE3, true);
    mEval->Reset();
    EXPECT_DOUBLE_EQ(mEval->GetNodeLocalTranslation(mNode, Sec(0))[0], 4.0);
    // The layer weight can be animated in the layer itself.
    KFbxAnimCurve* w = KFbxGetCurve(second->Weight(), second, nullptr, true);
    ASSERT_NE(w, nullptr);
    int k = w->KeyAdd(Sec(0));
    // A weight of 25 scales the overriding value: 0.25 * 4 = 1. If the layer were still additive,
    // the result would be 1 + 1 = 2.
    w->KeySet(k, Sec(0), 25.0f, KFCURVE_INTERPOLATION_CONSTANT);
    mEval->Reset();
    EXPECT_DOUBLE_EQ(mEval->GetNodeLocalTranslation(mNode, Sec(0))[0], 1.0);
}

TEST_F(EvalFixture, ScalingLayers) {
    // Mode 0 multiplies the layers, 3 * 2 = 6, and mode 1 adds them, 3 + 2 = 5. The layer weight
    // stays at its default.
    struct Case { int accumulation; double expected; } cases[] = {{0, 6.0}, {1, 5.0}};
    for (const Case& c : cases) {
        mStack->ClearMembers();
        KFbxAnimLayer* base = AddLayer("base");
        KFbxAnimLayer* second = AddLayer("second");
        Constant(mNode, "Lcl Scaling", base, {3, 3, 3});
        Constant(mNode, "Lcl Scaling", second, {2, 2, 2});
        second->ScaleAccumulationMode().Set(c.accumulation);
        mEval->Reset();
        const KFbxVector4 s = mEval->GetNodeLocalScaling(mNode, Sec(0));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], c.expected, 1e-9) << c.accumulation;
    }
}

TEST_F(EvalFixture, RotationLayersAsQuaternions) {
    KFbxAnimLayer* second = AddLayer("second");
    Constant(mNode, "Lcl Rotation", mBase, {0, 0, 30});
    Constant(mNode, "Lcl Rotation", second, {0, 0, 60});
    // Both rotations turn about Z alone, so the expected angles can be added by hand: 30 + 0.5 *
    // 60 = 60.
    second->Weight().Set(50.0);
    // Additive: 30 degrees, then half of 60.
    KFbxVector4 r = mEval->GetNodeLocalRotation(mNode, Sec(0));
    EXPECT_NEAR(r[0], 0, 1e-9);
    EXPECT_NEAR(r[1], 0, 1e-9);
    EXPECT_NEAR(r[2], 60, 1e-9);
    // Spherical interpolation halfway from 30 to 60.
    second->BlendMode().Set(2);
    mEval->Reset();
    EXPECT_NEAR(mEval->GetNodeLocalRotation(mNode, Sec(0))[2], 45, 1e-9);
    // Per-angle accumulation.
    second->RotationAccumulationMode().Set(1);
    // Back to additive, now on the angles themselves: 30 + 0.5 * 60 = 60. About a single axis this
    // agrees with the quaternion result above.
    second->BlendMode().Set(0);
    mEval->Reset();
    EXPECT_NEAR(mEval->GetNodeLocalRotation(mNode, Sec(0))[2], 60, 1e-9);
}

TEST_F(EvalFixture, LimitsClampValues) {
    // At 1 s the unlimited values are 10, -10 and 10, so X passes its maximum of 4 and Y its
    // minimum of -2.
    Animate(mNode, "Lcl Translation", mBase, {0, 0, 0}, {10, -10, 10});
    mNode->FindProperty("TranslationActive").Set(true);
    mNode->FindProperty("TranslationMaxX").Set(true);
    mNode->FindProperty("TranslationMinY").Set(true);
    // The zeros in these vectors belong to limits that are not switched on. Z keeps its 10
    // although the maximum vector holds 0 there.
    mNode->FindProperty("TranslationMax").Set(fbxDouble3(4, 0, 0));
    mNode->FindProperty("TranslationMin").Set(fbxDouble3(0, -2, 0));
    // Carries the limit properties over into the node's own state, so it has to follow the last
    // Set and come before the query.
    mNode->UpdatePivotsAndLimitsFromProperties();
    const KFbxVector4 t = mEval->GetNodeLocalTranslation(mNode, Sec(1));
    EXPECT_DOUBLE_EQ(t[0], 4.0);
    EXPECT_DOUBLE_EQ(t[1], -2.0);
    EXPECT_DOUBLE_EQ(t[2], 10.0);  // no active limit on Z
}

TEST_F(EvalFixture, CacheFollowsPropertyChanges) {
    mNode->FindProperty("Lcl Translation").Set(fbxDouble3(1, 0, 0));
    const KTime t = Sec(0.25);
    EXPECT_DOUBLE_EQ(mEval->GetNodeGlobalTransform(mNode, t).mData[3][0], 1.0);
    // There is no Reset in this test on purpose of the check: the Set alone must make the stored
    // transform for time t out of date.
    mNode->FindProperty("Lcl Translation").Set(fbxDouble3(2, 0, 0));
    EXPECT_DOUBLE_EQ(mEval->GetNodeGlobalTransform(mNode, t).mData[3][0], 2.0);
    // A child follows its parent's change at the same time.
    KFbxNode* child = KFbxNode::Create(mScene, "child");
    mNode->AddChild(child);
    child->FindProperty("Lcl Translation").Set(fbxDouble3(0, 1, 0));
    EXPECT_DOUBLE_EQ(mEval->GetNodeGlobalTransform(child, t).mData[3][0], 2.0);
    // The child's own properties do not change here, so its stored global transform is refreshed
    // only if the parent's change is passed down. Its Y offset of 1 has to survive.
    mNode->FindProperty("Lcl Translation").Set(fbxDouble3(5, 0, 0));
    EXPECT_DOUBLE_EQ(mEval->GetNodeGlobalTransform(child, t).mData[3][0], 5.0);
    EXPECT_DOUBLE_EQ(mEval->GetNodeGlobalTransform(child, t).mData[3][1], 1.0);
}

// Global transform with pivots, offsets, pre- and post-rotation in each rotation
// order, against the product of the elementary matrices.
TEST_F(EvalFixture, GlobalTransformMatchesDirectProduct) {
    KFbxNode* parent = mNode;
    KFbxNode* child = KFbxNode::Create(mScene, "child");
    parent->AddChild(child);
    // The parent scales evenly, and an even scale commutes with rotation, so its place relative to
    // the child's rotation does not affect the expected product. InheritTypes uses an uneven
    // scale.
    const fbxDouble3 pT(5, -3, 2), pR(10, 20, 30), pS(2, 2, 2);
    parent->FindProperty("Lcl Translation").Set(pT);
    parent->FindProperty("Lcl Rotation").Set(pR);
    parent->FindProperty("Lcl Scaling").Set(pS);
    parent->UpdatePivotsAndLimitsFromProperties();
    // Row vectors are multiplied from the left, so a point is scaled first, then rotated, then
    // moved.
    const KFbxXMatrix parentGlobal = Scaling(pS) * KFbxXMatrix::RotationFromEuler(KFbxVector4(pR[0], pR[1], pR[2])) * Translation(pT);

    const fbxDouble3 T(1, 2, 3), R(25, -40, 70), S(1.5, 0.5, 2.0);
    const fbxDouble3 Roff(0.5, 0, -1), Rp(1, 2, -0.5), Soff(-0.25, 0.75, 0), Sp(2, -1, 1);
    const fbxDouble3 pre(15, 0, -30), post(0, 45, 10);
    // The loop includes 6, for which OrderedRotation expects the same result as order 0.
    for (int order = 0; order <= 6; ++order) {
        child->FindProperty("Lcl Translation").Set(T);
        child->FindProperty("Lcl Rotation").Set(R);
        child->FindProperty("Lcl Scaling").Set(S);
        child->FindProperty("RotationOffset").Set(Roff);
        child->FindProperty("RotationPivot").Set(Rp);
        child->FindProperty("ScalingOffset").Set(Soff);
        child->FindProperty("ScalingPivot").Set(Sp);
        child->FindProperty("PreRotation").Set(pre);
        child->FindProperty("PostRotation").Set(post);
        child->FindProperty("RotationActive").Set(true);
        child->FindProperty("RotationOrder").Set(order);
        // Pivots, offsets, pre- and post-rotation and the order reach the node through this call.
        // It stands after the Sets, and the Reset then makes the evaluator start afresh.
        child->UpdatePivotsAndLimitsFromProperties();
        mEval->Reset();

        // Read from the left: the inverse post-rotation acts first, then the node's own rotation
        // in the chosen order, then the pre-rotation. The outer two use XYZ whatever the order
        // property says.
        const KFbxXMatrix Q = OrderedRotation(0, post).Inverse() * OrderedRotation(order, R) * OrderedRotation(0, pre);
        // Scaling happens around its pivot: move the pivot to the origin, scale, move back, then
        // apply the scaling offset. The rotation Q gets the same treatment around its own pivot,
        // and the local translation comes last.
        const KFbxXMatrix local = Translation(Neg(Sp)) * Scaling(S) * Translation(Sp) * Translation(Soff) *
                                  Translation(Neg(Rp)) * Q * Translation(Rp) * Translation(Roff) * Translation(T);
        const std::string what = "order " + std::to_string(order);
        // The parent's matrix stands on the right because it acts after the local one. The local
        // transform is checked separately, which tells a wrong local matrix from a wrong
        // combination with the parent.
        ExpectNear(mEval->GetNodeGlobalTransform(child, Sec(0)), local * parentGlobal, 1e-9, what);
        ExpectNear(mEval->GetNodeLocalTransform(child, Sec(0)), local, 1e-9, what + " local");
        // A point through the evaluator's matrix and through the product agree.
        const KFbxVector4 p(0.3, -0.7, 1.1);
        const KFbxVector4 a = mEval->GetNodeGlobalTransform(child, Sec(0)).MultT(p);
        const KFbxVector4 b = (local * parentGlobal).MultT(p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << what;
    }
    // Without "RotationActive" the rotation is plain Euler XYZ and pre/post are ignored.
    child->FindProperty("RotationActive").Set(false);
    // The order is set to 5 and the pre- and post-rotation keep their nonzero values from the
    // loop, so the comparison fails if one of them still has an effect. Pivots and offsets are
    // zeroed to keep the expected product short.
    child->FindProperty("RotationOrder").Set(5);
    child->FindProperty("RotationOffset").Set(fbxDouble3(0, 0, 0));
    child->FindProperty("RotationPivot").Set(fbxDouble3(0, 0, 0));
    child->FindProperty("ScalingOffset").Set(fbxDouble3(0, 0, 0));
    child->FindProperty("ScalingPivot").Set(fbxDouble3(0, 0, 0));
    child->UpdatePivotsAndLimitsFromProperties();
    mEval->Reset();
    const KFbxXMatrix plain = Scaling(S) * OrderedRotation(0, R) * Translation(T);
    ExpectNear(mEval->GetNodeGlobalTransform(child, Sec(0)), plain * parentGlobal, 1e-9, "inactive rotation");
}

TEST_F(EvalFixture, InheritTypes) {
    KFbxNode* parent = mNode;
    KFbxNode* child = KFbxNode::Create(mScene, "child");
    parent->AddChild(child);
    // The parent's scale is uneven and the child turns about X, across the axes scaled by 3 and
    // 0.5. With an even scale, types 0 and 1 would give the same matrix.
    const fbxDouble3 pS(1, 3, 0.5), pR(0, 0, 90), cR(30, 0, 0), cS(2, 1, 1);
    parent->FindProperty("Lcl Rotation").Set(pR);
    parent->FindProperty("Lcl Scaling").Set(pS);
    child->FindProperty("Lcl Rotation").Set(cR);
    child->FindProperty("Lcl Scaling").Set(cS);
    const KFbxXMatrix PR = KFbxXMatrix::RotationFromEuler(KFbxVector4(pR[0], pR[1], pR[2]));
    const KFbxXMatrix CR = KFbxXMatrix::RotationFromEuler(KFbxVector4(cR[0], cR[1], cR[2]));
    // Type 1 leaves the parent's scale between the two rotations, which can shear. Type 0 merges
    // both scales in front, 2 * 1, 1 * 3 and 1 * 0.5, so the rotations follow undisturbed. Type 2
    // uses the child's scale alone.
    struct Case { int type; KFbxXMatrix expected; } cases[] = {
        {1, Scaling(cS) * CR * Scaling(pS) * PR},                                         // RSrs: plain product
        {0, Scaling(fbxDouble3(cS[0] * pS[0], cS[1] * pS[1], cS[2] * pS[2])) * CR * PR},  // RrSs: no shear
        {2, Scaling(cS) * CR * PR},                                                       // Rrs: parent's own scaling out
    };
    for (const Case& c : cases) {
        child->FindProperty("InheritType").Set(c.type);
        child->UpdatePivotsAndLimitsFromProperties();
        mEval->Reset();
        ExpectNear(mEval->GetNodeGlobalTransform(child, Sec(0)), c.expected, 1e-9, "inherit " + std::to_string(c.type));
    }
}

TEST_F(EvalFixture, AnimatedTransformAndBlendedProperty) {
    // Halfway between the keys the translation is 5, 10, 15, read from row 3 of the global matrix.
    Animate(mNode, "Lcl Translation", mBase, {0, 0, 0}, {10, 20, 30});
    const KFbxXMatrix g = mEval->GetNodeGlobalTransform(mNode, Sec(0.5));
    EXPECT_NEAR(g.mData[3][0], 5.0, 1e-6);
    EXPECT_NEAR(g.mData[3][1], 10.0, 1e-6);
    EXPECT_NEAR(g.mData[3][2], 15.0, 1e-6);
    // Blended property value over two layers.
    KFbxAnimLayer* second = AddLayer("second");
    // The second layer is additive by default, so its 1 is added to the interpolated values: 5 + 1
    // = 6 on X and 15 + 1 = 16 on Z.
    Constant(mNode, "Lcl Translation", second, {1, 1, 1});
    std::vector<double> v = mEval->GetPropertyValue(mNode->FindProperty("Lcl Translation"), Sec(0.5));
    // The vector has one entry per component. The size is asserted first because the lines below
    // index into it.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 6.0, 1e-6);
    EXPECT_NEAR(v[2], 16.0, 1e-6);
    // A string-valued property has no numeric value.
    EXPECT_TRUE(mEval->GetPropertyValue(mStack->Description(), Sec(0)).empty());
}

// Euler angles of every rotation order survive the way through a matrix and a
// quaternion, as the rotation blending uses them.
TEST(AnimMath, EulerRoundTripInEveryOrder) {
    // The angles include a middle value close to 90 degrees, outer angles beyond 90 degrees, and
    // no rotation at all.
    const double angles[][3] = {{10, 20, 30}, {-75, 60, 170}, {0, -89, 45}, {120, 10, -150}, {0, 0, 0}};
    for (int order = 0; order <= 5; ++order) {
        for (const auto& a : angles) {
            const detail::Mat3 m = detail::EulerToMatrix(order, a);
            double back[3];
            detail::MatrixToEuler(order, detail::QuatToMatrix(detail::MatrixToQuat(m)), back);
            // Matrices are compared and not angles, because different triples can describe one
            // rotation: in XYZ order, 10, 20, 30 equals 190, 160, 210.
            const detail::Mat3 m2 = detail::EulerToMatrix(order, back);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], m2.m[i][j], 1e-9) << "order " << order;
        }
    }
    // Gimbal lock: the middle angle at 90 degrees still gives the same rotation.
    const double lock[3] = {30, 90, 10};
    for (int order = 0; order <= 5; ++order) {
        double l[3] = {lock[0], lock[1], lock[2]};
        // Put the 90 degrees on the middle axis of this order.
        static const int mid[6] = {1, 2, 2, 0, 0, 1};
        // These three assignments replace all the starting values. For order 3, which turns about
        // Y, X, Z, the middle axis is X and l becomes 90, 30, 10.
        l[mid[order]] = 90;
        l[(mid[order] + 1) % 3] = 30;
        l[(mid[order] + 2) % 3] = 10;
        const detail::Mat3 m = detail::EulerToMatrix(order, l);
        double back[3];
        // At 90 degrees the first and last turns share one axis, so only their combination is
        // determined. The returned angles may differ from l, but they must rebuild the same
        // matrix.
        detail::MatrixToEuler(order, m, back);
        const detail::Mat3 m2 = detail::EulerToMatrix(order, back);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], m2.m[i][j], 1e-9) << "lock order " << order;
    }
    // The row-vector convention of the document model's matrices.
    const double r[3] = {10, 20, 30};
    const KFbxXMatrix ref = KFbxXMatrix::RotationFromEuler(KFbxVector4(10, 20, 30));
    const detail::Mat3 m = detail::EulerToMatrix(0, r);
    // Entries are compared at equal indices with a tight tolerance, so a transposed matrix from
    // EulerToMatrix would fail here.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], ref.mData[i][j], 1e-12);
}

TEST(AnimMath, QuaternionPowerAndSlerp) {
    const double z90[3] = {0, 0, 90};
    const detail::Quat q = detail::MatrixToQuat(detail::EulerToMatrix(0, z90));
    double e[3];
    // Raising a unit quaternion to a power scales its angle and keeps its axis: 90 degrees to the
    // power 0.5 is 45.
    detail::MatrixToEuler(0, detail::QuatToMatrix(detail::QuatPow(q, 0.5)), e);
    EXPECT_NEAR(e[2], 45, 1e-9);
    // A default-constructed quaternion serves as the identity, so a quarter of the way to 90
    // degrees is 22.5.
    const detail::Quat id;
    detail::MatrixToEuler(0, detail::QuatToMatrix(detail::QuatSlerp(id, q, 0.25)), e);
    EXPECT_NEAR(e[2], 22.5, 1e-9);
    // The shorter way round for a quaternion of the opposite sign.
    detail::Quat neg = q;
    // Negating all four parts leaves the rotation itself unchanged. Interpolating towards neg
    // without flipping its sign would go the long way round and end at -135 degrees instead of 45.
    neg.x = -neg.x; neg.y = -neg.y; neg.z = -neg.z; neg.w = -neg.w;
    detail::MatrixToEuler(0, detail::QuatToMatrix(detail::QuatSlerp(id, neg, 0.5)), e);
    EXPECT_NEAR(e[2], 45, 1e-9);
}
