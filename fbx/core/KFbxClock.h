#pragma once
// Process clock: the high-resolution counter rate, a reference reading and the processor
// count, set up once by the first manager of the process.
#include <cstdint>

namespace fbx::detail {

struct ClockInfo {
    std::uint64_t countsPerSecond = 0;  // counter rate (or the "K_SPEED_OVERRIDE" value)
    double microsecondsPerCount = 0;
    std::uint64_t referenceCount = 0;   // counter at set-up
    std::int64_t referenceSystemTimeUs = 0;
    int processorCount = 1;
    bool overridden = false;
};

// Sets the clock up on the first call of the process (no busy loop, no priority change);
// later calls return the cached values.
const ClockInfo& InitProcessClock();
// The counter now (monotonic clock, in counts of the calibrated rate's clock).
std::uint64_t ReadClockCounter();
// Parses a "K_SPEED_OVERRIDE" value: a decimal unsigned 64-bit number; 0 when not valid.
std::uint64_t ParseSpeedOverride(const char* text);
// Number of managers ever created in the process.
std::uint64_t ManagersEverCreated();
void CountManagerCreation();

}  // namespace fbx::detail
