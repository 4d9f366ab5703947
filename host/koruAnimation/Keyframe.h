#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "koru/Matrixd.h"
#include "koru/Quat.h"
#include "koru/Referenced.h"
#include "koru/Vec.h"
#include "koruAnimation/CubicBezier.h"
#include "koruAnimation/Export.h"

namespace koruAnimation {

// One key: a time in seconds and a value.
template <class T>
class TemplateKeyframe {
public:
    using ValueType = T;

    TemplateKeyframe() = default;
    TemplateKeyframe(double time, const T& value) : _time(time), _value(value) {}

    double getTime() const { return _time; }
    void setTime(double time) { _time = time; }
    const T& getValue() const { return _value; }
    void setValue(const T& value) { _value = value; }

    bool operator==(const TemplateKeyframe& o) const { return _time == o._time && _value == o._value; }

private:
    double _time = 0.0;
    T _value{};
};

// Type-erased base of the keyframe containers.
class KORUANIMATION_EXPORT KeyframeContainer : public koru::Referenced {
public:
    KeyframeContainer() = default;
    virtual unsigned size() const = 0;
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

protected:
    ~KeyframeContainer() override = default;
    std::string _name;
};

// Keys in ascending time order (the interpolators search them by time; keep
// them sorted, or call sortByTime after filling them out of order).
template <class T>
class TemplateKeyframeContainer : public std::vector<TemplateKeyframe<T>>, public KeyframeContainer {
public:
    using KeyType = TemplateKeyframe<T>;
    using ValueType = T;

    TemplateKeyframeContainer() = default;
    unsigned size() const override { return static_cast<unsigned>(std::vector<KeyType>::size()); }

    // True when every key's time is finite and not before the previous one.
    bool isSorted() const {
        for (std::size_t i = 0; i < std::vector<KeyType>::size(); ++i) {
            const double t = (*this)[i].getTime();
            if (!(t == t) || t - t != 0.0) return false;  // NaN or infinite
            if (i > 0 && t < (*this)[i - 1].getTime()) return false;
        }
        return true;
    }
    // Orders the keys by time, keeping the order of keys with equal times.
    void sortByTime();

protected:
    ~TemplateKeyframeContainer() override = default;
};

template <class T>
void TemplateKeyframeContainer<T>::sortByTime() {
    std::vector<KeyType>& v = *this;
    // NaN times go last (they compare false with everything, which would
    // break the ordering the sort relies on).
    std::stable_sort(v.begin(), v.end(), [](const KeyType& a, const KeyType& b) {
        const bool an = a.getTime() != a.getTime(), bn = b.getTime() != b.getTime();
        if (an || bn) return !an && bn;
        return a.getTime() < b.getTime();
    });
}

using FloatKeyframe = TemplateKeyframe<float>;
using FloatKeyframeContainer = TemplateKeyframeContainer<float>;
using DoubleKeyframe = TemplateKeyframe<double>;
using DoubleKeyframeContainer = TemplateKeyframeContainer<double>;
using Vec3Keyframe = TemplateKeyframe<koru::Vec3f>;
using Vec3KeyframeContainer = TemplateKeyframeContainer<koru::Vec3f>;
using Vec3dKeyframe = TemplateKeyframe<koru::Vec3d>;
using Vec3dKeyframeContainer = TemplateKeyframeContainer<koru::Vec3d>;
using QuatKeyframe = TemplateKeyframe<koru::Quat>;
using QuatKeyframeContainer = TemplateKeyframeContainer<koru::Quat>;
using MatrixKeyframe = TemplateKeyframe<koru::Matrixd>;
using MatrixKeyframeContainer = TemplateKeyframeContainer<koru::Matrixd>;

using FloatCubicBezierKeyframe = TemplateKeyframe<FloatCubicBezier>;
using FloatCubicBezierKeyframeContainer = TemplateKeyframeContainer<FloatCubicBezier>;
using DoubleCubicBezierKeyframe = TemplateKeyframe<DoubleCubicBezier>;
using DoubleCubicBezierKeyframeContainer = TemplateKeyframeContainer<DoubleCubicBezier>;
using Vec3CubicBezierKeyframe = TemplateKeyframe<Vec3CubicBezier>;
using Vec3CubicBezierKeyframeContainer = TemplateKeyframeContainer<Vec3CubicBezier>;

} // namespace koruAnimation
