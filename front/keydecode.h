// Terminal input bytes to BIOS keystrokes.
//
// Terminals send a key either as one byte (letters, digits, ENTER, TAB, a
// lone ESC) or as an escape sequence: CSI forms ("ESC [ A", "ESC [ 5 ~",
// "ESC [ 1 ; 5 A" with a modifier), SS3 forms ("ESC O P", sent by xterm and
// in keypad mode) and the Linux console's "ESC [ [ A" for F1 to F5. A
// sequence may arrive split across reads; a lone ESC is only known for one
// once no byte has followed it for a short while.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "front/bioskeys.h"

namespace front {

class KeyDecoder {
public:
    // A lone ESC becomes the ESC key after this long without a byte after it.
    static constexpr uint64_t kEscDelayMs = 100;
    // An unfinished longer sequence ("ESC [ 1") is given up after this long.
    static constexpr uint64_t kSequenceDelayMs = 400;

    // Adds a sequence this terminal's description gives for a key, used when
    // the built-in forms do not know it.
    void addSequence(const std::string& bytes, Keystroke key);

    // Bytes read from the terminal at time nowMs (a monotonic clock).
    void feed(const char* bytes, size_t n, uint64_t nowMs);
    // Settles an unfinished sequence that has waited long enough.
    void expire(uint64_t nowMs);
    // Milliseconds until an unfinished sequence is settled, or -1 when there
    // is none (so a caller knows how long it may sleep).
    int msUntilExpiry(uint64_t nowMs) const;

    // The next decoded keystroke, oldest first.
    bool pop(Keystroke& key);
    size_t available() const { return keys_.size(); }

private:
    // Decodes what it can from pending_; stops at an unfinished sequence.
    void decode();
    // Length of the complete escape sequence at the start of pending_, 0
    // while unfinished, -1 when what follows ESC is no sequence at all.
    int sequenceLength() const;
    Keystroke sequenceKey(const std::string& seq) const;
    void emit(Keystroke k) {
        if (k) keys_.push_back(k);
    }

    std::string pending_;
    uint64_t pendingSince_ = 0;
    std::deque<Keystroke> keys_;
    std::map<std::string, Keystroke> extra_;
};

}  // namespace front
