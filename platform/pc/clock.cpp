/*
 * Keeps a virtual time in nanoseconds and derives the date, tick counts and BCD fields from it. In
 * kReal mode it is tied to the wall clock from both sides: now() pulls it forward when it lags,
 * and advanceTo() sleeps when it runs ahead. Both then check the deadline, so its callback can run
 * inside either call.
 */
#include "platform/pc/clock.h"

#include <time.h>

namespace plat {

namespace {

// Keeps two decimal digits: 59 becomes 0x59.
uint8_t toBcd(int v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }

}  // namespace

Clock::Clock() {
    std::time_t t = std::time(nullptr);
    std::tm lt{};
    localtime_r(&t, &lt);
    setStartTime(lt);
    wallStart_ = wallNs();
}

void Clock::setMode(Mode mode, double speed) {
    mode_ = mode;
    speed_ = speed > 0 ? speed : 1.0;
    // Pins both clocks to the same moment, so a new speed applies only from here on and virtual
    // time does not jump.
    wallStart_ = wallNs();
    virtAtWallStart_ = virt_;
}

void Clock::setStartTime(const std::tm& localTime) {
    start_ = localTime;
    startSecondsOfDay_ = uint64_t(localTime.tm_hour) * 3600 + uint64_t(localTime.tm_min) * 60 +
                         uint64_t(localTime.tm_sec);
}

// The monotonic clock is unaffected when the system's date is set.
uint64_t Clock::wallNs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * kNsPerSec + uint64_t(ts.tv_nsec);
}

uint64_t Clock::now() {
    if (mode_ == Mode::kReal) {
        // Catch up with the wall clock: time passes while nothing happens.
        uint64_t wall = virtAtWallStart_ + uint64_t(double(wallNs() - wallStart_) * speed_);
        // After advanceTo the virtual time may already be ahead; it is never turned back.
        if (wall > virt_) {
            virt_ = wall;
            checkDeadline();
        }
    }
    return virt_;
}

void Clock::advanceTo(uint64_t t) {
    if (t <= virt_) return;
    virt_ = t;
    // Sleeps first, so that the callback runs when its wall time has come.
    if (mode_ == Mode::kReal) pace();
    checkDeadline();
}

// At speed 2, ten virtual seconds after setMode end five wall seconds after it. The target is
// worked out from that fixed start, so a sleep cut short by a signal adds no lasting drift.
void Clock::pace() {
    // Sleep until the wall clock has caught up with the virtual clock.
    uint64_t target = wallStart_ + uint64_t(double(virt_ - virtAtWallStart_) / speed_);
    uint64_t wall = wallNs();
    if (target > wall) {
        uint64_t d = target - wall;
        timespec ts{time_t(d / kNsPerSec), long(d % kNsPerSec)};
        nanosleep(&ts, nullptr);
    }
}

void Clock::setDeadline(uint64_t t, DeadlineFn fn, void* ctx) {
    deadline_ = t;
    deadlineFn_ = fn;
    deadlineCtx_ = ctx;
    // A time already reached fires at once, before setDeadline returns.
    checkDeadline();
}

void Clock::checkDeadline() {
    if (virt_ < deadline_ || !deadlineFn_) return;
    DeadlineFn fn = deadlineFn_;
    // Disarmed before the call; doing it afterwards would wipe out a deadline set by the callback.
    deadline_ = UINT64_MAX;
    deadlineFn_ = nullptr;
    fn(deadlineCtx_);  // may set the next deadline
}

// Counts from midnight of the starting day, whereas runtimeTicks counts from virtual time zero.
uint32_t Clock::biosTicks() {
    return uint32_t(ticksAt(startSecondsOfDay_ * kNsPerSec + now()));
}

uint32_t Clock::runtimeTicks() { return uint32_t(ticksAt(now())); }

std::tm Clock::localTime() {
    std::tm t = start_;
    // May go far beyond 59; mktime carries the excess into minutes, hours and the date.
    t.tm_sec += int(now() / kNsPerSec);
    t.tm_isdst = -1;
    std::mktime(&t);  // normalises the fields
    return t;
}

}  // namespace plat

namespace plat {

// BCD helpers used by the platform services.
RtcDate rtcDateOf(const std::tm& t) {
    // 2024 is split into century 0x20 and year 0x24.
    int year = t.tm_year + 1900;
    return RtcDate{toBcd(t.tm_mday), toBcd(t.tm_mon + 1), toBcd(year / 100), toBcd(year % 100)};
}

RtcTime rtcTimeOf(const std::tm& t) {
    return RtcTime{toBcd(t.tm_hour), toBcd(t.tm_min), toBcd(t.tm_sec)};
}

}  // namespace plat
