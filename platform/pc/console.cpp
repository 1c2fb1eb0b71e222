/*
 * Keeps a text screen as an array of character and attribute byte pairs, which callers can also
 * reach directly through video(). The cursor is relative to the current window, while save,
 * restore and the cell offsets use screen coordinates; put converts from one to the other as it
 * writes. Printing, clearing and scrolling stay inside the window and take the current attribute,
 * so the window and the attribute must be set before the output they are meant for.
 */
#include "platform/pc/console.h"

#include <cstring>

namespace plat {

Console::Console() {
    for (size_t i = 0; i < kBytes; i += 2) {
        vram_[i] = ' ';
        vram_[i + 1] = 0x07;
    }
}

void Console::gotoxy(int x, int y) {
    // The limits are the window's size, not screen columns: in a window from column 11 to 20, x
    // may be 1 to 10.
    if (x < 1 || y < 1 || x > winRight_ - winLeft_ + 1 || y > winBottom_ - winTop_ + 1) return;
    x_ = x;
    y_ = y;
}

void Console::window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom)
        return;
    winLeft_ = left;
    winTop_ = top;
    winRight_ = right;
    winBottom_ = bottom;
    // The old cursor position might lie outside a smaller window, so it goes home.
    x_ = 1;
    y_ = 1;
}

void Console::clear() {
    for (int y = winTop_; y <= winBottom_; ++y)
        for (int x = winLeft_; x <= winRight_; ++x) {
            vram_[offset(x, y)] = ' ';
            vram_[offset(x, y) + 1] = attr_;
        }
    x_ = 1;
    y_ = 1;
}

void Console::scrollUp() {
    // Rows of the window move up one; the new bottom row is blank in the
    // current attribute, as the BIOS scroll service fills it.
    for (int y = winTop_; y < winBottom_; ++y)
        std::memmove(&vram_[offset(winLeft_, y)], &vram_[offset(winLeft_, y + 1)],
                     size_t(winRight_ - winLeft_ + 1) * 2);
    for (int x = winLeft_; x <= winRight_; ++x) {
        vram_[offset(x, winBottom_)] = ' ';
        vram_[offset(x, winBottom_) + 1] = attr_;
    }
}

void Console::put(uint8_t c) {
    const int width = winRight_ - winLeft_ + 1;
    const int height = winBottom_ - winTop_ + 1;
    switch (c) {
    case '\a':
        return;
    case '\b':
        if (x_ > 1) --x_;
        return;
    case '\r':
        x_ = 1;
        return;
    case '\n':
        // A line feed keeps the column; returning to the left edge takes a CR as well.
        if (++y_ > height) {
            scrollUp();
            y_ = height;
        }
        return;
    default:
        break;
    }
    // With winLeft_ 11 and x_ 3 the character lands in screen column 13.
    size_t o = offset(winLeft_ + x_ - 1, winTop_ + y_ - 1);
    vram_[o] = c;
    vram_[o + 1] = attr_;
    // Wrapping happens at once, not before the next character, so the cursor always names a cell
    // of the window. Filling the window's last cell therefore scrolls immediately.
    if (++x_ > width) {
        x_ = 1;
        if (++y_ > height) {
            scrollUp();
            y_ = height;
        }
    }
}

void Console::write(const char* s) {
    while (*s) put(uint8_t(*s++));
}

bool Console::inside(int left, int top, int right, int bottom) const {
    return left >= 1 && top >= 1 && right <= kCols && bottom <= kRows && left <= right &&
           top <= bottom;
}

bool Console::save(int left, int top, int right, int bottom, void* dest) const {
    // The rectangle is checked against the screen, not the window, and a bad one copies nothing.
    if (!inside(left, top, right, bottom)) return false;
    auto* d = static_cast<uint8_t*>(dest);
    const size_t rowBytes = size_t(right - left + 1) * 2;
    for (int y = top; y <= bottom; ++y, d += rowBytes)
        std::memcpy(d, &vram_[offset(left, y)], rowBytes);
    return true;
}

bool Console::restore(int left, int top, int right, int bottom, const void* src) {
    if (!inside(left, top, right, bottom)) return false;
    auto* s = static_cast<const uint8_t*>(src);
    const size_t rowBytes = size_t(right - left + 1) * 2;
    for (int y = top; y <= bottom; ++y, s += rowBytes)
        std::memcpy(&vram_[offset(left, y)], s, rowBytes);
    return true;
}

}  // namespace plat
