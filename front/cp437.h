// Code page 437, the PC's character set, as Unicode: what the terminal and
// the snapshot file show for each byte of video memory.
#pragma once

#include <cstdint>
#include <string>

namespace front {

// The Unicode character a CP437 byte shows on the PC's screen. The control
// range 0x01-0x1F and 0x7F show their classic glyphs (☺ ☻ ♥ ... ⌂); 0x00,
// a blank cell, shows as a space and 0xFF as the no-break space it is.
char32_t cp437ToUnicode(uint8_t c);

// The same character as UTF-8 (one to three bytes).
const char* cp437Utf8(uint8_t c);

// Appends the UTF-8 encoding of a Unicode character.
void appendUtf8(std::string& out, char32_t u);

}  // namespace front
