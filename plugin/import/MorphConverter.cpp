// Morphed meshes: one morph target per FBX shape on each morph geometry,
// driven by the shapes' weight channels.

#include <string>

#include "fbx/scene/KFbxLayer.h"
#include "fbx/scene/KFbxLayerElement.h"
#include "fbx/scene/KFbxMesh.h"
#include "fbx/scene/KFbxNode.h"
#include "fbx/scene/KFbxShape.h"
#include "koru/Array.h"
#include "koru/Notify.h"
#include "koruAnimation/UpdateMorph.h"
#include "koruAnimation/VertexArrayAccess.h"
#include "plugin/import/AnimationConverter.h"
#include "plugin/import/DeformConverter.h"

namespace pluginfbx {

namespace {

// Layer-0 normal element of a shape when its mapping and reference modes
// can be read, else null.
const fbx::KFbxLayerElementNormal* shapeNormals(const fbx::KFbxShape& shape) {
    // A missing layer 0 is treated like missing normals: null comes back, and the caller then
    // leaves the target with the base mesh's normals.
    const fbx::KFbxLayer* layer = shape.GetLayer(0);
    const fbx::KFbxLayerElementNormal* e = layer ? layer->GetNormals() : nullptr;
    if (!e) return nullptr;
    const auto m = e->GetMappingMode();
    const auto r = e->GetReferenceMode();
    const bool mappingOk = m == fbx::KFbxLayerElement::eBY_CONTROL_POINT ||
                           m == fbx::KFbxLayerElement::eBY_POLYGON_VERTEX || m == fbx::KFbxLayerElement::eBY_POLYGON;
    const bool referenceOk = r == fbx::KFbxLayerElement::eDIRECT || r == fbx::KFbxLayerElement::eINDEX_TO_DIRECT;
    return mappingOk && referenceOk ? e : nullptr;
}

}  // namespace

// Gives each morph geometry its own update callback and one target per shape of the mesh, then
// overwrites the vertices that the shape lists. The result counts targets over all morphs, so 3
// shapes on 2 morphs return 6. Without a mesh or geode nothing is touched and 0 is returned.
unsigned addMorphTargets(SceneReader& reader, MeshBuild& build,
                         const std::vector<std::pair<koru::Geometry*, koruAnimation::MorphGeometry*>>& morphs) {
    const fbx::KFbxMesh* mesh = build.mesh;
    if (!mesh || !build.geode) return 0;
    const int shapeCount = mesh->GetShapeCount();
    const int meshPoints = mesh->GetControlPointsCount();
    unsigned made = 0;
    bool warnedPoints = false;

    for (const auto& [emitted, morph] : morphs) {
        if (!emitted || !morph) continue;
        // The same name goes to the callback and to addShapeWeightChannels below, which is what
        // ties the weight channels to this morph; a second name here would separate them.
        const std::string callbackName = reader.animation().uniqueCallbackName(morph->getName());
        koru::ref_ptr<koruAnimation::UpdateMorph> callback = new koruAnimation::UpdateMorph(callbackName);
        callback->addMorphGeometry(morph);
        build.geode->addUpdateCallback(callback.get());

        for (int k = 0; k < shapeCount; ++k) {
            const fbx::KFbxShape* shape = mesh->GetShape(k);
            const fbx::KFbxLayerElementNormal* normals = shape ? shapeNormals(*shape) : nullptr;
            // The shallow copy shares its arrays with the morph. Positions, and normals when the
            // shape supplies them, are therefore replaced by copies before anything is written, or
            // the writes would deform the base mesh too.
            koru::ref_ptr<koru::Geometry> target = new koru::Geometry(*morph, koru::CopyOp::SHALLOW_COPY);
            const koru::Array* base = morph->getVertexArray();
            target->setVertexArray(koruAnimation::detail::isVec3Array(base)
                                       ? koruAnimation::detail::copyVec3Array(*base)
                                       : nullptr);
            const koru::Array* baseNormals = morph->getNormalArray();
            const bool targetNormals = normals && koruAnimation::detail::isVec3Array(baseNormals);
            if (targetNormals)
                target->setNormalArray(koruAnimation::detail::copyVec3Array(*baseNormals), morph->getNormalBinding());
            const char* shapeName = mesh->GetShapeName(k);
            target->setName(shapeName ? shapeName : "");
            // A target is added even for a null shape, whose target simply repeats the base. The
            // starting weight of 0 leaves the base mesh undeformed until a channel changes it.
            morph->addMorphTarget(target.get(), 0.0f);
            ++made;
            // The last argument is the index of the target just added. It equals k only if the
            // morph had no targets before: with 2 already present, shape 0 drives target 2.
            reader.animation().addShapeWeightChannels(callbackName, const_cast<fbx::KFbxMesh*>(mesh), k,
                                                      morph->getNumMorphTargets() - 1);

            if (!shape || !target->getVertexArray()) continue;
            koru::Array& positions = *target->getVertexArray();
            const int shapePoints = shape->GetControlPointsCount();
            // The flag lives outside both loops, so one call warns once however many shapes are
            // too long.
            if (shapePoints > meshPoints && !warnedPoints) {
                warnedPoints = true;
                koru::notify(koru::WARN) << "FBX shape \"" << (shapeName ? shapeName : "") << "\" of \""
                                         << build.node->GetName() << "\" has " << shapePoints
                                         << " points for a mesh of " << meshPoints << "; the extra points are ignored"
                                         << std::endl;
            }
            const fbx::KFbxVector4* points = shape->GetControlPoints();
            const int normalCount = targetNormals ? normals->GetDirectArray().GetCount() : 0;
            koru::Array* targetNormalArray = targetNormals ? target->getNormalArray() : nullptr;
            // Every vertex emitted for a control point the shape lists takes the
            // shape's point (and normal); the others keep the base mesh's values.
            for (const auto& [cp, ref] : build.controlPointMap) {
                // The map covers every geometry made from this mesh, so entries of other
                // geometries are skipped; ref pairs a geometry with a vertex index in it.
                if (ref.first != emitted || cp < 0 || cp >= shapePoints || !points) continue;
                if (ref.second >= positions.getNumElements()) continue;
                const fbx::KFbxVector4& p = points[cp];
                koruAnimation::detail::writeVec3(positions, ref.second, koru::Vec3d(p[0], p[1], p[2]));
                if (!targetNormalArray || ref.second >= targetNormalArray->getNumElements()) continue;
                // The normal map shares the key of the control point map and yields an index into
                // the shape's direct array. The position is already written here, so a vertex
                // without a usable normal still moves and keeps its base normal.
                auto n = build.normalMap.find(ref);
                if (n == build.normalMap.end() || n->second < 0 || n->second >= normalCount) continue;
                const fbx::KFbxVector4 v = normals->GetDirectArray().GetAt(n->second);
                koruAnimation::detail::writeVec3(*targetNormalArray, ref.second, koru::Vec3d(v[0], v[1], v[2]));
            }
        }
        morph->dirty();
    }
    return made;
}

// Each morph geometry is passed as both halves of the pair because the vertices in the control
// point map are looked up under that same geometry.
void SceneReader::buildMorph(MeshBuild& build) {
    std::vector<std::pair<koru::Geometry*, koruAnimation::MorphGeometry*>> morphs;
    for (const auto& g : build.geometries)
        if (auto* m = dynamic_cast<koruAnimation::MorphGeometry*>(g.get())) morphs.emplace_back(m, m);
    addMorphTargets(*this, build, morphs);
}

}  // namespace pluginfbx
