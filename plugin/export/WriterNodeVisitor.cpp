// The export traversal: FBX nodes for groups, transforms and geodes, and the
// state inherited down the graph.
#include "plugin/export/WriterNodeVisitor.h"

#include "fbx/core/KFbxQuaternion.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxNode.h"

#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/Transform.h"
#include "koruDB/FileNameUtils.h"

namespace pluginfbx {

// Output starts below the scene's root node with an empty state set. The scene and the manager are
// kept by reference, so both must outlive the visitor.
WriterNodeVisitor::WriterNodeVisitor(fbx::KFbxScene& scene, fbx::KFbxSdkManager& manager,
                                     const std::string& fileName, const koruDB::Options* options,
                                     const std::string& sourceDirectory)
    : koru::NodeVisitor(koru::NodeVisitor::TRAVERSE_ALL_CHILDREN),
      _manager(manager),
      _directory(koruDB::getFilePath(fileName)),
      _scene(scene),
      _currentNode(scene.GetRootNode()),
      _currentStateSet(new koru::StateSet()),
      _options(options),
      _sourceDirectory(sourceDirectory)
{
}

WriterNodeVisitor::~WriterNodeVisitor() = default;

// Saves the current state and works on a merged copy. Merging in place would also change the set
// just put on the stack, and popStateSet would then restore the child's state to its siblings.
void WriterNodeVisitor::pushStateSet(const koru::StateSet* stateSet)
{
    if (!stateSet) return;
    _stateSetStack.push_back(_currentStateSet);
    _currentStateSet = new koru::StateSet(*_currentStateSet);
    _currentStateSet->merge(*stateSet);
}

// Takes the same pointer as the matching push. A null push saved nothing, so popping for it would
// throw away an ancestor's state.
void WriterNodeVisitor::popStateSet(const koru::StateSet* stateSet)
{
    if (!stateSet || _stateSetStack.empty()) return;
    _currentStateSet = _stateSetStack.back();
    _stateSetStack.pop_back();
}

void WriterNodeVisitor::traverseWithState(koru::Node& node)
{
    const koru::StateSet* stateSet = node.getStateSet();
    pushStateSet(stateSet);
    traverse(node);
    popStateSet(stateSet);
}

// The path holds just the ancestors of the current node, so a node shared by two parents passes
// and is written once under each. The node itself counts towards the depth: 1000 nested nodes are
// accepted and the 1001st throws.
void WriterNodeVisitor::enter(koru::Node& node)
{
    // The host refuses to close a cycle through addChild, but a graph put
    // together by other means may still hold one; the walk would never end.
    if (!_path.insert(&node).second)
        throw std::string("The scene graph cannot be written: node \"" + node.getName() +
                          "\" is its own ancestor (a cycle of shared nodes)");
    if (_path.size() > kMaxDepth)
        throw std::string("The scene graph cannot be written: it is nested deeper than " +
                          std::to_string(kMaxDepth) + " levels");
}

void WriterNodeVisitor::leave(koru::Node& node) { _path.erase(&node); }

// Attaches the new node below _currentNode, so callers save the parent first and move _currentNode
// down only afterwards.
fbx::KFbxNode* WriterNodeVisitor::createNode(const koru::Node& node)
{
    const std::string& name = node.getName();
    fbx::KFbxNode* fbxNode = fbx::KFbxNode::Create(&_scene, name.empty() ? "DefaultName" : name.c_str());
    if (!fbxNode) throw std::string("The FBX node for \"" + name + "\" could not be created");
    _currentNode->AddChild(fbxNode);
    return fbxNode;
}

// The local rotation property holds Euler angles, so the decomposed quaternion is put into a
// rotation matrix and read back from it as angles.
void WriterNodeVisitor::writeTransform(fbx::KFbxNode& fbxNode, const koru::Matrixd& matrix)
{
    koru::Vec3d translation, scale;
    koru::Quat rotation, scaleOrientation;
    matrix.decompose(translation, rotation, scale, scaleOrientation);
    fbxNode.LclTranslation().Set(fbx::fbxDouble3(translation[0], translation[1], translation[2]));
    fbxNode.LclScaling().Set(fbx::fbxDouble3(scale[0], scale[1], scale[2]));
    fbx::KFbxXMatrix rotationMatrix;
    rotationMatrix.SetQ(fbx::KFbxQuaternion(rotation.x(), rotation.y(), rotation.z(), rotation.w()));
    const fbx::KFbxVector4 euler = rotationMatrix.GetR();
    fbxNode.LclRotation().Set(fbx::fbxDouble3(euler[0], euler[1], euler[2]));
}

// A null matrix leaves the new node's transform properties untouched. The parent is restored after
// the children are walked, so that the next sibling is attached beside this node and not below it.
void WriterNodeVisitor::applyTransformNode(koru::Group& node, const koru::Matrixd* matrix)
{
    enter(node);
    fbx::KFbxNode* parent = _currentNode;
    fbx::KFbxNode* fbxNode = createNode(node);
    _currentNode = fbxNode;
    if (matrix) writeTransform(*fbxNode, *matrix);
    traverseWithState(node);
    _currentNode = parent;
    leave(node);
}

void WriterNodeVisitor::apply(koru::Group& node) { applyTransformNode(node, nullptr); }

void WriterNodeVisitor::apply(koru::MatrixTransform& node)
{
    const koru::Matrixd matrix = node.getMatrix();
    applyTransformNode(node, &matrix);
}

void WriterNodeVisitor::apply(koru::Transform& node)
{
    koru::Matrixd matrix;  // identity: the node's own local matrix is applied to it
    node.computeLocalToWorldMatrix(matrix, this);
    applyTransformNode(node, &matrix);
}

void WriterNodeVisitor::apply(koru::Geode& geode)
{
    enter(geode);
    fbx::KFbxNode* parent = _currentNode;
    _currentNode = createNode(geode);

    // Material indices are numbered afresh for each geode, in order of use.
    for (auto& entry : _materialMap) entry.second.index = -1;
    _nextMaterialIndex = 0;
    _defaultMaterialIndex = -1;
    _triangles.clear();
    // One flag per drawable, indexed by its position in the geode. Skipped drawables keep their
    // place, so the index given to collectTriangles matches.
    _drawableHasUVs.assign(geode.getNumDrawables(), 0);

    pushStateSet(geode.getStateSet());
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
        const koru::Geometry* geometry = geode.getDrawable(i) ? geode.getDrawable(i)->asGeometry() : nullptr;
        if (!geometry) continue;
        // The geometry's state goes on top of the geode's, so collectTriangles finds the complete
        // inherited state in _currentStateSet.
        pushStateSet(geometry->getStateSet());
        collectTriangles(*geometry, i);
        popStateSet(geometry->getStateSet());
    }
    // Popped before the traversal below, because traverseWithState pushes the geode's state set
    // again itself.
    popStateSet(geode.getStateSet());

    // A geode without drawables still gets its node, but no mesh.
    if (geode.getNumDrawables() > 0) buildMesh(geode);
    _triangles.clear();
    if (_succeeded) traverseWithState(geode);
    _currentNode = parent;
    leave(geode);
}

}  // namespace pluginfbx
