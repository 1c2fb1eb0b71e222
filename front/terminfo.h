// What the terminal can do, read from its terminfo description and turned
// into ready byte strings, so that drawing never consults terminfo again
// (and the many macros of <term.h> stay inside terminfo.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "front/bioskeys.h"

namespace front {

struct TermCaps {
    int colors = 0;
    // Writing the bottom-right cell of the terminal scrolls it (automatic
    // margins without the "newline glitch" that delays the wrap).
    bool lastCellScrolls = false;
    int descRows = 0, descCols = 0;  // the description's size, for a tty that cannot tell

    std::string clear;  // clears the screen, cursor home
    std::string sgr0;   // default attributes
    std::string hideCursor, showCursor;
    // Cursor shapes; empty when the terminal cannot set them (showCursor
    // then stands for both).
    std::string cursorUnderline, cursorBlock, cursorShapeReset;
    // The full change to each PC attribute: reset, blink (bit 7), then the
    // foreground (bits 0-3) and background (bits 4-6) colours.
    std::string attr[256];
    // Key sequences the description names, for the key decoder.
    std::vector<std::pair<std::string, Keystroke>> keys;

    std::string cupFormat;
    // Cursor to a 0-based row and column.
    std::string cup(int row, int column) const;
};

// Loads the description of terminal type term. False with one line in error
// when there is none or it cannot address the cursor.
bool loadTermCaps(const char* term, TermCaps& caps, std::string& error);

// A terminfo string without its padding delays ($<5>), which a terminal
// emulator never needs and which are not bytes to send.
std::string stripPadding(const char* s);

}  // namespace front
