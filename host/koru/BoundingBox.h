/*
 * Accumulates points and other boxes into an axis-aligned box in double precision. Emptiness is
 * encoded in the corners themselves, with minimum above maximum, so there is no separate flag to
 * keep in step.
 */
#pragma once

#include <algorithm>
#include <limits>

#include "koru/Vec.h"

namespace koru {

// Axis-aligned box; starts empty (invalid) and grows with expandBy.
class BoundingBox {
public:
    // Opposite extremes let the first point replace both corners: after expandBy of (1, 2, 3),
    // minimum and maximum are both (1, 2, 3).
    Vec3d _min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    Vec3d _max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};

    BoundingBox() = default;
    BoundingBox(const Vec3d& mn, const Vec3d& mx) : _min(mn), _max(mx) {}

    bool valid() const { return _max[0] >= _min[0] && _max[1] >= _min[1] && _max[2] >= _min[2]; }
    void init() { *this = BoundingBox(); }
    void expandBy(const Vec3d& v) {
        for (int i = 0; i < 3; ++i) {
            _min[i] = std::min(_min[i], v[i]);
            _max[i] = std::max(_max[i], v[i]);
        }
    }
    void expandBy(const BoundingBox& bb) {
        // Merging the extreme corners of an empty box would stretch this one over the whole double
        // range.
        if (!bb.valid()) return;
        expandBy(bb._min);
        expandBy(bb._max);
    }
    const Vec3d& minimum() const { return _min; }
    const Vec3d& maximum() const { return _max; }
    Vec3d center() const { return (_min + _max) * 0.5; }
    // Half the diagonal: corners (0, 0, 0) and (2, 4, 4) give 6 * 0.5 = 3.
    double radius() const { return valid() ? (_max - _min).length() * 0.5 : 0.0; }
    bool contains(const Vec3d& v) const {
        return valid() && v[0] >= _min[0] && v[0] <= _max[0] && v[1] >= _min[1] && v[1] <= _max[1] && v[2] >= _min[2] &&
               v[2] <= _max[2];
    }
};

} // namespace koru
