// BIOS keystrokes as the program reads them: (scan code << 8) | ASCII byte,
// with the scan codes of the PC's US keyboard. Shared by the key-script
// parser and the terminal key decoder, so a scripted key and a typed key are
// the same keystroke.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/machine.h"

namespace front {

using plat::Keystroke;

// Keys without an ASCII byte carry 0 in the low byte.
constexpr Keystroke kKeyEnter = 0x1C0D, kKeyEsc = 0x011B, kKeyTab = 0x0F09;
constexpr Keystroke kKeyBackspace = 0x0E08, kKeyShiftTab = 0x0F00;
constexpr Keystroke kKeyUp = 0x4800, kKeyDown = 0x5000, kKeyLeft = 0x4B00, kKeyRight = 0x4D00;
constexpr Keystroke kKeyPgUp = 0x4900, kKeyPgDn = 0x5100, kKeyHome = 0x4700, kKeyEnd = 0x4F00;
constexpr Keystroke kKeyInsert = 0x5200, kKeyDelete = 0x5300;
// F1 to F10 are scan codes 0x3B to 0x44; F11 and F12 come from the
// enhanced keyboard's extended range.
constexpr Keystroke kKeyF1 = 0x3B00, kKeyF10 = 0x4400, kKeyF11 = 0x8500, kKeyF12 = 0x8600;
inline constexpr Keystroke functionKey(int n) {
    return n <= 10 ? Keystroke(kKeyF1 + ((n - 1) << 8)) : Keystroke(kKeyF11 + ((n - 11) << 8));
}

// The keystroke a byte typed on the keyboard gives: printable ASCII with its
// key's scan code (shifted characters share the unshifted key's code),
// control bytes as Ctrl+letter, TAB, ENTER, ESC and backspace as their keys.
// 0 for bytes no key of the keyboard produces (0x80 and above).
Keystroke asciiKeystroke(uint8_t c);

// The keystroke of a key name as scripts write it (ENTER, ESC, TAB, UP,
// DOWN, LEFT, RIGHT, PGUP, PGDN, HOME, END, F1 to F10; any letter case), or
// 0 for a name that is none of them.
Keystroke namedKeystroke(std::string_view name);

}  // namespace front
