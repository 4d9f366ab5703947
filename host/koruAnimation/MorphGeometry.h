#pragma once

#include <vector>

#include "koru/Callback.h"
#include "koru/Geometry.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

// Geometry blended from its base shape and weighted morph targets (blend
// shapes). The base positions and normals are taken from this geometry's
// own arrays the first time it morphs (or set with setVertexSource /
// setNormalSource); the arrays then receive the blended values.
//
//   RELATIVE   (default) v = base + sum_i w_i * (target_i - base)
//   NORMALIZED v = (b * base + sum_i w_i * target_i) / (b + sum_i w_i), with
//              b = 1 - sum_i w_i when the weights sum to less than 1, else 0
//
// Normals are blended the same way and normalised. Targets with fewer
// vertices than the base leave the remaining vertices at the base. The
// geometry's default update callback morphs it during the update traversal
// whenever a weight or target changed.
class KORUANIMATION_EXPORT MorphGeometry : public koru::Geometry {
public:
    enum Method { NORMALIZED, RELATIVE };

    class MorphTarget {
    public:
        MorphTarget(koru::Geometry* geometry, float weight) : _geometry(geometry), _weight(weight) {}
        koru::Geometry* getGeometry() const { return _geometry.get(); }
        float getWeight() const { return _weight; }

    private:
        friend class MorphGeometry;
        koru::ref_ptr<koru::Geometry> _geometry;
        float _weight;
    };
    using MorphTargetList = std::vector<MorphTarget>;

    // Runs morph() on the update traversal.
    class KORUANIMATION_EXPORT UpdateMorphGeometry : public koru::NodeCallback {
    public:
        UpdateMorphGeometry() = default;
        UpdateMorphGeometry(const UpdateMorphGeometry& cb, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY)
            : koru::NodeCallback(cb, copyop) {}
        KORU_META_OBJECT(koruAnimation, UpdateMorphGeometry)
        void operator()(koru::Node* node, koru::NodeVisitor* nv) override;

    protected:
        ~UpdateMorphGeometry() override = default;
    };

    MorphGeometry();
    // Shares the targets; the base and the blended arrays are copied.
    MorphGeometry(const MorphGeometry& g, const koru::CopyOp& copyop = koru::CopyOp::SHALLOW_COPY);
    KORU_META_OBJECT(koruAnimation, MorphGeometry)

    // Adds a target (ignored when null).
    void addMorphTarget(koru::Geometry* target, float weight = 1.0f);
    bool removeMorphTarget(unsigned index);
    unsigned getNumMorphTargets() const { return static_cast<unsigned>(_targets.size()); }
    const MorphTargetList& getMorphTargetList() const { return _targets; }
    // Null when out of range.
    koru::Geometry* getMorphTarget(unsigned index) const {
        return index < _targets.size() ? _targets[index].getGeometry() : nullptr;
    }
    // Index of the first target with the name, -1 if none.
    int getMorphTargetIndex(const std::string& name) const;
    // Sets a target's weight; false (nothing changed) when out of range.
    bool setWeight(unsigned index, float weight);
    float getWeight(unsigned index) const { return index < _targets.size() ? _targets[index]._weight : 0.0f; }

    void setMethod(Method method) { _method = method; _dirty = true; }
    Method getMethod() const { return _method; }
    void setMorphNormals(bool flag) { _morphNormals = flag; _dirty = true; }
    bool getMorphNormals() const { return _morphNormals; }

    // Base shape; captured from the arrays at the first morph when not set.
    void setVertexSource(koru::Array* a) { _positionSource = a; _dirty = true; }
    koru::Array* getVertexSource() { return _positionSource.get(); }
    void setNormalSource(koru::Array* a) { _normalSource = a; _dirty = true; }
    koru::Array* getNormalSource() { return _normalSource.get(); }

    // Forces the next morph() to recompute (after editing target arrays).
    void dirty() { _dirty = true; }
    bool isDirty() const { return _dirty; }

    // Recomputes the arrays when something changed; true when it did.
    // False when there is nothing to morph (no three-component vertex array).
    bool morph();

protected:
    ~MorphGeometry() override = default;

    MorphTargetList _targets;
    Method _method = RELATIVE;
    bool _morphNormals = true;
    bool _dirty = true;
    koru::ref_ptr<koru::Array> _positionSource;
    koru::ref_ptr<koru::Array> _normalSource;
    // The arrays last written, to notice when they are replaced.
    koru::ref_ptr<koru::Array> _positionOutput;
    koru::ref_ptr<koru::Array> _normalOutput;
};

} // namespace koruAnimation
