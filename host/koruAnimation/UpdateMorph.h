#pragma once

#include <map>
#include <string>
#include <vector>

#include "koruAnimation/AnimationUpdateCallback.h"
#include "koruAnimation/Target.h"

namespace koruAnimation {

class MorphGeometry;

// Update callback (on a geode, or on a morph geometry itself) that drives
// morph target weights. A channel binds by its name: a decimal number is a
// target index ("0", "1", ...), any other name the name of a morph target.
// On the update traversal every weight that a channel set in this frame is
// given to the morph geometries it serves: those of the geode whose name is
// this callback's name, or, when none has that name, all of the geode's
// morph geometries. Morph geometries given with addMorphGeometry are served
// instead, wherever they are (a rig geometry's source, for instance), and
// whatever their names. Weights that no channel set keep their value.
class KORUANIMATION_EXPORT UpdateMorph : public AnimationUpdateCallback {
public:
    UpdateMorph() = default;
    explicit UpdateMorph(const std::string& name) { setName(name); }
    UpdateMorph(const UpdateMorph& cb, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, UpdateMorph)

    bool link(Channel* channel) override;
    using AnimationUpdateCallback::link;

    // The weight target for a target index or name (made if missing).
    FloatTarget* getOrCreateWeightTarget(unsigned index);
    FloatTarget* getOrCreateWeightTarget(const std::string& name);
    const std::map<unsigned, koru::ref_ptr<FloatTarget>>& getIndexTargets() const { return _indexTargets; }
    const std::map<std::string, koru::ref_ptr<FloatTarget>>& getNamedTargets() const { return _namedTargets; }

    // Serves this geometry (ignored when null or already served).
    void addMorphGeometry(MorphGeometry* geometry);
    const std::vector<koru::ref_ptr<MorphGeometry>>& getMorphGeometries() const { return _geometries; }
    // Gives the updated weights to the geometry and morphs it.
    void update(MorphGeometry& geometry);

    void operator()(koru::Node* node, koru::NodeVisitor* nv) override;

protected:
    ~UpdateMorph() override = default;
    std::map<unsigned, koru::ref_ptr<FloatTarget>> _indexTargets;
    std::map<std::string, koru::ref_ptr<FloatTarget>> _namedTargets;
    std::vector<koru::ref_ptr<MorphGeometry>> _geometries;
};

} // namespace koruAnimation
