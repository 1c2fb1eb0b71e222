// Helpers for tests of interactive screens on the simulated PC.
//
// PollGuard types a TestMachine's keys like TestMachine does, but also ends
// a dialog that keeps polling the keyboard after the test ran out of keys
// (TestMachine only catches blocking reads), so a dialog that ignores its
// keys fails the test instead of hanging it.
//
// DelayFrames copies the screen every time the clock moves forward: with no
// drive on the bench only waits move it, so each frame is the screen as it
// stood during one wait, e.g. one step of an opening animation.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/test_machine.h"

namespace testpc {

class PollGuard {
public:
    explicit PollGuard(TestMachine& pc) : pc_(pc) {
        plat::FrontEnd fe;
        fe.ctx = this;
        fe.keyWanted = [](void* ctx, bool blocking, bool idle) {
            static_cast<PollGuard*>(ctx)->keyWanted(blocking, idle);
        };
        pc_.machine.setFrontEnd(fe);
    }

    // Keys typed after the list ran out, each an ESC that ended a dialog.
    int forcedEscapes = 0;
    // Called just before each key of the list is typed, when the program
    // waits for it: the screen then shows the outcome of the key before.
    std::function<void()> beforeKey;

private:
    static constexpr int kIdlePollLimit = 100000;

    void keyWanted(bool blocking, bool idle) {
        if (!pc_.pending.empty() && (blocking || idle)) {
            if (beforeKey) beforeKey();
            pc_.machine.pushKey(pc_.pending.front());
            pc_.pending.pop_front();
            idlePolls_ = 0;
            return;
        }
        if (blocking || (idle && ++idlePolls_ > kIdlePollLimit)) {
            ADD_FAILURE() << "the program waits for a key and the test typed none";
            ++forcedEscapes;
            idlePolls_ = 0;
            pc_.machine.pushKey(kEsc);
        }
    }

    TestMachine& pc_;
    int idlePolls_ = 0;
};

class DelayFrames {
public:
    using Frame = std::array<uint8_t, 80 * 25 * 2>;

    explicit DelayFrames(TestMachine& pc) : pc_(pc) { arm(); }
    ~DelayFrames() { pc_.machine.clock().setDeadline(UINT64_MAX, nullptr, nullptr); }

    std::vector<Frame> frames;

    uint8_t ch(size_t frame, int x, int y) const { return frames[frame][offset(x, y)]; }
    uint8_t attr(size_t frame, int x, int y) const { return frames[frame][offset(x, y) + 1]; }
    // Columns of row y whose cell in the frame is not a space.
    std::vector<int> drawnColumns(size_t frame, int y) const {
        std::vector<int> xs;
        for (int x = 1; x <= 80; ++x)
            if (ch(frame, x, y) != ' ') xs.push_back(x);
        return xs;
    }

private:
    static size_t offset(int x, int y) { return (size_t(y - 1) * 80 + size_t(x - 1)) * 2; }

    void arm() {
        plat::Clock& clock = pc_.machine.clock();
        clock.setDeadline(clock.now() + 1, [](void* ctx) {
            auto* self = static_cast<DelayFrames*>(ctx);
            Frame f;
            std::memcpy(f.data(), self->pc_.machine.console().video(), f.size());
            self->frames.push_back(f);
            self->arm();
        }, this);
    }

    TestMachine& pc_;
};

}  // namespace testpc
