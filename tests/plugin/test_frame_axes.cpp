/*
 * Tests the axis correction of imported scenes and the finishing step that turns a converted graph
 * into the node handed to the caller. The FrameAxes tests check the correction matrix and the
 * plain-group test by themselves. The FrameFinish tests then pass a graph and an ImportFinish to
 * finishImportedGraph and look at the returned root: which node it is, its matrix, name, normal
 * modes and update callback. They take their expected matrices from axisCorrectionMatrix, so they
 * lean on the table checked first. Finishing changes the graph it is given, so a new graph is
 * built for each call.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "koru/Geode.h"
#include "koru/GLEnums.h"
#include "koru/Group.h"
#include "koru/Material.h"
#include "koru/MatrixTransform.h"
#include "koru/PositionAttitudeTransform.h"
#include "koru/StateSet.h"
#include "koru/UpdateVisitor.h"
#include "koruAnimation/Animation.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Channel.h"
#include "koruAnimation/StackedTranslateElement.h"
#include "koruAnimation/UpdateMatrixTransform.h"
#include "plugin/ReaderWriterFBX.h"

namespace {

using Row = std::array<double, 4>;

// One expected matrix. upAxis counts from 1 (X, Y, Z), upSign is +1 or -1, and rows are written
// for row vectors multiplied from the left, as in v * m.
struct CorrectionCase {
    int upAxis;
    int upSign;
    bool leftHanded;
    Row rows[4];
};

TEST(FrameAxes, CorrectionMatrixForEveryUpAxisSignAndHandedness)
{
    // In the row notes s is upSign and z is 1 for a right-handed file and -1 for a left-handed
    // one. With Y down and left-handed both are -1, so s*z is 1 and the third row is (0, 0, 1).
    const CorrectionCase cases[] = {
        // X up: rows (0,s,0) (-s,0,0) (0,0,z)
        {1, +1, false, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {1, -1, false, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {1, +1, true, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}},
        {1, -1, true, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}},
        // Y up: rows (1,0,0) (0,s,0) (0,0,s*z)
        {2, +1, false, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {2, -1, false, {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}},
        {2, +1, true, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}},
        {2, -1, true, {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        // Z up: rows (1,0,0) (0,0,-s*z) (0,s,0)
        {3, +1, false, {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}},
        {3, -1, false, {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}},
        {3, +1, true, {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}},
        {3, -1, true, {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}},
    };
    for (const CorrectionCase& c : cases) {
        SCOPED_TRACE("up axis " + std::to_string(c.upAxis) + " sign " + std::to_string(c.upSign) +
                     (c.leftHanded ? " left-handed" : " right-handed"));
        const koru::Matrixd m = pluginfbx::axisCorrectionMatrix(c.upAxis, c.upSign, c.leftHanded);
        // The entries are 0, 1 or -1, so exact comparison works without a tolerance; a negated
        // zero still equals 0.
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) EXPECT_EQ(m(r, col), c.rows[r][col]) << "row " << r << " col " << col;

        // The file's up direction ends up as +Y, and only a left-handed
        // file is mirrored.
        koru::Vec3d up(0, 0, 0);
        // Turns the 1-based axis into a vector index. For Z up this gives (0, 0, 1), and
        // multiplying by the matrix picks its third row, (0, 1, 0). With Z down the vector and
        // that row are both negated, which gives +Y again.
        up[c.upAxis - 1] = c.upSign;
        const koru::Vec3d mapped = up * m;
        EXPECT_EQ(mapped, koru::Vec3d(0, 1, 0));
        EXPECT_DOUBLE_EQ(m.determinant3x3(), c.leftHanded ? -1.0 : 1.0);
    }
}

// A group counts as plain when removing it would lose nothing: it is a group, carries no state and
// does not move its children. An empty state set and an identity transform still pass, while null,
// a geode and a bare node do not.
TEST(FrameAxes, PlainRootGroupTest)
{
    koru::ref_ptr<koru::Group> plain = new koru::Group();
    koru::ref_ptr<koru::Group> emptyState = new koru::Group();
    emptyState->getOrCreateStateSet();
    koru::ref_ptr<koru::Group> withMode = new koru::Group();
    // Even a mode that is switched OFF is state, since it can override what the children would
    // otherwise inherit.
    withMode->getOrCreateStateSet()->setMode(koru::gl::LIGHTING, koru::StateAttribute::OFF);
    koru::ref_ptr<koru::Group> withMaterial = new koru::Group();
    withMaterial->getOrCreateStateSet()->setAttribute(new koru::Material());
    koru::ref_ptr<koru::MatrixTransform> identity = new koru::MatrixTransform();
    koru::ref_ptr<koru::MatrixTransform> moved = new koru::MatrixTransform(koru::Matrixd::translate(1, 0, 0));
    koru::ref_ptr<koru::PositionAttitudeTransform> pat = new koru::PositionAttitudeTransform();
    koru::ref_ptr<koru::PositionAttitudeTransform> patScaled = new koru::PositionAttitudeTransform();
    patScaled->setScale(koru::Vec3d(2, 2, 2));
    // Only the pivot differs from the default here, as only the scale does in the case above, so
    // the two fields are tested separately.
    koru::ref_ptr<koru::PositionAttitudeTransform> patPivot = new koru::PositionAttitudeTransform();
    patPivot->setPivotPoint(koru::Vec3d(0, 0, 1));
    koru::ref_ptr<koru::Geode> geode = new koru::Geode();
    koru::ref_ptr<koru::Node> node = new koru::Node();

    // The field plain is the expected answer, while plain.get() in the first row is the group
    // declared above. The table borrows raw pointers, which the ref_ptrs above keep valid through
    // the loop.
    const struct {
        const char* what;
        const koru::Node* node;
        bool plain;
    } cases[] = {
        {"group", plain.get(), true},
        {"group with an empty state set", emptyState.get(), true},
        {"group with a mode", withMode.get(), false},
        {"group with a material", withMaterial.get(), false},
        {"identity matrix transform", identity.get(), true},
        {"moved matrix transform", moved.get(), false},
        {"default position-attitude transform", pat.get(), true},
        {"scaled position-attitude transform", patScaled.get(), false},
        {"position-attitude transform with pivot", patPivot.get(), false},
        {"geode", geode.get(), false},
        {"plain node", node.get(), false},
        {"nothing", nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pluginfbx::isPlainRootGroup(c.node), c.plain) << c.what;
}

// Converted graph used by the finishing tests: a group "converted" with two children.
koru::ref_ptr<koru::Group> makeConverted()
{
    // The group holds the children once the local references end. Their order, a before b, is what
    // the dissolving test checks afterwards.
    koru::ref_ptr<koru::Group> group = new koru::Group();
    group->setName("converted");
    koru::ref_ptr<koru::Node> a = new koru::Node();
    a->setName("a");
    koru::ref_ptr<koru::Node> b = new koru::Node();
    b->setName("b");
    group->addChild(a.get());
    group->addChild(b.get());
    return group;
}

void expectNormalModesOn(const koru::Node& node)
{
    // ASSERT_NE leaves just this helper, so a missing state set is reported without a null
    // dereference and the calling test goes on.
    ASSERT_NE(node.getStateSet(), nullptr);
    EXPECT_EQ(node.getStateSet()->getMode(koru::gl::RESCALE_NORMAL), koru::StateAttribute::ON);
    EXPECT_EQ(node.getStateSet()->getMode(koru::gl::NORMALIZE), koru::StateAttribute::ON);
}

TEST(FrameFinish, YUpRightHandedSceneIsReturnedAsConvertedAndNamedAfterTheFile)
{
    koru::ref_ptr<koru::Group> converted = makeConverted();
    // A default ImportFinish has no correction, no manager and no root option, so the same node
    // comes back. Its old name "converted" is replaced by the file name exactly as passed, with
    // folder and letter case.
    pluginfbx::ImportFinish finish;  // no correction
    koru::ref_ptr<koru::Node> root = pluginfbx::finishImportedGraph(converted.get(), finish, "dir/Scene.FBX");
    EXPECT_EQ(root.get(), converted.get());
    EXPECT_EQ(root->getName(), "dir/Scene.FBX");
    expectNormalModesOn(*root);
}

TEST(FrameFinish, ZUpSceneGetsACorrectionTransformAboveTheRoot)
{
    koru::ref_ptr<koru::Group> converted = makeConverted();
    pluginfbx::ImportFinish finish;
    // upSign and leftHanded keep their defaults, which correspond to the 1 and false in the
    // expected matrix. The new transform takes the file name; the converted group keeps its own
    // name and receives the normal modes.
    finish.correctAxes = true;
    finish.upAxis = 3;
    koru::ref_ptr<koru::Node> root = pluginfbx::finishImportedGraph(converted.get(), finish, "z.fbx");
    koru::MatrixTransform* mt = root->asMatrixTransform();
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->getMatrix(), pluginfbx::axisCorrectionMatrix(3, 1, false));
    ASSERT_EQ(mt->getNumChildren(), 1u);
    EXPECT_EQ(mt->getChild(0), converted.get());
    EXPECT_EQ(converted->getName(), "converted");
    EXPECT_EQ(mt->getName(), "z.fbx");
    expectNormalModesOn(*converted);
}

TEST(FrameFinish, MatrixTransformRootTakesTheCorrectionInItsMatrix)
{
    koru::ref_ptr<koru::MatrixTransform> converted = new koru::MatrixTransform(koru::Matrixd::translate(1, 2, 3));
    pluginfbx::ImportFinish finish;
    finish.correctAxes = true;
    finish.upAxis = 3;
    koru::ref_ptr<koru::Node> root = pluginfbx::finishImportedGraph(converted.get(), finish, "m.fbx");
    EXPECT_EQ(root.get(), converted.get());
    // No node is added: the correction is multiplied on the right, so it acts after the root's own
    // transform. The translation becomes 1*(1,0,0) + 2*(0,0,-1) + 3*(0,1,0) = (1, 3, -2); with the
    // factors swapped it would stay (1, 2, 3).
    const koru::Matrixd expected = koru::Matrixd::translate(1, 2, 3) * pluginfbx::axisCorrectionMatrix(3, 1, false);
    EXPECT_EQ(converted->getMatrix(), expected);
    // The translation was turned too: Z-up (1, 2, 3) is Y-up (1, 3, -2).
    EXPECT_EQ(converted->getMatrix().getTrans(), koru::Vec3d(1, 3, -2));
}

TEST(FrameFinish, UseFbxRootDissolvesAPlainRootGroupIntoTheCorrection)
{
    koru::ref_ptr<koru::Group> converted = makeConverted();
    // These references let the test recognise the children after they have moved. The parent count
    // of 1 below shows that they left the old group instead of hanging under both.
    koru::ref_ptr<koru::Node> a = converted->getChild(0);
    koru::ref_ptr<koru::Node> b = converted->getChild(1);
    pluginfbx::ImportFinish finish;
    finish.correctAxes = true;
    finish.upAxis = 3;
    finish.useFbxRoot = true;
    koru::ref_ptr<koru::Node> root = pluginfbx::finishImportedGraph(converted.get(), finish, "dissolve.fbx");
    koru::MatrixTransform* mt = root->asMatrixTransform();
    ASSERT_NE(mt, nullptr);
    ASSERT_EQ(mt->getNumChildren(), 2u);
    EXPECT_EQ(mt->getChild(0), a.get());
    EXPECT_EQ(mt->getChild(1), b.get());
    EXPECT_EQ(converted->getNumChildren(), 0u);
    EXPECT_EQ(a->getNumParents(), 1u);
    EXPECT_EQ(mt->getName(), "dissolve.fbx");
    // The normal modes stay at the top of the imported graph.
    expectNormalModesOn(*mt);

    // Without the option, or with a group that carries state, nothing is dissolved.
    for (bool useFbxRoot : {false, true}) {
        koru::ref_ptr<koru::Group> other = makeConverted();
        if (useFbxRoot) other->getOrCreateStateSet()->setAttribute(new koru::Material());
        finish.useFbxRoot = useFbxRoot;
        koru::ref_ptr<koru::Node> r = pluginfbx::finishImportedGraph(other.get(), finish, "keep.fbx");
        ASSERT_NE(r->asMatrixTransform(), nullptr);
        ASSERT_EQ(r->asGroup()->getNumChildren(), 1u);
        EXPECT_EQ(r->asGroup()->getChild(0), other.get());
    }
}

// A manager whose one animation moves the target "mover" by (0, t, 0).
koru::ref_ptr<koruAnimation::BasicAnimationManager> makeManager(koruAnimation::Animation*& animationOut)
{
    // Finishing binds by name: the target "mover" has to match the update callback's name and
    // "translate" the stacked element's name. Linear keys at 0 and 2 seconds put the target at y =
    // 1 after one second.
    koru::ref_ptr<koruAnimation::Vec3LinearChannel> channel = new koruAnimation::Vec3LinearChannel();
    channel->setName("translate");
    channel->setTargetName("mover");
    channel->getOrCreateKeyframeContainer()->push_back(koruAnimation::Vec3Keyframe(0.0, koru::Vec3f(0, 0, 0)));
    channel->getOrCreateKeyframeContainer()->push_back(koruAnimation::Vec3Keyframe(2.0, koru::Vec3f(0, 2, 0)));
    koru::ref_ptr<koruAnimation::Animation> animation = new koruAnimation::Animation();
    animation->addChannel(channel.get());
    koru::ref_ptr<koruAnimation::BasicAnimationManager> manager = new koruAnimation::BasicAnimationManager();
    manager->registerAnimation(animation.get());
    // Hands out a plain pointer without a reference of its own, so the caller must hold the
    // manager for as long as it uses the animation.
    animationOut = animation.get();
    return manager;
}

TEST(FrameFinish, AnimationManagerIsBoundAndInstalledAtTheRoot)
{
    // The callback and its stacked element are the receiving end of makeManager's channel. If
    // either name differed, the channel would have nothing to bind to and the checks on unlinked
    // channels and on movement would fail.
    koru::ref_ptr<koru::MatrixTransform> mover = new koru::MatrixTransform();
    koru::ref_ptr<koruAnimation::UpdateMatrixTransform> update = new koruAnimation::UpdateMatrixTransform("mover");
    update->getStackedTransforms().push_back(new koruAnimation::StackedTranslateElement("translate", koru::Vec3f()));
    mover->setUpdateCallback(update.get());
    koru::ref_ptr<koru::Group> converted = new koru::Group();
    converted->addChild(mover.get());

    koruAnimation::Animation* animation = nullptr;
    koru::ref_ptr<koruAnimation::BasicAnimationManager> manager = makeManager(animation);
    pluginfbx::ImportFinish finish;
    finish.animationManager = manager.get();
    koru::ref_ptr<koru::Node> root = pluginfbx::finishImportedGraph(converted.get(), finish, "anim.fbx");
    EXPECT_EQ(root.get(), converted.get());
    EXPECT_EQ(root->getUpdateCallback(), manager.get());
    EXPECT_FALSE(manager->needToLink());
    EXPECT_TRUE(manager->getUnlinkedChannels().empty());

    // Playing really moves the bound transform.
    manager->playAnimation(animation);
    // The pass at 0.0 comes first to give playback its starting time. The pass at 1.0 is then
    // halfway between the keys (0, 0, 0) and (0, 2, 0), hence y = 1.
    koru::ref_ptr<koru::UpdateVisitor> uv = new koru::UpdateVisitor();
    uv->setSimulationTime(0.0);
    root->accept(*uv);
    uv->setSimulationTime(1.0);
    root->accept(*uv);
    EXPECT_NEAR(mover->getMatrix().getTrans()[1], 1.0, 1e-6);
}

TEST(FrameFinish, RootWithItsOwnUpdateCallbackIsPutUnderANewGroup)
{
    // The root already has an update callback, so the manager goes on a new group above it and the
    // old callback stays where it was. The new group also takes the file name.
    koru::ref_ptr<koru::Group> converted = makeConverted();
    koru::ref_ptr<koru::NodeCallback> own = new koru::NodeCallback();
    converted->setUpdateCallback(own.get());
    koruAnimation::Animation* animation = nullptr;
    koru::ref_ptr<koruAnimation::BasicAnimationManager> manager = makeManager(animation);
    pluginfbx::ImportFinish finish;
    finish.animationManager = manager.get();
    koru::ref_ptr<koru::Node> root = pluginfbx::finishImportedGraph(converted.get(), finish, "wrapped.fbx");
    ASSERT_NE(root.get(), converted.get());
    ASSERT_NE(root->asGroup(), nullptr);
    ASSERT_EQ(root->asGroup()->getNumChildren(), 1u);
    EXPECT_EQ(root->asGroup()->getChild(0), converted.get());
    EXPECT_EQ(root->getUpdateCallback(), manager.get());
    EXPECT_EQ(converted->getUpdateCallback(), own.get());
    EXPECT_EQ(root->getName(), "wrapped.fbx");

    // Dissolving the new group into the correction keeps the manager.
    koru::ref_ptr<koru::Group> again = makeConverted();
    again->setUpdateCallback(new koru::NodeCallback());
    koru::ref_ptr<koruAnimation::BasicAnimationManager> manager2 = makeManager(animation);
    finish.animationManager = manager2.get();
    finish.correctAxes = true;
    finish.upAxis = 1;
    finish.useFbxRoot = true;
    koru::ref_ptr<koru::Node> corrected = pluginfbx::finishImportedGraph(again.get(), finish, "x.fbx");
    ASSERT_NE(corrected->asMatrixTransform(), nullptr);
    EXPECT_EQ(corrected->getUpdateCallback(), manager2.get());
    ASSERT_EQ(corrected->asGroup()->getNumChildren(), 1u);
    EXPECT_EQ(corrected->asGroup()->getChild(0), again.get());
}

}  // namespace
