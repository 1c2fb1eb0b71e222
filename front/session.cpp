/*
 * Builds the one front-end of a run in order of dependence: script tokens, snapshot file, key
 * player, then the headless or terminal front that uses them. A step that fails returns before any
 * hook is installed, and the caller gets an exit status with the message.
 */
#include "front/session.h"

#include <memory>
#include <vector>

#include "front/headless.h"
#include "front/keyscript.h"
#include "front/snapshot.h"
#include "front/terminal.h"

namespace front {

namespace {

constexpr int kExitBadCommandLine = 2;

// The pieces of the one run of the process; the machine's hooks point into
// them until it exits.
struct Session {
    // Declared first and so destroyed last, because the player and the fronts below are given a
    // pointer to it.
    SnapshotFile snapshots;
    std::unique_ptr<KeyScriptPlayer> script;
    std::unique_ptr<HeadlessFront> headless;
    std::unique_ptr<TerminalFront> terminal;
};

}  // namespace

bool startFrontEnd(plat::Machine& machine, const FrontConfig& config, std::string& error,
                   int& status) {
    static Session session;
    std::vector<ScriptToken> tokens;
    if (!parseKeyScript(config.keys, tokens, error)) {
        status = kExitBadCommandLine;
        return false;
    }
    if (!config.snapshotPath.empty() && !session.snapshots.open(config.snapshotPath, error)) {
        status = kExitBadCommandLine;
        return false;
    }
    SnapshotFile* snaps = session.snapshots.isOpen() ? &session.snapshots : nullptr;
    // Made even for an empty script, which is done() from the start; headless, the first wait for
    // a key then ends the run.
    session.script = std::make_unique<KeyScriptPlayer>(machine, std::move(tokens), snaps);
    if (config.headless) {
        session.headless = std::make_unique<HeadlessFront>(machine, *session.script, snaps);
        session.headless->install();
        return true;
    }
    session.terminal = std::make_unique<TerminalFront>(machine, *session.script, snaps);
    if (!session.terminal->open(error)) {
        status = TerminalFront::kExitTerminal;
        return false;
    }
    session.terminal->install();
    return true;
}

}  // namespace front
