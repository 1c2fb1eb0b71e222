// The clock source of the machine: virtual nanoseconds since program start.
//
// Simulated drives advance it by the time their commands take; waits advance
// it by their length. In real mode the virtual clock is paced to the wall
// clock (speed times faster): it never runs ahead of the wall, and reading it
// catches up with the wall, so time passes while a person thinks.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace plat {

class Clock {
public:
    enum class Mode { kFast, kReal };

    Clock();

    void setMode(Mode mode, double speed = 1.0);
    Mode mode() const { return mode_; }

    // Local date and time the real-time clock shows at program start.
    void setStartTime(const std::tm& localTime);
    const std::tm& startTime() const { return start_; }

    // Virtual nanoseconds since program start.
    uint64_t now();
    // Moves the clock forward to t (no effect when t lies in the past).
    void advanceTo(uint64_t t);
    void advance(uint64_t dt) { advanceTo(now() + dt); }

    // BIOS ticks since midnight, 18.2 a second, counting on past midnight.
    uint32_t biosTicks();
    // Ticks since program start.
    uint32_t runtimeTicks();
    // Current local date and time of the real-time clock.
    std::tm localTime();

    // Called once the clock reaches a deadline (key scripts, @SECONDS).
    using DeadlineFn = void (*)(void* ctx);
    void setDeadline(uint64_t t, DeadlineFn fn, void* ctx);

    static constexpr uint64_t kNsPerMs = 1000000ull;
    static constexpr uint64_t kNsPerSec = 1000000000ull;
    // 18.2 ticks a second, exactly.
    static uint64_t ticksAt(uint64_t ns) { return ns * 182 / 10000000000ull; }

private:
    uint64_t wallNs() const;
    void pace();
    void checkDeadline();

    Mode mode_ = Mode::kFast;
    double speed_ = 1.0;
    uint64_t virt_ = 0;
    uint64_t wallStart_ = 0;
    uint64_t virtAtWallStart_ = 0;
    std::tm start_{};
    uint64_t startSecondsOfDay_ = 0;
    uint64_t deadline_ = UINT64_MAX;
    DeadlineFn deadlineFn_ = nullptr;
    void* deadlineCtx_ = nullptr;
};

// The real-time clock's view of a local time, packed BCD.
RtcDate rtcDateOf(const std::tm& t);
RtcTime rtcTimeOf(const std::tm& t);

}  // namespace plat
