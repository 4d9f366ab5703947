#pragma once
// The node converter of one import: turns the tree of FBX nodes of an
// imported scene into a Koru scene graph (groups, matrix transforms, bones,
// skeletons, geodes, camera views, light sources), calling the mesh, camera,
// light, material and animation converters on the way.
//
// How the skin, morph and animation converters plug in
// ----------------------------------------------------
// The node converter keeps the state those converters share, and they reach
// it through the SceneReader they are handed:
//
//  * nodeMap()        FBX node -> the Koru node made for it. buildGroupNode
//                     fills it for every bone (the value is then a
//                     koruAnimation::Bone). Skin binding reads it after the
//                     whole scene is converted.
//  * skinLinks()      the FBX nodes some skin cluster links to, complete
//                     before the first node is converted (collectSkinLinkNodes),
//                     so a bone is known as a bone before its mesh is met.
//  * boneBindMatrices() (link node, rig geometry) -> bind matrix, filled by
//                     the skin build while meshes are converted. The node
//                     converter only compares its size before and after a
//                     mesh: growth means "this mesh is skinned" and the mesh
//                     node then drops its local matrix.
//  * findOrCreateSkeleton(node) the skeleton of the bone chain above `node`;
//                     a skinned mesh's geode hangs under the skeleton of its
//                     first cluster's link.
//  * animationManager() / getOrCreateAnimationManager() the one
//                     BasicAnimationManager of the import, made on first need
//                     by the animation conversion; the read procedure installs
//                     it on the root.
//
// Entry points the skin/morph/animation conversion defines (each in its own
// source file of this folder):
//
//  * SceneReader::convertAnimation(node, name)       (AnimationConverter.cpp)
//      returns `name` when at least one translation, rotation or scale
//      channel was made for the node, else "". The node converter gives a
//      node with a non-empty answer an UpdateMatrixTransform / UpdateBone of
//      that name, with stacked elements named "translate", "quaternion",
//      "rotateX", "rotateY", "rotateZ", "scale" as channel targets.
//  * SceneReader::buildSkin(MeshBuild&) / buildMorph(MeshBuild&)
//                                                    (SkinConverter.cpp /
//                                                     MorphConverter.cpp)
//      called by convertMesh after the geode's geometries are complete and
//      named, with the control-point and normal maps that lead every emitted
//      vertex back to its FBX control point and normal.
//  * bindSkinMatrices(root, reader)                  (SkinConverter.cpp)
//      called once by the read procedure after a successful conversion.
//
// Depth. FBX hierarchies nest arbitrarily; the conversion, and every host
// traversal after it, recurses once per level. A scene deeper than
// kMaxNodeDepth levels is refused with a clear error before any node is
// converted.

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Matrixd.h"
#include "koru/Quat.h"
#include "koru/ref_ptr.h"
#include "koruDB/Options.h"
#include "koruDB/ReaderWriter.h"
#include "koruAnimation/BasicAnimationManager.h"
#include "koruAnimation/RigGeometry.h"
#include "koruAnimation/Skeleton.h"
#include "koruAnimation/UpdateMatrixTransform.h"
#include "plugin/import/MaterialConverter.h"

namespace fbx {
class KFbxSdkManager;
class KFbxScene;
class KFbxNode;
class KFbxMesh;
class KFbxAnimLayer;
class KFbxProperty;
}  // namespace fbx

namespace pluginfbx {

class AnimationConverter;

using ReadResult = koruDB::ReaderWriter::ReadResult;

// Deepest FBX node hierarchy converted (the root node is level 0). Deeper
// scenes are refused: the host graph is walked recursively by every visitor.
inline constexpr int kMaxNodeDepth = 1000;

using FbxNodeSet = std::set<const fbx::KFbxNode*>;

// Fills `links` with the link node of every cluster of every skin deformer of
// every geometry at or below `node`. Walks the tree without recursion.
void collectSkinLinkNodes(const fbx::KFbxNode* node, FbxNodeSet& links);

// Number of levels below `root` (0 for a node without children), counted
// without recursion; stops counting once `limit` is exceeded.
int nodeTreeDepth(const fbx::KFbxNode* root, int limit);

// The bind matrix of each (bone link, rig geometry) pair met by the skin
// build. Entries are kept grouped by link node, links in the order they were
// first bound, a link's entries in the order they were added, so the binding
// that follows does not depend on where objects live in memory. An existing
// pair is never overwritten.
class BoneBindMatrixMap {
public:
    struct Entry {
        const fbx::KFbxNode* link = nullptr;
        koru::ref_ptr<koruAnimation::RigGeometry> rig;
        koru::Matrixd matrix;
    };

    // Adds the entry unless the pair is present; true when added.
    bool insert(const fbx::KFbxNode* link, koruAnimation::RigGeometry* rig, const koru::Matrixd& matrix);
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    // Entry of the pair, or nullptr.
    const Entry* find(const fbx::KFbxNode* link, const koruAnimation::RigGeometry* rig) const;
    // The link nodes in the order they were first bound.
    const std::vector<const fbx::KFbxNode*>& links() const { return _linkOrder; }
    // The entries of one link, in the order they were added.
    std::vector<const Entry*> entriesOf(const fbx::KFbxNode* link) const;

private:
    std::vector<Entry> _entries;
    std::map<std::pair<const fbx::KFbxNode*, const koruAnimation::RigGeometry*>, std::size_t> _index;
    std::map<const fbx::KFbxNode*, std::vector<std::size_t>> _byLink;
    std::vector<const fbx::KFbxNode*> _linkOrder;
};

// Per-mesh state of one convertMesh call, handed to the skin and morph builds.
struct MeshBuild {
    enum Kind { PLAIN = 0, SKINNED = 1, MORPHED = 2 };

    const fbx::KFbxNode* node = nullptr;
    const fbx::KFbxMesh* mesh = nullptr;
    Kind kind = PLAIN;
    koru::ref_ptr<koru::Geode> geode;
    // One geometry per material index met, in the order first met (the
    // order of the geode's drawables).
    std::vector<koru::ref_ptr<koru::Geometry>> geometries;
    // Emitted vertex: which geometry, which vertex of it.
    using VertexRef = std::pair<koru::Geometry*, unsigned>;
    // Control-point index -> every vertex emitted for it, in emission order.
    std::multimap<int, VertexRef> controlPointMap;
    // Emitted vertex -> index into the normal element's direct array that
    // gave its normal (only when the geometry has normals).
    std::map<VertexRef, int> normalMap;
};

class SceneReader {
public:
    // FBX node -> Koru node made for it (bones; read by skin binding).
    using NodeMap = std::map<const fbx::KFbxNode*, koru::ref_ptr<koru::Node>>;
    // First non-bone node of a bone chain (nullptr above the root) -> skeleton.
    using SkeletonMap = std::map<const fbx::KFbxNode*, koru::ref_ptr<koruAnimation::Skeleton>>;
    using MaterialList = std::vector<MaterialEntry>;

    SceneReader(fbx::KFbxSdkManager& manager, fbx::KFbxScene& scene, MaterialConverter& materials,
                const FbxNodeSet& skinLinks, const koruDB::Options* options, int authoringTool,
                bool lightmapTextures, bool tessellatePolygons);
    ~SceneReader();
    SceneReader(const SceneReader&) = delete;
    SceneReader& operator=(const SceneReader&) = delete;

    // Converts `node` and, depth first, its children. isBone is set when the
    // node is a bone; lightCounter numbers the lights of the whole import.
    // A node with status 3, or an error (status 5) from a nested conversion.
    ReadResult convertNode(fbx::KFbxNode* node, bool& isBone, int& lightCounter);

    // Refuses scenes deeper than kMaxNodeDepth, then converts the root node.
    ReadResult convertScene(int& lightCounter);

    // True for a skeleton attribute or a node some skin cluster links to.
    bool isBone(const fbx::KFbxNode* node) const;

    koruAnimation::Skeleton* findOrCreateSkeleton(const fbx::KFbxNode* node);

    // --- Shared state for the skin, morph and animation converters ---
    fbx::KFbxSdkManager& manager() const { return _manager; }
    fbx::KFbxScene& scene() const { return _scene; }
    MaterialConverter& materials() const { return _materials; }
    const koruDB::Options* options() const { return _options.get(); }
    int authoringTool() const { return _authoringTool; }
    bool lightmapTextures() const { return _lightmapTextures; }
    bool tessellatePolygons() const { return _tessellatePolygons; }

    // The caller destroys the document right after the conversion and does
    // not read it again (the plug-in's read procedure): each mesh's layer
    // element arrays are then released as soon as its geometries no longer
    // need them, which keeps the document and the graph from being held in
    // full at the same time. Off by default: the document stays untouched.
    void setDocumentDisposable(bool disposable) { _documentDisposable = disposable; }
    bool documentDisposable() const { return _documentDisposable; }

    NodeMap& nodeMap() { return _nodeMap; }
    const NodeMap& nodeMap() const { return _nodeMap; }
    BoneBindMatrixMap& boneBindMatrices() { return _boneBindMatrices; }
    const BoneBindMatrixMap& boneBindMatrices() const { return _boneBindMatrices; }
    const FbxNodeSet& skinLinks() const { return _skinLinks; }
    SkeletonMap& skeletonMap() { return _skeletons; }
    koruAnimation::BasicAnimationManager* animationManager() const { return _animationManager.get(); }
    koruAnimation::BasicAnimationManager* getOrCreateAnimationManager();
    // Channels, named stacks and unique update-callback names of the import.
    AnimationConverter& animation() const { return *_animation; }

    // --- Converters (each defined in its own source file) ---
    // Animation channels of the node's local transform in every named stack;
    // `nodeName` when at least one channel was made, else "".
    std::string convertAnimation(fbx::KFbxNode* node, const std::string& nodeName);
    // Mesh of `node` to a geode (under a geometric-transform node when it has
    // one); status 3 without node when the mesh went under a skeleton.
    ReadResult convertMesh(fbx::KFbxNode* node, const MaterialList& materials);
    // Skin and morph forms of a converted mesh (kinds SKINNED and MORPHED).
    void buildSkin(MeshBuild& build);
    void buildMorph(MeshBuild& build);

    // Fills an UpdateMatrixTransform (or UpdateBone) with the stacked
    // elements that reproduce computeLocalMatrix at the bind values; the
    // animated parts become named elements.
    void addStackedTransformElements(koruAnimation::UpdateMatrixTransform& callback, const fbx::KFbxNode& node) const;

    // True when the property has a curve on channel X, Y or Z (axis -1), or
    // on the given axis (0, 1, 2), in some layer of some named stack.
    bool isAnimated(const fbx::KFbxProperty& property, int axis = -1) const;

private:
    koru::ref_ptr<koru::Node> buildGroupNode(const fbx::KFbxNode& node, const std::string& animationName,
                                             const koru::Matrixd& localMatrix, bool isBone);

    fbx::KFbxSdkManager& _manager;
    fbx::KFbxScene& _scene;
    koru::ref_ptr<koruAnimation::BasicAnimationManager> _animationManager;
    MaterialConverter& _materials;
    NodeMap _nodeMap;
    BoneBindMatrixMap _boneBindMatrices;
    const FbxNodeSet& _skinLinks;
    SkeletonMap _skeletons;
    koru::ref_ptr<const koruDB::Options> _options;
    bool _lightmapTextures;
    bool _tessellatePolygons;
    int _authoringTool;
    bool _documentDisposable = false;
    // Mesh -> nodes instancing it that are still to be converted (a mesh's
    // data is released only after its last instance).
    std::map<const fbx::KFbxMesh*, int> _meshUsesLeft;
    // The first layer of the first stack, looked up once (animated tests).
    fbx::KFbxAnimLayer* _firstLayer = nullptr;
    std::unique_ptr<AnimationConverter> _animation;
};

// The node's local matrix from its transform properties (host row-vector
// convention): T · Roff · Rp · Rpre · R · Rpost⁻¹ · Rp⁻¹ · Soff · Sp · S · Sp⁻¹
// in column-vector terms. Pre- and post-rotation only with "RotationActive".
koru::Matrixd computeLocalMatrix(const fbx::KFbxNode& node);

// Three angles in degrees and an order (0..5 Euler, first-named axis applied
// first; 6 spheric XYZ, built as Euler XYZ) to a rotation. Another order warns
// and gives the identity.
koru::Quat eulerToQuat(const koru::Vec3d& degrees, int order);

// Skin binding after the conversion: gives every bone in the node map the
// inverse bind matrix its skinned meshes were bound with (a second pose of
// the same bone gets a child bone of its own). Nothing to do without skins.
void bindSkinMatrices(koru::Node* root, SceneReader& reader);

}  // namespace pluginfbx
