#pragma once

#include "koru/Vec.h"

namespace koruAnimation {

// Value of a cubic Bezier key: the key's position and the two control points
// of the segment that starts at this key and ends at the next key's position.
// The segment from key i to key i+1 is the Bezier curve
//   position(i), controlPointIn(i), controlPointOut(i), position(i+1).
template <class T>
class TemplateCubicBezier {
public:
    using ValueType = T;

    TemplateCubicBezier() = default;
    explicit TemplateCubicBezier(const T& position) : _position(position), _controlPointIn(position), _controlPointOut(position) {}
    TemplateCubicBezier(const T& position, const T& in, const T& out)
        : _position(position), _controlPointIn(in), _controlPointOut(out) {}

    const T& getPosition() const { return _position; }
    const T& getControlPointIn() const { return _controlPointIn; }
    const T& getControlPointOut() const { return _controlPointOut; }
    void setPosition(const T& v) { _position = v; }
    void setControlPointIn(const T& v) { _controlPointIn = v; }
    void setControlPointOut(const T& v) { _controlPointOut = v; }

    bool operator==(const TemplateCubicBezier& o) const {
        return _position == o._position && _controlPointIn == o._controlPointIn && _controlPointOut == o._controlPointOut;
    }

private:
    T _position{};
    T _controlPointIn{};
    T _controlPointOut{};
};

using FloatCubicBezier = TemplateCubicBezier<float>;
using DoubleCubicBezier = TemplateCubicBezier<double>;
using Vec3CubicBezier = TemplateCubicBezier<koru::Vec3f>;

} // namespace koruAnimation
