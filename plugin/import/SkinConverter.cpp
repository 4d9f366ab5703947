// Skinned meshes: rig geometries with vertex influences per bone, and the
// binding of the bones' inverse bind matrices after the conversion.

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "fbx/core/KFbxXMatrix.h"
#include "fbx/scene/KFbxCluster.h"
#include "fbx/scene/KFbxDeformer.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxSkin.h"
#include "koru/Notify.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/MorphGeometry.h"
#include "koruAnimation/RigGeometry.h"
#include "plugin/import/DeformConverter.h"

namespace pluginfbx {

namespace {

// Makes a converted mesh skinned in two stages. While meshes are converted, buildSkin swaps plain
// geometries for rig geometries, spreads cluster weights over the vertices emitted for each
// control point, and records a bind matrix per link and rig in the reader. Once the whole scene is
// converted, bindSkinMatrices reads those records back, finds each link's bone in the node map and
// gives it its inverse bind matrix. It has to run last, because a bone can be created after a mesh
// that uses it.
koru::Matrixd toMatrixd(const fbx::KFbxXMatrix& m) {
    koru::Matrixd r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = m.Get(i, j);
    return r;
}

bool finiteMatrix(const koru::Matrixd& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(m(i, j))) return false;
    return true;
}

// Identity up to rounding (a matrix times its own inverse).
bool nearIdentity(const koru::Matrixd& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(m(i, j) - (i == j ? 1.0 : 0.0)) > 1e-9) return false;
    return true;
}

}  // namespace

// Rigs are made first and weights assigned second. build.controlPointMap still names the original
// geometries, so rigOf leads from those to their replacements.
void SceneReader::buildSkin(MeshBuild& build) {
    const fbx::KFbxMesh* mesh = build.mesh;
    if (!mesh || !build.geode) return;

    // 1. A rig geometry in place of each geometry. A mesh that also has
    // shapes deforms its morphed form: the rig's source is a morph geometry
    // over the same arrays.
    const bool withShapes = mesh->GetShapeCount() > 0;
    std::map<const koru::Geometry*, koruAnimation::RigGeometry*> rigOf;
    std::vector<std::pair<koru::Geometry*, koruAnimation::MorphGeometry*>> morphs;
    for (const auto& g : build.geometries) {
        if (!g) continue;
        koru::ref_ptr<koruAnimation::RigGeometry> rig = new koruAnimation::RigGeometry;
        koru::ref_ptr<koru::Geometry> source = g;
        if (withShapes) {
            koru::ref_ptr<koruAnimation::MorphGeometry> morph = new koruAnimation::MorphGeometry;
            morph->setName(g->getName());
            morph->setVertexArray(g->getVertexArray());
            morph->setNormalArray(g->getNormalArray(), g->getNormalBinding());
            morphs.emplace_back(g.get(), morph.get());
            source = morph;
        }
        rig->setSourceGeometry(source.get());
        rig->copyFrom(*g);
        rig->setDataVariance(koru::Object::DYNAMIC);
        rig->setUseDisplayList(false);
        rig->setInfluenceMap(new koruAnimation::VertexInfluenceMap);
        // Replacing in place keeps the geode's drawable order; a geometry the geode does not hold
        // gives an index past the end, and its rig is appended instead.
        const unsigned index = build.geode->getDrawableIndex(g.get());
        if (index < build.geode->getNumDrawables()) build.geode->setDrawable(index, rig.get());
        else build.geode->addDrawable(rig.get());
        rigOf[g.get()] = rig.get();
    }
    if (withShapes) addMorphTargets(*this, build, morphs);

    // 2. Influences and bind matrices, cluster by cluster.
    unsigned badWeights = 0, badIndices = 0, badMatrices = 0;
    const int pointCount = mesh->GetControlPointsCount();
    const int skins = mesh->GetDeformerCount(fbx::KFbxDeformer::eSKIN);
    // The geode is placed with the first cluster's transform matrix (the
    // mesh at bind time). A cluster may carry another one (some exporters
    // write one per cluster): its bind matrix then takes the vertices from
    // the first cluster's frame to its own before the link's inverse, so
    // each cluster deforms with its own transform matrix, as the file says.
    koru::Matrixd firstTransformInverse;
    bool haveFirst = false;
    for (int s = 0; s < skins && !haveFirst; ++s) {
        const auto* skin = static_cast<const fbx::KFbxSkin*>(mesh->GetDeformer(s, fbx::KFbxDeformer::eSKIN));
        if (!skin || skin->GetClusterCount() == 0) continue;
        if (s == 0 && skin->GetCluster(0)) {
            fbx::KFbxXMatrix tm;
            skin->GetCluster(0)->GetTransformMatrix(tm);
            if (!firstTransformInverse.invert(toMatrixd(tm))) firstTransformInverse.makeIdentity();
        }
        haveFirst = true;
    }
    for (int s = 0; s < skins; ++s) {
        const auto* skin = static_cast<const fbx::KFbxSkin*>(mesh->GetDeformer(s, fbx::KFbxDeformer::eSKIN));
        if (!skin) continue;
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            const fbx::KFbxCluster* cluster = skin->GetCluster(c);
            const fbx::KFbxNode* link = cluster ? cluster->GetLink() : nullptr;
            if (!link) continue;
            fbx::KFbxXMatrix linkMatrix, transformMatrix;
            cluster->GetTransformLinkMatrix(linkMatrix);
            cluster->GetTransformMatrix(transformMatrix);
            koru::Matrixd bind = toMatrixd(linkMatrix.Inverse());
            // Row vectors apply the left factor first: undo the first cluster's transform, then
            // apply this one. With a first transform of +2 along X and +5 here, relative is a
            // shift of +3, and the geode's +2 followed by +3 gives the +5 this cluster asks for.
            const koru::Matrixd relative = firstTransformInverse * toMatrixd(transformMatrix);
            // The product is skipped when both transforms agree, because its rounding noise could
            // make bindSkinMatrices, which compares poses exactly, see a second pose and add a
            // needless child bone.
            if (!nearIdentity(relative)) bind = relative * bind;
            if (!finiteMatrix(bind)) {
                ++badMatrices;
                bind.makeIdentity();
            }
            const int count = cluster->GetControlPointIndicesCount();
            const int* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            // bindSkinMatrices later looks the influence up by the bone's name, so this key has to
            // equal the name of the bone made for the link.
            const std::string boneName = link->GetName();
            for (int k = 0; k < count && indices; ++k) {
                const int cp = indices[k];
                if (cp < 0 || cp >= pointCount) {
                    ++badIndices;
                    continue;
                }
                // Without a weight array the points count as weight 0, which passes the test
                // below, so their vertices are still listed and the bind matrix is still recorded.
                const double w = weights ? weights[k] : 0.0;
                if (!std::isfinite(w) || w < 0.0) {
                    ++badWeights;
                    continue;
                }
                // One control point can have been emitted as several vertices, even in different
                // geometries: if point 7 became vertex 3 of one and vertex 12 of another, both
                // rigs receive the weight, each under its own vertex index.
                auto range = build.controlPointMap.equal_range(cp);
                for (auto it = range.first; it != range.second; ++it) {
                    auto rig = rigOf.find(it->second.first);
                    if (rig == rigOf.end()) continue;
                    // Recorded only where a vertex is influenced, so a cluster without usable
                    // points leaves no entry. Repeated calls for the same link and rig change
                    // nothing: the first matrix stays.
                    boneBindMatrices().insert(link, rig->second, bind);
                    rig->second->getInfluenceMap()->getOrCreate(boneName).push_back(
                        koruAnimation::VertexIndexWeight(it->second.second, static_cast<float>(w)));
                }
            }
        }
    }
    if (badIndices || badWeights || badMatrices)
        koru::notify(koru::WARN) << "FBX skin of \"" << build.node->GetName() << "\": " << badIndices
                                 << " cluster indices past the control points, " << badWeights
                                 << " weights that are negative or not numbers (skipped), " << badMatrices
                                 << " singular bind matrices (identity used)" << std::endl;
}

void bindSkinMatrices(koru::Node* /*root*/, SceneReader& reader) {
    const BoneBindMatrixMap& binds = reader.boneBindMatrices();
    if (binds.empty()) return;
    // Starts with the names in the node map and grows with each generated child name, so a new
    // child never takes a name already in this set.
    std::set<std::string> used;
    for (const auto& entry : reader.nodeMap())
        if (entry.second) used.insert(entry.second->getName());

    for (const fbx::KFbxNode* link : binds.links()) {
        const std::vector<const BoneBindMatrixMap::Entry*> entries = binds.entriesOf(link);
        auto found = reader.nodeMap().find(link);
        auto* bone = found != reader.nodeMap().end() ? dynamic_cast<koruAnimation::Bone*>(found->second.get()) : nullptr;
        if (!bone) {
            for (std::size_t i = 0; i < entries.size(); ++i)
                koru::notify(koru::WARN) << "No bone found for \"" << (link ? link->GetName() : "") << "\"" << std::endl;
            continue;
        }
        if (entries.empty()) continue;
        const koru::Matrixd first = entries.front()->matrix;
        bone->setInvBindMatrixInSkeletonSpace(first);
        unsigned suffix = 0;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const BoneBindMatrixMap::Entry& e = *entries[i];
            // The comparison is exact and only against the first pose. With poses A, B, B, A the
            // second and third rigs each get a child bone (suffixes 0 and 1), while the fourth
            // keeps using the bone itself.
            if (e.matrix == first) continue;
            // A second bind pose of the same bone: a child bone that follows
            // it, carrying that pose, takes over this rig's influences.
            std::string name;
            // insert reports false for a taken name, so the suffix moves on: if Hip_0 already
            // exists, the child becomes Hip_1.
            do {
                name = bone->getName() + "_" + std::to_string(suffix++);
            } while (!used.insert(name).second);
            koru::ref_ptr<koruAnimation::Bone> child = new koruAnimation::Bone(name);
            child->setDefaultUpdateCallback("");
            child->setInvBindMatrixInSkeletonSpace(e.matrix);
            bone->addChild(child.get());
            koruAnimation::VertexInfluenceMap* map = e.rig ? e.rig->getInfluenceMap() : nullptr;
            auto influence = map ? map->find(bone->getName()) : koruAnimation::VertexInfluenceMap::iterator();
            if (!map || influence == map->end()) {
                koru::notify(koru::WARN) << "No vertex influences found for \"" << bone->getName() << "\"" << std::endl;
                continue;
            }
            // The influence is moved out before erase destroys it, then stored under the child's
            // name. Key and stored name change together, so this rig follows the child and no
            // longer the bone.
            koruAnimation::VertexInfluence moved = std::move(influence->second);
            map->erase(influence);
            moved.setName(name);
            (*map)[name] = std::move(moved);
        }
    }
}

}  // namespace pluginfbx
