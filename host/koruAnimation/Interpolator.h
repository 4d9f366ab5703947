#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "koru/Matrixd.h"
#include "koru/Quat.h"
#include "koru/Vec.h"
#include "koruAnimation/CubicBezier.h"
#include "koruAnimation/Keyframe.h"

namespace koruAnimation {

namespace detail {

// Arithmetic on key values. Float values are combined in single precision,
// double values (and matrices, quaternions) in double precision.
template <class T> struct ScalarOf { using type = typename T::value_type; };
template <> struct ScalarOf<float> { using type = float; };
template <> struct ScalarOf<double> { using type = double; };
template <> struct ScalarOf<koru::Quat> { using type = double; };
template <> struct ScalarOf<koru::Matrixd> { using type = double; };

template <class T>
inline T weighted(const T& a, typename ScalarOf<T>::type wa, const T& b, typename ScalarOf<T>::type wb) {
    return a * wa + b * wb;
}
inline koru::Matrixd weighted(const koru::Matrixd& a, double wa, const koru::Matrixd& b, double wb) {
    koru::Matrixd r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = a(i, j) * wa + b(i, j) * wb;
    return r;
}
template <class T>
inline T weighted4(const T& a, typename ScalarOf<T>::type wa, const T& b, typename ScalarOf<T>::type wb, const T& c,
                   typename ScalarOf<T>::type wc, const T& d, typename ScalarOf<T>::type wd) {
    return a * wa + b * wb + c * wc + d * wd;
}
inline koru::Matrixd weighted4(const koru::Matrixd& a, double wa, const koru::Matrixd& b, double wb, const koru::Matrixd& c,
                               double wc, const koru::Matrixd& d, double wd) {
    koru::Matrixd r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = a(i, j) * wa + b(i, j) * wb + c(i, j) * wc + d(i, j) * wd;
    return r;
}

inline double dot(const koru::Quat& a, const koru::Quat& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

inline koru::Quat normalized(const koru::Quat& q) {
    const double l = std::sqrt(q.length2());
    return l > 0.0 ? q / l : q;
}

// Spherical linear interpolation from `from` (t = 0) to `to` (t = 1) along
// the shorter arc. Inputs need not be unit; the result is unit (unless both
// inputs are zero).
inline koru::Quat slerp(double t, const koru::Quat& from, const koru::Quat& to) {
    const koru::Quat a = normalized(from);
    koru::Quat b = normalized(to);
    double c = dot(a, b);
    if (c < 0.0) {
        c = -c;
        b = -b;
    }
    double s0, s1;
    if (c < 1.0 - 1e-9) {
        const double omega = std::acos(std::min(c, 1.0));
        const double sinom = std::sin(omega);
        s0 = std::sin((1.0 - t) * omega) / sinom;
        s1 = std::sin(t * omega) / sinom;
    } else {
        // Nearly the same rotation: linear blend, normalised below.
        s0 = 1.0 - t;
        s1 = t;
    }
    return normalized(a * s0 + b * s1);
}

// Blend used for one interpolation parameter; quaternions go along the sphere.
template <class T>
inline T lerp(const T& a, const T& b, double t) {
    using S = typename ScalarOf<T>::type;
    return weighted(a, S(1.0 - t), b, S(t));
}
template <>
inline koru::Quat lerp<koru::Quat>(const koru::Quat& a, const koru::Quat& b, double t) {
    return slerp(t, a, b);
}

} // namespace detail

// Shared key search of the interpolators. Keys must be in ascending time
// order. Before (or at) the first key the first key's value holds; at or
// after the last key the last key's value holds.
template <class TYPE, class KEY = TYPE>
class TemplateInterpolatorBase {
public:
    using UsingType = TYPE;
    using KeyframeType = KEY;
    using KeyframeContainerType = TemplateKeyframeContainer<KEY>;

    // Index i of the segment [key i, key i+1) that holds time; the keys must
    // number at least two and time must lie strictly between the first and
    // the last key's time.
    static std::size_t getKeyIndexFromTime(const KeyframeContainerType& keys, double time) {
        auto it = std::upper_bound(keys.begin(), keys.end(), time,
                                   [](double t, const TemplateKeyframe<KEY>& k) { return t < k.getTime(); });
        std::size_t i = static_cast<std::size_t>(it - keys.begin());
        if (i > 0) --i;
        const std::size_t last = keys.size() - 1;
        return std::min(i, last - 1);
    }

protected:
    // Position of the key within the segment [key i, key i+1] (0 to 1); 0 for
    // a segment of no length.
    static double segmentParameter(const KeyframeContainerType& keys, std::size_t i, double time) {
        const double t0 = keys[i].getTime();
        const double dt = keys[i + 1].getTime() - t0;
        if (!(dt > 0.0)) return 0.0;
        const double u = (time - t0) / dt;
        return u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
    }
    // 0: empty; 1: before the first key (or NaN time), use key 0; 2: at or
    // after the last key; 3: inside a segment.
    static int locate(const KeyframeContainerType& keys, double time) {
        if (keys.empty()) return 0;
        if (!(time > keys.front().getTime())) return 1;
        if (time >= keys.back().getTime()) return 2;
        return 3;
    }
};

// Holds each key's value until the next key.
template <class TYPE, class KEY = TYPE>
class TemplateStepInterpolator : public TemplateInterpolatorBase<TYPE, KEY> {
    using Base = TemplateInterpolatorBase<TYPE, KEY>;

public:
    using typename Base::KeyframeContainerType;
    // False (result untouched) when there are no keys.
    bool getValue(const KeyframeContainerType& keys, double time, TYPE& result) const {
        switch (Base::locate(keys, time)) {
        case 0: return false;
        case 1: result = keys.front().getValue(); return true;
        case 2: result = keys.back().getValue(); return true;
        default: result = keys[Base::getKeyIndexFromTime(keys, time)].getValue(); return true;
        }
    }
};

// Straight line between neighbouring keys (quaternions: shortest arc).
template <class TYPE, class KEY = TYPE>
class TemplateLinearInterpolator : public TemplateInterpolatorBase<TYPE, KEY> {
    using Base = TemplateInterpolatorBase<TYPE, KEY>;

public:
    using typename Base::KeyframeContainerType;
    bool getValue(const KeyframeContainerType& keys, double time, TYPE& result) const {
        switch (Base::locate(keys, time)) {
        case 0: return false;
        case 1: result = keys.front().getValue(); return true;
        case 2: result = keys.back().getValue(); return true;
        default: {
            const std::size_t i = Base::getKeyIndexFromTime(keys, time);
            const double u = Base::segmentParameter(keys, i, time);
            result = detail::lerp<TYPE>(keys[i].getValue(), keys[i + 1].getValue(), u);
            return true;
        }
        }
    }
};

// Spherical linear interpolation of quaternion keys along the shorter arc.
template <class TYPE = koru::Quat, class KEY = TYPE>
class TemplateSphericalLinearInterpolator : public TemplateInterpolatorBase<TYPE, KEY> {
    using Base = TemplateInterpolatorBase<TYPE, KEY>;

public:
    using typename Base::KeyframeContainerType;
    bool getValue(const KeyframeContainerType& keys, double time, TYPE& result) const {
        switch (Base::locate(keys, time)) {
        case 0: return false;
        case 1: result = keys.front().getValue(); return true;
        case 2: result = keys.back().getValue(); return true;
        default: {
            const std::size_t i = Base::getKeyIndexFromTime(keys, time);
            const double u = Base::segmentParameter(keys, i, time);
            result = detail::slerp(u, keys[i].getValue(), keys[i + 1].getValue());
            return true;
        }
        }
    }
};

// Cubic Bezier segments: between key i and key i+1 the value runs along the
// curve position(i), controlPointIn(i), controlPointOut(i), position(i+1),
// with the curve parameter linear in time.
template <class TYPE, class KEY = TemplateCubicBezier<TYPE>>
class TemplateCubicBezierInterpolator : public TemplateInterpolatorBase<TYPE, KEY> {
    using Base = TemplateInterpolatorBase<TYPE, KEY>;

public:
    using typename Base::KeyframeContainerType;
    bool getValue(const KeyframeContainerType& keys, double time, TYPE& result) const {
        switch (Base::locate(keys, time)) {
        case 0: return false;
        case 1: result = keys.front().getValue().getPosition(); return true;
        case 2: result = keys.back().getValue().getPosition(); return true;
        default: {
            using S = typename detail::ScalarOf<TYPE>::type;
            const std::size_t i = Base::getKeyIndexFromTime(keys, time);
            const double u = Base::segmentParameter(keys, i, time);
            const double v = 1.0 - u;
            const KEY& k0 = keys[i].getValue();
            const KEY& k1 = keys[i + 1].getValue();
            result = detail::weighted4(k0.getPosition(), S(v * v * v), k0.getControlPointIn(), S(3.0 * u * v * v),
                                       k0.getControlPointOut(), S(3.0 * u * u * v), k1.getPosition(), S(u * u * u));
            return true;
        }
        }
    }
};

using FloatStepInterpolator = TemplateStepInterpolator<float, float>;
using DoubleStepInterpolator = TemplateStepInterpolator<double, double>;
using Vec3StepInterpolator = TemplateStepInterpolator<koru::Vec3f, koru::Vec3f>;
using QuatStepInterpolator = TemplateStepInterpolator<koru::Quat, koru::Quat>;
using MatrixStepInterpolator = TemplateStepInterpolator<koru::Matrixd, koru::Matrixd>;

using FloatLinearInterpolator = TemplateLinearInterpolator<float, float>;
using DoubleLinearInterpolator = TemplateLinearInterpolator<double, double>;
using Vec3LinearInterpolator = TemplateLinearInterpolator<koru::Vec3f, koru::Vec3f>;
using Vec3dLinearInterpolator = TemplateLinearInterpolator<koru::Vec3d, koru::Vec3d>;
using MatrixLinearInterpolator = TemplateLinearInterpolator<koru::Matrixd, koru::Matrixd>;

using QuatSphericalLinearInterpolator = TemplateSphericalLinearInterpolator<koru::Quat, koru::Quat>;

using FloatCubicBezierInterpolator = TemplateCubicBezierInterpolator<float, FloatCubicBezier>;
using DoubleCubicBezierInterpolator = TemplateCubicBezierInterpolator<double, DoubleCubicBezier>;
using Vec3CubicBezierInterpolator = TemplateCubicBezierInterpolator<koru::Vec3f, Vec3CubicBezier>;

} // namespace koruAnimation
