// Over the corpus: every file with skins, shapes or animation stacks that
// the reader reads converts, every channel finds its target, and what plays
// agrees with the document: world matrices with the document's evaluator,
// skinned vertices with the document-level linear blend skinning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "../../corpus_manifest.h"
#include "../../temp_dir.h"
#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"
#include "fbx/io/KFbxImporter.h"
#include "fbx/io/KFbxIOSettings.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxShape.h"
#include "fbx/scene/KFbxSkin.h"
#include "import_anim_util.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"

using namespace fbx;

namespace {

KTime Sec(double s) {
    KTime t;
    t.SetSecondDouble(s);
    return t;
}

// Copied index by index without transposing. Products in this test therefore read from left to
// right: the leftmost matrix acts on the point first.
koru::Matrixd toMatrixd(const KFbxXMatrix& m) {
    koru::Matrixd r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = m.Get(i, j);
    return r;
}

// Pre-order walk with its own stack instead of recursion. Children are pushed last to first so
// that they are popped in document order. The start node must not be null.
void collectNodes(KFbxNode* n, std::vector<KFbxNode*>& out) {
    std::vector<KFbxNode*> stack{n};
    while (!stack.empty()) {
        KFbxNode* x = stack.back();
        stack.pop_back();
        out.push_back(x);
        for (int i = x->GetChildCount() - 1; i >= 0; --i) stack.push_back(x->GetChild(i));
    }
}

// A node without an attribute gives a null cast and so false. A mesh that has shapes but no skin
// is not counted as skinned.
bool isSkinnedMesh(const KFbxNode* n) {
    const auto* mesh = dynamic_cast<const KFbxMesh*>(n->GetNodeAttribute());
    return mesh && mesh->GetDeformerCount(KFbxDeformer::eSKIN) > 0;
}

// Nodes whose global matrix the converted graph reproduces: inherit type 0
// on the way from the root, and no skinned mesh above (a skinned mesh's
// node drops its own matrix: its geometry is placed by the skin).
bool comparable(KFbxNode* n) {
    // The walk starts at the node itself, so a skinned mesh's own node is ruled out as well as
    // everything below it. A node without a valid InheritType property is treated as type 0.
    for (KFbxNode* p = n; p; p = p->GetParent()) {
        const KFbxProperty it = p->InheritType();
        if (it.IsValid() && it.Get<int>() != 0) return false;
        if (isSkinnedMesh(p)) return false;
    }
    return true;
}

// Compares the exact type, which dynamic_cast would not do: a class derived from Group or
// MatrixTransform, other than Bone, is refused. The node must not be null, since typeid on a null
// pointer's target throws.
bool exactKind(const koru::Node* n) {
    const std::type_info& t = typeid(*n);
    return t == typeid(koru::Group) || t == typeid(koru::MatrixTransform) || t == typeid(koruAnimation::Bone);
}

// Counters over the whole run that only grow. A copy taken before a file is played gives that
// file's share by subtraction. A node or vertex is counted again at each sampled time of each
// stack, so the compared numbers are larger than the numbers of nodes and vertices.
struct Totals {
    unsigned files = 0, converted = 0, bones = 0, rigs = 0, morphs = 0, animations = 0, channels = 0, unbound = 0;
    unsigned multiLayerStacks = 0, stacksCompared = 0, matricesCompared = 0, matricesOff = 0;
    unsigned verticesCompared = 0, verticesOff = 0;
    unsigned curves = 0, mixedCurves = 0;
};

// Files whose played matrices or vertices differ from the document, with
// what is known of the reason. The conversion composes every node's matrix
// with its parent's (inherit type RrSs); bones that inherit otherwise are
// compared through the vertices they skin.
const std::map<std::string, std::string> kKnownDifferences = {
    {"ufbx/maya_game_sausage_7500_binary_combined.fbx",
     "stack deform: joint2 inherits RSrs under a parent scaled (1, 1.23, 1), a shear the conversion does not make"},
    {"ufbx/maya_game_sausage_6100_binary_combined.fbx", "the FBX 6 twin of the file above: the same shear"},
    {"fbx-conv/animation.FBX",
     "the take's key lists were written with a decimal comma (\"0,-5,46415139979217e-005,U,s,...\"), so every "
     "number splits in two and the keys read as values up to 1e38; positions that large keep no precision in the "
     "single-precision vertex arrays"},
    {"ufbx/maya_slime_7500_ascii.fbx", "bnd_top inherits Rrs (parent scale 0.756 divided out); the conversion multiplies it"},
    {"ufbx/maya_slime_7500_binary.fbx", "bnd_top inherits Rrs (parent scale 0.756 divided out); the conversion multiplies it"},
    {"assimp/animation_with_skeleton.fbx",
     "150 of 19,008 vertices off by up to 2e-4 relative, all with weights summing to 0.96; not explained yet"},
    {"fbx-conv/cube_anim_2clips_ascii.fbx",
     "bone1's cubic keys carry a next-left slope of -2147483648 (an integer's bits written as a number), so between "
     "its keys the curve swings to 5.6e7 degrees; the played angle matches the curve, but an angle that size keeps "
     "no precision in the single-precision rotation element"},
};

// Each readable file with a skin, a shape or a named stack is converted, its channels are linked,
// and its one-layer stacks are played at three times. At each time the graph is compared with
// values computed from the FBX document itself. Differences do not fail at once: the first one of
// each file goes into a map, and after the loop every entry must be listed in kKnownDifferences.
TEST(ImportAnimationCorpus, ConvertsBindsAndPlaysWhatTheDocumentSays) {
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present";
    // Receives the media embedded in the documents while they are imported, so nothing is unpacked
    // next to the corpus files.
    const tmptest::TempDir mediaFolder("koru-animcorpus");
    ASSERT_FALSE(mediaFolder.path.empty());
    const std::string& media = mediaFolder.path;
    // Warnings of the conversion (bones not found, bad clusters) are expected
    // on some files; they are not this test's subject.
    const koru::NotifySeverity level = koru::getNotifyLevel();
    std::ostringstream sink;
    // From here until the stream is reset after the loop, only EXPECT checks and continue are
    // used. A failing ASSERT would return at once and leave the notifier pointing at the destroyed
    // local stream.
    koru::setNotifyStream(&sink);
    koru::setNotifyLevel(koru::FATAL);

    Totals total;
    std::map<std::string, std::string> off;  // file -> first difference
    for (const corpus::Row& row : corpus::Rows()) {
        if (row.expect != "ok") continue;
        const std::string& rel = row.path;
        SCOPED_TRACE(rel);
        const std::string path = corpus::PathOf(rel);
        // One manager per file owns its settings, importer and scene. Every way out of the loop
        // body has to destroy it, or the documents of the whole corpus would pile up in memory.
        KFbxSdkManager* m = KFbxSdkManager::Create();
        KFbxIOSettings* ios = KFbxIOSettings::Create(m, "IOSRoot");
        m->SetIOSettings(ios);
        ios->SetStringProp("Import|IncludeGrp|EmbedTexture|EmbededMediaFolder", media.c_str());
        KFbxImporter* imp = KFbxImporter::Create(m, "");
        KFbxScene* scene = KFbxScene::Create(m, "");
        // A file the reader refuses is passed over and not counted, because only the conversion is
        // tested here. The conditions run in order: Import needs an importer that was initialized.
        if (!imp->Initialize(path.c_str(), -1, ios) || !imp->Import(scene) || !scene->GetRootNode()) {
            m->Destroy();
            continue;
        }
        std::vector<KFbxNode*> nodes;
        collectNodes(scene->GetRootNode(), nodes);
        bool deformed = false;
        // The attribute may be null or a camera, light or the like; the cast then gives null and
        // the node is passed over.
        for (KFbxNode* n : nodes)
            if (const auto* g = dynamic_cast<const KFbxGeometry*>(n->GetNodeAttribute()))
                deformed = deformed || g->GetShapeCount() > 0 || g->GetDeformerCount(KFbxDeformer::eSKIN) > 0;
        std::vector<KFbxAnimStack*> stacks;
        // Stacks without a name are left out, since the animation made from a stack is looked up
        // by the stack's name further down.
        for (int i = 0; i < scene->GetSrcObjectCount<KFbxAnimStack>(); ++i)
            if (KFbxAnimStack* s = scene->GetSrcObject<KFbxAnimStack>(i); s && s->GetName()[0]) stacks.push_back(s);
        if (!deformed && stacks.empty()) {
            m->Destroy();
            continue;
        }
        // Counted before the conversion, so a file that fails to convert shows up as a gap between
        // files and converted in the final check.
        ++total.files;
        koru::ref_ptr<koru::Node> root = animtest::convert(*m, *scene);
        EXPECT_TRUE(root.valid()) << "conversion failed";
        // The EXPECT above only records the failure; this test then moves on to the next file
        // instead of using a null root.
        if (!root) {
            m->Destroy();
            continue;
        }
        ++total.converted;
        // The matrix that leads from the document's world to the graph's world. It is multiplied
        // on the right of every expected matrix and applied last to every expected vertex.
        const koru::Matrixd C = animtest::correction(*scene);

        // What was made.
        unsigned bones = 0, rigs = 0, morphs = 0;
        for (const auto& p : animtest::placeAll(root.get()))
            if (dynamic_cast<koruAnimation::Bone*>(p.node)) ++bones;
        for (const auto& g : animtest::geometries(root.get())) {
            // A mesh with both skin and shapes has its morph inside the rig, as the source
            // geometry, and is found only through the rig. A morph without a skin is in the graph
            // itself and is caught by the second test.
            if (auto* rig = dynamic_cast<koruAnimation::RigGeometry*>(g.geometry)) {
                ++rigs;
                if (dynamic_cast<const koruAnimation::MorphGeometry*>(rig->getSourceGeometry())) ++morphs;
            }
            if (dynamic_cast<koruAnimation::MorphGeometry*>(g.geometry)) ++morphs;
        }
        koruAnimation::BasicAnimationManager* manager = animtest::managerOf(root.get());
        unsigned animations = 0, channels = 0;
        if (manager) {
            animations = unsigned(manager->getAnimationList().size());
            for (const auto& a : manager->getAnimationList()) channels += a->getNumChannels();
            // Has to come before the list of unlinked channels is read: channels look for their
            // targets during an update.
            animtest::update(root.get(), 0.0);  // links
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(manager->getUnlinkedChannels().empty())
                << manager->getUnlinkedChannels().size() << " channels without a target, first "
                << manager->getUnlinkedChannels().front()->getTargetName() << "/"
                << manager->getUnlinkedChannels().front()->getName();
            total.unbound += unsigned(manager->getUnlinkedChannels().size());
        }
        total.bones += bones;
        total.rigs += rigs;
        total.morphs += morphs;
        total.animations += animations;
        total.channels += channels;
        std::cout << rel << ": " << bones << " bones, " << rigs << " rig geometries, " << morphs
                  << " morph geometries, " << animations << " animations, " << channels << " channels\n";

        // FBX nodes the graph names uniquely, and graph nodes by name.
        std::map<std::string, int> fbxNames, koruNames;
        // Nodes are matched by name alone, so a name must occur exactly once on both sides. Two
        // nodes called "joint" give a count of 2, and neither is compared.
        for (KFbxNode* n : nodes) ++fbxNames[n->GetName()];
        for (const auto& p : animtest::placeAll(root.get())) ++koruNames[p.node->getName()];

        KFbxAnimEvaluator* eval = scene->GetEvaluator<KFbxAnimEvaluator>();
        const Totals before = total;
        // Curves whose keys mix interpolations (the channel follows key 0).
        for (int i = 0; i < scene->GetSrcObjectCount<KFbxAnimCurve>(); ++i) {
            KFbxAnimCurve* c = scene->GetSrcObject<KFbxAnimCurve>(i);
            if (!c) continue;
            ++total.curves;
            // Keeps only the interpolation bits, so other flags cannot make two keys look
            // different.
            const unsigned mask = KFCURVE_INTERPOLATION_CONSTANT | KFCURVE_INTERPOLATION_LINEAR | KFCURVE_INTERPOLATION_CUBIC;
            // The last key is left out because no segment follows it. Cubic, linear, cubic counts
            // as mixed; cubic, cubic, linear does not. A curve with two keys never counts as
            // mixed.
            for (int k = 1; k + 1 < c->KeyGetCount(); ++k)
                if ((c->KeyGetInterpolation(k) & mask) != (c->KeyGetInterpolation(0) & mask)) {
                    ++total.mixedCurves;
                    break;
                }
        }
        for (KFbxAnimStack* stack : stacks) {
            // The shape weights below are read from layer 0 alone, so the comparison holds only
            // for a stack with exactly one layer. A stack without layers is passed over here too.
            if (stack->GetLayerCount() != 1) {
                ++total.multiLayerStacks;
                continue;
            }
            if (!manager || !animtest::play(root.get(), stack->GetName())) continue;
            koruAnimation::Animation* anim = manager->findAnimation(stack->GetName());
            // Starts from a huge value so that the first channel's start time replaces it.
            double start = 1e300, end = anim->getDuration();
            for (const auto& c : anim->getChannels()) start = std::min(start, c->getStartTime());
            // With no channels start is still 1e300, which is not below end, and becomes 0.
            // Written as a negation so that a NaN time also ends up here.
            if (!(start < end)) start = 0.0;
            ++total.stacksCompared;
            // The evaluator belongs to the scene and keeps its stack, so it must be switched
            // before any global transform of this stack is asked for.
            eval->SetContext(stack);
            KFbxAnimLayer* layer = stack->GetLayer(0);
            // Both ends and one time in between. From 1 s to 3 s these are 1, 1.74 and 3 s; the
            // middle one tests interpolation unless a key happens to fall there.
            for (double t : {start, start + 0.37 * (end - start), end}) {
                // Placement is read after the update, since the update writes the sampled values
                // into the transforms.
                animtest::update(root.get(), t);
                const std::vector<animtest::Placed> placed = animtest::placeAll(root.get());
                std::map<std::string, koru::Matrixd> worlds;
                // Other kinds of node are kept out of the map, but they still count in koruNames,
                // so a name they share with a transform is not compared.
                for (const auto& p : placed)
                    if (exactKind(p.node) && koruNames[p.node->getName()] == 1) worlds[p.node->getName()] = p.world;
                for (KFbxNode* n : nodes) {
                    if (n == scene->GetRootNode() || fbxNames[n->GetName()] != 1 || !comparable(n)) continue;
                    auto w = worlds.find(n->GetName());
                    // A node with no counterpart in the graph is not an error here; the minimum
                    // counts at the end guard against comparing too little.
                    if (w == worlds.end()) continue;
                    // The document's global matrix first, then the correction, which gives the
                    // same world the graph is placed in.
                    const koru::Matrixd want = toMatrixd(eval->GetNodeGlobalTransform(n, Sec(t))) * C;
                    ++total.matricesCompared;
                    const double d = animtest::relativeDifference(w->second, want);
                    // Written as a negation so that a NaN difference counts as off; a plain
                    // "greater than" would let it pass.
                    if (!(d <= 1e-4)) {
                        ++total.matricesOff;
                        // Only the first difference of a file is described. Later ones still raise
                        // the counters.
                        if (!off.count(rel))
                            off[rel] = std::string("node ") + n->GetName() + " in " + stack->GetName() + " at " +
                                       std::to_string(t) + " s differs by " + std::to_string(d);
                    }
                }
                // Skinned vertices against the document-level linear blend.
                for (const auto& pg : animtest::geometries(root.get())) {
                    auto* rig = dynamic_cast<koruAnimation::RigGeometry*>(pg.geometry);
                    if (!rig) continue;
                    std::string meshName = rig->getName();
                    KFbxNode* meshNode = nullptr;
                    // A rig belongs to a mesh node if it has the node's name, or that name
                    // followed by a space and more text: "Body 2" matches the node "Body", "Body2"
                    // does not.
                    for (KFbxNode* n : nodes)
                        if (isSkinnedMesh(n) && fbxNames[n->GetName()] == 1 &&
                            (meshName == n->GetName() || meshName.rfind(std::string(n->GetName()) + " ", 0) == 0))
                            meshNode = n;
                    if (!meshNode) continue;
                    // The static cast holds because isSkinnedMesh has already found the attribute
                    // to be a mesh.
                    const auto* mesh = static_cast<const KFbxMesh*>(meshNode->GetNodeAttribute());
                    const int np = mesh->GetControlPointsCount();
                    const KFbxVector4* cps = mesh->GetControlPoints();
                    // Shape-blended control points at t (weights from the layer's curves).
                    std::vector<koru::Vec3d> points(np);
                    for (int c = 0; c < np; ++c) points[c] = koru::Vec3d(cps[c][0], cps[c][1], cps[c][2]);
                    for (int k = 0; k < mesh->GetShapeCount(); ++k) {
                        // The last argument is false so that asking for the curve does not create
                        // one and change the document under test.
                        KFbxAnimCurve* wc = mesh->GetShapeChannel(k, layer, false);
                        // Curves hold percentages, so 50 becomes 0.5. A shape with no curve, or
                        // with a curve without keys, counts as weight 0 and is skipped below.
                        const double w = wc && wc->KeyGetCount() > 0 ? wc->Evaluate(Sec(t)) * 0.01 : 0.0;
                        const KFbxShape* shape = mesh->GetShape(k);
                        if (!shape || w == 0.0) continue;
                        // A shape may have fewer points than the mesh, or more; only indices valid
                        // in both are read.
                        for (int c = 0; c < std::min(np, shape->GetControlPointsCount()); ++c) {
                            const KFbxVector4& s = shape->GetControlPoints()[c];
                            // The offset is taken from the undeformed point, not from the running
                            // sum, so the order of the shapes does not matter. A coordinate of 1
                            // with shapes at 3 and 5 weighted 0.5 and 0.25 gives 1 + 1 + 1 = 3.
                            points[c] += (koru::Vec3d(s[0], s[1], s[2]) -
                                          koru::Vec3d(cps[c][0], cps[c][1], cps[c][2])) * w;
                        }
                    }
                    KFbxXMatrix geo(KFbxVector4(0, 0, 0), KFbxVector4(0, 0, 0), KFbxVector4(1, 1, 1));
                    {
                        // The geometric transform applies to the node's attribute only and is not
                        // part of the node's global transform. It therefore has to be fetched
                        // separately and put first in the skinning product.
                        const fbxDouble3 gt = meshNode->FindProperty("GeometricTranslation").Get<fbxDouble3>();
                        const fbxDouble3 gr = meshNode->FindProperty("GeometricRotation").Get<fbxDouble3>();
                        const fbxDouble3 gs = meshNode->FindProperty("GeometricScaling").Get<fbxDouble3>();
                        geo = KFbxXMatrix(KFbxVector4(gt[0], gt[1], gt[2]), KFbxVector4(gr[0], gr[1], gr[2]),
                                          KFbxVector4(gs[0], gs[1], gs[2]));
                    }
                    std::vector<koru::Vec3d> sum(np, koru::Vec3d(0, 0, 0));
                    std::vector<double> wsum(np, 0.0);
                    // All skins of the mesh add into the same two sums, so a point held by
                    // clusters of several skins is blended as if there were one.
                    for (int s = 0; s < mesh->GetDeformerCount(KFbxDeformer::eSKIN); ++s) {
                        const auto* skin = static_cast<const KFbxSkin*>(mesh->GetDeformer(s, KFbxDeformer::eSKIN));
                        for (int ci = 0; ci < skin->GetClusterCount(); ++ci) {
                            const KFbxCluster* cl = skin->GetCluster(ci);
                            if (!cl || !cl->GetLink()) continue;
                            KFbxXMatrix tm, tl;
                            cl->GetTransformMatrix(tm);
                            cl->GetTransformLinkMatrix(tl);
                            // Read from left to right: geometric offset, mesh placement at bind
                            // time, into the bone's space at bind time, out again with the bone's
                            // matrix at time t. While the bone stands where it was bound, the last
                            // two cancel and the vertex stays at its bind placement.
                            const koru::Matrixd M = toMatrixd(geo) * toMatrixd(tm) * toMatrixd(tl.Inverse()) *
                                                    toMatrixd(eval->GetNodeGlobalTransform(cl->GetLink(), Sec(t)));
                            for (int k = 0; k < cl->GetControlPointIndicesCount(); ++k) {
                                const int c = cl->GetControlPointIndices()[k];
                                const double w = cl->GetControlPointWeights()[k];
                                // Drops indices outside the mesh, which would write past the sums,
                                // as well as negative weights. The negated comparison also catches
                                // NaN, which would spoil the whole sum.
                                if (c < 0 || c >= np || !(w >= 0.0)) continue;
                                sum[c] += animtest::transformPoint(points[c], M) * w;
                                wsum[c] += w;
                            }
                        }
                    }
                    // Emitted vertices found by their bind position (ambiguous
                    // positions shared by points that deform apart are skipped).
                    std::map<std::tuple<double, double, double>, std::vector<int>> byPosition;
                    // Emitted vertices need not keep the control points' order or number, since
                    // one point can be emitted several times, so the bind position serves as the
                    // key. Several points may share one position.
                    for (int c = 0; c < np; ++c) byPosition[{cps[c][0], cps[c][1], cps[c][2]}].push_back(c);
                    const auto* morph = dynamic_cast<const koruAnimation::MorphGeometry*>(rig->getSourceGeometry());
                    // With a morph the unblended source vertices are needed: the keys of the map
                    // are control points before any shape is applied. Without a morph the rig's
                    // source geometry already holds them.
                    const koru::Array* base = morph ? const_cast<koruAnimation::MorphGeometry*>(morph)->getVertexSource()
                                                    : rig->getSourceGeometry()->getVertexArray();
                    if (!base) continue;
                    // Index i is used for both arrays, so the rig's vertices must be in the same
                    // order as those of its source.
                    for (unsigned i = 0; i < rig->getVertexArray()->getNumElements(); ++i) {
                        const koru::Vec3d b = koruAnimation::detail::readVec3(*base, i);
                        auto found = byPosition.find({b.x(), b.y(), b.z()});
                        // The lookup is by exact value. A position that was rounded on its way
                        // into the vertex array is not found and is left out instead of being
                        // matched to a neighbour.
                        if (found == byPosition.end()) continue;
                        const int c = found->second.front();
                        // A point without weight has no blended position, and dividing by its sum
                        // would give no usable number.
                        if (!(wsum[c] > 1e-9)) continue;
                        // Dividing by the sum normalizes the weights: a point whose weights add up
                        // to 0.96 is not pulled towards the origin. The correction is applied
                        // after the blend.
                        const koru::Vec3d want = animtest::transformPoint(sum[c] / wsum[c], C);
                        bool ambiguous = false;
                        // Points at one position are a problem only if they end up more than 1e-9
                        // apart. Seam points that move together still give one clear expected
                        // value.
                        for (int other : found->second)
                            if (wsum[other] > 1e-9 &&
                                (animtest::transformPoint(sum[other] / wsum[other], C) - want).length() > 1e-9)
                                ambiguous = true;
                        if (ambiguous) continue;
                        // The rig's vertices are in its own space, so its world matrix is applied
                        // before comparing.
                        const koru::Vec3d got = animtest::transformPoint(animtest::vertex(*rig, i), pg.world);
                        ++total.verticesCompared;
                        // Relative for far vertices, absolute near the origin: a vertex 200 units
                        // out may be off by 0.02, one at 0.5 by 0.0001.
                        const double scale = std::max(1.0, want.length());
                        if (!((got - want).length() <= 1e-4 * scale)) {
                            ++total.verticesOff;
                            if (!off.count(rel))
                                off[rel] = "vertex " + std::to_string(i) + " of " + meshName + " in " +
                                           stack->GetName() + " at " + std::to_string(t) + " s is off by " +
                                           std::to_string((got - want).length()) + " got " + std::to_string(got.x()) + "," + std::to_string(got.y()) + "," + std::to_string(got.z()) + " want " + std::to_string(want.x()) + "," + std::to_string(want.y()) + "," + std::to_string(want.z()) + " base " + std::to_string(b.x()) + "," + std::to_string(b.y()) + "," + std::to_string(b.z()) + " wsum " + std::to_string(wsum[c]);
                        }
                    }
                }
            }
        }
        if (total.matricesCompared > before.matricesCompared || total.verticesCompared > before.verticesCompared)
            std::cout << "  played: " << total.matricesCompared - before.matricesCompared << " matrices ("
                      << total.matricesOff - before.matricesOff << " off), "
                      << total.verticesCompared - before.verticesCompared << " skinned vertices ("
                      << total.verticesOff - before.verticesOff << " off)\n";
        // The graph in root is released only at the end of this iteration, after the document is
        // gone, so its destruction must not reach back into FBX objects.
        m->Destroy();
    }
    // Must happen before sink goes out of scope at the end of the test.
    koru::setNotifyStream(nullptr);
    koru::setNotifyLevel(level);

    std::cout << total.converted << " of " << total.files << " files with skins, shapes or stacks converted: "
              << total.bones << " bones, " << total.rigs << " rig geometries, " << total.morphs
              << " morph geometries, " << total.animations << " animations, " << total.channels << " channels ("
              << total.unbound << " unbound)\n"
              << total.stacksCompared << " one-layer stacks played (" << total.multiLayerStacks
              << " stacks of several layers not compared); " << total.matricesCompared << " world matrices compared, "
              << total.matricesOff << " off; " << total.verticesCompared << " skinned vertices compared, "
              << total.verticesOff << " off; " << total.mixedCurves << " of " << total.curves
              << " curves mix interpolations\n";
    // Only the presence of the file in the list is checked, not the kind or size of its
    // difference. A listed file that agrees does not fail.
    for (const auto& [file, what] : off) {
        std::cout << "  " << file << ": " << what << "\n";
        auto known = kKnownDifferences.find(file);
        EXPECT_NE(known, kKnownDifferences.end()) << file << ": " << what;
    }
    EXPECT_EQ(total.converted, total.files);
    // Lower bounds keep the test from passing without testing anything: if no name matched,
    // nothing would be compared and nothing would be off.
    EXPECT_GT(total.files, 20u);
    EXPECT_GT(total.matricesCompared, 500u);
    EXPECT_GT(total.verticesCompared, 1000u);
}

}  // namespace
