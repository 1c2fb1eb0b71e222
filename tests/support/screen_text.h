// Screen rectangles as text, so that expectations read like the screen:
// the CP437 frame and block glyphs become their Unicode look-alikes, and
// attributes become one legend character per cell.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/test_machine.h"

namespace testpc {

// UTF-8 for one CP437 cell; printable ASCII stays itself, other bytes are
// shown as '?'.
inline std::string glyph(uint8_t c) {
    switch (c) {
    case 0xDA: return "┌";
    case 0xBF: return "┐";
    case 0xC0: return "└";
    case 0xD9: return "┘";
    case 0xC4: return "─";
    case 0xB3: return "│";
    case 0xC9: return "╔";
    case 0xBB: return "╗";
    case 0xC8: return "╚";
    case 0xBC: return "╝";
    case 0xCD: return "═";
    case 0xBA: return "║";
    case 0xDC: return "▄";
    default: break;
    }
    return c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : std::string("?");
}

// Characters of the rectangle (1-based, inclusive), rows separated by '\n'.
inline std::string screenText(const TestMachine& pc, int x1, int y1, int x2, int y2) {
    std::string s;
    for (int y = y1; y <= y2; ++y) {
        if (y > y1) s += '\n';
        for (int x = x1; x <= x2; ++x) s += glyph(pc.ch(x, y));
    }
    return s;
}

// Attributes of the rectangle as legend characters, '?' for an attribute the
// legend does not name; rows separated by '\n'.
inline std::string attrText(const TestMachine& pc, int x1, int y1, int x2, int y2,
                            const std::map<uint8_t, char>& legend) {
    std::string s;
    for (int y = y1; y <= y2; ++y) {
        if (y > y1) s += '\n';
        for (int x = x1; x <= x2; ++x) {
            auto it = legend.find(pc.attr(x, y));
            s += it == legend.end() ? '?' : it->second;
        }
    }
    return s;
}

// Fills the whole screen with one character and attribute, so that every
// cell a test did not expect to change can be told apart.
inline void paintScreen(TestMachine& pc, uint8_t c, uint8_t attr) {
    uint8_t* v = pc.machine.console().video();
    for (int i = 0; i < 80 * 25; ++i) {
        v[i * 2] = c;
        v[i * 2 + 1] = attr;
    }
}

}  // namespace testpc
