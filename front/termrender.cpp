#include "front/termrender.h"

#include "front/cp437.h"
#include "platform/platform.h"

namespace front {

void ScreenRenderer::setTerminalSize(int rows, int columns) {
    if (rows != rows_ || columns != cols_) full_ = true;
    rows_ = rows;
    cols_ = columns;
}

void ScreenRenderer::moveTo(int row, int col, std::string& out) {
    if (row == row_ && col == col_) return;
    out += caps_.cup(row, col);
    row_ = row;
    col_ = col;
}

void ScreenRenderer::render(const uint8_t* video, int cursorX, int cursorY, int cursorType,
                            std::string& out) {
    if (full_) {
        out += caps_.sgr0;
        out += caps_.clear;
        attr_ = -1;
        row_ = col_ = 0;
    }
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kCols; ++x) {
            const int i = (y * kCols + x) * 2;
            const uint8_t ch = video[i], at = video[i + 1];
            if (!full_ && shadow_[i] == ch && shadow_[i + 1] == at) continue;
            shadow_[i] = ch;
            shadow_[i + 1] = at;
            // On a terminal that scrolls when its last cell is written, that
            // one cell stays unwritten rather than push the screen up.
            if (caps_.lastCellScrolls && y == rows_ - 1 && x == cols_ - 1) continue;
            if (cursorShown_ != 0) {
                // Drawing with the cursor visible makes it dart over the screen.
                out += caps_.hideCursor;
                cursorShown_ = 0;
            }
            moveTo(y, x, out);
            if (at != attr_) {
                out += caps_.attr[at];
                attr_ = at;
            }
            out += cp437Utf8(ch);
            ++col_;
            // At the right margin the terminal's cursor waits to wrap; where
            // it goes next differs between terminals.
            if (col_ >= cols_) row_ = col_ = -1;
        }
    }
    full_ = false;

    if (cursorType == plat::NOCURSOR) {
        if (cursorShown_ != 0) {
            out += caps_.hideCursor;
            cursorShown_ = 0;
        }
        return;
    }
    moveTo(cursorY - 1, cursorX - 1, out);
    bool justShown = false;
    if (cursorShown_ != 1) {
        out += caps_.showCursor;
        cursorShown_ = 1;
        // Showing the cursor may reset its shape or blinking (xterm's cnorm
        // stops the blink, the Linux console's resets the size).
        shape_ = -1;
        justShown = true;
    }
    if (shape_ != cursorType) {
        const std::string& s =
            cursorType == plat::SOLIDCURSOR ? caps_.cursorBlock : caps_.cursorUnderline;
        if (!(justShown && s == caps_.showCursor)) {
            out += s;
            shapeSet_ = true;
        }
        shape_ = cursorType;
    }
}

void ScreenRenderer::appendDefaults(std::string& out) {
    out += caps_.sgr0;
    attr_ = -1;
    if (shapeSet_) out += caps_.cursorShapeReset;
    shapeSet_ = false;
    shape_ = -1;
    out += caps_.showCursor;
    cursorShown_ = 1;
}

}  // namespace front
