/*
 * Looks up one terminal type in the terminfo database and flattens what it says into a TermCaps:
 * control strings, key sequences and one ready string for each of the 256 PC attributes.
 * loadTermCaps drives the work, and setupterm has to succeed before the first lookup, because the
 * tiget calls read the library's current terminal. Strings that are sent as they stand lose their
 * padding at load time; the cursor format keeps its own until cup has filled in the numbers.
 */
#include "front/terminfo.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace front {

namespace {

// PC colour number (blue is 1, red is 4) to the ANSI colour number (red is
// 1, blue is 4); the intensity bit stays apart.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// tigetstr answers -1 for a name that is no string capability and null for one the terminal lacks;
// both become null, so callers have one case to test.
const char* cap(const char* name) {
    char* s = tigetstr(name);
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// A missing capability turns into an empty string, which can be appended without effect.
std::string capStr(const char* name) {
    const char* s = cap(name);
    return s ? stripPadding(s) : std::string();
}

// Padding is stripped after the expansion, so the format reaches tiparm unaltered.
std::string expand1(const char* fmt, int p) {
    if (!fmt) return {};
    const char* s = tiparm(fmt, p);
    return s ? stripPadding(s) : std::string();
}

struct KeyCap {
    const char* name;
    Keystroke key;
};

constexpr KeyCap kKeyCaps[] = {
    {"kcuu1", kKeyUp},     {"kcud1", kKeyDown},    {"kcub1", kKeyLeft},  {"kcuf1", kKeyRight},
    {"kpp", kKeyPgUp},     {"knp", kKeyPgDn},      {"khome", kKeyHome},  {"kend", kKeyEnd},
    {"kich1", kKeyInsert}, {"kdch1", kKeyDelete},  {"kcbt", kKeyShiftTab},
    {"kf1", functionKey(1)}, {"kf2", functionKey(2)}, {"kf3", functionKey(3)},
    {"kf4", functionKey(4)}, {"kf5", functionKey(5)}, {"kf6", functionKey(6)},
    {"kf7", functionKey(7)}, {"kf8", functionKey(8)}, {"kf9", functionKey(9)},
    {"kf10", functionKey(10)}, {"kf11", functionKey(11)}, {"kf12", functionKey(12)},
};

}  // namespace

std::string stripPadding(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* e = s + 2;
            while (*e && *e != '>') ++e;
            // A "$<" that is never closed is not a delay, and its characters are kept.
            if (*e == '>') {
                // Stops on the '>' and lets the loop's ++s step past it: "ab$<5>c" gives "abc".
                s = e;
                continue;
            }
        }
        out += *s;
    }
    return out;
}

std::string TermCaps::cup(int row, int column) const {
    const char* s = tiparm(cupFormat.c_str(), row, column);
    return s ? stripPadding(s) : std::string();
}

bool loadTermCaps(const char* term, TermCaps& caps, std::string& error) {
    if (!term || !*term) {
        error = "the terminal type is not set (TERM is empty)";
        return false;
    }
    int err = 0;
    // A second load (tests load several types) replaces the first.
    if (cur_term) del_curterm(cur_term);
    // With a non-null err, setupterm returns on failure instead of printing a message and ending
    // the program.
    if (setupterm(term, STDOUT_FILENO, &err) != OK) {
        error = std::string("the terminal type \"") + term + "\" is unknown to terminfo";
        return false;
    }
    // Drops keys and strings of an earlier load; a failure before this point leaves caps as it
    // was.
    caps = TermCaps();
    const char* cupFmt = cap("cup");
    if (!cupFmt || tigetflag("hc") > 0) {
        error = std::string("the terminal \"") + term + "\" cannot place the cursor";
        return false;
    }
    // Copied, since tigetstr's pointer belongs to the terminal entry that a later load deletes.
    caps.cupFormat = cupFmt;
    caps.colors = tigetnum("colors");
    // tigetnum reports a missing number as negative. The two sizes below keep that negative value.
    if (caps.colors < 0) caps.colors = 0;
    caps.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    caps.descRows = tigetnum("lines");
    caps.descCols = tigetnum("cols");

    caps.clear = capStr("clear");
    // Home plus erase to the end of the screen; cup works here only because cupFormat is already
    // set.
    if (caps.clear.empty()) caps.clear = caps.cup(0, 0) + capStr("ed");
    caps.sgr0 = capStr("sgr0");
    caps.hideCursor = capStr("civis");
    caps.showCursor = capStr("cnorm");
    if (const char* ss = cap("Ss")) {
        // DECSCUSR shapes: 3 blinking underline (the PC's normal cursor),
        // 1 blinking block.
        caps.cursorUnderline = expand1(ss, 3);
        caps.cursorBlock = expand1(ss, 1);
        caps.cursorShapeReset = capStr("Se");
        // Shape 0 stands in when the description has no reset string.
        if (caps.cursorShapeReset.empty()) caps.cursorShapeReset = expand1(ss, 0);
    } else if (const char* vv = cap("cvvis")) {
        // Without settable shapes, the normal cursor serves as the underline and the very visible
        // one as the block.
        caps.cursorUnderline = caps.showCursor;
        caps.cursorBlock = stripPadding(vv);
        caps.cursorShapeReset = caps.showCursor;
    }

    const char* setaf = cap("setaf");
    const char* setab = cap("setab");
    const std::string blink = capStr("blink");
    const std::string bold = capStr("bold");
    const std::string rev = capStr("rev");
    const bool colour = setaf && setab && caps.colors >= 8;
    for (int a = 0; a < 256; ++a) {
        // Starting from a reset drops any blink, bold or reverse of the previous attribute, so the
        // strings may follow each other in any order.
        std::string s = caps.sgr0;
        const int fg = a & 15, bg = (a >> 4) & 7;
        if (a & 0x80) s += blink;
        if (colour && caps.colors >= 16) {
            // Attribute 0x1E has fg 14 and bg 1: the foreground becomes kAnsiOf[6] + 8 = 11 and
            // the background kAnsiOf[1] = 4.
            s += expand1(setaf, kAnsiOf[fg & 7] + (fg & 8));
            s += expand1(setab, kAnsiOf[bg]);
        } else if (colour) {
            // Eight colours: the intensity bit as bold, which most such
            // terminals show bright.
            if (fg & 8) s += bold;
            s += expand1(setaf, kAnsiOf[fg & 7]);
            s += expand1(setab, kAnsiOf[bg]);
        } else {
            // No colour: a coloured background as reverse video.
            if (fg & 8) s += bold;
            if (bg != 0) s += rev;
        }
        caps.attr[a] = s;
    }

    // Keys the terminal does not describe are left out, so the list holds no null sequence.
    for (const KeyCap& k : kKeyCaps)
        if (const char* s = cap(k.name)) caps.keys.emplace_back(s, k.key);
    return true;
}

}  // namespace front
