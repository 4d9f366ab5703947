#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "koru/Object.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

// (vertex index, weight) of one bone's influence on one vertex.
using VertexIndexWeight = std::pair<unsigned, float>;

// The vertices one bone moves, with their weights; named after the bone.
class KORUANIMATION_EXPORT VertexInfluence : public std::vector<VertexIndexWeight> {
public:
    VertexInfluence() = default;
    explicit VertexInfluence(const std::string& name) : _name(name) {}
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

private:
    std::string _name;
};

// Bone name -> influence. `map[name]` makes a missing entry; give it the
// name with setName.
class KORUANIMATION_EXPORT VertexInfluenceMap : public std::map<std::string, VertexInfluence>, public koru::Object {
public:
    VertexInfluenceMap() = default;
    VertexInfluenceMap(const VertexInfluenceMap& m, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
        : std::map<std::string, VertexInfluence>(m), koru::Object(m, copyop) {}
    KORU_META_OBJECT(koruAnimation, VertexInfluenceMap)

    // The influence for the bone, made and named if missing.
    VertexInfluence& getOrCreate(const std::string& boneName);

protected:
    ~VertexInfluenceMap() override = default;
};

} // namespace koruAnimation
