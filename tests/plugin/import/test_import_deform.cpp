// Scenes built in memory and converted: what plays must be what the
// document says (skinned vertices, blend shapes, stacks, names).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkeleton.h"
#include "fbx/scene/KFbxSkin.h"
#include "import_anim_util.h"
#include "koru/Notify.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"

using namespace fbx;

namespace {

// Builds small animated FBX scenes through a fixture, converts them, plays them at chosen times
// and compares the outcome with values worked out by hand or by the FBX evaluator. A test first
// makes nodes, then hangs meshes, skins, clusters, shapes and curves on them. animtest::convert
// turns the scene into a koru graph, play starts an animation, and update sets the time before
// vertices or matrices are read. Where world positions are compared, the expected ones are
// multiplied by the same axis correction that the converted graph carries. Times are given in
// seconds.
KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

const double kPi = 3.14159265358979323846;

// Sends koru's notifications into a string while it lives. It sets the level to WARN, so warnings
// arrive whatever level was set before.
class WarningCapture {
public:
    WarningCapture() : _level(koru::getNotifyLevel()) {
        koru::setNotifyStream(&_out);
        koru::setNotifyLevel(koru::WARN);
    }
    // The stream is detached here because koru was given a raw pointer to _out, which dies with
    // this object. The stream goes back to null, not to one set earlier; the level goes back to
    // the saved one.
    ~WarningCapture() {
        koru::setNotifyStream(nullptr);
        koru::setNotifyLevel(_level);
    }
    std::string text() const { return _out.str(); }

private:
    std::ostringstream _out;
    koru::NotifySeverity _level;
};

struct Influence {
    int point;
    double weight;
};

class DeformFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mManager = KFbxSdkManager::Create();
        ASSERT_NE(mManager, nullptr);
        mScene = KFbxScene::Create(mManager, "");
        mStack = KFbxAnimStack::Create(mScene, "Bend");
        mLayer = KFbxAnimLayer::Create(mScene, "Base");
        mStack->AddMember(mLayer);
    }
    void TearDown() override { mManager->Destroy(); }

    // Without a parent the node goes under the scene root. With bone set it gets a limb skeleton
    // through SetNodeAttribute, which Mesh also calls, so a node should serve as one or the other.
    KFbxNode* Node(const char* name, KFbxNode* parent, const fbxDouble3& t, bool bone = false) {
        KFbxNode* n = KFbxNode::Create(mScene, name);
        (parent ? parent : mScene->GetRootNode())->AddChild(n);
        n->LclTranslation().Set(t);
        if (bone) {
            KFbxSkeleton* s = KFbxSkeleton::Create(mScene, "");
            s->SetSkeletonType(KFbxSkeleton::eLIMB_NODE);
            n->SetNodeAttribute(s);
        }
        return n;
    }
    // Two linear keys, at 0 and 1 second, so the value at t is v0 + (v1 - v0) * t: from 0 to 90 it
    // is 45 at half a second. The assertion ends only this helper, not the calling test.
    void Linear(KFbxProperty p, const char* axis, double v0, double v1, KFbxAnimLayer* layer = nullptr) {
        KFbxAnimCurve* c = KFbxGetCurve(p, layer ? layer : mLayer, axis, true);
        ASSERT_NE(c, nullptr);
        for (auto [t, v] : {std::pair{0.0, v0}, {1.0, v1}}) {
            const int i = c->KeyAdd(Sec(t));
            c->KeySet(i, Sec(t), float(v), KFCURVE_INTERPOLATION_LINEAR);
        }
    }
    KFbxMesh* Mesh(KFbxNode* node, const std::vector<fbxDouble3>& points, const std::vector<std::vector<int>>& polys) {
        KFbxMesh* m = KFbxMesh::Create(mScene, "");
        node->SetNodeAttribute(m);
        m->InitControlPoints(int(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i)
            m->SetControlPointAt(KFbxVector4(points[i][0], points[i][1], points[i][2]), int(i));
        for (const auto& poly : polys) {
            m->BeginPolygon();
            for (int c : poly) m->AddPolygonVertex(c);
            m->EndPolygon();
        }
        return m;
    }
    KFbxSkin* Skin(KFbxMesh* mesh) {
        KFbxSkin* s = KFbxSkin::Create(mScene, "");
        mesh->AddDeformer(s);
        return s;
    }
    // The identity as transform matrix says that the mesh stood at the origin when bound;
    // bindGlobal is the bone's global transform at that moment. Weights and indices are handed on
    // unchecked, which lets a test pass bad ones on purpose.
    void Cluster(KFbxSkin* skin, KFbxNode* link, const KFbxXMatrix& bindGlobal, std::initializer_list<Influence> infl) {
        KFbxCluster* c = KFbxCluster::Create(mScene, "");
        c->SetLink(link);
        c->SetTransformMatrix(KFbxXMatrix());
        c->SetTransformLinkMatrix(bindGlobal);
        for (const Influence& i : infl) c->AddControlPointIndex(i.point, i.weight);
        skin->AddCluster(c);
    }
    // Takes full target positions, not offsets, and weights in percent, where 100 is the full
    // shape. AddShape comes before GetShapeChannel because the channel is asked for by the index
    // it returns. The checks are EXPECT because ASSERT needs a function returning void.
    KFbxShape* Shape(KFbxMesh* mesh, const char* name, const std::vector<fbxDouble3>& points, double w0, double w1) {
        KFbxShape* s = KFbxShape::Create(mScene, name);
        s->InitControlPoints(int(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i)
            s->SetControlPointAt(KFbxVector4(points[i][0], points[i][1], points[i][2]), int(i));
        const int index = mesh->AddShape(s, name);
        EXPECT_GE(index, 0);
        KFbxAnimCurve* c = mesh->GetShapeChannel(index, mLayer, true);
        EXPECT_NE(c, nullptr);
        for (auto [t, v] : {std::pair{0.0, w0}, {1.0, w1}}) {
            const int i = c->KeyAdd(Sec(t));
            c->KeySet(i, Sec(t), float(v), KFCURVE_INTERPOLATION_LINEAR);
        }
        return s;
    }
    static KFbxXMatrix T(double x, double y, double z) {
        return KFbxXMatrix(KFbxVector4(x, y, z), KFbxVector4(0, 0, 0), KFbxVector4(1, 1, 1));
    }
    KFbxSdkManager* mManager = nullptr;
    KFbxScene* mScene = nullptr;
    KFbxAnimStack* mStack = nullptr;
    KFbxAnimLayer* mLayer = nullptr;
};

// Two bones under a translated null: b0 moves along X, b1 turns about Z.
// Control points with known weights; the third point also has a blend
// shape lifting it by 1 in Z.
TEST_F(DeformFixture, SkinnedVerticesAreTheLinearBlendOfTheirBones) {
    // The bind matrices below repeat these rest positions: b0 is at (0, 0, 3) globally and b1, its
    // child, at (1, 0, 3). At t = 0 the bones thus stand in their bind pose and the points don't
    // move.
    KFbxNode* rig = Node("rig", nullptr, fbxDouble3(0, 0, 3));
    KFbxNode* b0 = Node("b0", rig, fbxDouble3(0, 0, 0), true);
    KFbxNode* b1 = Node("b1", b0, fbxDouble3(1, 0, 0), true);
    Linear(b0->LclTranslation(), "X", 0, 2);
    Linear(b1->LclRotation(), "Z", 0, 90);
    KFbxNode* body = Node("body", nullptr, fbxDouble3(0, 0, 0));
    // Points at bind time (global = local: the mesh node is at the origin).
    const std::vector<fbxDouble3> pts = {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {2, 1, 3}};
    KFbxMesh* mesh = Mesh(body, pts, {{0, 1, 2}, {1, 3, 2}});
    KFbxSkin* skin = Skin(mesh);
    // The weights of a point add up to 1: point 1 takes 0.25 from b0 and 0.75 from b1. The
    // expected lambda relies on this when it uses 1 - w0 for b1.
    Cluster(skin, b0, T(0, 0, 3), {{0, 1.0}, {1, 0.25}});
    Cluster(skin, b1, T(1, 0, 3), {{1, 0.75}, {2, 1.0}, {3, 1.0}});
    Shape(mesh, "lift", {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {2, 1, 4}}, 0, 100);

    koru::ref_ptr<koru::Node> root = animtest::convert(*mManager, *mScene);
    ASSERT_TRUE(root.valid());
    ASSERT_TRUE(animtest::play(root.get(), "Bend"));
    const koru::Matrixd C = animtest::correction(*mScene);

    // Hand-computed linear blend at time t (before the axis correction).
    auto expected = [&](int point, double t) {
        const double w0[4] = {1.0, 0.25, 0.0, 0.0};
        const koru::Vec3d lift = point == 3 ? koru::Vec3d(0, 0, t) : koru::Vec3d(0, 0, 0);
        const koru::Vec3d p = koru::Vec3d(pts[point][0], pts[point][1], pts[point][2]) + lift;
        const koru::Vec3d by0 = p + koru::Vec3d(2 * t, 0, 0);
        const koru::Vec3d u = p - koru::Vec3d(1, 0, 3);
        const double a = 0.5 * kPi * t;
        const koru::Vec3d by1 =
            koru::Vec3d(u.x() * std::cos(a) - u.y() * std::sin(a), u.x() * std::sin(a) + u.y() * std::cos(a), u.z()) +
            koru::Vec3d(1 + 2 * t, 0, 3);
        return by0 * w0[point] + by1 * (1.0 - w0[point]);
    };
    for (double t : {0.0, 0.5, 1.0}) {
        animtest::update(root.get(), t);
        const auto geoms = animtest::geometries(root.get());
        ASSERT_EQ(geoms.size(), 1u);
        auto* rg = dynamic_cast<koruAnimation::RigGeometry*>(geoms[0].geometry);
        ASSERT_NE(rg, nullptr);
        auto* source = dynamic_cast<const koruAnimation::MorphGeometry*>(rg->getSourceGeometry());
        ASSERT_NE(source, nullptr) << "a skinned mesh with shapes deforms its morphed form";
        ASSERT_EQ(source->getNumMorphTargets(), 1u);
        // Shape keys are in percent and morph weights are fractions, so the curve from 0 to 100
        // reads as t.
        EXPECT_NEAR(source->getWeight(0), t, 1e-6);
        // Which control point each emitted vertex came from: by its position in
        // the shape-less geometry (the morph target lists the lifted point).
        const koru::Geometry* target = source->getMorphTarget(0);
        const unsigned n = rg->getVertexArray()->getNumElements();
        // Two triangles with three corners apiece; the shared points 1 and 2 are emitted twice.
        ASSERT_EQ(n, 6u);
        for (unsigned i = 0; i < n; ++i) {
            const koru::Vec3d tp = animtest::vertex(*target, i);
            int point = -1;
            // The target already holds point 3 at its lifted height of 4, hence the added 1. A
            // vertex that matches no point leaves -1 and stops the test before pts is indexed with
            // it.
            for (int c = 0; c < 4; ++c) {
                const koru::Vec3d shaped(pts[c][0], pts[c][1], pts[c][2] + (c == 3 ? 1 : 0));
                if ((tp - shaped).length() < 1e-9) point = c;
            }
            ASSERT_GE(point, 0);
            const koru::Vec3d world = animtest::transformPoint(animtest::vertex(*rg, i), geoms[0].world);
            const koru::Vec3d want = animtest::transformPoint(expected(point, t), C);
            EXPECT_NEAR((world - want).length(), 0.0, 1e-5) << "t=" << t << " point " << point;
        }
    }
    koruAnimation::BasicAnimationManager* m = animtest::managerOf(root.get());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->getUnlinkedChannels().empty());
}

// A weight key of 50 gives half the shape's offset; a mesh without skin
// becomes morph geometry with one target per shape.
TEST_F(DeformFixture, BlendShapeWeightFiftyIsHalfTheOffset) {
    KFbxNode* face = Node("face", nullptr, fbxDouble3(0, 0, 0));
    KFbxMesh* mesh = Mesh(face, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // Point 0 rises by 2 at full weight; the key of 50 at 1 second gives a weight of 0.5 and so a
    // height of 1.
    Shape(mesh, "smile", {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}}, 0, 50);
    // Its weight is 0 at both keys. Point 2, which the shape lacks, must keep its mesh position in
    // the target: if it were put at the origin, the loop below would take it for point 0 and fail.
    Shape(mesh, "frown", {{0, 0, 0}, {3, 0, 0}}, 0, 0);  // fewer points than the mesh
    koru::ref_ptr<koru::Node> root = animtest::convert(*mManager, *mScene);
    ASSERT_TRUE(root.valid());
    ASSERT_TRUE(animtest::play(root.get()));
    animtest::update(root.get(), 1.0);
    const auto geoms = animtest::geometries(root.get());
    ASSERT_EQ(geoms.size(), 1u);
    auto* morph = dynamic_cast<koruAnimation::MorphGeometry*>(geoms[0].geometry);
    ASSERT_NE(morph, nullptr);
    ASSERT_EQ(morph->getNumMorphTargets(), 2u);
    EXPECT_EQ(morph->getMorphTarget(0)->getName(), "smile");
    EXPECT_FLOAT_EQ(morph->getWeight(0), 0.5f);
    const koru::Matrixd C = animtest::correction(*mScene);
    bool sawLifted = false;
    for (unsigned i = 0; i < 3; ++i) {
        const koru::Vec3d base = animtest::vertex(*morph->getMorphTarget(1), i);  // frown keeps the base here
        const koru::Vec3d played = animtest::vertex(*morph, i);
        // Finds the vertex of control point 0 by its place, so the test doesn't depend on the
        // order in which vertices are emitted.
        if (base.x() == 0 && base.y() == 0) {
            EXPECT_NEAR(played.z(), 1.0, 1e-6);
            sawLifted = true;
        } else {
            EXPECT_NEAR(played.z(), 0.0, 1e-6);
        }
        (void)C;
    }
    EXPECT_TRUE(sawLifted);
    EXPECT_TRUE(animtest::managerOf(root.get())->getUnlinkedChannels().empty());
}

// Two nodes with the same name, animated differently, each play their own
// channels; a node animated only in a second stack moves when that stack plays.
TEST_F(DeformFixture, DuplicateNamesAndPropertiesAnimatedOnlyInALaterStack) {
    KFbxNode* a1 = Node("arm", nullptr, fbxDouble3(0, 0, 0));
    KFbxNode* a2 = Node("arm", nullptr, fbxDouble3(0, 5, 0));
    Linear(a1->LclTranslation(), "X", 0, 10);
    Linear(a2->LclTranslation(), "Z", 0, -10);
    KFbxAnimStack* wave = KFbxAnimStack::Create(mScene, "Wave");
    KFbxAnimLayer* waveLayer = KFbxAnimLayer::Create(mScene, "WaveBase");
    wave->AddMember(waveLayer);
    KFbxNode* hand = Node("hand", nullptr, fbxDouble3(0, 0, 0));
    // Keyed on the Wave layer alone, so this rotation has no curve in Bend and the hand should
    // rest while that stack plays.
    Linear(hand->LclRotation(), "Y", 0, 90, waveLayer);

    koru::ref_ptr<koru::Node> root = animtest::convert(*mManager, *mScene);
    ASSERT_TRUE(root.valid());
    koruAnimation::BasicAnimationManager* m = animtest::managerOf(root.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getAnimationList().size(), 2u);
    const koru::Matrixd C = animtest::correction(*mScene);
    KFbxAnimEvaluator* eval = mScene->GetEvaluator<KFbxAnimEvaluator>();
    for (const char* stackName : {"Bend", "Wave"}) {
        SCOPED_TRACE(stackName);
        ASSERT_TRUE(animtest::play(root.get(), stackName));
        // The evaluator must look at the same stack as the player, or the reference matrices would
        // come from the other animation. The std::string makes this a comparison of text, not of
        // pointers.
        eval->SetContext(stackName == std::string("Bend") ? mStack : wave);
        animtest::update(root.get(), 0.5);
        EXPECT_TRUE(m->getUnlinkedChannels().empty());
        std::vector<koru::Matrixd> arms;
        koru::Matrixd handWorld;
        for (const auto& p : animtest::placeAll(root.get())) {
            if (p.node->getName() == "arm") arms.push_back(p.world);
            if (p.node->getName() == "hand") handWorld = p.world;
        }
        ASSERT_EQ(arms.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            // Both nodes share a name, so they are told apart by their place in the list: placeAll
            // has to return them in the order they were added. In Bend at half a second, a1 is at
            // (5, 0, 0) and a2 at (0, 5, -5).
            const KFbxXMatrix g = eval->GetNodeGlobalTransform(i == 0 ? a1 : a2, Sec(0.5));
            koru::Matrixd want;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) want(r, c) = g.Get(r, c);
            EXPECT_LT(animtest::relativeDifference(arms[i], want * C), 1e-6) << "arm " << i;
        }
        const KFbxXMatrix g = eval->GetNodeGlobalTransform(hand, Sec(0.5));
        koru::Matrixd want;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) want(r, c) = g.Get(r, c);
        EXPECT_LT(animtest::relativeDifference(handWorld, want * C), 1e-6);
    }
}

// A bone bound by two meshes at different bind poses: the second mesh is
// served by a child bone named after it with "_0".
TEST_F(DeformFixture, SecondBindPoseGetsAChildBone) {
    KFbxNode* b = Node("bone", nullptr, fbxDouble3(0, 0, 0), true);
    KFbxNode* m1 = Node("m1", nullptr, fbxDouble3(0, 0, 0));
    KFbxNode* m2 = Node("m2", nullptr, fbxDouble3(0, 0, 0));
    KFbxMesh* mesh1 = Mesh(m1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    KFbxMesh* mesh2 = Mesh(m2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Cluster(Skin(mesh1), b, T(0, 0, 0), {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    Cluster(Skin(mesh2), b, T(0, 2, 0), {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    koru::ref_ptr<koru::Node> root = animtest::convert(*mManager, *mScene);
    ASSERT_TRUE(root.valid());
    koruAnimation::Bone *bone = nullptr, *child = nullptr;
    for (const auto& p : animtest::placeAll(root.get())) {
        if (p.node->getName() == "bone") bone = dynamic_cast<koruAnimation::Bone*>(p.node);
        if (p.node->getName() == "bone_0") child = dynamic_cast<koruAnimation::Bone*>(p.node);
    }
    ASSERT_NE(bone, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getBoneParent(), bone);
    // A bind translation of 2 in Y inverts to -2, found in row 3, column 1. The parent bone keeps
    // the bind pose of the first mesh, which is the identity.
    EXPECT_NEAR(child->getInvBindMatrixInSkeletonSpace()(3, 1), -2.0, 1e-12);
    EXPECT_NEAR(bone->getInvBindMatrixInSkeletonSpace()(3, 1), 0.0, 1e-12);
    unsigned withChild = 0;
    for (const auto& pg : animtest::geometries(root.get())) {
        auto* rig = dynamic_cast<koruAnimation::RigGeometry*>(pg.geometry);
        ASSERT_NE(rig, nullptr);
        if (rig->getInfluenceMap()->count("bone_0")) {
            ++withChild;
            EXPECT_EQ(rig->getInfluenceMap()->count("bone"), 0u);
        }
    }
    EXPECT_EQ(withChild, 1u);
    // Played with the bone at the origin, the first mesh stays where it was
    // bound and the second, bound with the bone 2 up in Y, moves 2 down.
    animtest::update(root.get(), 0.0);
    const koru::Matrixd C = animtest::correction(*mScene);
    for (const auto& pg : animtest::geometries(root.get())) {
        auto* rig = dynamic_cast<koruAnimation::RigGeometry*>(pg.geometry);
        const double dy = rig->getInfluenceMap()->count("bone_0") ? -2.0 : 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            const koru::Vec3d w = animtest::transformPoint(animtest::vertex(*rig, i), pg.world);
            // With the bone at the origin only the inverse bind has an effect: (1, 0, 0) becomes
            // (1, -2, 0) for the second mesh. The offset is added before the axis correction
            // because it is given in the document's axes.
            const koru::Vec3d want = animtest::transformPoint(
                animtest::vertex(*rig->getSourceGeometry(), i) + koru::Vec3d(0, dy, 0), C);
            EXPECT_NEAR((w - want).length(), 0.0, 1e-9);
        }
    }
}

// Cluster indices past the control points, NaN and negative weights, a
// shape with more points than the mesh, a curve with NaN keys: warnings,
// and nothing that is not a number in what plays.
TEST_F(DeformFixture, BadSkinAndShapeDataWarnAndPlayFiniteValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KFbxNode* b = Node("bone", nullptr, fbxDouble3(0, 0, 0), true);
    Linear(b->LclTranslation(), "X", 0, 1);
    // The Y curve holds a single key, so the converter finds no finite value in it to fall back
    // on.
    KFbxAnimCurve* bad = KFbxGetCurve(b->LclTranslation(), mLayer, "Y", true);
    const int k = bad->KeyAdd(Sec(0.5));
    bad->KeySet(k, Sec(0.5), std::numeric_limits<float>::quiet_NaN(), KFCURVE_INTERPOLATION_LINEAR);
    KFbxNode* body = Node("body", nullptr, fbxDouble3(0, 0, 0));
    KFbxMesh* mesh = Mesh(body, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // The mesh has points 0 to 2, so 7 and -2 fall outside on both sides; points 1 and 2 exist but
    // carry a NaN and a negative weight. Point 0 is the one good entry.
    Cluster(Skin(mesh), b, T(0, 0, 0), {{0, 1.0}, {7, 1.0}, {-2, 1.0}, {1, nan}, {2, -0.5}});
    Shape(mesh, "big", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {5, 5, 5}, {6, 6, 6}}, 0, 100);
    // A second mesh whose clusters link bones of two separate skeletons.
    KFbxNode* groupA = Node("groupA", nullptr, fbxDouble3(0, 0, 0));
    KFbxNode* groupB = Node("groupB", nullptr, fbxDouble3(4, 0, 0));
    KFbxNode* boneA = Node("boneA", groupA, fbxDouble3(0, 1, 0), true);
    KFbxNode* boneB = Node("boneB", groupB, fbxDouble3(0, 1, 0), true);
    Linear(boneB->LclRotation(), "X", 0, 45);
    KFbxNode* two = Node("two", nullptr, fbxDouble3(0, 0, 0));
    KFbxMesh* twoMesh = Mesh(two, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    KFbxSkin* twoSkin = Skin(twoMesh);
    Cluster(twoSkin, boneA, T(0, 1, 0), {{0, 1.0}, {1, 0.5}});
    // boneB rests at (4, 1, 0) through groupB, which matches its bind matrix. Point 1 is split
    // half and half, so its vertices depend on both skeletons.
    Cluster(twoSkin, boneB, T(4, 1, 0), {{1, 0.5}, {2, 1.0}});
    WarningCapture warnings;
    koru::ref_ptr<koru::Node> root = animtest::convert(*mManager, *mScene);
    ASSERT_TRUE(root.valid());
    EXPECT_NE(warnings.text().find("cluster indices past the control points"), std::string::npos) << warnings.text();
    EXPECT_NE(warnings.text().find("extra points are ignored"), std::string::npos) << warnings.text();
    ASSERT_TRUE(animtest::play(root.get()));
    // 0.5 falls right on the NaN key, while the other times lie before and after it.
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        animtest::update(root.get(), t);
        for (const auto& p : animtest::placeAll(root.get()))
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(p.world(r, c))) << p.node->getName();
        for (const auto& pg : animtest::geometries(root.get()))
            for (unsigned i = 0; i < pg.geometry->getVertexArray()->getNumElements(); ++i) {
                const koru::Vec3d v = animtest::vertex(*pg.geometry, i);
                ASSERT_TRUE(std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()));
            }
    }
}

}  // namespace
