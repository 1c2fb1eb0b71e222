// Brings a terminal from what it shows to what video memory holds.
//
// Keeps a shadow copy of the cells the terminal shows and sends only the
// cells that differ, in one string per flush: the cursor is moved only where
// the next changed cell is not where the last write left it, and the
// attribute is sent only when it changes.
#pragma once

#include <cstdint>
#include <string>

#include "front/terminfo.h"

namespace front {

class ScreenRenderer {
public:
    static constexpr int kCols = 80, kRows = 25;

    explicit ScreenRenderer(const TermCaps& caps) : caps_(caps) {}

    // The terminal's size; a change means it shows nothing known any more.
    void setTerminalSize(int rows, int columns);
    // Forget what the terminal shows: the next render clears and redraws.
    void invalidate() { full_ = true; }

    // Appends to out what makes the terminal show the 4000 bytes of video
    // memory and the cursor (1-based column and row, a plat::CursorType).
    // Appends nothing when the terminal shows all of it already.
    void render(const uint8_t* video, int cursorX, int cursorY, int cursorType, std::string& out);

    // Appends what returns the terminal's attributes and cursor to their
    // defaults, leaving the cursor visible where it is.
    void appendDefaults(std::string& out);

private:
    void moveTo(int row, int col, std::string& out);

    const TermCaps& caps_;
    uint8_t shadow_[kCols * kRows * 2] = {};
    bool full_ = true;
    int rows_ = kRows, cols_ = kCols;
    int attr_ = -1;              // attribute the terminal writes with; -1 unknown
    int row_ = -1, col_ = -1;    // where the terminal's cursor is; -1 unknown
    int cursorShown_ = -1;       // 1 shown, 0 hidden, -1 unknown
    int shape_ = -1;             // cursor type last set
    bool shapeSet_ = false;      // the terminal's own cursor shape was changed
};

}  // namespace front
