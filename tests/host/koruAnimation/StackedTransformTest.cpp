/*
 * Tests how a stack of transform elements is folded into one matrix, and how update callbacks
 * carry that matrix onto nodes. The first tests work on a bare stack: order of composition,
 * identity, lookup by name and copying. The next ones hang a stack on a node and send visitors
 * through the graph, since the node's matrix changes only when an update visitor reaches the
 * callback. The last tests check how bones, skeletons and deformable geometries present themselves
 * to a visitor, and how a bone's skeleton-space matrix is accumulated during an update.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koru/Geode.h"
#include "koru/Group.h"
#include "koru/NodeVisitor.h"
#include "koru/UpdateVisitor.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"
#include "koruAnimation/Skeleton.h"
#include "koruAnimation/StackedMatrixElement.h"
#include "koruAnimation/StackedQuaternionElement.h"
#include "koruAnimation/StackedRotateAxisElement.h"
#include "koruAnimation/StackedScaleElement.h"
#include "koruAnimation/StackedTranslateElement.h"
#include "koruAnimation/UpdateBone.h"
#include "koruAnimation/UpdateMatrixTransform.h"

using namespace koruAnimation;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Angles of rotate-axis elements are floats, hence the tolerance.
void expectPoint(const koru::Vec3d& p, double x, double y, double z, const std::string& what) {
    // A quarter turn rounded to float is off by about 4e-8 radians, which shifts points a few
    // units from the origin by far less than 1e-6.
    EXPECT_NEAR(p.x(), x, 1e-6) << what;
    EXPECT_NEAR(p.y(), y, 1e-6) << what;
    EXPECT_NEAR(p.z(), z, 1e-6) << what;
}

} // namespace

TEST(StackedTransform, ComposesInListOrderOutermostFirst) {
    // The ref_ptr vectors own the elements created in the table below, so they live as long as the
    // array of cases.
    struct Case {
        std::string what;
        std::vector<koru::ref_ptr<StackedTransformElement>> elements;
        koru::Vec3d in;
        koru::Vec3d out;
    };
    const Case cases[] = {
        // scale first, then rotate 90 about Z, then translate: (1,0,0) -> (2,0,0) -> (0,2,0) -> (1,4,3)
        {"translate rotate scale",
         {new StackedTranslateElement("translate", koru::Vec3f(1, 2, 3)),
          new StackedRotateAxisElement("rotateZ", koru::Vec3d(0, 0, 1), kPi / 2),
          new StackedScaleElement("scale", koru::Vec3f(2, 2, 2))},
         {1, 0, 0},
         {1, 4, 3}},
        // reversed: translate first, then rotate, then scale: (1,0,0) -> (2,2,3) -> (-2,2,3) -> (-4,4,6)
        {"scale rotate translate",
         {new StackedScaleElement("scale", koru::Vec3f(2, 2, 2)),
          new StackedRotateAxisElement("rotateZ", koru::Vec3d(0, 0, 1), kPi / 2),
          new StackedTranslateElement("translate", koru::Vec3f(1, 2, 3))},
         {1, 0, 0},
         {-4, 4, 6}},
        // a matrix around a quaternion: rotate 90 about X, then move 5 along Z: (0,1,0) -> (0,0,1) -> (0,0,6)
        {"matrix quaternion",
         {new StackedMatrixElement("m", koru::Matrixd::translate(0, 0, 5)),
          new StackedQuaternionElement("quaternion", koru::Quat(kPi / 2, koru::Vec3d(1, 0, 0)))},
         {0, 1, 0},
         {0, 0, 6}},
        {"empty", {}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh stack, otherwise the elements of earlier cases would still be
        // composed into the result.
        StackedTransform st;
        for (const auto& e : c.elements) st.push_back(e);
        // preMult treats the point as a row vector on the left of the matrix, so the element
        // pushed last acts on it first. For the empty stack the point has to come back unchanged,
        // which means an identity matrix.
        expectPoint(st.getMatrix().preMult(c.in), c.out.x(), c.out.y(), c.out.z(), c.what);
    }
}

TEST(StackedTransform, ElementsReportIdentityAndFindByName) {
    StackedTransform st;
    st.push_back(new StackedTranslateElement);
    st.push_back(new StackedScaleElement);
    // The axis alone does not make a rotation: with angle 0 this element still has to count as
    // identity.
    st.push_back(new StackedRotateAxisElement("rotateX", koru::Vec3d(1, 0, 0), 0.0));
    st.push_back(new StackedQuaternionElement);
    st.push_back(new StackedMatrixElement);
    for (const auto& e : st) EXPECT_TRUE(e->isIdentity()) << e->className();
    EXPECT_TRUE(st.getMatrix().isIdentity());
    EXPECT_EQ(st.find("rotateX"), st[2].get());
    // The scale element was created without a name, so finding it here also fixes its default name
    // as "scale".
    EXPECT_EQ(st.find("scale"), st[1].get());
    EXPECT_EQ(st.find("rotateY"), nullptr);
    // The stack hands out base class pointers; index 1 is the scale element because indices follow
    // push order. One axis different from 1 is enough to end identity.
    static_cast<StackedScaleElement*>(st[1].get())->setScale(koru::Vec3f(1, 2, 1));
    EXPECT_FALSE(st[1]->isIdentity());
    // A copy of the stack owns its own values.
    koru::ref_ptr<UpdateMatrixTransform> cb = new UpdateMatrixTransform("n");
    cb->getStackedTransforms() = st;
    // Even a shallow copy must get elements of its own. If they were shared, changing a value in
    // one callback's stack would also move the node driven by the other.
    koru::ref_ptr<UpdateMatrixTransform> copy = new UpdateMatrixTransform(*cb, koru::CopyOp::SHALLOW_COPY);
    EXPECT_NE(copy->getStackedTransforms()[1].get(), st[1].get());
    EXPECT_NE(copy->getStackedTransforms()[1]->getTarget(), st[1]->getTarget());
    EXPECT_EQ(copy->getName(), "n");
}

TEST(UpdateMatrixTransform, SetsTheMatrixOnlyDuringUpdateAndOnlyWithElements) {
    // The 7 in x is a marker: as long as it is still there, no callback has written the matrix.
    koru::ref_ptr<koru::MatrixTransform> node = new koru::MatrixTransform(koru::Matrixd::translate(7, 0, 0));
    koru::ref_ptr<UpdateMatrixTransform> cb = new UpdateMatrixTransform("n");
    node->setUpdateCallback(cb);
    koru::ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor;
    node->accept(*uv);
    // Translation sits in row 3 of the matrix, so (3, 0) is its x part and (3, 1) its y part.
    EXPECT_NEAR(node->getMatrix()(3, 0), 7.0, 1e-12) << "an empty stack leaves the matrix";

    cb->getStackedTransforms().push_back(new StackedTranslateElement("translate", koru::Vec3f(0, 3, 0)));
    // By now the stack has an element, so only the kind of visitor can keep the matrix from being
    // written.
    koru::ref_ptr<koru::NodeVisitor> plain = new koru::NodeVisitor(koru::NodeVisitor::TRAVERSE_ALL_CHILDREN);
    node->accept(*plain);
    EXPECT_NEAR(node->getMatrix()(3, 0), 7.0, 1e-12) << "not an update traversal";
    node->accept(*uv);
    // The stack's matrix replaces the old one. Were the two multiplied, x would still be 7 beside
    // the new y of 3.
    EXPECT_NEAR(node->getMatrix()(3, 0), 0.0, 1e-12);
    EXPECT_NEAR(node->getMatrix()(3, 1), 3.0, 1e-12);

    // The traversal goes on into the children.
    koru::ref_ptr<koru::MatrixTransform> child = new koru::MatrixTransform;
    koru::ref_ptr<UpdateMatrixTransform> childCb = new UpdateMatrixTransform("c");
    childCb->getStackedTransforms().push_back(new StackedScaleElement("scale", koru::Vec3f(2, 2, 2)));
    child->setUpdateCallback(childCb);
    node->addChild(child);
    node->accept(*uv);
    EXPECT_NEAR(child->getMatrix()(0, 0), 2.0, 1e-12);
}

namespace {

// Logs which apply overload each visited object arrives at. Bones, skeletons and deformable
// geometries have no overload here, so they show up under the base kind they dispatch to. The
// using declaration keeps the base overloads visible, which the overrides would otherwise hide.
class KindRecorder : public koru::NodeVisitor {
public:
    KindRecorder() : koru::NodeVisitor(koru::NodeVisitor::TRAVERSE_ALL_CHILDREN) {}
    using koru::NodeVisitor::apply;
    void apply(koru::MatrixTransform& n) override {
        log.push_back("MatrixTransform:" + n.getName());
        // Logging before traversing puts parents ahead of their children; without the traverse
        // call the walk would end at this node.
        traverse(n);
    }
    void apply(koru::Geometry& g) override {
        log.push_back("Geometry:" + g.getName());
        traverse(g);
    }
    void apply(koru::Geode& g) override {
        log.push_back("Geode:" + g.getName());
        traverse(g);
    }
    // Entries pile up over the recorder's life and are not cleared between walks, so use a new
    // recorder for each comparison.
    std::vector<std::string> log;
};

} // namespace

TEST(NodeKinds, BonesAndSkeletonsVisitAsTransformsAndDeformablesAsGeometry) {
    koru::ref_ptr<Skeleton> skel = new Skeleton;
    skel->setName("skel");
    koru::ref_ptr<Bone> bone = new Bone("bone");
    skel->addChild(bone);
    koru::ref_ptr<koru::Geode> geode = new koru::Geode;
    geode->setName("geode");
    koru::ref_ptr<RigGeometry> rig = new RigGeometry;
    rig->setName("rig");
    koru::ref_ptr<MorphGeometry> morph = new MorphGeometry;
    morph->setName("morph");
    geode->addDrawable(rig);
    geode->addDrawable(morph);
    bone->addChild(geode);

    koru::ref_ptr<KindRecorder> r = new KindRecorder;
    skel->accept(*r);
    // Depth-first order, with the two drawables in the order they were added to the geode.
    const std::vector<std::string> expected = {"MatrixTransform:skel", "MatrixTransform:bone", "Geode:geode",
                                               "Geometry:rig", "Geometry:morph"};
    EXPECT_EQ(r->log, expected);
    EXPECT_NE(bone->asMatrixTransform(), nullptr);
    EXPECT_NE(skel->asTransform(), nullptr);
    EXPECT_NE(rig->asGeometry(), nullptr);
    EXPECT_STREQ(bone->className(), "Bone");
    EXPECT_STREQ(bone->libraryName(), "koruAnimation");
    koru::ref_ptr<koru::Object> c = bone->clone(koru::CopyOp::SHALLOW_COPY);
    // clone returns a plain Object pointer, so the cast shows that the copy is still a Bone and
    // not just a MatrixTransform.
    EXPECT_NE(dynamic_cast<Bone*>(c.get()), nullptr);
}

TEST(Bone, ParentBoneAndDefaultCallback) {
    koru::ref_ptr<Skeleton> skel = new Skeleton;
    koru::ref_ptr<Bone> a = new Bone("a"), b = new Bone("b");
    koru::ref_ptr<koru::MatrixTransform> between = new koru::MatrixTransform;
    skel->addChild(a);
    a->addChild(between);
    between->addChild(b);
    // The search for a parent bone passes over the plain transform in between. For a it meets only
    // the skeleton, which does not count as a bone, so the result is null.
    EXPECT_EQ(b->getBoneParent(), a.get());
    EXPECT_EQ(a->getBoneParent(), nullptr);
    b->setDefaultUpdateCallback("b_anim");
    auto* ub = dynamic_cast<UpdateBone*>(b->getUpdateCallback());
    ASSERT_NE(ub, nullptr);
    // The callback takes the name passed in, not the bone's own name "b".
    EXPECT_EQ(ub->getName(), "b_anim");
    EXPECT_TRUE(ub->getStackedTransforms().empty());

    // A bone's skeleton-space matrix includes every transform above it
    // inside the skeleton, and a bone with an empty stack keeps its matrix.
    a->setMatrix(koru::Matrixd::translate(1, 0, 0));
    // Each transform moves along a different axis, so the sum (1,2,3) shows which of them
    // contributed; leaving this one out would give (1,0,3).
    between->setMatrix(koru::Matrixd::translate(0, 2, 0));
    b->setMatrix(koru::Matrixd::translate(0, 0, 3));
    skel->setMatrix(koru::Matrixd::translate(100, 0, 0));  // the skeleton's own matrix is not part of it
    // Only the skeleton and b carry callbacks. Bone a has none, yet its skeleton-space matrix is
    // expected to be right after the same traversal.
    skel->setDefaultUpdateCallback();
    koru::ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor;
    skel->accept(*uv);
    // If the skeleton's own matrix were included, x would be 101 instead of 1.
    expectPoint(b->getMatrixInSkeletonSpace().getTrans(), 1, 2, 3, "b in skeleton space");
    expectPoint(a->getMatrixInSkeletonSpace().getTrans(), 1, 0, 0, "a in skeleton space");
}
