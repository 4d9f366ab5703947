// Builds a small animated, skinned and morphing graph by hand, runs the
// update traversal at a few simulation times and checks transforms and
// deformed vertices against values worked out by hand.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "koru/Geode.h"
#include "koru/Group.h"
#include "koru/Notify.h"
#include "koru/UpdateVisitor.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"
#include "koruAnimation/Skeleton.h"
#include "koruAnimation/StackedRotateAxisElement.h"
#include "koruAnimation/StackedTranslateElement.h"
#include "koruAnimation/UpdateBone.h"
#include "koruAnimation/UpdateMorph.h"

using namespace koruAnimation;

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kS = std::sqrt(0.5);  // cos 45 = sin 45

#define EXPECT_VEC3_NEAR(v, X, Y, Z, what)   \
    do {                                     \
        EXPECT_NEAR((v).x(), (X), 1e-5) << what; \
        EXPECT_NEAR((v).y(), (Y), 1e-5) << what; \
        EXPECT_NEAR((v).z(), (Z), 1e-5) << what; \
    } while (0)

struct Scene {
    koru::ref_ptr<koru::Group> root;
    koru::ref_ptr<BasicAnimationManager> manager;
    koru::ref_ptr<Animation> animation;
    koru::ref_ptr<Skeleton> skeleton;
    koru::ref_ptr<Bone> upper, lower;
    koru::ref_ptr<RigGeometry> rig;
    koru::ref_ptr<koru::Geometry> bindPose;
    koru::ref_ptr<MorphGeometry> morph;
};

// root (manager)
//  +- skeleton
//  |   +- bone "upper": translate (1,0,0) then rotateZ, rotateZ animated 0 -> 90 deg over 1 s
//  |   |   +- bone "lower": translate animated (2,0,0) -> (4,0,0) over 1 s
//  |   +- geode { rig: 4 vertices weighted to upper, lower, both, none }
//  +- geode "faceGeode" (UpdateMorph "face") { morph "face": one target, weight 0 -> 1 over 1 s }
Scene buildScene() {
    Scene s;
    s.root = new koru::Group;
    s.skeleton = new Skeleton;
    s.skeleton->setName("skeleton");
    s.skeleton->setDefaultUpdateCallback();
    s.root->addChild(s.skeleton);

    s.upper = new Bone("upper");
    koru::ref_ptr<UpdateBone> upperCb = new UpdateBone("upper");
    upperCb->getStackedTransforms().push_back(new StackedTranslateElement("translate", koru::Vec3f(1, 0, 0)));
    upperCb->getStackedTransforms().push_back(new StackedRotateAxisElement("rotateZ", koru::Vec3d(0, 0, 1), 0.0));
    s.upper->setUpdateCallback(upperCb);
    s.upper->setInvBindMatrixInSkeletonSpace(koru::Matrixd::translate(-1, 0, 0));
    s.skeleton->addChild(s.upper);

    s.lower = new Bone("lower");
    koru::ref_ptr<UpdateBone> lowerCb = new UpdateBone("lower");
    lowerCb->getStackedTransforms().push_back(new StackedTranslateElement("translate", koru::Vec3f(2, 0, 0)));
    s.lower->setUpdateCallback(lowerCb);
    s.lower->setInvBindMatrixInSkeletonSpace(koru::Matrixd::translate(-3, 0, 0));
    s.upper->addChild(s.lower);

    // Bind pose: (2,0,0) on upper, (4,0,0) on lower, (3,0,0) half and half
    // (weights 0.3 + 0.3, normalised), (0,5,0) on no bone. Normals all +X.
    s.bindPose = new koru::Geometry;
    s.bindPose->setVertexArray(new koru::Vec3Array{{2, 0, 0}, {4, 0, 0}, {3, 0, 0}, {0, 5, 0}});
    s.bindPose->setNormalArray(new koru::Vec3Array{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, koru::Geometry::BIND_PER_VERTEX);
    s.bindPose->setName("body");
    s.rig = new RigGeometry;
    s.rig->setSourceGeometry(s.bindPose);
    s.rig->copyFrom(*s.bindPose);
    koru::ref_ptr<VertexInfluenceMap> influences = new VertexInfluenceMap;
    influences->getOrCreate("upper").push_back({0, 1.0f});
    influences->getOrCreate("upper").push_back({2, 0.3f});
    influences->getOrCreate("lower").push_back({1, 1.0f});
    influences->getOrCreate("lower").push_back({2, 0.3f});
    s.rig->setInfluenceMap(influences);
    koru::ref_ptr<koru::Geode> body = new koru::Geode;
    body->addDrawable(s.rig);
    s.skeleton->addChild(body);

    // Morph: base (0,0,0), (1,0,0) with normals +Z; the target raises
    // vertex 0 to (0,1,0) with normal +Y and leaves vertex 1.
    s.morph = new MorphGeometry;
    s.morph->setName("face");
    s.morph->setVertexArray(new koru::Vec3Array{{0, 0, 0}, {1, 0, 0}});
    s.morph->setNormalArray(new koru::Vec3Array{{0, 0, 1}, {0, 0, 1}}, koru::Geometry::BIND_PER_VERTEX);
    koru::ref_ptr<koru::Geometry> smile = new koru::Geometry(*s.morph);
    smile->setName("smile");
    smile->setVertexArray(new koru::Vec3Array{{0, 1, 0}, {1, 0, 0}});
    smile->setNormalArray(new koru::Vec3Array{{0, 1, 0}, {0, 0, 1}}, koru::Geometry::BIND_PER_VERTEX);
    s.morph->addMorphTarget(smile, 0.0f);
    koru::ref_ptr<koru::Geode> face = new koru::Geode;
    face->setName("faceGeode");
    face->addDrawable(s.morph);
    face->addUpdateCallback(new UpdateMorph("face"));
    s.root->addChild(face);

    // Channels.
    koru::ref_ptr<FloatLinearChannel> rot = new FloatLinearChannel;
    rot->setName("rotateZ");
    rot->setTargetName("upper");
    rot->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(0.0, 0.0f));
    rot->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(1.0, float(kPi / 2)));
    koru::ref_ptr<Vec3LinearChannel> move = new Vec3LinearChannel;
    move->setName("translate");
    move->setTargetName("lower");
    move->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(0.0, koru::Vec3f(2, 0, 0)));
    move->getOrCreateKeyframeContainer()->push_back(Vec3Keyframe(1.0, koru::Vec3f(4, 0, 0)));
    koru::ref_ptr<FloatLinearChannel> weight = new FloatLinearChannel;
    weight->setName("0");
    weight->setTargetName("face");
    weight->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(0.0, 0.0f));
    weight->getOrCreateKeyframeContainer()->push_back(FloatKeyframe(1.0, 1.0f));

    s.animation = new Animation;
    s.animation->setName("Take 001");
    s.animation->setPlayMode(Animation::STAY);
    s.animation->addChannel(rot);
    s.animation->addChannel(move);
    s.animation->addChannel(weight);
    s.manager = new BasicAnimationManager;
    s.manager->registerAnimation(s.animation);
    s.root->setUpdateCallback(s.manager);
    return s;
}

void runUpdate(koru::Node* root, double time) {
    koru::ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor;
    uv->setSimulationTime(time);
    root->accept(*uv);
}

const koru::Vec3Array& vertices(koru::Geometry& g) { return static_cast<const koru::Vec3Array&>(*g.getVertexArray()); }
const koru::Vec3Array& normals(koru::Geometry& g) { return static_cast<const koru::Vec3Array&>(*g.getNormalArray()); }

} // namespace

TEST(Playback, AnimatedSkinnedAndMorphingGraph) {
    Scene s = buildScene();
    auto link = s.manager->link(s.root);
    EXPECT_EQ(link.numLinked, 3u);
    EXPECT_TRUE(link.unlinked.empty());
    ASSERT_TRUE(s.manager->playAnimation(s.animation));

    // t = 0: bind pose everywhere.
    runUpdate(s.root, 0.0);
    EXPECT_VEC3_NEAR(s.upper->getMatrix().getTrans(), 1, 0, 0, "upper local at 0");
    EXPECT_VEC3_NEAR(s.lower->getMatrixInSkeletonSpace().getTrans(), 3, 0, 0, "lower in skeleton at 0");
    EXPECT_VEC3_NEAR(vertices(*s.rig)[0], 2, 0, 0, "v0 at 0");
    EXPECT_VEC3_NEAR(vertices(*s.rig)[1], 4, 0, 0, "v1 at 0");
    EXPECT_VEC3_NEAR(vertices(*s.rig)[2], 3, 0, 0, "v2 at 0");
    EXPECT_VEC3_NEAR(vertices(*s.morph)[0], 0, 0, 0, "morph v0 at 0");

    // t = 0.5: upper turned 45 degrees about Z at (1,0,0); lower 3 along it.
    runUpdate(s.root, 0.5);
    {
        const koru::Matrixd& um = s.upper->getMatrix();
        EXPECT_NEAR(um(0, 0), kS, 1e-6);
        EXPECT_NEAR(um(0, 1), kS, 1e-6);  // +X turns towards +Y
        EXPECT_NEAR(um(1, 0), -kS, 1e-6);
        EXPECT_VEC3_NEAR(um.getTrans(), 1, 0, 0, "upper local translation at 0.5");
        EXPECT_VEC3_NEAR(s.lower->getMatrix().getTrans(), 3, 0, 0, "lower local at 0.5");
        // lower in skeleton space: T(3,0,0) * Rz(45) * T(1,0,0)
        EXPECT_VEC3_NEAR(s.lower->getMatrixInSkeletonSpace().getTrans(), 1 + 3 * kS, 3 * kS, 0, "lower in skeleton at 0.5");
        EXPECT_VEC3_NEAR(s.upper->getMatrixInSkeletonSpace().getTrans(), 1, 0, 0, "upper in skeleton at 0.5");
    }
    // v0: (2,0,0) - (1,0,0) = (1,0,0), turned 45, + (1,0,0).
    EXPECT_VEC3_NEAR(vertices(*s.rig)[0], 1 + kS, kS, 0, "v0 at 0.5");
    // v1: (4,0,0) - (3,0,0) = (1,0,0); + (3,0,0) = (4,0,0), turned 45, + (1,0,0).
    EXPECT_VEC3_NEAR(vertices(*s.rig)[1], 1 + 4 * kS, 4 * kS, 0, "v1 at 0.5");
    // v2: half of upper's (1 + 2c, 2s) and half of lower's (1 + 3c, 3s).
    EXPECT_VEC3_NEAR(vertices(*s.rig)[2], 1 + 2.5 * kS, 2.5 * kS, 0, "v2 at 0.5");
    EXPECT_VEC3_NEAR(vertices(*s.rig)[3], 0, 5, 0, "v3 (no influence) at 0.5");
    EXPECT_VEC3_NEAR(normals(*s.rig)[0], kS, kS, 0, "n0 at 0.5");
    EXPECT_VEC3_NEAR(normals(*s.rig)[2], kS, kS, 0, "n2 at 0.5");
    EXPECT_VEC3_NEAR(normals(*s.rig)[3], 1, 0, 0, "n3 at 0.5");
    // The bind pose itself is untouched.
    EXPECT_VEC3_NEAR(vertices(*s.bindPose)[0], 2, 0, 0, "source v0");
    // Morph at weight 0.5.
    EXPECT_FLOAT_EQ(s.morph->getWeight(0), 0.5f);
    EXPECT_VEC3_NEAR(vertices(*s.morph)[0], 0, 0.5, 0, "morph v0 at 0.5");
    EXPECT_VEC3_NEAR(vertices(*s.morph)[1], 1, 0, 0, "morph v1 at 0.5");
    EXPECT_VEC3_NEAR(normals(*s.morph)[0], 0, kS, kS, "morph n0 at 0.5");
    EXPECT_VEC3_NEAR(normals(*s.morph)[1], 0, 0, 1, "morph n1 at 0.5");

    // t = 1: upper at 90 degrees, lower 4 along it.
    runUpdate(s.root, 1.0);
    EXPECT_VEC3_NEAR(vertices(*s.rig)[0], 1, 1, 0, "v0 at 1");
    EXPECT_VEC3_NEAR(vertices(*s.rig)[1], 1, 5, 0, "v1 at 1");
    EXPECT_VEC3_NEAR(vertices(*s.rig)[2], 1, 3, 0, "v2 at 1");
    EXPECT_VEC3_NEAR(normals(*s.rig)[1], 0, 1, 0, "n1 at 1");
    EXPECT_VEC3_NEAR(vertices(*s.morph)[0], 0, 1, 0, "morph v0 at 1");
    EXPECT_VEC3_NEAR(normals(*s.morph)[0], 0, 1, 0, "morph n0 at 1");

    // STAY: the final pose holds after the end.
    runUpdate(s.root, 2.5);
    EXPECT_TRUE(s.manager->isPlaying("Take 001"));
    EXPECT_VEC3_NEAR(vertices(*s.rig)[1], 1, 5, 0, "v1 at 2.5");

    // Going back in time replays the earlier pose exactly.
    s.manager->playAnimation(s.animation);
    runUpdate(s.root, 10.0);
    runUpdate(s.root, 10.5);
    EXPECT_VEC3_NEAR(vertices(*s.rig)[2], 1 + 2.5 * kS, 2.5 * kS, 0, "v2 replayed");
    EXPECT_VEC3_NEAR(vertices(*s.morph)[0], 0, 0.5, 0, "morph v0 replayed");
}

TEST(Playback, LinksByItselfOnTheFirstUpdate) {
    Scene s = buildScene();
    s.manager->playAnimation(s.animation);
    runUpdate(s.root, 0.0);
    runUpdate(s.root, 1.0);
    EXPECT_TRUE(s.manager->getUnlinkedChannels().empty());
    EXPECT_VEC3_NEAR(vertices(*s.rig)[1], 1, 5, 0, "v1 at 1");
    EXPECT_VEC3_NEAR(vertices(*s.morph)[0], 0, 1, 0, "morph v0 at 1");
}

TEST(Playback, GeometryBelowATransformInsideTheSkeleton) {
    // The geode sits below a transform G inside the skeleton: skinning works
    // in skeleton space and maps back, so the drawn point (v * G) follows the bone.
    koru::ref_ptr<Skeleton> skel = new Skeleton;
    skel->setDefaultUpdateCallback();
    skel->setDefaultUpdateCallback();  // idempotent
    ASSERT_NE(dynamic_cast<Skeleton::UpdateSkeleton*>(skel->getUpdateCallback()), nullptr);
    EXPECT_EQ(skel->getUpdateCallback()->getNestedCallback(), nullptr);
    koru::ref_ptr<Bone> bone = new Bone("b");
    bone->setMatrix(koru::Matrixd::translate(0, 0, 5));  // moved by 5 along Z since bind
    skel->addChild(bone);
    koru::ref_ptr<koru::MatrixTransform> g = new koru::MatrixTransform(koru::Matrixd::translate(10, 0, 0));
    skel->addChild(g);
    koru::ref_ptr<RigGeometry> rig = new RigGeometry;
    rig->setVertexArray(new koru::Vec3dArray{{1, 2, 3}});
    koru::ref_ptr<VertexInfluenceMap> map = new VertexInfluenceMap;
    map->getOrCreate("b").push_back({0, 1.0f});
    map->getOrCreate("missing").push_back({0, 1.0f});
    map->getOrCreate("b").push_back({99, 1.0f});  // past the end: skipped
    rig->setInfluenceMap(map);
    koru::ref_ptr<koru::Geode> geode = new koru::Geode;
    geode->addDrawable(rig);
    g->addChild(geode);

    std::ostringstream log;
    koru::setNotifyStream(&log);
    const koru::NotifySeverity level = koru::getNotifyLevel();
    koru::setNotifyLevel(koru::WARN);
    runUpdate(skel, 0.0);
    const auto& v = static_cast<const koru::Vec3dArray&>(*rig->getVertexArray());
    ASSERT_EQ(v.size(), 1u);
    // In skeleton space (11,2,3) moves to (11,2,8); in the geometry's frame (1,2,8).
    EXPECT_NEAR(v[0].x(), 1.0, 1e-12);
    EXPECT_NEAR(v[0].y(), 2.0, 1e-12);
    EXPECT_NEAR(v[0].z(), 8.0, 1e-12);
    EXPECT_EQ(rig->getMissingBones().count("missing"), 1u);
    EXPECT_EQ(rig->getNumInvalidIndices(), 1u);
    // The bind pose was taken from the arrays before the first deformation.
    ASSERT_NE(rig->getSourceGeometry(), nullptr);
    EXPECT_NE(rig->getSourceGeometry()->getVertexArray(), rig->getVertexArray());
    const std::string first = log.str();
    EXPECT_NE(first.find("\"missing\""), std::string::npos) << first;
    EXPECT_NE(first.find("past the end"), std::string::npos) << first;
    runUpdate(skel, 1.0);
    EXPECT_NEAR(v[0].z(), 8.0, 1e-12);  // not applied twice
    EXPECT_EQ(log.str(), first) << "problems are reported once, not every frame";
    koru::setNotifyStream(nullptr);
    koru::setNotifyLevel(level);
}
