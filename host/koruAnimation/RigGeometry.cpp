#include "koruAnimation/RigGeometry.h"

#include <cmath>
#include <vector>

#include "koru/Notify.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/VertexArrayAccess.h"

namespace koruAnimation {

RigGeometry::RigGeometry() { setDataVariance(DYNAMIC); }

RigGeometry::RigGeometry(const RigGeometry& rig, const koru::CopyOp& copyop)
    : koru::Geometry(rig, copyop), _source(rig._source) {
    if (rig._influenceMap)
        _influenceMap = copyop.has(koru::CopyOp::DEEP_COPY_OBJECTS) ? koru::clone(rig._influenceMap.get(), copyop)
                                                                    : rig._influenceMap.get();
    // The deformed arrays are this geometry's own.
    if (_vertexArray && _vertexArray == rig._vertexArray && detail::isVec3Array(_vertexArray.get()))
        _vertexArray = detail::copyVec3Array(*_vertexArray);
    if (_normalArray && _normalArray == rig._normalArray && detail::isVec3Array(_normalArray.get()))
        _normalArray = detail::copyVec3Array(*_normalArray);
}

void RigGeometry::copyFrom(const koru::Geometry& g) {
    if (&g == this) return;
    setName(g.getName());
    setStateSet(const_cast<koru::StateSet*>(g.getStateSet()));
    const koru::Array* v = g.getVertexArray();
    _vertexArray = v ? (detail::isVec3Array(v) ? detail::copyVec3Array(*v) : const_cast<koru::Array*>(v)) : nullptr;
    const koru::Array* n = g.getNormalArray();
    _normalArray = n ? (detail::isVec3Array(n) ? detail::copyVec3Array(*n) : const_cast<koru::Array*>(n)) : nullptr;
    _normalBinding = g.getNormalBinding();
    _colorArray = const_cast<koru::Array*>(g.getColorArray());
    _colorBinding = g.getColorBinding();
    _texCoordList = g.getTexCoordArrayList();
    _primitives = g.getPrimitiveSetList();
}

namespace {

// Upper 3x3 of the inverse transpose (for normals); identity when singular.
koru::Matrixd normalMatrix(const koru::Matrixd& m) {
    koru::Matrixd inv;
    if (!inv.invert(m)) return koru::Matrixd();
    return koru::Matrixd::transpose(inv);
}

// p * M for an affine M (row vectors), inline for the per-vertex loop.
inline koru::Vec3d transformPoint(const koru::Matrixd& m, const koru::Vec3d& p) {
    return {p[0] * m(0, 0) + p[1] * m(1, 0) + p[2] * m(2, 0) + m(3, 0),
            p[0] * m(0, 1) + p[1] * m(1, 1) + p[2] * m(2, 1) + m(3, 1),
            p[0] * m(0, 2) + p[1] * m(1, 2) + p[2] * m(2, 2) + m(3, 2)};
}

inline koru::Vec3d transformDirection(const koru::Matrixd& m, const koru::Vec3d& d) {
    return {d[0] * m(0, 0) + d[1] * m(1, 0) + d[2] * m(2, 0), d[0] * m(0, 1) + d[1] * m(1, 1) + d[2] * m(2, 1),
            d[0] * m(0, 2) + d[1] * m(1, 2) + d[2] * m(2, 2)};
}

} // namespace

bool RigGeometry::update(const BoneMap& bones, const koru::Matrixd& geometryToSkeleton) {
    _missingBones.clear();
    _invalidIndices = 0;

    if (!_source) {
        // No bind pose given: the current arrays are it.
        koru::ref_ptr<koru::Geometry> src = new koru::Geometry;
        if (_vertexArray && detail::isVec3Array(_vertexArray.get())) src->setVertexArray(detail::copyVec3Array(*_vertexArray));
        if (_normalArray && detail::isVec3Array(_normalArray.get()))
            src->setNormalArray(detail::copyVec3Array(*_normalArray), _normalBinding);
        _source = src;
    }
    const koru::Array* srcV = _source->getVertexArray();
    if (!detail::isVec3Array(srcV)) return false;
    const unsigned n = srcV->getNumElements();

    // Output arrays: own copies of the source's type and size.
    if (!_vertexArray || _vertexArray.get() == srcV || _vertexArray->getType() != srcV->getType() ||
        _vertexArray->getNumElements() != n)
        _vertexArray = detail::copyVec3Array(*srcV);

    const koru::Array* srcN = _source->getNormalArray();
    const bool doNormals = detail::isVec3Array(srcN) && srcN->getNumElements() == n &&
                           _source->getNormalBinding() == BIND_PER_VERTEX;
    if (doNormals) {
        if (!_normalArray || _normalArray.get() == srcN || _normalArray->getType() != srcN->getType() ||
            _normalArray->getNumElements() != n)
            _normalArray = detail::copyVec3Array(*srcN);
        _normalBinding = BIND_PER_VERTEX;
    }

    koru::Matrixd g2s = geometryToSkeleton;
    koru::Matrixd skeletonToGeometry;
    if (!skeletonToGeometry.invert(g2s)) {
        koru::notify(koru::WARN) << "koruAnimation: RigGeometry \"" << getName()
                                 << "\": transform to the skeleton is singular, skinning in skeleton space" << std::endl;
        g2s.makeIdentity();
        skeletonToGeometry.makeIdentity();
    }

    // Bind pose in double precision, read once.
    std::vector<koru::Vec3d> srcPos(n), srcNrm(doNormals ? n : 0);
    for (unsigned i = 0; i < n; ++i) srcPos[i] = detail::readVec3(*srcV, i);
    for (unsigned i = 0; doNormals && i < n; ++i) srcNrm[i] = detail::readVec3(*srcN, i);

    std::vector<koru::Vec3d> pos(n, koru::Vec3d(0, 0, 0));
    std::vector<koru::Vec3d> nrm(doNormals ? n : 0, koru::Vec3d(0, 0, 0));
    std::vector<double> wsum(n, 0.0);

    if (_influenceMap) {
        for (const auto& entry : *_influenceMap) {
            const VertexInfluence& vi = entry.second;
            if (vi.empty()) continue;
            auto b = bones.find(entry.first);
            if (b == bones.end() || !b->second) {
                _missingBones.insert(entry.first);
                if (_reportedBones.insert(entry.first).second)
                    koru::notify(koru::WARN) << "koruAnimation: RigGeometry \"" << getName() << "\": no bone \""
                                             << entry.first << "\" in the skeleton" << std::endl;
                continue;
            }
            const Bone* bone = b->second;
            const koru::Matrixd m =
                g2s * bone->getInvBindMatrixInSkeletonSpace() * bone->getMatrixInSkeletonSpace() * skeletonToGeometry;
            const koru::Matrixd nm = doNormals ? normalMatrix(m) : koru::Matrixd();
            for (const VertexIndexWeight& iw : vi) {
                const unsigned i = iw.first;
                const double w = iw.second;
                if (i >= n) {
                    ++_invalidIndices;
                    continue;
                }
                if (!(w > 0.0) || !std::isfinite(w)) continue;
                pos[i] += transformPoint(m, srcPos[i]) * w;
                if (doNormals) nrm[i] += transformDirection(nm, srcNrm[i]) * w;
                wsum[i] += w;
            }
        }
    }
    if (_invalidIndices > 0 && !_reportedIndices) {
        _reportedIndices = true;
        koru::notify(koru::WARN) << "koruAnimation: RigGeometry \"" << getName() << "\": " << _invalidIndices
                                 << " influence entries name vertices past the end (" << n << " vertices)" << std::endl;
    }

    for (unsigned i = 0; i < n; ++i) {
        if (wsum[i] > 1e-12) {
            detail::writeVec3(*_vertexArray, i, pos[i] / wsum[i]);
            if (doNormals) {
                koru::Vec3d v = nrm[i];
                v.normalize();
                detail::writeVec3(*_normalArray, i, v);
            }
        } else {
            detail::writeVec3(*_vertexArray, i, srcPos[i]);
            if (doNormals) detail::writeVec3(*_normalArray, i, srcNrm[i]);
        }
    }
    dirtyBound();
    dirtyDisplayList();
    return true;
}

} // namespace koruAnimation
