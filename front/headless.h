// Typing a key script as a person would, and the headless front-end that
// runs the program with no terminal: keys from the script, screens to the
// snapshot file.
#pragma once

#include <cstdint>
#include <vector>

#include "front/keyscript.h"
#include "front/snapshot.h"
#include "platform/pc/machine.h"

namespace front {

// Tells the moments the program waits for a key, which is where a person
// types: a blocking read with an empty buffer, or a key-status poll with an
// empty buffer and no drive I/O since the previous poll, repeated: the
// program spins in a wait loop. A single such poll is not enough: the
// program's "discard waiting keys" steps poll once after a screen that did
// no drive I/O, and so do the sequences between two tests; a key typed
// there would be swallowed before the program ever looked at it.
class WaitDetector {
public:
    // Back-to-back idle polls that make a wait loop. Discard steps and the
    // polls between tests come one or two at a time, far below it.
    static constexpr int kWaitLoopPolls = 20;

    // One look at an empty keyboard buffer (the machine's keyWanted hook);
    // true when the program waits for a key.
    bool waiting(bool blocking, bool idle) {
        idlePolls_ = idle ? idlePolls_ + 1 : 0;
        return blocking || idlePolls_ >= kWaitLoopPolls;
    }
    // A key was typed: the program has something to do before it waits again.
    void typed() { idlePolls_ = 0; }

private:
    int idlePolls_ = 0;
};

// Plays a parsed key script into the machine. Tokens are used in order,
// each once the one before it has been used. A key is typed only where the
// program waits (typeNext); SNAP appends the screen there. A timed token
// (@SECONDS:...) is used once the clock reaches its time, whatever the
// program is doing; when the program waits for a key and the next token is
// timed, the clock is moved on to that time, as a person would wait.
class KeyScriptPlayer {
public:
    // snapshots may be null (SNAP then takes nothing).
    KeyScriptPlayer(plat::Machine& machine, std::vector<ScriptToken> tokens,
                    SnapshotFile* snapshots);
    KeyScriptPlayer(const KeyScriptPlayer&) = delete;
    KeyScriptPlayer& operator=(const KeyScriptPlayer&) = delete;

    // Arms the clock for a script that begins with a timed token.
    void start();
    // The program waits for a key: uses tokens up to the next key and types
    // it. False when the script is used up and nothing was typed.
    bool typeNext();
    bool done() const { return pos_ >= tokens_.size(); }

private:
    static void deadlineReached(void* ctx);
    // Uses the timed token that is next (its moment has come).
    void useTimed();
    // Sets the clock's deadline when the next token is timed; it fires at
    // once when that moment has passed already.
    void arm();
    void snap();

    plat::Machine& machine_;
    std::vector<ScriptToken> tokens_;
    SnapshotFile* snapshots_;
    size_t pos_ = 0;  // next token to use
};

// No terminal: the script types every key; when it is used up while the
// program waits for a key, the run ends with exit status 3. The last screen
// goes to the snapshot file when the program ends, either way.
class HeadlessFront {
public:
    static constexpr int kExitScriptUsedUp = 3;

    HeadlessFront(plat::Machine& machine, KeyScriptPlayer& script, SnapshotFile* snapshots);
    // Plugs into the machine and starts the script.
    void install();

private:
    void keyWanted(bool blocking, bool idle);
    void shutdown(int status);

    plat::Machine& machine_;
    KeyScriptPlayer& script_;
    SnapshotFile* snapshots_;
    WaitDetector waits_;
    bool ended_ = false;
};

}  // namespace front
