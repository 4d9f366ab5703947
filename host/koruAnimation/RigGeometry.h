#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "koru/Geometry.h"
#include "koru/Matrixd.h"
#include "koruAnimation/Export.h"
#include "koruAnimation/VertexInfluence.h"

namespace koruAnimation {

class Bone;

// Geometry deformed by bones (software skinning). The source geometry holds
// the vertices and normals at bind time; this geometry's own vertex and
// normal arrays receive the deformed values. The influence map names, per
// bone, the vertices it moves and their weights.
//
// A deformed vertex is  sum_b w_b * v * G * invBind_b * skel_b * G^-1 / sum_b w_b
// where G takes the geometry's frame to the skeleton's (the transforms
// between the skeleton and the geode), invBind_b is the bone's inverse bind
// matrix and skel_b its current matrix in skeleton space. Normals use the
// inverse transpose of the same matrices and are normalised. Vertices
// without influence keep their source values. The skeleton above the
// geometry runs the deformation on each update traversal.
class KORUANIMATION_EXPORT RigGeometry : public koru::Geometry {
public:
    using BoneMap = std::map<std::string, Bone*>;

    RigGeometry();
    RigGeometry(const RigGeometry& rig, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, RigGeometry)

    void setSourceGeometry(koru::Geometry* geometry) { _source = geometry; }
    koru::Geometry* getSourceGeometry() { return _source.get(); }
    const koru::Geometry* getSourceGeometry() const { return _source.get(); }

    // Takes over name, state set, arrays, bindings and primitive sets of g.
    // Vertices and normals are copied (they are overwritten by skinning);
    // everything else is shared.
    void copyFrom(const koru::Geometry& g);

    void setInfluenceMap(VertexInfluenceMap* map) { _influenceMap = map; }
    VertexInfluenceMap* getInfluenceMap() { return _influenceMap.get(); }
    const VertexInfluenceMap* getInfluenceMap() const { return _influenceMap.get(); }

    // The influences are packed vertex by vertex at the first update and again whenever bones
    // are added, removed or renamed or entries added or removed; call
    // dirtyInfluences after changing weights or indices in place.
    void dirtyInfluences() { _packed = Packed(); }
    // Deforms the vertices (and normals) with the bones. Without a source
    // geometry the current arrays are taken as the bind pose first. Returns
    // false when there is nothing to deform (no three-component source
    // vertex array). Influences naming a bone that is not in the map, and
    // vertex indices out of range, are skipped (and reported once).
    bool update(const BoneMap& bones, const koru::Matrixd& geometryToSkeleton);

    // Bone names of the influence map that the last update did not find.
    const std::set<std::string>& getMissingBones() const { return _missingBones; }
    // Influence entries of the last update whose vertex index was out of range.
    unsigned getNumInvalidIndices() const { return _invalidIndices; }

protected:
    ~RigGeometry() override = default;

    // Vertex-major form of the influence map, rebuilt when the map changes
    // (single-precision arrays take the fast path through it).
    struct Packed {
        const VertexInfluenceMap* map = nullptr;
        std::size_t entries = 0, bones = 0;
        unsigned vertices = 0;
        std::vector<std::string> boneNames;   // slot -> bone name
        std::vector<std::uint32_t> offsets;   // vertex -> first influence (vertices + 1)
        std::vector<std::uint32_t> slots;     // influence -> bone slot
        std::vector<float> weights;           // influence -> weight
        unsigned invalidIndices = 0;
    };
    bool packedIsCurrent(unsigned vertices) const;
    void pack(unsigned vertices);
    bool updateSinglePrecision(const BoneMap& bones, const koru::Matrixd& g2s, const koru::Matrixd& s2g, bool doNormals);
    Packed _packed;

    koru::ref_ptr<koru::Geometry> _source;
    koru::ref_ptr<VertexInfluenceMap> _influenceMap;
    std::set<std::string> _missingBones;
    std::set<std::string> _reportedBones;
    unsigned _invalidIndices = 0;
    bool _reportedIndices = false;
};

} // namespace koruAnimation
