/*
 * Turns the monotonic clock into a nanosecond count and records, once per process, its rate, a
 * counter reading taken next to a wall-clock one, and the processor count. Counting the first
 * manager triggers that set-up unless InitProcessClock was called sooner. The environment override
 * changes the stated rate, not what ReadClockCounter returns.
 */
#include "fbx/core/KFbxClock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <time.h>

namespace fbx::detail {
namespace {
std::atomic<std::uint64_t> gManagersCreated{0};
}

std::uint64_t ReadClockCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t ParseSpeedOverride(const char* text) {
    if (!text) return 0;
    const char* s = text;
    while (*s == ' ' || *s == '\t') ++s;
    if (*s < '0' || *s > '9') return 0;
    std::uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const std::uint64_t d = static_cast<std::uint64_t>(*s - '0');
        // Tested before multiplying, so v never wraps: at v = 1844674407370955161 a digit 5 still
        // fits and gives UINT64_MAX, while a 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return 0;  // does not fit in 64 bits
        v = v * 10 + d;
    }
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    return *s ? 0 : v;
}

const ClockInfo& InitProcessClock() {
    // The monotonic clock counts nanoseconds: its rate is known exactly, so nothing is
    // measured. The value is computed once and kept in memory for the process.
    static const ClockInfo info = [] {
        ClockInfo c;
        c.countsPerSecond = 1000000000ull;
        if (const std::uint64_t o = ParseSpeedOverride(std::getenv("K_SPEED_OVERRIDE")); o != 0) {
            c.countsPerSecond = o;
            c.overridden = true;
        }
        c.microsecondsPerCount = 1e6 / static_cast<double>(c.countsPerSecond);
        c.referenceCount = ReadClockCounter();
        c.referenceSystemTimeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
        cpu_set_t set;
        CPU_ZERO(&set);
        // Counts the processors this process may run on, not those installed; on failure the
        // default of 1 stays.
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            const int n = CPU_COUNT(&set);
            c.processorCount = n > 0 ? n : 1;
        }
        return c;
    }();
    return info;
}

std::uint64_t ManagersEverCreated() { return gManagersCreated.load(); }
void CountManagerCreation() {
    // fetch_add returns the old count, so one creation alone sees 0, even when threads race.
    if (gManagersCreated.fetch_add(1) == 0) InitProcessClock();
}

}  // namespace fbx::detail
