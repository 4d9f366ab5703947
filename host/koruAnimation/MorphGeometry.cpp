/*
 * Blends a base shape with weighted target geometries and writes the result into the geometry's
 * own vertex and normal arrays during the update traversal. The base lives in separate source
 * copies, so each blend starts from the unmorphed shape and errors don't build up. The output
 * pointers remember which arrays were adopted, and a different array becomes the new base.
 * Changing targets or weights only raises _dirty; morph does the work later.
 */
#include "koruAnimation/MorphGeometry.h"

#include <cmath>
#include <vector>

#include "koru/NodeVisitor.h"
#include "koruAnimation/VertexArrayAccess.h"

namespace koruAnimation {

void MorphGeometry::UpdateMorphGeometry::operator()(koru::Node* node, koru::NodeVisitor* nv) {
    if (nv && nv->getVisitorType() == koru::NodeVisitor::UPDATE_VISITOR)
        if (auto* g = dynamic_cast<MorphGeometry*>(node)) g->morph();
    traverse(node, nv);
}

MorphGeometry::MorphGeometry() {
    setDataVariance(DYNAMIC);
    setUpdateCallback(new UpdateMorphGeometry);
}

MorphGeometry::MorphGeometry(const MorphGeometry& g, const koru::CopyOp& copyop)
    : koru::Geometry(g, copyop), _targets(g._targets), _method(g._method), _morphNormals(g._morphNormals) {
    if (g._positionSource) _positionSource = detail::isVec3Array(g._positionSource.get()) ? detail::copyVec3Array(*g._positionSource) : nullptr;
    if (g._normalSource) _normalSource = detail::isVec3Array(g._normalSource.get()) ? detail::copyVec3Array(*g._normalSource) : nullptr;
    // A shallow copy shares the arrays. Because morph writes into them, the copy needs its own, or
    // two geometries would overwrite each other's blend.
    if (_vertexArray && _vertexArray == g._vertexArray && detail::isVec3Array(_vertexArray.get()))
        _vertexArray = detail::copyVec3Array(*_vertexArray);
    if (_normalArray && _normalArray == g._normalArray && detail::isVec3Array(_normalArray.get()))
        _normalArray = detail::copyVec3Array(*_normalArray);
    // Marks the arrays as already adopted; otherwise the next morph would take the blended shape
    // in them for the base.
    _positionOutput = _vertexArray;
    _normalOutput = _normalArray;
    if (!getUpdateCallback()) setUpdateCallback(new UpdateMorphGeometry);
}

void MorphGeometry::addMorphTarget(koru::Geometry* target, float weight) {
    if (!target) return;
    _targets.emplace_back(target, weight);
    _dirty = true;
}

bool MorphGeometry::removeMorphTarget(unsigned index) {
    if (index >= _targets.size()) return false;
    _targets.erase(_targets.begin() + index);
    _dirty = true;
    return true;
}

// With duplicate names the lowest index wins; -1 means no match.
int MorphGeometry::getMorphTargetIndex(const std::string& name) const {
    for (std::size_t i = 0; i < _targets.size(); ++i)
        if (_targets[i].getGeometry()->getName() == name) return static_cast<int>(i);
    return -1;
}

bool MorphGeometry::setWeight(unsigned index, float weight) {
    if (index >= _targets.size()) return false;
    // Setting the same weight again costs no new blend. NaN differs even from itself, so it raises
    // the flag every time.
    if (_targets[index]._weight != weight) {
        _targets[index]._weight = weight;
        _dirty = true;
    }
    return true;
}

bool MorphGeometry::morph() {
    if (!detail::isVec3Array(_vertexArray.get())) return false;

    // Take the base shape from the arrays when none is known or the arrays
    // were replaced since the last morph.
    if (!_positionSource || _vertexArray != _positionOutput) {
        _positionSource = detail::copyVec3Array(*_vertexArray);
        _positionOutput = _vertexArray;
        _dirty = true;
    }
    const bool haveNormals = _morphNormals && detail::isVec3Array(_normalArray.get()) &&
                             _normalArray->getNumElements() == _vertexArray->getNumElements();
    if (haveNormals && (!_normalSource || _normalArray != _normalOutput)) {
        _normalSource = detail::copyVec3Array(*_normalArray);
        _normalOutput = _normalArray;
        _dirty = true;
    }
    // Tested after the array checks, since adopting a new array raises the flag too.
    if (!_dirty) return false;
    _dirty = false;

    if (!detail::isVec3Array(_positionSource.get())) return false;
    // An array resized in place keeps its pointer and its old source, so only vertices present in
    // both are blended.
    const unsigned n = std::min(_vertexArray->getNumElements(), _positionSource->getNumElements());
    const bool doNormals = haveNormals && detail::isVec3Array(_normalSource.get()) && _normalSource->getNumElements() >= n;

    double total = 0.0;
    for (const MorphTarget& t : _targets)
        if (std::isfinite(t._weight)) total += t._weight;
    double baseWeight = 1.0;
    double divisor = 1.0;
    // The weights, base included, come to 1. Targets at 0.25 and 0.25 leave 0.5 for the base; at
    // 1.5 and 0.5 the base drops out and the sum is divided by 2.
    if (_method == NORMALIZED) {
        if (total < 1.0) {
            baseWeight = 1.0 - total;
            divisor = 1.0;
        } else {
            baseWeight = 0.0;
            divisor = total;
        }
    }

    std::vector<koru::Vec3d> pos(n), nrm(doNormals ? n : 0);
    for (unsigned i = 0; i < n; ++i) {
        pos[i] = detail::readVec3(*_positionSource, i) * baseWeight;
        if (doNormals) nrm[i] = detail::readVec3(*_normalSource, i) * baseWeight;
    }
    for (const MorphTarget& t : _targets) {
        const double w = t._weight;
        if (w == 0.0 || !std::isfinite(w)) continue;
        const koru::Array* tv = t.getGeometry()->getVertexArray();
        // A target sharing this geometry's own (blended) array is the base.
        const unsigned tn = detail::isVec3Array(tv) && tv != _vertexArray.get() ? std::min(n, tv->getNumElements()) : 0;
        const koru::Array* tnrm = doNormals ? t.getGeometry()->getNormalArray() : nullptr;
        const unsigned tnn =
            detail::isVec3Array(tnrm) && tnrm != _normalArray.get() ? std::min(n, tnrm->getNumElements()) : 0;
        for (unsigned i = 0; i < n; ++i) {
            // Vertices the target lacks count as the base.
            const koru::Vec3d base = detail::readVec3(*_positionSource, i);
            const koru::Vec3d tp = i < tn ? detail::readVec3(*tv, i) : base;
            // The methods agree while weights total less than 1 and part above that. With base 2,
            // target 5 and weight 2, RELATIVE gives 2 + 3 * 2 = 8, NORMALIZED 10 / 2 = 5.
            pos[i] += (_method == RELATIVE ? tp - base : tp) * w;
            if (doNormals) {
                const koru::Vec3d bn = detail::readVec3(*_normalSource, i);
                const koru::Vec3d tnv = i < tnn ? detail::readVec3(*tnrm, i) : bn;
                nrm[i] += (_method == RELATIVE ? tnv - bn : tnv) * w;
            }
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        detail::writeVec3(*_vertexArray, i, divisor > 0.0 && divisor != 1.0 ? pos[i] / divisor : pos[i]);
        if (doNormals) {
            koru::Vec3d v = nrm[i];
            // Normals that cancel out leave no direction, so the base normal is used.
            if (v.normalize() == 0.0) v = detail::readVec3(*_normalSource, i);
            detail::writeVec3(*_normalArray, i, v);
        }
    }
    // The vertices changed in place, so bounds and display lists made from the old ones are out of
    // date.
    dirtyBound();
    dirtyDisplayList();
    return true;
}

} // namespace koruAnimation
