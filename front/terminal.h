// The terminal front-end: shows the 80 x 25 video memory in the terminal the
// program was started from and types the keys pressed there.
//
// The screen is flushed when the program waits for a key and, during long
// work, at most every kFlushIntervalMs of wall time (checked at the
// keyboard polls between drive commands), never once per cell. Waiting for
// a key does not spin: the front-end sleeps in poll() on the terminal.
// The normal screen is used, not the alternate one, so that the program's
// last screen stays in the terminal after it ends. The terminal is restored
// however the program ends: normally, by SIGINT, SIGTERM, SIGHUP or SIGQUIT
// (restored, the reason on stderr, then the signal's default action) or by
// a crash.
#pragma once

#include <cstdint>
#include <string>

#include "front/headless.h"
#include "front/keydecode.h"
#include "front/snapshot.h"
#include "front/termrender.h"
#include "front/terminfo.h"
#include "platform/pc/machine.h"

namespace front {

class TerminalFront {
public:
    // Exit status when the run ends because of the terminal: none at all, it
    // went away, or the user ended a run it was too small for.
    static constexpr int kExitTerminal = 4;
    static constexpr uint64_t kFlushIntervalMs = 50;
    // How often a busy program's polls look at the terminal for keys.
    static constexpr uint64_t kInputCheckMs = 20;
    // How long one poll of a program in a wait loop sleeps on the terminal.
    static constexpr int kIdleWaitMs = 15;
    // Keys the PC's keyboard buffer holds; more typed ahead are dropped.
    static constexpr size_t kKeyBufferSize = 15;

    // script: keys typed before the keyboard takes over (may be empty);
    // snapshots may be null.
    TerminalFront(plat::Machine& machine, KeyScriptPlayer& script, SnapshotFile* snapshots);
    ~TerminalFront();
    TerminalFront(const TerminalFront&) = delete;
    TerminalFront& operator=(const TerminalFront&) = delete;

    // Takes the terminal on standard input and output. False with one line
    // in error when there is no usable terminal.
    bool open(std::string& error);
    // Plugs into the machine and starts the script.
    void install();

private:
    void keyWanted(bool blocking, bool idle);
    void shutdown(int status);
    void flush();
    // Waits up to timeoutMs (0: just looks) for terminal input or a resize,
    // decodes what came and types it.
    void pumpInput(int timeoutMs);
    void type(Keystroke key);
    // Reads the terminal's size after a resize; shows the too-small notice.
    void checkSize();
    void showTooSmall();
    // Ends the run for a reason of the terminal, restoring it first.
    [[noreturn]] void abandon(const std::string& why, bool clearScreen);
    void writeAll(const std::string& s);

    plat::Machine& machine_;
    KeyScriptPlayer& script_;
    SnapshotFile* snapshots_;
    TermCaps caps_;
    ScreenRenderer renderer_;
    KeyDecoder decoder_;
    WaitDetector waits_;
    std::string out_;         // bytes of the flush being built
    std::string stdoutText_;  // the program's standard output, shown at the end
    int rows_ = 25, cols_ = 80;
    bool tooSmall_ = false;
    bool tooSmallShown_ = false;
    bool opened_ = false;
    bool ended_ = false;
    uint64_t lastFlushMs_ = 0;
    uint64_t lastInputMs_ = 0;
};

}  // namespace front
