#include "front/keydecode.h"

namespace front {

namespace {

constexpr char kEsc = '\x1B';

bool isParam(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// Keys of "ESC [ n ~" (vt220, xterm, rxvt, the Linux console).
Keystroke tildeKey(int n) {
    switch (n) {
    case 1:
    case 7: return kKeyHome;
    case 2: return kKeyInsert;
    case 3: return kKeyDelete;
    case 4:
    case 8: return kKeyEnd;
    case 5: return kKeyPgUp;
    case 6: return kKeyPgDn;
    case 11: return functionKey(1);
    case 12: return functionKey(2);
    case 13: return functionKey(3);
    case 14: return functionKey(4);
    case 15: return functionKey(5);
    case 17: return functionKey(6);
    case 18: return functionKey(7);
    case 19: return functionKey(8);
    case 20: return functionKey(9);
    case 21: return functionKey(10);
    case 23: return functionKey(11);
    case 24: return functionKey(12);
    default: return 0;
    }
}

// Keys named by the final byte of "ESC [ ... X" and "ESC O X".
Keystroke letterKey(char c) {
    switch (c) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return functionKey(1);
    case 'Q': return functionKey(2);
    case 'R': return functionKey(3);
    case 'S': return functionKey(4);
    case 'Z': return kKeyShiftTab;
    case 'M': return kKeyEnter;  // keypad Enter in application mode
    default: return 0;
    }
}

}  // namespace

void KeyDecoder::addSequence(const std::string& bytes, Keystroke key) {
    if (bytes.size() >= 2 && bytes[0] == kEsc && key) extra_[bytes] = key;
}

void KeyDecoder::feed(const char* bytes, size_t n, uint64_t nowMs) {
    // Bytes that come after the wait is over belong to a new key, not to
    // the unfinished one.
    expire(nowMs);
    if (n == 0) return;
    pending_.append(bytes, n);
    decode();
    if (!pending_.empty()) pendingSince_ = nowMs;
}

int KeyDecoder::msUntilExpiry(uint64_t nowMs) const {
    if (pending_.empty()) return -1;
    const uint64_t limit = pending_.size() == 1 ? kEscDelayMs : kSequenceDelayMs;
    const uint64_t waited = nowMs - pendingSince_;
    return waited >= limit ? 0 : int(limit - waited);
}

void KeyDecoder::expire(uint64_t nowMs) {
    if (pending_.empty() || msUntilExpiry(nowMs) > 0) return;
    // The ESC was typed on its own; the unfinished rest of a sequence whose
    // bytes never came is dropped.
    emit(kKeyEsc);
    pending_.clear();
}

bool KeyDecoder::pop(Keystroke& key) {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
}

int KeyDecoder::sequenceLength() const {
    const std::string& p = pending_;
    if (p.size() < 2) return 0;
    if (p[1] == '[') {
        if (p.size() < 3) return 0;
        if (p[2] == '[') {  // Linux console F1 to F5: ESC [ [ A..E
            if (p.size() < 4) return 0;
            return 4;
        }
        size_t i = 2;
        while (i < p.size() && isParam(p[i])) ++i;
        while (i < p.size() && isIntermediate(p[i])) ++i;
        if (i == p.size()) return 0;
        return isFinal(p[i]) ? int(i + 1) : -1;
    }
    if (p[1] == 'O') {  // SS3, with an optional modifier: ESC O 2 P
        size_t i = 2;
        while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
        if (i == p.size()) return 0;
        return isFinal(p[i]) ? int(i + 1) : -1;
    }
    return -1;
}

Keystroke KeyDecoder::sequenceKey(const std::string& seq) const {
    Keystroke k = 0;
    const char last = seq.back();
    if (seq[1] == '[' && seq[2] == '[') {
        if (last >= 'A' && last <= 'E') k = functionKey(last - 'A' + 1);
    } else if (seq[1] == 'O') {
        k = letterKey(last);
    } else if (last == '~') {
        // The first parameter names the key; a modifier after ';' is ignored.
        int n = 0;
        for (size_t i = 2; i < seq.size() && seq[i] >= '0' && seq[i] <= '9'; ++i)
            n = n * 10 + (seq[i] - '0');
        k = tildeKey(n);
    } else {
        // "ESC [ A" and with modifiers "ESC [ 1 ; 5 A"; other final bytes
        // (reports, mouse) are not keys.
        bool plain = true;
        for (size_t i = 2; i + 1 < seq.size(); ++i)
            if (!(seq[i] >= '0' && seq[i] <= '9') && seq[i] != ';') plain = false;
        if (plain) k = letterKey(last);
        if (k == kKeyEnter) k = 0;  // CSI M is a mouse report, not keypad Enter
    }
    if (!k) {
        auto it = extra_.find(seq);
        if (it != extra_.end()) k = it->second;
    }
    return k;
}

void KeyDecoder::decode() {
    while (!pending_.empty()) {
        const uint8_t c = uint8_t(pending_[0]);
        if (c != uint8_t(kEsc)) {
            // Bytes of 0x80 and above (UTF-8 of letters the PC keyboard does
            // not have) type nothing.
            emit(asciiKeystroke(c));
            pending_.erase(0, 1);
            continue;
        }
        const int len = sequenceLength();
        if (len == 0) return;  // wait for the rest
        if (len < 0) {
            // ESC followed by something that starts no sequence: the ESC key,
            // then that byte on its own.
            emit(kKeyEsc);
            pending_.erase(0, 1);
            continue;
        }
        emit(sequenceKey(pending_.substr(0, size_t(len))));
        pending_.erase(0, size_t(len));
    }
}

}  // namespace front
