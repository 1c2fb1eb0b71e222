// Keys for the keyboard polls of a running test. A long test looks at the
// keyboard once per command, with drive I/O in between, so a person's key
// arrives at one of those polls: this typist presses a key at the n-th poll
// from now, then types the answers wherever the program waits (a blocking
// read, or a poll with no drive I/O since the one before, as a message box
// makes). Without a key to press it only counts the polls.
//
// A program that still waits once the answers have run out gets ESC and the
// test fails, so a dialog that ignores its keys cannot hang a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>

#include "tests/support/test_machine.h"

namespace testpc {

class PollTypist {
public:
    explicit PollTypist(TestMachine& pc) : pc_(pc) {
        plat::FrontEnd fe;
        fe.ctx = this;
        fe.keyWanted = [](void* ctx, bool blocking, bool idle) {
            static_cast<PollTypist*>(ctx)->keyWanted(blocking, idle);
        };
        pc_.machine.setFrontEnd(fe);
    }

    // key at the n-th keyboard poll from now (1: the next one), then the
    // answers in order.
    void pressAtPoll(long n, uint16_t key, std::initializer_list<uint16_t> answers = {}) {
        pressAt_ = polls + n;
        key_ = key;
        answers_.assign(answers.begin(), answers.end());
    }
    // Answers only, typed where the program waits (a message box).
    void answer(std::initializer_list<uint16_t> answers) {
        answers_.assign(answers.begin(), answers.end());
    }

    bool pressed() const { return pressed_; }

    // Keyboard polls with an empty buffer so far.
    long polls = 0;
    // Run at the poll of the key, just before it is pressed, and where the
    // program waits, just before the first answer.
    std::function<void()> beforePress, beforeAnswer;
    // ESCs typed after the answers ran out.
    int forcedEscapes = 0;

private:
    static constexpr int kGiveUpPolls = 100000;

    void keyWanted(bool blocking, bool idle) {
        if (!blocking) ++polls;
        if (!pressed_ && pressAt_ > 0 && polls >= pressAt_ && !blocking) {
            if (beforePress) beforePress();
            pressed_ = true;
            pc_.machine.pushKey(key_);
            return;
        }
        if ((pressed_ || pressAt_ == 0) && !answers_.empty() && (blocking || idle)) {
            if (!answered_ && beforeAnswer) beforeAnswer();
            answered_ = true;
            pc_.machine.pushKey(answers_.front());
            answers_.pop_front();
            idlePolls_ = 0;
            return;
        }
        idlePolls_ = idle ? idlePolls_ + 1 : 0;
        if (blocking || idlePolls_ > kGiveUpPolls) {
            ADD_FAILURE() << "the program waits for a key and the test typed none";
            ++forcedEscapes;
            idlePolls_ = 0;
            pc_.machine.pushKey(kEsc);
        }
    }

    TestMachine& pc_;
    long pressAt_ = 0;
    uint16_t key_ = 0;
    bool pressed_ = false;
    bool answered_ = false;
    std::deque<uint16_t> answers_;
    int idlePolls_ = 0;
};

}  // namespace testpc
