/*
 * Skins a mesh on the CPU: update() blends the bind-pose vertices held in _source by the matrices
 * of the bones that influence them and writes into this geometry's own arrays, so deformation does
 * not build up from call to call. It settles the source, the output arrays and the frame matrices
 * first, then takes one of two routes. Single-precision arrays go through updateSinglePrecision(),
 * which reads a vertex-ordered table in _packed, checked by packedIsCurrent() and rebuilt by
 * pack(). Other three-component arrays are handled bone by bone in double precision. Both routes
 * share the records that keep warnings from repeating.
 */
#include "koruAnimation/RigGeometry.h"

#include <cmath>
#include <vector>

#include "koru/Notify.h"
#include "koruAnimation/Bone.h"
#include "koruAnimation/VertexArrayAccess.h"

namespace koruAnimation {

// Marked dynamic because update() rewrites the arrays again and again.
RigGeometry::RigGeometry() { setDataVariance(DYNAMIC); }

// The source geometry is shared with the original, since skinning reads it without writing to it.
// _packed is not copied, so the new rig builds its own table when it first needs one.
RigGeometry::RigGeometry(const RigGeometry& rig, const koru::CopyOp& copyop)
    : koru::Geometry(rig, copyop), _source(rig._source) {
    if (rig._influenceMap)
        _influenceMap = copyop.has(koru::CopyOp::DEEP_COPY_OBJECTS) ? koru::clone(rig._influenceMap.get(), copyop)
                                                                    : rig._influenceMap.get();
    // The deformed arrays are this geometry's own.
    if (_vertexArray && _vertexArray == rig._vertexArray && detail::isVec3Array(_vertexArray.get()))
        _vertexArray = detail::copyVec3Array(*_vertexArray);
    // Equal pointers mean the base class copy shared the array; left that way, both rigs would
    // write their deformed normals into the same storage.
    if (_normalArray && _normalArray == rig._normalArray && detail::isVec3Array(_normalArray.get()))
        _normalArray = detail::copyVec3Array(*_normalArray);
}

// Leaves _source and _influenceMap as they are. With no source set, the next update() takes the
// arrays copied here as the bind pose.
void RigGeometry::copyFrom(const koru::Geometry& g) {
    if (&g == this) return;
    setName(g.getName());
    setStateSet(const_cast<koru::StateSet*>(g.getStateSet()));
    const koru::Array* v = g.getVertexArray();
    // An array that is not three-component stays shared, as skinning does not write to it; a null
    // array clears the present one.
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

// Four floats, one SIMD register where the target has them.
typedef float Float4 __attribute__((vector_size(16)));

// Upper 3x3 of the inverse transpose (for normals); identity when singular.
koru::Matrixd normalMatrix(const koru::Matrixd& m) {
    // The inverse transpose keeps normals perpendicular to the surface under uneven scaling: a
    // scale of (2, 1, 1) turns into (0.5, 1, 1) for normals. Any translation lands in the fourth
    // column, which transformDirection() does not read.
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

// Leaves out row 3, the translation, because moving a bone must not tilt the normals.
inline koru::Vec3d transformDirection(const koru::Matrixd& m, const koru::Vec3d& d) {
    return {d[0] * m(0, 0) + d[1] * m(1, 0) + d[2] * m(2, 0), d[0] * m(0, 1) + d[1] * m(1, 1) + d[2] * m(2, 1),
            d[0] * m(0, 2) + d[1] * m(1, 2) + d[2] * m(2, 2)};
}

} // namespace

// The missing bones and invalid indices describe the latest call, so they are reset here, while
// the _reported members live on to keep warnings from repeating each frame.
bool RigGeometry::update(const BoneMap& bones, const koru::Matrixd& geometryToSkeleton) {
    _missingBones.clear();
    _invalidIndices = 0;

    if (!_source) {
        // No bind pose given: the current arrays are it.
        koru::ref_ptr<koru::Geometry> src = new koru::Geometry;
        // Copied, because _vertexArray is about to receive deformed values and the bind pose must
        // not change with it.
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
    // Normals are skinned only when there is exactly one per source vertex; otherwise this
    // geometry's normal array and binding are left alone.
    const bool doNormals = detail::isVec3Array(srcN) && srcN->getNumElements() == n &&
                           _source->getNormalBinding() == BIND_PER_VERTEX;
    if (doNormals) {
        // The output must be a separate array of the source's type and size: the loops below index
        // it up to n and must not overwrite the bind pose.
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
        // Both matrices are reset together so that they remain each other's inverse in the bone
        // products below.
        g2s.makeIdentity();
        skeletonToGeometry.makeIdentity();
    }

    // One array of another type, for example double positions with float normals, sends the whole
    // mesh down the general route, since the fast one casts all of them to Vec3Array.
    if (srcV->getType() == koru::Array::Vec3ArrayType && _vertexArray->getType() == koru::Array::Vec3ArrayType &&
        (!doNormals || (srcN->getType() == koru::Array::Vec3ArrayType &&
                        _normalArray->getType() == koru::Array::Vec3ArrayType))) {
        updateSinglePrecision(bones, g2s, skeletonToGeometry, doNormals);
        dirtyBound();
        dirtyDisplayList();
        return true;
    }

    // Bind pose in double precision, read once.
    std::vector<koru::Vec3d> srcPos(n), srcNrm(doNormals ? n : 0);
    for (unsigned i = 0; i < n; ++i) srcPos[i] = detail::readVec3(*srcV, i);
    for (unsigned i = 0; doNormals && i < n; ++i) srcNrm[i] = detail::readVec3(*srcN, i);

    // This route visits bones in the outer loop, so a vertex gathers its shares from several bones
    // here and can be divided by its total weight only after the last bone.
    std::vector<koru::Vec3d> pos(n, koru::Vec3d(0, 0, 0));
    std::vector<koru::Vec3d> nrm(doNormals ? n : 0, koru::Vec3d(0, 0, 0));
    std::vector<double> wsum(n, 0.0);

    if (_influenceMap) {
        for (const auto& entry : *_influenceMap) {
            const VertexInfluence& vi = entry.second;
            // Tested before the lookup, so a bone that moves no vertices is not reported as
            // missing.
            if (vi.empty()) continue;
            auto b = bones.find(entry.first);
            if (b == bones.end() || !b->second) {
                _missingBones.insert(entry.first);
                // insert() succeeds only the first time a name is seen, which limits the warning
                // to one per bone.
                if (_reportedBones.insert(entry.first).second)
                    koru::notify(koru::WARN) << "koruAnimation: RigGeometry \"" << getName() << "\": no bone \""
                                             << entry.first << "\" in the skeleton" << std::endl;
                continue;
            }
            const Bone* bone = b->second;
            // With row vectors the product applies from left to right: into the skeleton's frame,
            // back out of the bind pose, forward by the bone's current pose, then back to the
            // geometry's frame. Changing the order changes the deformation.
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
                // Written as a negated comparison so that NaN is skipped along with zero and
                // negative weights; isfinite() then drops infinity, which would spoil the sums.
                if (!(w > 0.0) || !std::isfinite(w)) continue;
                pos[i] += transformPoint(m, srcPos[i]) * w;
                if (doNormals) nrm[i] += transformDirection(nm, srcNrm[i]) * w;
                // Weights need not add up to 1: with 3 and 1 the sum is 4, and dividing by it
                // gives shares of 0.75 and 0.25.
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
        // A vertex with no usable influence has a sum of 0; it takes its bind-pose values rather
        // than being divided by zero.
        if (wsum[i] > 1e-12) {
            detail::writeVec3(*_vertexArray, i, pos[i] / wsum[i]);
            if (doNormals) {
                // No division by the weight sum is needed, since normalising removes any common
                // factor.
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

// Tells whether _packed still matches the influence map, so that the table is not rebuilt on each
// update.
bool RigGeometry::packedIsCurrent(unsigned vertices) const {
    if (_packed.map != _influenceMap.get() || _packed.vertices != vertices) return false;
    // Without a map there are no influences to compare, and the matching vertex count is enough.
    if (!_influenceMap) return true;
    // Must come before the loop, which indexes boneNames once per map entry and would run past its
    // end if the map had grown.
    if (_packed.bones != _influenceMap->size()) return false;
    // Same bones under the same names, same number of entries (a cheap
    // check each frame; editing weights in place is not noticed).
    std::size_t entries = 0, slot = 0;
    for (const auto& e : *_influenceMap) {
        if (e.first != _packed.boneNames[slot++]) return false;
        entries += e.second.size();
    }
    return entries == _packed.entries;
}

// Turns the per-bone lists into per-vertex runs with a counting sort: one pass counts, a running
// sum gives the start of each run, and a second pass fills them.
void RigGeometry::pack(unsigned n) {
    Packed p;
    p.map = _influenceMap.get();
    p.vertices = n;
    std::vector<std::uint32_t> counts(n + 1, 0);
    if (_influenceMap) {
        p.bones = _influenceMap->size();
        for (const auto& e : *_influenceMap) {
            // Counts the raw entries, including those skipped below, because packedIsCurrent()
            // compares against the raw list sizes.
            p.entries += e.second.size();
            for (const VertexIndexWeight& iw : e.second) {
                if (iw.first >= n) {
                    ++p.invalidIndices;
                    continue;
                }
                if (!(iw.second > 0.0f) || !std::isfinite(iw.second)) continue;
                // Stored one place further on, so that the running sum yields start offsets. For
                // three vertices with 2, 0 and 1 influences, counts goes from {0, 2, 0, 1} to {0,
                // 2, 2, 3}: vertex 1 has an empty run and vertex 2 owns influence 2.
                ++counts[iw.first + 1];
            }
        }
    }
    for (unsigned i = 0; i < n; ++i) counts[i + 1] += counts[i];
    p.offsets = counts;
    p.slots.resize(counts[n]);
    p.weights.resize(counts[n]);
    // Next free position of each vertex's run; the final total is dropped because it starts no
    // run.
    std::vector<std::uint32_t> fill(counts.begin(), counts.end() - 1);
    if (_influenceMap) {
        std::uint32_t slot = 0;
        for (const auto& e : *_influenceMap) {
            p.boneNames.push_back(e.first);
            for (const VertexIndexWeight& iw : e.second) {
                // Must reject the same entries as the counting pass, or runs would overflow into
                // their neighbours.
                if (iw.first >= n || !(iw.second > 0.0f) || !std::isfinite(iw.second)) continue;
                const std::uint32_t k = fill[iw.first]++;
                p.slots[k] = slot;
                p.weights[k] = iw.second;
            }
            // Advances for bones without entries too, keeping slots in step with boneNames and the
            // map's order.
            ++slot;
        }
    }
    _packed = std::move(p);
}

// Vertex by vertex over the packed influences, with each bone's matrix in
// single precision: the deformation of a large mesh in one pass over its
// arrays.
bool RigGeometry::updateSinglePrecision(const BoneMap& bones, const koru::Matrixd& g2s, const koru::Matrixd& s2g,
                                        bool doNormals) {
    // The cast relies on update() having checked the array types.
    const auto& srcV = static_cast<const koru::Vec3Array&>(*_source->getVertexArray());
    const unsigned n = srcV.getNumElements();
    if (!packedIsCurrent(n)) pack(n);
    // Bad indices were already dropped by pack(), so the count comes from the table and not from
    // the loop below.
    _invalidIndices = _packed.invalidIndices;

    // Rows of each bone's matrix (and normal matrix) as four floats; a bone
    // that is missing contributes nothing.
    const std::size_t slots = _packed.boneNames.size();
    struct BoneRows {
        Float4 r0, r1, r2, t, n0, n1, n2;
        float found;
    };
    std::vector<BoneRows> rows(slots);
    for (std::size_t s = 0; s < slots; ++s) {
        BoneRows& br = rows[s];
        auto b = bones.find(_packed.boneNames[s]);
        if (b == bones.end() || !b->second) {
            // With found at 0 the bone adds neither position nor weight. A vertex weighted 0.6 to
            // a present bone and 0.4 to this one sums to 0.6 and follows the present bone fully.
            br = BoneRows{};
            br.found = 0.0f;
            const auto& vi = _influenceMap->find(_packed.boneNames[s]);
            if (vi != _influenceMap->end() && !vi->second.empty()) {
                _missingBones.insert(_packed.boneNames[s]);
                if (_reportedBones.insert(_packed.boneNames[s]).second)
                    koru::notify(koru::WARN) << "koruAnimation: RigGeometry \"" << getName() << "\": no bone \""
                                             << _packed.boneNames[s] << "\" in the skeleton" << std::endl;
            }
            continue;
        }
        const Bone* bone = b->second;
        // Multiplied out in double and narrowed to float afterwards, so large translations that
        // cancel do not cost precision.
        const koru::Matrixd m = g2s * bone->getInvBindMatrixInSkeletonSpace() * bone->getMatrixInSkeletonSpace() * s2g;
        const koru::Matrixd nm = doNormals ? normalMatrix(m) : koru::Matrixd();
        auto row = [](const koru::Matrixd& x, int r) {
            return Float4{float(x(r, 0)), float(x(r, 1)), float(x(r, 2)), 0.0f};
        };
        br.r0 = row(m, 0);
        br.r1 = row(m, 1);
        br.r2 = row(m, 2);
        br.t = row(m, 3);
        br.n0 = row(nm, 0);
        br.n1 = row(nm, 1);
        br.n2 = row(nm, 2);
        br.found = 1.0f;
    }
    if (_invalidIndices > 0 && !_reportedIndices) {
        _reportedIndices = true;
        koru::notify(koru::WARN) << "koruAnimation: RigGeometry \"" << getName() << "\": " << _invalidIndices
                                 << " influence entries name vertices past the end (" << n << " vertices)" << std::endl;
    }

    auto& outV = static_cast<koru::Vec3Array&>(*_vertexArray);
    const koru::Vec3Array* srcN = doNormals ? static_cast<const koru::Vec3Array*>(_source->getNormalArray()) : nullptr;
    koru::Vec3Array* outN = doNormals ? static_cast<koru::Vec3Array*>(_normalArray.get()) : nullptr;
    const std::uint32_t* offsets = _packed.offsets.data();
    const std::uint32_t* slotOf = _packed.slots.data();
    const float* weightOf = _packed.weights.data();
    for (unsigned i = 0; i < n; ++i) {
        const koru::Vec3f& p = srcV[i];
        Float4 pos = {0, 0, 0, 0}, nrm = {0, 0, 0, 0};
        float wsum = 0.0f;
        const koru::Vec3f np = doNormals ? (*srcN)[i] : koru::Vec3f();
        for (std::uint32_t k = offsets[i]; k < offsets[i + 1]; ++k) {
            const BoneRows& br = rows[slotOf[k]];
            const float w = weightOf[k] * br.found;
            // A row vector times the matrix, scaled by w. With w = 0.5, p = (2, 0, 0) and a bone
            // that only translates by (1, 0, 0), x gains 1 + 0.5 = 1.5, half of the moved 3.
            pos += (w * p.x()) * br.r0 + (w * p.y()) * br.r1 + (w * p.z()) * br.r2 + w * br.t;
            if (doNormals) nrm += (w * np.x()) * br.n0 + (w * np.y()) * br.n1 + (w * np.z()) * br.n2;
            wsum += w;
        }
        if (wsum > 1e-12f) {
            const float inv = 1.0f / wsum;
            outV[i] = koru::Vec3f(pos[0] * inv, pos[1] * inv, pos[2] * inv);
            if (doNormals) {
                // Opposing normals can cancel to zero length; the bind-pose normal is then kept
                // instead of dividing by zero.
                const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                (*outN)[i] = len > 0.0f ? koru::Vec3f(nrm[0] / len, nrm[1] / len, nrm[2] / len) : np;
            }
        } else {
            outV[i] = p;
            if (doNormals) (*outN)[i] = np;
        }
    }
    return true;
}

} // namespace koruAnimation
