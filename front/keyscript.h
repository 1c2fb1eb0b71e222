// Key scripts (--keys): white-space separated tokens, each a key name
// (ENTER ESC TAB UP DOWN LEFT RIGHT PGUP PGDN HOME END F1..F10), a single
// letter or digit standing for itself, SNAP (a snapshot of the screen), or
// one of those two kinds timed as @SECONDS:KEY / @SECONDS:SNAP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/bioskeys.h"

namespace front {

struct ScriptToken {
    enum class Kind { kKey, kSnap } kind = Kind::kKey;
    Keystroke key = 0;  // for kKey
    bool timed = false;
    uint64_t atNs = 0;  // when timed: clock time since start, nanoseconds
    std::string text;   // the token as written, for messages
};

// Parses a script. On a bad token returns false with one line in error
// naming it (the command line is then bad: exit status 2).
bool parseKeyScript(const std::string& script, std::vector<ScriptToken>& out, std::string& error);

}  // namespace front
