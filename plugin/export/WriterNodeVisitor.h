#pragma once
// The export traversal: walks a Koru scene graph and builds the FBX scene
// that the exporter writes. Groups and transforms become FBX nodes with
// their local transform, each geode one node with one mesh for all its
// geometries; materials and textures come from the state inherited down the
// graph, and texture images are written beside the output file.

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "koru/Image.h"
#include "koru/Matrixd.h"
#include "koru/NodeVisitor.h"
#include "koru/StateSet.h"
#include "koru/ref_ptr.h"
#include "koruDB/Options.h"
#include "plugin/export/PrimitiveIndexWriter.h"

namespace koru {
class Material;
class Texture;
}  // namespace koru

namespace fbx {
class KFbxMesh;
class KFbxNode;
class KFbxScene;
class KFbxSdkManager;
class KFbxSurfacePhong;
class KFbxTexture;
}  // namespace fbx

namespace pluginfbx {

// The path of `file` below the folder `from`, when `file` lies inside it
// (whole path components compared, letter case ignored, "\" and "/" alike);
// otherwise the simple file name of `file`.
std::string exportRelativePath(const std::string& from, const std::string& file);

class WriterNodeVisitor : public koru::NodeVisitor {
public:
    // Nesting deeper than this is refused with an error instead of running
    // the stack out.
    static constexpr unsigned kMaxDepth = 1000;

    WriterNodeVisitor(fbx::KFbxScene& scene, fbx::KFbxSdkManager& manager, const std::string& fileName,
                      const koruDB::Options* options, const std::string& sourceDirectory);
    ~WriterNodeVisitor() override;

    using koru::NodeVisitor::apply;
    void apply(koru::MatrixTransform& node) override;
    void apply(koru::Group& node) override;
    void apply(koru::Geode& node) override;
    // Any other transform kind (position-attitude transforms, camera views
    // and the node kinds built on them) is written with its local matrix.
    void apply(koru::Transform& node) override;

    void traverseWithState(koru::Node& node);
    void pushStateSet(const koru::StateSet* stateSet);
    void popStateSet(const koru::StateSet* stateSet);

    bool succeeded() const { return _succeeded; }

    // The material record of a state set: one FBX material (with its
    // texture, when textured) per distinct state set of the request, and the
    // index it has in the mesh of the current geode (-1 while unused there).
    struct MaterialRecord {
        fbx::KFbxSurfacePhong* material = nullptr;
        fbx::KFbxTexture* texture = nullptr;
        int index = -1;
        koru::ref_ptr<const koru::Image> image;
    };

private:
    struct StateSetLess {
        bool operator()(const koru::ref_ptr<const koru::StateSet>& a,
                        const koru::ref_ptr<const koru::StateSet>& b) const
        {
            return a->compare(*b, false) < 0;
        }
    };
    using MaterialMap = std::map<koru::ref_ptr<const koru::StateSet>, MaterialRecord, StateSetLess>;

    // Hierarchy.
    fbx::KFbxNode* createNode(const koru::Node& node);
    void writeTransform(fbx::KFbxNode& fbxNode, const koru::Matrixd& matrix);
    void enter(koru::Node& node);
    void leave(koru::Node& node);
    void applyTransformNode(koru::Group& node, const koru::Matrixd* matrix);

    // Geometry (one mesh per geode).
    void collectTriangles(const koru::Geometry& geometry, unsigned drawable);
    void buildMesh(koru::Geode& geode);

    // Materials and textures.
    int materialIndexOfCurrentStateSet();
    MaterialRecord makeMaterialRecord(const koru::StateSet& stateSet, const koru::Material* material,
                                      const koru::Texture* texture, int index);
    fbx::KFbxSurfacePhong* defaultMaterial();
    fbx::KFbxTexture* makeTexture(const koru::Image& image);
    std::string placeImage(const koru::Image& image, std::string& destination);
    std::string uniqueDestination(const std::string& relative, std::string& destination) const;
    void createMaterialLayerElements(fbx::KFbxMesh& mesh, int defaultIndex);

    fbx::KFbxSdkManager& _manager;
    bool _succeeded = true;
    std::string _directory;
    fbx::KFbxScene& _scene;
    fbx::KFbxNode* _currentNode;
    std::vector<koru::ref_ptr<koru::StateSet>> _stateSetStack;
    koru::ref_ptr<koru::StateSet> _currentStateSet;
    MaterialMap _materialMap;
    std::map<const koru::Image*, std::string> _imageMap;
    std::unordered_set<std::string> _imageFileSet;
    // Relative name given to each image file already placed, by its real
    // path, so that two images read from one file share the written copy.
    std::unordered_map<std::string, std::string> _placedFiles;
    int _lastGeneratedImageNumber = 0;
    int _nextMaterialIndex = 0;
    koru::ref_ptr<const koruDB::Options> _options;
    std::string _sourceDirectory;

    // Per geode: the triangles collected, and per drawable whether its
    // texture coordinates go to the mesh.
    TriangleList _triangles;
    std::vector<char> _drawableHasUVs;
    // The material given to triangles without one in a geode where others
    // have one (the file needs a valid index for every polygon), and its
    // index in the current geode.
    fbx::KFbxSurfacePhong* _defaultMaterial = nullptr;
    int _defaultMaterialIndex = -1;

    // The nodes on the way from the root to the current one.
    std::unordered_set<const koru::Node*> _path;
};

}  // namespace pluginfbx
