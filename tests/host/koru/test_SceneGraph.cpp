/*
 * Tests the scene graph: parent and child links, visitor dispatch, update callbacks, transforms
 * along a path and copying of nodes. A node can sit under several groups, so links are checked
 * from both ends. A walk starts with accept, which picks an apply overload; that overload calls
 * traverse to go on to the children or parents, and leaving the call out ends the walk there.
 * Update callbacks follow the same rule through their own traverse. The helper visitor and
 * callbacks write into vectors, so order and reach can be compared as plain lists.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "koru/CameraView.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/LightSource.h"
#include "koru/MatrixTransform.h"
#include "koru/NodeVisitor.h"
#include "koru/Notify.h"
#include "koru/PositionAttitudeTransform.h"
#include "koru/StateSet.h"
#include "koru/UpdateVisitor.h"

using koru::ref_ptr;

namespace {

TEST(Group, MaintainsChildrenAndParentLists) {
    ref_ptr<koru::Group> a = new koru::Group;
    ref_ptr<koru::Group> b = new koru::Group;
    ref_ptr<koru::Node> shared = new koru::Node;
    ref_ptr<koru::Node> other = new koru::Node;

    EXPECT_TRUE(a->addChild(shared.get()));
    EXPECT_TRUE(b->addChild(shared.get()));
    ASSERT_EQ(shared->getNumParents(), 2u);
    EXPECT_EQ(shared->getParent(0), a.get());
    EXPECT_EQ(shared->getParent(1), b.get());
    // An index past the end yields null, so a caller may probe without checking the count first.
    EXPECT_EQ(shared->getParent(2), nullptr);

    EXPECT_TRUE(a->insertChild(0, other.get()));
    EXPECT_EQ(a->getChild(0), other.get());
    // Inserting other at 0 pushed shared from index 0 to 1.
    EXPECT_EQ(a->getChildIndex(shared.get()), 1u);
    // A node that is not a child gives the child count, one past the last valid index, so a caller
    // must compare against the count before using the result.
    EXPECT_EQ(a->getChildIndex(b.get()), a->getNumChildren());

    ref_ptr<koru::Node> replacement = new koru::Node;
    EXPECT_TRUE(a->replaceChild(shared.get(), replacement.get()));
    EXPECT_EQ(a->getChild(1), replacement.get());
    // Replacing cuts only the link from a. The entry for b stays and moves down from index 1 to 0.
    ASSERT_EQ(shared->getNumParents(), 1u);
    EXPECT_EQ(shared->getParent(0), b.get());
    EXPECT_EQ(replacement->getParent(0), a.get());

    EXPECT_TRUE(a->removeChild(other.get()));
    EXPECT_FALSE(a->removeChild(other.get()));
    EXPECT_EQ(other->getNumParents(), 0u);
    // Only replacement is left in a, so a start index of 5 is out of range and nothing is removed.
    EXPECT_FALSE(a->removeChildren(5, 1));
    EXPECT_TRUE(a->removeChildren(0, 10));  // clamps to what is there
    EXPECT_EQ(a->getNumChildren(), 0u);
    EXPECT_EQ(replacement->getNumParents(), 0u);
}

TEST(Group, DestroyedParentLeavesChildWithoutDanglingParent) {
    ref_ptr<koru::Node> child = new koru::Node;
    {
        ref_ptr<koru::Group> g = new koru::Group;
        g->addChild(child.get());
        EXPECT_EQ(child->getNumParents(), 1u);
    }
    // The child outlives the group, so the dying group has to take its own entry out of the
    // child's parent list.
    EXPECT_EQ(child->getNumParents(), 0u);
}

TEST(Group, RefusesNullAndCycles) {
    std::ostringstream log;
    koru::setNotifyStream(&log);
    ref_ptr<koru::Group> root = new koru::Group;
    ref_ptr<koru::Group> mid = new koru::Group;
    ref_ptr<koru::Group> leaf = new koru::Group;
    root->addChild(mid.get());
    mid->addChild(leaf.get());
    EXPECT_FALSE(root->addChild(nullptr));
    EXPECT_FALSE(root->addChild(root.get()));
    // root is already above leaf by way of mid. Accepting the link would close a loop, and a walk
    // over the children would never end.
    EXPECT_FALSE(leaf->addChild(root.get()));
    EXPECT_FALSE(leaf->insertChild(0, mid.get()));
    EXPECT_EQ(leaf->getNumChildren(), 0u);
    // The stream is detached before log goes out of scope, as the library would otherwise keep a
    // pointer to a dead object.
    koru::setNotifyStream(nullptr);
    EXPECT_NE(log.str().find("own ancestor"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("null child"), std::string::npos) << log.str();
    // A second path to the same child is fine (a DAG, not a cycle).
    EXPECT_TRUE(root->addChild(leaf.get()));
    // The paths are root, mid, leaf and root, leaf: one for each way down to the node, not one for
    // each parent in general.
    EXPECT_EQ(leaf->getParentalNodePaths().size(), 2u);
}

TEST(Geode, ReplacesDrawableInPlace) {
    ref_ptr<koru::Geode> geode = new koru::Geode;
    ref_ptr<koru::Geometry> g1 = new koru::Geometry;
    ref_ptr<koru::Geometry> g2 = new koru::Geometry;
    ref_ptr<koru::Geometry> g3 = new koru::Geometry;
    geode->addDrawable(g1.get());
    geode->addDrawable(g2.get());
    EXPECT_TRUE(geode->replaceDrawable(g1.get(), g3.get()));
    EXPECT_EQ(geode->getDrawable(0), g3.get());
    EXPECT_EQ(geode->getDrawable(1), g2.get());
    // Drawables keep parent lists just as child nodes do, so the replaced one must lose its entry
    // and the new one must gain it.
    EXPECT_EQ(g1->getNumParents(), 0u);
    EXPECT_EQ(g3->getParent(0), geode.get());
    EXPECT_FALSE(geode->addDrawable(nullptr));
}

// Records the overload each node arrives at.
class RecordingVisitor : public koru::NodeVisitor {
public:
    RecordingVisitor() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    using NodeVisitor::apply;
    std::vector<std::string> seen;
    std::vector<size_t> depths;

    // Each overload records first and traverses afterwards, so seen lists a node ahead of whatever
    // lies below it.
    void apply(koru::Node& n) override { record("Node", n); traverse(n); }
    void apply(koru::Group& n) override { record("Group", n); traverse(n); }
    void apply(koru::MatrixTransform& n) override { record("MatrixTransform", n); traverse(n); }
    void apply(koru::Geode& n) override { record("Geode", n); traverse(n); }
    void apply(koru::Geometry& n) override { record("Geometry", n); traverse(n); }

private:
    void record(const char* kind, koru::Node& n) {
        seen.push_back(std::string(kind) + ":" + n.getName());
        // The path already includes the node being visited, so the node a walk starts from is
        // recorded with depth 1.
        depths.push_back(getNodePath().size());
    }
};

// A node kind another library would add: no accept override of its own.
class BoneLike : public koru::MatrixTransform {
public:
    BoneLike() { setName("bone"); }
};

TEST(NodeVisitor, DispatchesByNodeKindAndFallsBackToNearestBase) {
    ref_ptr<koru::Group> root = new koru::Group;
    root->setName("root");
    ref_ptr<koru::MatrixTransform> mt = new koru::MatrixTransform;
    mt->setName("mt");
    ref_ptr<koru::PositionAttitudeTransform> pat = new koru::PositionAttitudeTransform;
    pat->setName("pat");
    ref_ptr<koru::LightSource> light = new koru::LightSource;
    light->setName("light");
    ref_ptr<koru::CameraView> camera = new koru::CameraView;
    camera->setName("camera");
    ref_ptr<koru::Geode> geode = new koru::Geode;
    geode->setName("geode");
    ref_ptr<koru::Geometry> geom = new koru::Geometry;
    geom->setName("geom");
    ref_ptr<koru::Node> plain = new koru::Node;
    plain->setName("plain");
    ref_ptr<BoneLike> bone = new BoneLike;

    root->addChild(mt.get());
    mt->addChild(geode.get());
    geode->addDrawable(geom.get());
    root->addChild(pat.get());
    root->addChild(light.get());
    root->addChild(camera.get());
    root->addChild(plain.get());
    root->addChild(bone.get());

    RecordingVisitor v;
    root->accept(v);
    // The visitor has no overload for PositionAttitudeTransform, LightSource or CameraView, so
    // those three land on Group. BoneLike inherits accept from MatrixTransform and is recorded as
    // one. Children come in the order they were added, with the whole branch below mt finished
    // before pat.
    const std::vector<std::string> expected = {"Group:root",  "MatrixTransform:mt", "Geode:geode",
                                               "Geometry:geom", "Group:pat",        "Group:light",
                                               "Group:camera", "Node:plain",        "MatrixTransform:bone"};
    EXPECT_EQ(v.seen, expected);
    // The branch mt, geode, geom goes down to 2, 3 and 4, and the remaining children of root are
    // back at 2.
    const std::vector<size_t> depths = {1, 2, 3, 4, 2, 2, 2, 2, 2};
    EXPECT_EQ(v.depths, depths);
    // Whatever is pushed on the way down must be popped on the way up, or a second walk with the
    // same visitor would report wrong depths.
    EXPECT_TRUE(v.getNodePath().empty());
}

TEST(NodeVisitor, TraversalModeAndMaskLimitTheWalk) {
    ref_ptr<koru::Group> root = new koru::Group;
    ref_ptr<koru::Group> hidden = new koru::Group;
    ref_ptr<koru::Node> below = new koru::Node;
    root->addChild(hidden.get());
    hidden->addChild(below.get());
    hidden->setNodeMask(0x2);

    RecordingVisitor v;
    // The masks share no bit (0x1 & 0x2 is 0), so hidden is skipped, and below is never reached
    // because the walk stops above it.
    v.setTraversalMask(0x1);
    root->accept(v);
    EXPECT_EQ(v.seen.size(), 1u);

    RecordingVisitor none;
    // The mode governs traverse, not accept: root itself is still recorded, and only the step to
    // its children is dropped.
    none.setTraversalMode(koru::NodeVisitor::TRAVERSE_NONE);
    root->accept(none);
    EXPECT_EQ(none.seen.size(), 1u);

    RecordingVisitor up;
    up.setTraversalMode(koru::NodeVisitor::TRAVERSE_PARENTS);
    below->setName("below");
    hidden->setName("hidden");
    root->setName("root");
    below->accept(up);
    // In this mode traverse moves to the parents, so the list runs from the starting node up to
    // the root.
    const std::vector<std::string> expected = {"Node:below", "Group:hidden", "Group:root"};
    EXPECT_EQ(up.seen, expected);
}

// Update callback that logs the time it ran at and continues the traversal.
class TimeLogger : public koru::NodeCallback {
public:
    TimeLogger(std::vector<std::string>* log, std::string tag) : _log(log), _tag(std::move(tag)) {}
    void operator()(koru::Node* node, koru::NodeVisitor* nv) override {
        // The time comes from the visitor's frame stamp, so the tests set the simulation time
        // before they start a walk. std::to_string prints six decimals, which is why 1.5 is logged
        // as 1.500000.
        _log->push_back(_tag + "@" + std::to_string(nv->getFrameStamp()->getSimulationTime()));
        // Passes control to the next callback in the chain and then on to the nodes below. Without
        // it neither would run.
        traverse(node, nv);
    }

private:
    std::vector<std::string>* _log;
    std::string _tag;
};

// Update callback that stops the traversal below its node.
class Stopper : public koru::NodeCallback {
public:
    // Not calling traverse is what ends the walk at this node.
    void operator()(koru::Node*, koru::NodeVisitor*) override {}
};

TEST(UpdateVisitor, RunsNodeAndDrawableCallbacksWithSimulationTime) {
    std::vector<std::string> log;
    ref_ptr<koru::Group> root = new koru::Group;
    ref_ptr<koru::MatrixTransform> mt = new koru::MatrixTransform;
    ref_ptr<koru::Geode> geode = new koru::Geode;
    ref_ptr<koru::Geometry> geom = new koru::Geometry;
    root->addChild(mt.get());
    mt->addChild(geode.get());
    geode->addDrawable(geom.get());

    root->setUpdateCallback(new TimeLogger(&log, "root"));
    mt->setUpdateCallback(new TimeLogger(&log, "mt"));
    mt->addUpdateCallback(new TimeLogger(&log, "mt2"));  // chained after the first
    geom->setUpdateCallback(new TimeLogger(&log, "geom"));

    ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor;
    uv->setSimulationTime(1.5);
    root->accept(*uv);
    // geode has no callback and leaves no entry, yet the walk still goes through it to geom. Both
    // callbacks on mt run before anything below mt.
    const std::vector<std::string> expected = {"root@1.500000", "mt@1.500000", "mt2@1.500000", "geom@1.500000"};
    EXPECT_EQ(log, expected);

    log.clear();
    uv->setSimulationTime(2.25);
    // The root logger still runs, being above mt. Neither mt nor mt2 logs again, and geom is cut
    // off because the Stopper does not continue.
    mt->setUpdateCallback(new Stopper);
    root->accept(*uv);
    const std::vector<std::string> stopped = {"root@2.250000"};
    EXPECT_EQ(log, stopped);
}

TEST(NodeCallback, NestedChainAddAndRemove) {
    std::vector<std::string> log;
    ref_ptr<koru::Node> node = new koru::Node;
    ref_ptr<TimeLogger> a = new TimeLogger(&log, "a");
    ref_ptr<TimeLogger> b = new TimeLogger(&log, "b");
    ref_ptr<TimeLogger> c = new TimeLogger(&log, "c");
    node->addUpdateCallback(a.get());
    node->addUpdateCallback(b.get());
    node->addUpdateCallback(c.get());
    node->addUpdateCallback(b.get());  // already there: ignored
    ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor;
    uv->setSimulationTime(0);
    node->accept(*uv);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0.000000", "b@0.000000", "c@0.000000"}));

    log.clear();
    // Taking out the middle entry must join a to c, or c would drop out of the chain along with b.
    node->removeUpdateCallback(b.get());
    node->accept(*uv);
    EXPECT_EQ(log, (std::vector<std::string>{"a@0.000000", "c@0.000000"}));

    log.clear();
    node->removeUpdateCallback(a.get());
    // When the first entry goes, the node itself has to point at the next one.
    EXPECT_EQ(node->getUpdateCallback(), c.get());
    node->accept(*uv);
    EXPECT_EQ(log, (std::vector<std::string>{"c@0.000000"}));
}

TEST(Transform, LocalToWorldAlongAPath) {
    ref_ptr<koru::MatrixTransform> outer = new koru::MatrixTransform(koru::Matrixd::translate(10, 0, 0));
    ref_ptr<koru::MatrixTransform> inner = new koru::MatrixTransform(koru::Matrixd::scale(2, 2, 2));
    ref_ptr<koru::Node> leaf = new koru::Node;
    outer->addChild(inner.get());
    inner->addChild(leaf.get());
    koru::NodePathList paths = leaf->getParentalNodePaths();
    ASSERT_EQ(paths.size(), 1u);
    // A path runs from the topmost node down and includes the node it was asked for: outer, inner,
    // leaf.
    ASSERT_EQ(paths[0].size(), 3u);
    EXPECT_EQ(paths[0][0], outer.get());
    koru::Matrixd m = koru::computeLocalToWorld(paths[0]);
    // Vectors multiply from the left, so the innermost matrix acts first: x becomes 1 * 2 + 10 =
    // 12. The opposite order would give (1 + 10) * 2 = 22.
    koru::Vec3d p = koru::Vec3d(1, 1, 1) * m;  // scaled first, then moved
    EXPECT_DOUBLE_EQ(p.x(), 12);
    EXPECT_DOUBLE_EQ(p.y(), 2);
    EXPECT_DOUBLE_EQ(p.z(), 2);
}

TEST(PositionAttitudeTransform, MatrixAppliesPivotScaleAttitudePosition) {
    ref_ptr<koru::PositionAttitudeTransform> pat = new koru::PositionAttitudeTransform;
    pat->setPivotPoint({1, 0, 0});
    pat->setScale({2, 2, 2});
    pat->setAttitude(koru::Quat(M_PI / 2, koru::Vec3d(0, 0, 1)));
    pat->setPosition({0, 0, 5});
    // (2,0,0) - pivot = (1,0,0); scaled (2,0,0); rotated 90 about Z (0,2,0); moved (0,2,5).
    koru::Vec3d p = koru::Vec3d(2, 0, 0) * pat->getMatrix();
    // The sine and cosine of a rounded pi / 2 are not exact, so the comparison needs a small
    // tolerance.
    EXPECT_NEAR(p.x(), 0, 1e-12);
    EXPECT_NEAR(p.y(), 2, 1e-12);
    EXPECT_NEAR(p.z(), 5, 1e-12);
}

TEST(Node, CopyConstructorSharesOrClonesState) {
    ref_ptr<koru::Group> g = new koru::Group;
    g->setName("g");
    g->getOrCreateStateSet()->setMode(koru::gl::LIGHTING, koru::StateAttribute::OFF);
    ref_ptr<koru::Node> child = new koru::Node;
    g->addChild(child.get());

    ref_ptr<koru::Group> shallow = new koru::Group(*g);
    EXPECT_EQ(shallow->getName(), "g");
    EXPECT_EQ(shallow->getStateSet(), g->getStateSet());
    EXPECT_EQ(shallow->getChild(0), child.get());
    // The copy shares the child, so it has to enter itself as a second parent. Otherwise the link
    // would be known from one end only.
    EXPECT_EQ(child->getNumParents(), 2u);
    EXPECT_EQ(shallow->getNumParents(), 0u);

    ref_ptr<koru::Group> deep = koru::clone(g.get(), koru::CopyOp::DEEP_COPY_ALL);
    ASSERT_TRUE(deep.valid());
    // The deep copy must own a separate state set with equal contents: changing the state of one
    // group must not alter the other.
    EXPECT_NE(deep->getStateSet(), g->getStateSet());
    EXPECT_EQ(deep->getStateSet()->compare(*g->getStateSet(), true), 0);
    EXPECT_NE(deep->getChild(0), child.get());
    EXPECT_STREQ(deep->className(), "Group");
}

} // namespace
