/*
 * Builds FBX scenes in memory, runs the node converter on them and looks into the koru graph that
 * comes out. A test fills the fixture's scene with nodes and meshes, sets the fields that steer
 * the conversion, and only then calls convert() or makeReader(), because the converters take those
 * fields and the skin link nodes at that moment. The scene and what is created in it belong to the
 * SDK manager, which TearDown destroys last. The free functions at the end accept a null node or
 * geode, so lookups can be chained without checks between them.
 */
#pragma once
// Small documents built in memory (or written to a temporary folder) and
// converted by the node converter; helpers to look into the result.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "../../temp_dir.h"
#include "fbx/core/KFbxScene.h"
#include "fbx/core/KFbxSdkManager.h"
#include "fbx/io/KFbxExporter.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "koru/Geode.h"
#include "koru/Geometry.h"
#include "koru/Group.h"
#include "koru/MatrixTransform.h"
#include "koru/Notify.h"
#include "plugin/import/MaterialConverter.h"
#include "plugin/import/SceneReader.h"

namespace importtest {

using ReadResult = koruDB::ReaderWriter::ReadResult;

// Captures the host's notifications (all levels) while alive.
class NotifyCapture {
public:
    // The old level is read in the initializer, before the body changes it. Only the level is
    // restored at the end; the stream goes back to nullptr, so captures must not be nested.
    NotifyCapture() : _oldLevel(koru::getNotifyLevel())
    {
        koru::setNotifyLevel(koru::NOTICE);
        koru::setNotifyStream(&_text);
    }
    ~NotifyCapture()
    {
        // The stream is detached while _text still exists; otherwise the next notification would
        // write into a destroyed object.
        koru::setNotifyStream(nullptr);
        koru::setNotifyLevel(_oldLevel);
    }
    std::string text() const { return _text.str(); }
    // Counts matches that do not overlap, since each search resumes behind the last match: "aa"
    // occurs twice in "aaaa". The text looked for must not be empty, because the search advances
    // by its length.
    std::size_t count(const std::string& what) const
    {
        const std::string all = _text.str();
        std::size_t n = 0;
        for (std::size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + what.size())) ++n;
        return n;
    }

private:
    std::ostringstream _text;
    koru::NotifySeverity _oldLevel;
};

// A private temporary folder, removed with its contents.
class TempDir : public tmptest::TempDir {
public:
    TempDir() : tmptest::TempDir("koru-import") {}
};

struct ImportFixture : ::testing::Test {
    fbx::KFbxSdkManager* manager = nullptr;
    fbx::KFbxScene* scene = nullptr;
    std::string directory;  // folder relative texture names are looked up in
    koru::ref_ptr<koruDB::Options> options = new koruDB::Options();
    bool lightmaps = false;
    bool tessellate = false;
    std::unique_ptr<pluginfbx::MaterialConverter> materials;
    // Filled from the finished scene by makeReader(), so skins added after that call are not in
    // it.
    pluginfbx::FbxNodeSet links;
    std::unique_ptr<pluginfbx::SceneReader> reader;
    int lights = 0;

    void SetUp() override
    {
        manager = fbx::KFbxSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = fbx::KFbxScene::Create(manager, "");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        // The reader was built with references to the materials, the scene and the manager, so it
        // goes first, then the materials, then the manager.
        reader.reset();
        materials.reset();
        // Null when SetUp stopped at its first assertion. Destroying the manager also frees the
        // scene, nodes and meshes, so no test deletes them itself.
        if (manager) manager->Destroy();
    }

    fbx::KFbxNode* root() const { return scene->GetRootNode(); }

    fbx::KFbxNode* addNode(fbx::KFbxNode* parent, const char* name, fbx::KFbxNodeAttribute* attribute = nullptr)
    {
        fbx::KFbxNode* node = fbx::KFbxNode::Create(scene, name);
        parent->AddChild(node);
        if (attribute) node->SetNodeAttribute(attribute);
        return node;
    }

    // Makes the converters (after the scene is built).
    pluginfbx::SceneReader& makeReader()
    {
        materials = std::make_unique<pluginfbx::MaterialConverter>(directory, options.get(), lightmaps);
        // Emptied first so that a second call on a changed scene does not keep link nodes from the
        // first.
        links.clear();
        pluginfbx::collectSkinLinkNodes(root(), links);
        reader = std::make_unique<pluginfbx::SceneReader>(*manager, *scene, *materials, links, options.get(), 0,
                                                          lightmaps, tessellate);
        return *reader;
    }

    // Converts the whole scene.
    ReadResult convert()
    {
        // Fresh converters for each conversion, so a test may change directory, options, lightmaps
        // or tessellate between two calls.
        makeReader();
        lights = 0;
        return reader->convertScene(lights);
    }

    // A mesh from points and polygons (control-point indices).
    fbx::KFbxMesh* mesh(const char* name, const std::vector<fbx::KFbxVector4>& points,
                        const std::vector<std::vector<int>>& polygons, const std::vector<int>& materialsOfPolygons = {})
    {
        fbx::KFbxMesh* m = fbx::KFbxMesh::Create(scene, name);
        m->InitControlPoints(static_cast<int>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) m->SetControlPointAt(points[i], static_cast<int>(i));
        // Comes before the polygons, because BeginPolygon records the material index of each one.
        // When the list is given it needs an entry for every polygon.
        if (!materialsOfPolygons.empty()) m->InitMaterialIndices(fbx::KFbxLayerElement::eBY_POLYGON);
        for (std::size_t p = 0; p < polygons.size(); ++p) {
            m->BeginPolygon(materialsOfPolygons.empty() ? -1 : materialsOfPolygons[p]);
            for (int v : polygons[p]) m->AddPolygonVertex(v);
            m->EndPolygon();
        }
        return m;
    }

    // Unit cube of six quads.
    fbx::KFbxMesh* cube(const char* name)
    {
        std::vector<fbx::KFbxVector4> p;
        // The bits of i are the coordinates: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 (binary
        // 101) is (1, 0, 1).
        for (int i = 0; i < 8; ++i) p.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1);
        // Each quad runs counter-clockwise seen from outside, so normals derived from the winding
        // point outwards. For 0, 2, 3, 1 the first two edges are +y and +x, whose cross product is
        // -z, the outside of the face at z = 0.
        return mesh(name, p, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
    }

    // Regular n-gon in z = 0 as one polygon.
    fbx::KFbxMesh* ngon(const char* name, int n)
    {
        std::vector<fbx::KFbxVector4> p;
        std::vector<int> poly;
        for (int i = 0; i < n; ++i) {
            // Starts at (1, 0, 0) and turns counter-clockwise seen from +z; with n = 4 the second
            // point is (0, 1, 0) up to rounding.
            const double a = 2 * 3.141592653589793 * i / n;
            p.emplace_back(std::cos(a), std::sin(a), 0);
            poly.push_back(i);
        }
        return mesh(name, p, {poly});
    }

    // Writes the scene as an FBX 7 binary file.
    bool writeScene(const std::string& path)
    {
        fbx::KFbxExporter* exporter = fbx::KFbxExporter::Create(manager, "");
        return exporter && exporter->Initialize(path.c_str(), 0) && exporter->Export(scene);
    }
};

// The node's children as a list of raw pointers.
inline std::vector<const koru::Node*> children(const koru::Node* node)
{
    // Stays empty for a null node and for a node that is not a group.
    std::vector<const koru::Node*> out;
    if (const koru::Group* g = node ? node->asGroup() : nullptr)
        for (unsigned i = 0; i < g->getNumChildren(); ++i) out.push_back(g->getChild(i));
    return out;
}

// First node of the graph (pre-order) with the name, or nullptr.
inline const koru::Node* findNode(const koru::Node* node, const std::string& name)
{
    if (!node) return nullptr;
    if (node->getName() == name) return node;
    for (const koru::Node* child : children(node))
        if (const koru::Node* found = findNode(child, name)) return found;
    return nullptr;
}

// First geode at or below the node.
inline const koru::Geode* findGeode(const koru::Node* node)
{
    if (!node) return nullptr;
    if (const koru::Geode* g = node->asGeode()) return g;
    for (const koru::Node* child : children(node))
        if (const koru::Geode* found = findGeode(child)) return found;
    return nullptr;
}

inline const koru::Geometry* geometryOf(const koru::Geode* geode, unsigned i = 0)
{
    const koru::Drawable* d = geode ? geode->getDrawable(i) : nullptr;
    return d ? d->asGeometry() : nullptr;
}

inline bool nearMatrix(const koru::Matrixd& a, const koru::Matrixd& b, double tol = 1e-9)
{
    // The tolerance is absolute for each element. Doubles near 1e8 are about 1.5e-8 apart, so
    // translations that large need a wider tolerance than the default.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a(r, c) - b(r, c)) > tol) return false;
    return true;
}

inline std::string matrixText(const koru::Matrixd& m)
{
    // One line with the rows parted by bars: the identity begins "1 0 0 0 | 0 1 0 0". The stream's
    // default of six significant digits can hide a difference that nearMatrix still rejects.
    std::ostringstream out;
    for (int r = 0; r < 4; ++r) {
        out << (r ? " | " : "");
        for (int c = 0; c < 4; ++c) out << (c ? " " : "") << m(r, c);
    }
    return out.str();
}

}  // namespace importtest
