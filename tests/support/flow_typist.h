// A typist for whole flows of the program on the simulated PC.
//
// The program clears stale keys in many places with a single keyboard poll
// ("discard waiting keys"), and some tests poll a few times in a row without
// drive I/O. A key typed at such a poll would be swallowed. So this typist
// types a scripted key only where the program really waits for one: at a
// blocking read, or once it has polled many times in a row with no drive I/O
// between (a wait loop such as a message box's). A key can also be pressed
// at a moment of the clock, at the next poll of any kind, whatever the
// program is doing then (F10 in the middle of a test); keys after it wait
// until it has been pressed. Or it is pressed as soon as a condition on the
// screen holds.
//
// Besides keys, a script can hold looks at the screen: a function run where
// the program waits (or at a moment of the clock), before the next key.
//
// A program still waiting when the script has run out gets ESC and the test
// fails, so a flow that ignores its keys cannot hang a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>

#include "tests/support/test_machine.h"

namespace testpc {

class FlowTypist {
public:
    explicit FlowTypist(TestMachine& pc) : pc_(pc) {
        plat::FrontEnd fe;
        fe.ctx = this;
        fe.keyWanted = [](void* ctx, bool blocking, bool idle) {
            static_cast<FlowTypist*>(ctx)->keyWanted(blocking, idle);
        };
        fe.writeStdout = [](void* ctx, const char* s) {
            static_cast<FlowTypist*>(ctx)->pc_.out += s;
        };
        fe.shutdown = [](void* ctx, int status) {
            auto* self = static_cast<FlowTypist*>(ctx);
            if (self->onExit) self->onExit(status);
        };
        pc_.machine.setFrontEnd(fe);
    }

    // Run when the program ends the process itself (plat::exitProgram), e.g.
    // to tell a death test what the screen and standard output held.
    std::function<void(int status)> onExit;

    // Keys typed in order where the program waits.
    void type(std::initializer_list<uint16_t> ks) {
        for (uint16_t k : ks) script_.push_back({k, -1.0});
    }
    // A key pressed once the clock has reached `seconds` since start.
    void typeAt(double seconds, uint16_t k) { script_.push_back({k, seconds}); }
    // A key pressed at the first poll of any kind at which cond() holds, e.g.
    // once a progress screen names the drive under test.
    void typeWhen(std::function<bool()> cond, uint16_t k) {
        script_.push_back({k, -1.0, {}, std::move(cond)});
    }
    // A look at the screen where the program waits, or at a moment.
    void look(std::function<void()> fn) { script_.push_back({0, -1.0, std::move(fn)}); }
    void lookAt(double seconds, std::function<void()> fn) {
        script_.push_back({0, seconds, std::move(fn)});
    }
    void lookWhen(std::function<bool()> cond, std::function<void()> fn) {
        script_.push_back({0, -1.0, std::move(fn), std::move(cond)});
    }

    bool done() const { return script_.empty(); }
    // ESCs typed after the script ran out.
    int forcedEscapes = 0;

private:
    struct Entry {
        uint16_t key;
        double at;  // < 0: where the program waits
        std::function<void()> look = {};
        std::function<bool()> cond = {};
    };
    // Polls in a row without I/O that make a wait loop. Single polls of
    // discard steps and the handful of back-to-back polls inside a test stay
    // far below it.
    static constexpr int kWaitLoopPolls = 20;
    static constexpr int kGiveUpPolls = 200000;

    double seconds() { return double(pc_.machine.clock().now()) / double(plat::Clock::kNsPerSec); }

    bool ready(const Entry& e, bool blocking) {
        if (e.cond) return e.cond();
        return e.at >= 0 ? seconds() >= e.at : blocking || idlePolls_ >= kWaitLoopPolls;
    }

    void press(uint16_t k) {
        pc_.machine.pushKey(k);
        idlePolls_ = 0;
    }

    void keyWanted(bool blocking, bool idle) {
        idlePolls_ = idle ? idlePolls_ + 1 : 0;
        // Looks take no key, so the entry after them gets this same poll.
        while (!script_.empty() && script_.front().look && ready(script_.front(), blocking)) {
            auto fn = std::move(script_.front().look);
            script_.pop_front();
            fn();
        }
        if (!script_.empty()) {
            const Entry& e = script_.front();
            const bool waiting = blocking || idlePolls_ >= kWaitLoopPolls;
            if (e.at >= 0 && seconds() < e.at && waiting) {
                // Nothing else happens while the program waits: let the
                // clock reach the moment of the key.
                pc_.machine.clock().advanceTo(uint64_t(e.at * double(plat::Clock::kNsPerSec)) + 1);
            }
            if (!e.look && ready(e, blocking)) {
                press(e.key);
                script_.pop_front();
                return;
            }
            if (idlePolls_ <= kGiveUpPolls) return;
            ADD_FAILURE()
                << "the program waits for a key and the script's next entry never came due";
        } else if (blocking || idlePolls_ > kGiveUpPolls) {
            ADD_FAILURE() << "the program waits for a key and the script has none left";
        } else {
            return;
        }
        ++forcedEscapes;
        press(kEsc);
    }

    TestMachine& pc_;
    std::deque<Entry> script_;
    int idlePolls_ = 0;
};

}  // namespace testpc
