/*
 * Feeds scripted keys to the machine and ends a run that has no terminal. Untimed tokens go in
 * when the program is found waiting, timed ones when the clock's deadline fires. Both paths
 * advance the same position in the token list. install() sets the machine's hooks before it starts
 * the script, and the shutdown hook writes the last screen.
 */
#include "front/headless.h"

#include <cstdio>

namespace front {

KeyScriptPlayer::KeyScriptPlayer(plat::Machine& machine, std::vector<ScriptToken> tokens,
                                 SnapshotFile* snapshots)
    : machine_(machine), tokens_(std::move(tokens)), snapshots_(snapshots) {}

void KeyScriptPlayer::start() { arm(); }

void KeyScriptPlayer::snap() {
    if (snapshots_) snapshots_->append(machine_.console().video(), machine_.clock().now());
}

void KeyScriptPlayer::deadlineReached(void* ctx) {
    auto* self = static_cast<KeyScriptPlayer*>(ctx);
    if (!self->done() && self->tokens_[self->pos_].timed) self->useTimed();
}

void KeyScriptPlayer::useTimed() {
    const ScriptToken& t = tokens_[pos_++];
    if (t.kind == ScriptToken::Kind::kSnap)
        snap();
    else
        machine_.pushKey(t.key);
    // Timed tokens in a row form a chain: each one used arms the deadline for the next.
    arm();
}

void KeyScriptPlayer::arm() {
    if (!done() && tokens_[pos_].timed)
        machine_.clock().setDeadline(tokens_[pos_].atNs, &KeyScriptPlayer::deadlineReached, this);
}

bool KeyScriptPlayer::typeNext() {
    while (!done()) {
        const ScriptToken& t = tokens_[pos_];
        if (t.timed) {
            // advanceTo() may run deadlineReached(), which moves pos_ itself; comparing positions
            // keeps a token from being used twice.
            const size_t before = pos_;
            machine_.clock().advanceTo(t.atNs);  // the deadline uses the token
            if (pos_ == before) useTimed();      // its moment had passed unseen
            // A timed key now in the buffer ends the wait; after a timed SNAP an empty buffer
            // sends the loop on to the next token.
            if (machine_.keysBuffered()) return true;
            continue;
        }
        ++pos_;
        if (t.kind == ScriptToken::Kind::kSnap) {
            snap();
            continue;
        }
        machine_.pushKey(t.key);
        // A timed token after this key is armed here, since it may fall due while the program is
        // busy.
        arm();
        return true;
    }
    return false;
}

HeadlessFront::HeadlessFront(plat::Machine& machine, KeyScriptPlayer& script,
                             SnapshotFile* snapshots)
    : machine_(machine), script_(script), snapshots_(snapshots) {}

void HeadlessFront::install() {
    plat::FrontEnd fe;
    fe.ctx = this;
    fe.keyWanted = [](void* ctx, bool blocking, bool idle) {
        static_cast<HeadlessFront*>(ctx)->keyWanted(blocking, idle);
    };
    fe.writeStdout = [](void*, const char* text) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    };
    fe.shutdown = [](void* ctx, int status) { static_cast<HeadlessFront*>(ctx)->shutdown(status); };
    machine_.setFrontEnd(fe);
    script_.start();
}

void HeadlessFront::keyWanted(bool blocking, bool idle) {
    if (!waits_.waiting(blocking, idle)) return;
    if (script_.typeNext()) {
        waits_.typed();
        return;
    }
    // The screen the program waits on goes to the snapshot file as it ends.
    machine_.exit(kExitScriptUsedUp);
}

void HeadlessFront::shutdown(int) {
    if (ended_) return;
    ended_ = true;
    if (snapshots_) {
        snapshots_->append(machine_.console().video(), machine_.clock().now());
        snapshots_->close();
    }
}

}  // namespace front
