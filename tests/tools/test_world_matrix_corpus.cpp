// The world matrices koruinfo --world prints for converted corpus files
// equal the files' own global matrices (the document model's transform
// evaluation) followed by the axis correction, node by node.
//
// Compared: the static pose (the transform properties as stored, before any
// animation is played) of files whose nodes all inherit transforms as RrSs
// or RSrs and carry no geometric transform except on meshes. RSrs composes
// exactly as host matrices do; RrSs agrees with it under parents of uniform
// scale.
// Nodes whose name is not unique in the file, and skinned meshes (their
// geometry hangs under the skeleton of their first bone, by design), are
// left out.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "../plugin/import/corpus_import.h"
#include "SceneDescription.h"
#include "fbx/evaluation/KFbxAnimEvaluator.h"
#include "fbx/scene/KFbxGeometry.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxDeformer.h"
#include "koru/Matrixd.h"

using namespace corpustest;
using korutools::Value;

namespace {

std::vector<fbx::KFbxNode*> allNodes(fbx::KFbxNode* root)
{
    std::vector<fbx::KFbxNode*> out, pending{root};
    while (!pending.empty()) {
        fbx::KFbxNode* n = pending.back();
        pending.pop_back();
        out.push_back(n);
        for (int i = n->GetChildCount(); i-- > 0;) pending.push_back(n->GetChild(i));
    }
    return out;
}

bool nonZero(const fbx::KFbxProperty& p, double neutral)
{
    if (!p.IsValid()) return false;
    const fbx::fbxDouble3 v = p.Get<fbx::fbxDouble3>();
    return v[0] != neutral || v[1] != neutral || v[2] != neutral;
}

// Why a file is not compared, or "" when it is.
std::string exclusion(const std::vector<fbx::KFbxNode*>& nodes)
{
    for (fbx::KFbxNode* n : nodes) {
        if (n->InheritType().IsValid() && n->InheritType().Get() > 1)
            return std::string("inherit type of \"") + n->GetName() + "\"";
        const bool mesh = dynamic_cast<fbx::KFbxMesh*>(n->GetNodeAttribute()) != nullptr;
        if (!mesh && (nonZero(n->GeometricTranslation(), 0) || nonZero(n->GeometricRotation(), 0) ||
                      nonZero(n->GeometricScaling(), 1)))
            return std::string("geometric transform on \"") + n->GetName() + "\"";
    }
    return "";
}

koru::Matrixd toKoru(const fbx::KFbxXMatrix& m)
{
    koru::Matrixd out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = m.Get(r, c);
    return out;
}

koru::Matrixd fromValue(const Value& v)
{
    koru::Matrixd m;
    const Value::Array& rows = v.asArray();  // four rows of four numbers
    for (int r = 0; r < 4 && r < int(rows.size()); ++r)
        for (int c = 0; c < 4 && c < int(rows[r].asArray().size()); ++c) m(r, c) = rows[r].asArray()[c].asDouble();
    return m;
}

// Name -> "world" of the first node of that name (pre-order) in the
// description. A geode under an unnamed transform (the geometric transform
// of its mesh) stands for its node with the transform's parent's matrix.
void collectWorlds(const Value& node, const Value* parent, const Value* grandparent,
                   std::map<std::string, koru::Matrixd>& worlds)
{
    const Value* name = node.find("name");
    const Value* kind = node.find("kind");
    const Value* world = node.find("world");
    if (name && name->isString() && !name->asString().empty() && world && !worlds.count(name->asString())) {
        const Value* use = world;
        if (kind && kind->asString() == "koru::Geode" && parent && grandparent &&
            parent->find("kind")->asString() == "koru::MatrixTransform" && parent->find("name")->asString().empty())
            use = grandparent->find("world");
        worlds[name->asString()] = fromValue(*use);
    }
    if (const Value* children = node.find("children"))
        for (const Value& child : children->asArray()) collectWorlds(child, &node, parent, worlds);
}

koru::Matrixd axisCorrectionMatrixFor(const pluginfbx::ImportFinish& axes)
{
    return axes.correctAxes ? pluginfbx::axisCorrectionMatrix(axes.upAxis, axes.upSign, axes.leftHanded)
                            : koru::Matrixd();
}

}  // namespace

TEST(WorldMatrixCorpus, ConvertedWorldEqualsTheFileGlobalMatrixTimesTheCorrection)
{
    if (!corpus::Present()) GTEST_SKIP() << "corpus not present (" << corpus::Dir() << ")";
    MediaFolder media;
    koru::ref_ptr<Converter> converter = new Converter();
    int files = 0, nodesCompared = 0, index = 0;
    std::map<std::string, std::string> excluded;
    for (const corpus::Row& row : corpus::Fbx7Rows()) {
        const std::string path = corpus::Dir() + "/" + row.path;
        ImportedFile file(path, media.path + "/" + std::to_string(index++));
        if (!file.read) continue;
        const std::vector<fbx::KFbxNode*> nodes = allNodes(file.scene->GetRootNode());
        const std::string why = exclusion(nodes);
        if (!why.empty()) {
            excluded[row.path] = why;
            continue;
        }
        // The evaluator's matrices first: the conversion triangulates NURBS in place.
        fbx::KFbxAnimEvaluator* evaluator = file.scene->GetEvaluator<fbx::KFbxAnimEvaluator>();
        ASSERT_NE(evaluator, nullptr);
        std::map<std::string, int> nameCount;
        for (fbx::KFbxNode* n : nodes) ++nameCount[n->GetName()];
        std::map<const fbx::KFbxNode*, koru::Matrixd> global;
        for (fbx::KFbxNode* n : nodes) global[n] = toKoru(evaluator->GetNodeGlobalTransform(n));
        pluginfbx::ImportFinish axes;
        pluginfbx::setAxisCorrection(axes, *file.scene);
        const koru::Matrixd correction = axisCorrectionMatrixFor(axes);

        const auto result = converter->convert(file, path);
        ASSERT_TRUE(result.success() && result.validNode()) << row.path;
        korutools::DescribeOptions options;
        options.world = true;
        options.maxDepth = 100000;
        const Value description = korutools::describeScene(*result.getNode(), options);
        std::map<std::string, koru::Matrixd> worlds;
        collectWorlds(description, nullptr, nullptr, worlds);

        ++files;
        for (fbx::KFbxNode* n : nodes) {
            if (n == file.scene->GetRootNode() || nameCount[n->GetName()] != 1) continue;
            const auto* geometry = dynamic_cast<const fbx::KFbxGeometry*>(n->GetNodeAttribute());
            if (geometry && geometry->GetDeformerCount(fbx::KFbxDeformer::eSKIN) > 0) continue;
            const auto found = worlds.find(n->GetName());
            if (found == worlds.end()) {
                ADD_FAILURE() << row.path << ": no converted node \"" << n->GetName() << "\"";
                continue;
            }
            const koru::Matrixd expected = global[n] * correction;
            double scale = 1.0;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) scale = std::max(scale, std::fabs(expected(r, c)));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(found->second(r, c), expected(r, c), 1e-5 * scale)
                        << row.path << " node \"" << n->GetName() << "\" [" << r << "][" << c << "]";
            ++nodesCompared;
        }
    }
    std::cout << "[ corpus   ] world matrices: " << nodesCompared << " nodes of " << files
              << " files compared (static pose); " << excluded.size() << " files left out" << std::endl;
    for (const auto& [file, why] : excluded) std::cout << "             left out " << file << ": " << why << std::endl;
    EXPECT_GT(files, 10);
    EXPECT_GT(nodesCompared, 50);
}
