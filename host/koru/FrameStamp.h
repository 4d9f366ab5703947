#pragma once

#include "koru/Referenced.h"

namespace koru {

// Time of one frame: frame number, reference (wall-clock) time and the
// simulation time that animations are evaluated at, both in seconds.
class KORU_EXPORT FrameStamp : public Referenced {
public:
    FrameStamp() = default;
    FrameStamp(const FrameStamp& fs) : Referenced(), _frameNumber(fs._frameNumber), _referenceTime(fs._referenceTime), _simulationTime(fs._simulationTime) {}

    void setFrameNumber(unsigned fn) { _frameNumber = fn; }
    unsigned getFrameNumber() const { return _frameNumber; }
    void setReferenceTime(double t) { _referenceTime = t; }
    double getReferenceTime() const { return _referenceTime; }
    void setSimulationTime(double t) { _simulationTime = t; }
    double getSimulationTime() const { return _simulationTime; }

protected:
    ~FrameStamp() override = default;

private:
    unsigned _frameNumber = 0;
    double _referenceTime = 0.0;
    double _simulationTime = 0.0;
};

} // namespace koru
