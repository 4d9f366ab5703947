/*
 * Turns an FBX node tree into a koru scene graph. convertScene checks the depth of the tree and
 * then starts convertNode, which converts children before their parent's content and hands errors
 * straight up. Each node ends as a bone, a matrix transform, a plain group, or directly as its
 * mesh, camera or light. The static matrix of computeLocalMatrix and the animated stack of
 * addStackedTransformElements follow the same chain of factors, so a change to one must be made in
 * the other. Skeletons, bone bind matrices and the animation manager are shared by the whole
 * conversion.
 */
#include "plugin/import/SceneReader.h"

#include <cmath>
#include <utility>

#include "fbx/animation/KFbxAnimCurve.h"
#include "fbx/animation/KFbxAnimCurveNode.h"
#include "fbx/animation/KFbxAnimLayer.h"
#include "fbx/animation/KFbxAnimStack.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxGeometryConverter.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxNodeAttribute.h"
#include "fbx/scene/KFbxSkin.h"
#include "fbx/scene/KFbxSurfaceMaterial.h"

#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/Skeleton.h"
#include "koruAnimation/StackedMatrixElement.h"
#include "koruAnimation/StackedQuaternionElement.h"
#include "koruAnimation/StackedRotateAxisElement.h"
#include "koruAnimation/StackedScaleElement.h"
#include "koruAnimation/StackedTranslateElement.h"
#include "koruAnimation/UpdateBone.h"
#include "koruAnimation/UpdateMatrixTransform.h"
#include "plugin/import/AnimationConverter.h"
#include "plugin/import/CameraLightConverter.h"

namespace pluginfbx {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;

// An invalid property reads as zero, which is neutral for offsets, pivots and angles but not for
// scales; those go through vec3Or with a fallback of 1.
koru::Vec3d vec3(const fbx::KFbxProperty& property)
{
    if (!property.IsValid()) return koru::Vec3d(0, 0, 0);
    const fbx::fbxDouble3 v = property.Get<fbx::fbxDouble3>();
    return koru::Vec3d(v[0], v[1], v[2]);
}

koru::Vec3d vec3Or(const fbx::KFbxProperty& property, const koru::Vec3d& fallback)
{
    return property.IsValid() ? vec3(property) : fallback;
}

bool boolProperty(const fbx::KFbxProperty& property, bool fallback)
{
    return property.IsValid() ? property.Get<bool>() : fallback;
}

int nodeAttributeType(const fbx::KFbxNode& node)
{
    const fbx::KFbxNodeAttribute* attribute = node.GetNodeAttribute();
    return attribute ? static_cast<int>(attribute->GetAttributeType()) : 0;
}

// The rotation order a node's rotation is built with: "RotationOrder" when
// "RotationActive" is on, else Euler XYZ.
int rotationOrder(const fbx::KFbxNode& node, bool active)
{
    if (!active) return 0;
    const fbx::KFbxProperty order = node.RotationOrder();
    return order.IsValid() ? order.Get<int>() : 0;
}

// Indexed by the same 0, 1, 2 as the components of an Euler vector, so one axis number picks both
// the angle and its axis.
const koru::Vec3d kAxes[3] = {koru::Vec3d(1, 0, 0), koru::Vec3d(0, 1, 0), koru::Vec3d(0, 0, 1)};

// Axis sequence of an Euler order, first-applied axis first.
const int kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// Pre- and post-rotations are always in Euler XYZ, whatever the node's
// "RotationOrder" says: that order applies to "Lcl Rotation" only.
koru::Quat fixedOrderRotation(const koru::Vec3d& degrees)
{
    return eulerToQuat(degrees, 0);
}

// The rotation part of the local matrix: points get the inverse
// post-rotation first, then the rotation, then the pre-rotation.
koru::Quat localRotation(const fbx::KFbxNode& node)
{
    // With "RotationActive" off, pre-rotation and post-rotation are left out altogether and the
    // order falls back to XYZ.
    const bool active = boolProperty(node.RotationActive(), false);
    const int order = rotationOrder(node, active);
    const koru::Quat r = eulerToQuat(vec3(node.LclRotation()), order);
    if (!active) return r;
    const koru::Quat pre = fixedOrderRotation(vec3(node.PreRotation()));
    const koru::Quat post = fixedOrderRotation(vec3(node.PostRotation()));
    // In a quaternion product the left factor acts on points first, so the factors stand in the
    // order in which they are applied.
    return post.inverse() * r * pre;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tree walks without recursion

void collectSkinLinkNodes(const fbx::KFbxNode* node, FbxNodeSet& links)
{
    // An explicit stack keeps the walk independent of call stack depth, so it can run on trees of
    // any depth.
    std::vector<const fbx::KFbxNode*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        const fbx::KFbxNode* current = pending.back();
        pending.pop_back();
        // The cast yields null both for a node without an attribute and for one that is not
        // geometry, so such nodes only contribute their children.
        if (const auto* geometry = dynamic_cast<const fbx::KFbxGeometry*>(current->GetNodeAttribute())) {
            const int skins = geometry->GetDeformerCount(fbx::KFbxDeformer::eSKIN);
            for (int s = 0; s < skins; ++s) {
                const auto* skin = static_cast<const fbx::KFbxSkin*>(geometry->GetDeformer(s, fbx::KFbxDeformer::eSKIN));
                if (!skin) continue;
                const int clusters = skin->GetClusterCount();
                for (int c = 0; c < clusters; ++c) {
                    const fbx::KFbxCluster* cluster = skin->GetCluster(c);
                    // Several clusters, even of different skins, may link to one node; the set
                    // keeps it once. isBone and convertNode later treat the members of such a set
                    // as bones.
                    if (cluster && cluster->GetLink()) links.insert(cluster->GetLink());
                }
            }
        }
        // Children pushed last-first so they are visited in order.
        for (int i = current->GetChildCount(); i-- > 0;)
            if (const fbx::KFbxNode* child = current->GetChild(i)) pending.push_back(child);
    }
}

// The root counts as depth 0, and a null root also gives 0. The walk stops at the first node
// beyond the limit, so a result above the limit means only "too deep": a chain of 5 nodes with
// limit 2 returns 3, not 4.
int nodeTreeDepth(const fbx::KFbxNode* root, int limit)
{
    if (!root) return 0;
    int deepest = 0;
    std::vector<std::pair<const fbx::KFbxNode*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        for (int i = 0, n = node->GetChildCount(); i < n; ++i)
            if (const fbx::KFbxNode* child = node->GetChild(i)) pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

// ---------------------------------------------------------------------------
// Bone bind matrices

bool BoneBindMatrixMap::insert(const fbx::KFbxNode* link, koruAnimation::RigGeometry* rig,
                               const koru::Matrixd& matrix)
{
    // The pair of link and rig is the identity of an entry. The first matrix for a pair wins; a
    // repeat returns false and changes nothing.
    const auto key = std::make_pair(link, static_cast<const koruAnimation::RigGeometry*>(rig));
    if (_index.count(key)) return false;
    // The size before the push_back below is the index the new entry will get, so both index
    // tables must be filled before _entries grows. Inserting (L, R1), (L, R2), (M, R1) gives
    // entries 0, 1, 2, with L holding 0 and 1, and M holding 2.
    _index.emplace(key, _entries.size());
    auto [it, newLink] = _byLink.try_emplace(link);
    // Records each link once, at its first appearance, which gives an order that does not depend
    // on pointer values.
    if (newLink) _linkOrder.push_back(link);
    it->second.push_back(_entries.size());
    Entry entry;
    entry.link = link;
    entry.rig = rig;
    entry.matrix = matrix;
    _entries.push_back(std::move(entry));
    return true;
}

// Returns a pointer into _entries, not a copy, or null when this exact pair was never inserted.
const BoneBindMatrixMap::Entry* BoneBindMatrixMap::find(const fbx::KFbxNode* link,
                                                        const koruAnimation::RigGeometry* rig) const
{
    const auto it = _index.find(std::make_pair(link, rig));
    return it == _index.end() ? nullptr : &_entries[it->second];
}

// The entries come back in insertion order, one for each rig the link was inserted with; an
// unknown link gives an empty vector.
std::vector<const BoneBindMatrixMap::Entry*> BoneBindMatrixMap::entriesOf(const fbx::KFbxNode* link) const
{
    std::vector<const Entry*> out;
    const auto it = _byLink.find(link);
    if (it == _byLink.end()) return out;
    out.reserve(it->second.size());
    for (std::size_t i : it->second) out.push_back(&_entries[i]);
    return out;
}

// ---------------------------------------------------------------------------
// Matrices and rotations

koru::Quat eulerToQuat(const koru::Vec3d& degrees, int order)
{
    // "Spheric XYZ" (6) is built like Euler XYZ, as the document model's own
    // transform evaluation builds it, so converted nodes sit where the file's
    // global matrices put them.
    if (order == 6) order = 0;
    // Each step appends the next axis on the right, so the first axis of the sequence acts on
    // points first. Order 1 has the axes 0, 2, 1 and builds X * Z * Y.
    if (order >= 0 && order <= 5) {
        koru::Quat q;
        for (int k = 0; k < 3; ++k) {
            const int axis = kOrderAxes[order][k];
            // The angle is picked by axis, not by k: in order 1 the second step uses degrees[2],
            // the Z angle.
            q = q * koru::Quat(degrees[axis] * kDegToRad, kAxes[axis]);
        }
        return q;
    }
    // Any other order, such as 7 or -1, ends in a warning and the identity rotation, so the
    // conversion goes on.
    koru::notify(koru::WARN) << "Invalid FBX rotation mode." << std::endl;
    return koru::Quat();
}

// Each preMult call puts its factor on the side of the points, so the last call acts on them
// first: minus scaling pivot, scale, pivot shifts, rotation, then translation. With scale 2,
// scaling pivot (1,0,0) and all else neutral, the pivot itself stays put, while (3,0,0) becomes 2,
// then 4, then 5 along X.
koru::Matrixd computeLocalMatrix(const fbx::KFbxNode& node)
{
    const koru::Vec3d t = vec3(node.LclTranslation());
    const koru::Vec3d s = vec3Or(node.LclScaling(), koru::Vec3d(1, 1, 1));
    const koru::Vec3d roff = vec3(node.RotationOffset());
    const koru::Vec3d rp = vec3(node.RotationPivot());
    const koru::Vec3d soff = vec3(node.ScalingOffset());
    const koru::Vec3d sp = vec3(node.ScalingPivot());

    koru::Matrixd m;
    m.preMultTranslate(t + roff + rp);
    m.preMultRotate(localRotation(node));
    // Leaves the scaling pivot and enters the rotation pivot in one step; the rp added in the
    // first translation is taken back here.
    m.preMultTranslate(soff + sp - rp);
    m.preMultScale(s);
    m.preMultTranslate(-sp);
    return m;
}

// ---------------------------------------------------------------------------
// SceneReader

SceneReader::SceneReader(fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene, MaterialConverter& materials,
                         const FbxNodeSet& skinLinks, const koruDB::Options* options, int authoringTool,
                         bool lightmapTextures, bool tessellatePolygons)
    : _manager(manager),
      _scene(scene),
      _materials(materials),
      _skinLinks(skinLinks),
      _options(options),
      _lightmapTextures(lightmapTextures),
      _tessellatePolygons(tessellatePolygons),
      _authoringTool(authoringTool)
{
    // Only the first layer of the first stack is remembered here; a scene without a stack skips
    // this.
    if (auto* stack = scene.GetSrcObject<fbx::KFbxAnimStack>(0))
        _firstLayer = stack->GetMember<fbx::KFbxAnimLayer>(0);
    // The manager is passed as a callback so that it is made only when the converter asks for it.
    // The callback captures this reader's address, so the reader must stay where it is while the
    // converter lives.
    _animation = std::make_unique<AnimationConverter>(&scene, eulerToQuat,
                                                      [this] { return getOrCreateAnimationManager(); });
}

// Defined here, where AnimationConverter is a complete type, as deleting it through a unique_ptr
// requires.
SceneReader::~SceneReader() = default;

// Creates the manager on the first request and returns the same one afterwards.
koruAnimation::BasicAnimationManager* SceneReader::getOrCreateAnimationManager()
{
    if (!_animationManager) _animationManager = new koruAnimation::BasicAnimationManager();
    return _animationManager.get();
}

// A node is a bone either by its own skeleton attribute or because a skin cluster links to it, so
// a mesh or an empty node can be one too.
bool SceneReader::isBone(const fbx::KFbxNode* node) const
{
    if (!node) return false;
    return nodeAttributeType(*node) == fbx::KFbxNodeAttribute::eSKELETON || _skinLinks.count(node) != 0;
}

bool SceneReader::isAnimated(const fbx::KFbxProperty& property, int axis) const
{
    // Channels are made for every layer of every named stack, so a curve in
    // any of them needs its stacked element.
    static const char* const kChannels[3] = {"X", "Y", "Z"};
    // An axis outside 0 to 2 passes null in place of a channel name, which asks about the property
    // as a whole.
    return _animation->isAnimated(property, axis >= 0 && axis < 3 ? kChannels[axis] : nullptr);
}

// Climbs past the run of bones to the nearest non-bone ancestor and uses it as the key. If A is no
// bone while its child B and grandchild C are, then A, B and C all lead to one skeleton. Bones
// reaching up to the top of the tree share the null key.
koruAnimation::Skeleton* SceneReader::findOrCreateSkeleton(const fbx::KFbxNode* node)
{
    const fbx::KFbxNode* key = node;
    while (key && isBone(key)) key = key->GetParent();
    // The map's operator creates an empty entry for a new key, and the reference lets the new
    // skeleton be stored straight into it.
    koru::ref_ptr<koruAnimation::Skeleton>& skeleton = _skeletons[key];
    if (!skeleton) {
        skeleton = new koruAnimation::Skeleton();
        skeleton->setDefaultUpdateCallback();
    }
    return skeleton.get();
}

ReadResult SceneReader::convertScene(int& lightCounter)
{
    fbx::KFbxNode* root = _scene.GetRootNode();
    if (!root) return ReadResult(ReadResult::ERROR_IN_READING_FILE, "The FBX scene has no root node");
    // convertNode calls itself once per level, so the depth is measured first, without recursion,
    // and a tree that is too deep is refused before any node is converted.
    const int depth = nodeTreeDepth(root, kMaxNodeDepth);
    if (depth > kMaxNodeDepth)
        return ReadResult(ReadResult::ERROR_IN_READING_FILE,
                          "The FBX node hierarchy is more than " + std::to_string(kMaxNodeDepth) +
                              " levels deep; it is not converted");
    bool isBoneRoot = false;
    return convertNode(root, isBoneRoot, lightCounter);
}

// Children are converted first because whether one of them is a bone decides if this node needs a
// skeleton, and whether there are any decides if a mesh can stand alone. isBoneOut tells the
// caller which kind this node is.
ReadResult SceneReader::convertNode(fbx::KFbxNode* node, bool& isBoneOut, int& lightCounter)
{
    // 1. NURBS and patches become meshes first.
    int type = nodeAttributeType(*node);
    if (type == fbx::KFbxNodeAttribute::eNURB || type == fbx::KFbxNodeAttribute::ePATCH ||
        type == fbx::KFbxNodeAttribute::eNURBS_CURVE || type == fbx::KFbxNodeAttribute::eNURBS_SURFACE) {
        fbx::KFbxGeometryConverter converter(&_manager);
        if (!converter.TriangulateInPlace(node))
            koru::notify(koru::WARN) << "Unable to triangulate FBX NURBS " << node->GetName() << std::endl;
        // Triangulating replaces the node's attribute, so the type is read again; step 7 converts
        // the geometry only if it is now a mesh.
        type = nodeAttributeType(*node);
    }

    // 2. Bone or not.
    isBoneOut = type == fbx::KFbxNodeAttribute::eSKELETON || _skinLinks.count(node) != 0;

    // 3. Materials, indexed as the mesh's material indices are.
    MaterialList materials;
    const int materialCount = node->GetMaterialCount();
    materials.reserve(static_cast<std::size_t>(materialCount > 0 ? materialCount : 0));
    // Each slot gets an entry in order, none skipped, since dropping one would shift all later
    // material indices.
    for (int i = 0; i < materialCount; ++i) materials.push_back(_materials.convert(node->GetMaterial(i)));

    // 4. Children.
    std::vector<koru::ref_ptr<koru::Node>> boneChildren, otherChildren;
    bool createSkeleton = false;
    for (int i = 0, n = node->GetChildCount(); i < n; ++i) {
        fbx::KFbxNode* child = node->GetChild(i);
        // A child that names another parent is passed over, so it is not converted under this
        // node.
        if (!child || child->GetParent() != node) continue;
        bool childIsBone = false;
        ReadResult childResult = convertNode(child, childIsBone, lightCounter);
        // An error anywhere below ends the conversion of the whole branch and travels up to
        // convertScene; a result without a node is merely left out.
        if (childResult.status() == ReadResult::ERROR_IN_READING_FILE) return childResult;
        if (koru::Node* childNode = childResult.getNode()) {
            if (childIsBone) {
                // A skeleton is needed only where a bone hangs under a non-bone, that is at the
                // top of a bone chain; bones under bones join the chain above them.
                if (!isBoneOut) createSkeleton = true;
                boneChildren.emplace_back(childNode);
            } else {
                otherChildren.emplace_back(childNode);
            }
        }
    }

    // 5. Animation channels of this node.
    const std::string name = node->GetName();
    // An empty name means the node has no animation. The checks below rely on that to choose
    // between a transform, a group and a bare mesh.
    const std::string animationName = convertAnimation(node, name);

    // 6. Local matrix.
    koru::Matrixd localMatrix = computeLocalMatrix(*node);
    bool identity = localMatrix.isIdentity();

    // 7. Content.
    koru::ref_ptr<koru::Node> group;
    if (type == fbx::KFbxNodeAttribute::eMESH) {
        // The count is compared after convertMesh to learn whether this mesh added bone bind
        // matrices. If it did, the node's own local matrix is replaced by identity, which also
        // lets a mesh without children or animation be returned without a transform.
        const std::size_t bindsBefore = _boneBindMatrices.size();
        ReadResult meshResult = convertMesh(node, materials);
        if (meshResult.status() == ReadResult::ERROR_IN_READING_FILE) return meshResult;
        if (koru::Node* meshNode = meshResult.getNode()) {
            if (_boneBindMatrices.size() > bindsBefore) {
                localMatrix.makeIdentity();
                identity = true;
            }
            // A plain mesh leaf needs no group; a bone (a skin links to it)
            // stays a bone whatever it carries.
            if (!isBoneOut && animationName.empty() && boneChildren.empty() && otherChildren.empty() && identity)
                return ReadResult(meshNode, ReadResult::FILE_LOADED);
            // Placed at the front so that the node's own mesh precedes the nodes of its non-bone
            // children.
            otherChildren.insert(otherChildren.begin(), koru::ref_ptr<koru::Node>(meshNode));
        }
    } else if (type == fbx::KFbxNodeAttribute::eCAMERA || type == fbx::KFbxNodeAttribute::eLIGHT) {
        ReadResult content = type == fbx::KFbxNodeAttribute::eCAMERA ? convertCamera(*node)
                                                                       : convertLight(*node, lightCounter);
        if (content.status() == ReadResult::ERROR_IN_READING_FILE) return content;
        // The camera or light may stand for the node itself only if no animation or matrix would
        // be lost. It must be a group because the children are attached to it afterwards;
        // otherwise it becomes the first of the other children.
        if (koru::Node* contentNode = content.getNode(); contentNode && contentNode->asGroup()) {
            if (animationName.empty() && identity) group = contentNode;
            else otherChildren.insert(otherChildren.begin(), koru::ref_ptr<koru::Node>(contentNode));
        }
    }

    // 8. The node standing for the FBX node.
    if (!group) group = buildGroupNode(*node, animationName, localMatrix, isBoneOut);
    koru::Group* parent = group->asGroup();

    // 9. Bone children under a skeleton of this (non-bone) node.
    if (createSkeleton) {
        // This node is not a bone, so the lookup ends at the node itself and finds any skeleton
        // already made for it.
        koruAnimation::Skeleton* skeleton = findOrCreateSkeleton(node);
        skeleton->setDefaultUpdateCallback();
        parent->addChild(skeleton);
        // From here on the skeleton is the parent, so the non-bone children hang under it as well.
        parent = skeleton;
    }

    // 10. Bone children first, then the others.
    for (const auto& child : boneChildren) parent->addChild(child.get());
    for (const auto& child : otherChildren) parent->addChild(child.get());

    // 11.
    return ReadResult(group.get(), ReadResult::FILE_LOADED);
}

// Picks the lightest node that can hold what is needed: a bone if required, a matrix transform if
// there is animation or a non-identity matrix, else a plain group. A bone takes its matrix from
// its own stack and does not use localMatrix.
koru::ref_ptr<koru::Node> SceneReader::buildGroupNode(const fbx::KFbxNode& node, const std::string& animationName,
                                                      const koru::Matrixd& localMatrix, bool boneNode)
{
    const std::string name = node.GetName();
    if (boneNode) {
        koru::ref_ptr<koruAnimation::Bone> bone = new koruAnimation::Bone(name);
        bone->setDataVariance(koru::Object::DYNAMIC);
        koru::ref_ptr<koruAnimation::UpdateBone> callback = new koruAnimation::UpdateBone(animationName);
        // The stack must be filled before the bone's matrix is read from it below. This is done
        // for bones without animation too, whose stack then holds static parts.
        addStackedTransformElements(*callback, node);
        bone->setUpdateCallback(callback.get());
        // The bone's matrix before the first update: the same stack's matrix.
        bone->setMatrix(callback->getStackedTransforms().getMatrix());
        // Only bones are entered in this map here; transforms and groups are not.
        _nodeMap[&node] = bone;
        return bone;
    }
    if (!animationName.empty() || !localMatrix.isIdentity()) {
        // The static matrix gives the pose before the first update; for an animated node the
        // callback gets the same transform split into elements.
        koru::ref_ptr<koru::MatrixTransform> transform = new koru::MatrixTransform(localMatrix);
        transform->setName(name);
        if (!animationName.empty()) {
            koru::ref_ptr<koruAnimation::UpdateMatrixTransform> callback =
                new koruAnimation::UpdateMatrixTransform(animationName);
            addStackedTransformElements(*callback, node);
            transform->setUpdateCallback(callback.get());
        }
        return transform;
    }
    koru::ref_ptr<koru::Group> group = new koru::Group();
    group->setName(name);
    return group;
}

// Walks the factors of computeLocalMatrix in the same order, but splits them wherever a factor is
// animated. Static factors gather in m, and each animated one becomes an element of its own, so a
// node with nothing animated ends with at most one matrix element.
void SceneReader::addStackedTransformElements(koruAnimation::UpdateMatrixTransform& callback,
                                              const fbx::KFbxNode& node) const
{
    koruAnimation::StackedTransform& stack = callback.getStackedTransforms();
    koru::Matrixd m;
    // Must run before each animated element is pushed, or the static factors gathered so far would
    // land on the wrong side of it. An identity matrix is not pushed, which keeps empty elements
    // out of the stack.
    const auto flush = [&]() {
        if (!m.isIdentity()) {
            stack.push_back(new koruAnimation::StackedMatrixElement(m));
            m.makeIdentity();
        }
    };

    const koru::Vec3d roff = vec3(node.RotationOffset());
    const koru::Vec3d rp = vec3(node.RotationPivot());
    const koru::Vec3d soff = vec3(node.ScalingOffset());
    const koru::Vec3d sp = vec3(node.ScalingPivot());

    // 1-2. Translation, rotation offset and pivot.
    const fbx::KFbxProperty translation = node.LclTranslation();
    const koru::Vec3d t = vec3(translation);
    if (isAnimated(translation)) {
        flush();
        stack.push_back(new koruAnimation::StackedTranslateElement("translate", koru::Vec3f(t)));
    } else {
        m.preMultTranslate(t);
    }
    m.preMultTranslate(roff + rp);

    // 3. Pre-rotation.
    const bool active = boolProperty(node.RotationActive(), false);
    const int order = rotationOrder(node, active);
    if (active) m.preMultRotate(fixedOrderRotation(vec3(node.PreRotation())));

    // 4. Rotation.
    const fbx::KFbxProperty rotation = node.LclRotation();
    const koru::Vec3d r = vec3(rotation);
    const bool quaternionMode = boolProperty(node.QuaternionInterpolate(), false);
    if (!isAnimated(rotation)) {
        m.preMultRotate(eulerToQuat(r, order));
    } else if (quaternionMode) {
        flush();
        // In quaternion mode the three angles become one element, even if only one axis has a
        // curve.
        stack.push_back(new koruAnimation::StackedQuaternionElement("quaternion", eulerToQuat(r, order)));
    } else {
        // Order 6 falls to the XYZ row here, matching what eulerToQuat does with it.
        const int* axes = (order >= 0 && order <= 5) ? kOrderAxes[order] : kOrderAxes[0];
        static const char* const kNames[3] = {"rotateX", "rotateY", "rotateZ"};
        // The last-applied axis is outermost: visit the sequence backwards.
        for (int k = 2; k >= 0; --k) {
            const int axis = axes[k];
            const double angle = r[axis] * kDegToRad;
            // Each axis is tested alone, so axes without curves stay in m. With order XYZ and only
            // Y animated, Z joins the pending matrix, the flush pushes it, the Y element follows,
            // and X starts the next matrix.
            if (isAnimated(rotation, axis)) {
                flush();
                stack.push_back(new koruAnimation::StackedRotateAxisElement(kNames[axis], kAxes[axis], angle));
            } else {
                m.preMultRotate(koru::Quat(angle, kAxes[axis]));
            }
        }
    }

    // 5. Post-rotation, inverted: it is applied to points before the rotation.
    if (active) m.preMultRotate(fixedOrderRotation(vec3(node.PostRotation())).inverse());

    // 6-8. Scaling offset and pivot, scale.
    m.preMultTranslate(soff + sp - rp);
    const fbx::KFbxProperty scaling = node.LclScaling();
    const koru::Vec3d s = vec3Or(scaling, koru::Vec3d(1, 1, 1));
    // The pivot shift just added to m has to go out before the scale element, since the scale must
    // act around the scaling pivot.
    if (isAnimated(scaling)) {
        flush();
        stack.push_back(new koruAnimation::StackedScaleElement("scale", koru::Vec3f(s)));
    } else {
        m.preMultScale(s);
    }
    // This factor comes after the last possible element, so it reaches the stack only through the
    // final flush.
    m.preMultTranslate(-sp);

    // 9.
    flush();
}

}  // namespace pluginfbx
