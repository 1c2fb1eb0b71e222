// The 80 x 25 colour text screen: video memory with the console semantics of
// the PC's text mode (current attribute, cursor, wrap and scroll).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

class Console {
public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;
    static constexpr size_t kBytes = kCols * kRows * 2;

    Console();

    uint8_t* video() { return vram_; }
    const uint8_t* video() const { return vram_; }
    uint8_t charAt(int x, int y) const { return vram_[offset(x, y)]; }
    uint8_t attrAt(int x, int y) const { return vram_[offset(x, y) + 1]; }
    static size_t offset(int x, int y) { return (size_t(y - 1) * kCols + size_t(x - 1)) * 2; }

    void setAttr(uint8_t attr) { attr_ = attr; }
    uint8_t attr() const { return attr_; }
    // Positions outside the window are ignored.
    void gotoxy(int x, int y);
    int cursorX() const { return x_; }
    int cursorY() const { return y_; }
    void setCursorType(int type) { cursorType_ = type; }
    int cursorType() const { return cursorType_; }
    void window(int left, int top, int right, int bottom);
    void clear();
    // One character at the cursor; CR, LF, BS and BEL act as on the console.
    void put(uint8_t c);
    void write(const char* s);
    bool save(int left, int top, int right, int bottom, void* dest) const;
    bool restore(int left, int top, int right, int bottom, const void* src);

private:
    void scrollUp();
    bool inside(int left, int top, int right, int bottom) const;

    uint8_t vram_[kBytes];
    uint8_t attr_ = 0x07;
    int x_ = 1, y_ = 1;
    int cursorType_ = 2;
    int winLeft_ = 1, winTop_ = 1, winRight_ = kCols, winBottom_ = kRows;
};

}  // namespace plat
