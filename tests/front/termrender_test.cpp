// What the terminal is sent: only changed cells, attributes and cursor moves
// only when needed, colours through the one table.
#include "front/termrender.h"

#include <gtest/gtest.h>

#include <string>

#include "front/terminfo.h"
#include "platform/platform.h"

namespace {

using front::ScreenRenderer;
using front::TermCaps;

// Gives a ScreenRenderer an 80 by 25 video buffer of character and attribute pairs and checks the
// bytes it produces for the terminal. Each call of render() starts with an empty string, so the
// result holds the bytes of that call alone. The renderer remembers what it sent before, so
// several tests render once for a baseline, change cells with put() and compare the next output.
// Capabilities are loaded in SetUp, and a test that alters them does so before it constructs its
// renderer. The TermCaps tests need no fixture and call the loading functions directly.
class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(front::loadTermCaps("xterm-256color", caps_, error)) << error;
        for (int i = 0; i < 2000; ++i) {
            video_[i * 2] = ' ';
            video_[i * 2 + 1] = 0x07;
        }
    }
    // Coordinates count from 1, so x 10, y 5 is byte ((4 * 80) + 9) * 2 = 658. Nothing checks the
    // range: x must be 1 to 80 and y 1 to 25.
    void put(int x, int y, uint8_t c, uint8_t a) {
        video_[((y - 1) * 80 + (x - 1)) * 2] = c;
        video_[((y - 1) * 80 + (x - 1)) * 2 + 1] = a;
    }
    std::string render(ScreenRenderer& r, int cursorType = plat::NOCURSOR, int cx = 1, int cy = 1) {
        std::string out;
        r.render(video_, cx, cy, cursorType, out);
        return out;
    }
    static size_t count(const std::string& s, const std::string& what) {
        size_t n = 0;
        for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
        return n;
    }

    TermCaps caps_;
    uint8_t video_[4000];
};

TEST_F(Renderer, FirstFlushDrawsAllAndAnUnchangedScreenSendsNothing) {
    ScreenRenderer r(caps_);
    put(1, 1, 0xC9, 0x1E);
    const std::string first = render(r);
    EXPECT_EQ(first.find(caps_.clear), caps_.sgr0.size());
    EXPECT_NE(first.find("╔"), std::string::npos);
    // 2000 cells less the one holding the box corner. The count also needs every escape sequence
    // to be free of spaces.
    EXPECT_EQ(count(first, " "), 1999u);
    EXPECT_EQ(render(r), "");
}

TEST_F(Renderer, OnlyChangedCellsAreSentWithMovesAndAttributesWhenNeeded) {
    ScreenRenderer r(caps_);
    render(r);
    put(10, 5, 'X', 0x07);  // same attribute as the last cell written
    // cup() takes row then column, both from 0, so x 10, y 5 becomes cup(4, 9).
    EXPECT_EQ(render(r), caps_.cup(4, 9) + "X");

    // A run of cells: one move, one attribute change.
    put(3, 8, 'A', 0x1E);
    put(4, 8, 'B', 0x1E);
    put(60, 20, 'C', 0x1E);
    // C has the attribute already in force after B, so the jump to it costs a move and nothing
    // else.
    EXPECT_EQ(render(r), caps_.cup(7, 2) + caps_.attr[0x1E] + "AB" + caps_.cup(19, 59) + "C");
    // The next cell along needs no move, only its attribute.
    put(61, 20, 'D', 0x4F);
    EXPECT_EQ(render(r), caps_.attr[0x4F] + "D");
}

TEST_F(Renderer, SixteenColoursAndBlinkMapToTheTerminal) {
    // Attribute bit 7 blink, bits 4-6 background, bits 0-3 foreground; the
    // PC numbers blue 1 and red 4, ANSI the other way round.
    EXPECT_EQ(caps_.attr[0xAF], caps_.sgr0 + "\x1B[5m\x1B[97m\x1B[42m");
    // Swapping bits 0 and 2 turns PC colours into ANSI ones: background 1 becomes 4 (44), and
    // foreground 14 is bright 6, which becomes bright 3 (93).
    EXPECT_EQ(caps_.attr[0x1E], caps_.sgr0 + "\x1B[93m\x1B[44m");
    EXPECT_EQ(caps_.attr[0x74], caps_.sgr0 + "\x1B[31m\x1B[47m");
    EXPECT_EQ(caps_.attr[0x30], caps_.sgr0 + "\x1B[30m\x1B[46m");

    // Eight colours: the bright foreground is bold.
    TermCaps eight;
    std::string error;
    ASSERT_TRUE(front::loadTermCaps("screen", eight, error)) << error;
    EXPECT_EQ(eight.attr[0x1E], eight.sgr0 + "\x1B[1m\x1B[33m\x1B[44m");
    EXPECT_EQ(eight.attr[0x16], eight.sgr0 + "\x1B[33m\x1B[44m");  // brown stays dark
    ASSERT_TRUE(front::loadTermCaps("xterm-256color", caps_, error)) << error;
}

TEST_F(Renderer, CursorIsHiddenWhileDrawingAndShownWhereTheProgramPutIt) {
    ScreenRenderer r(caps_);
    render(r);
    const std::string shown = render(r, plat::NORMALCURSOR, 5, 3);
    // No cell changed, so the output is just position, visibility and shape, in that order.
    EXPECT_EQ(shown, caps_.cup(2, 4) + caps_.showCursor + caps_.cursorUnderline);
    EXPECT_EQ(render(r, plat::NORMALCURSOR, 5, 3), "");
    put(1, 1, 'Z', 0x07);
    const std::string redraw = render(r, plat::NORMALCURSOR, 5, 3);
    EXPECT_EQ(redraw.find(caps_.hideCursor), 0u);
    // Drawing Z moved the terminal's cursor, so the whole placing sequence must come again at the
    // end.
    EXPECT_EQ(redraw.substr(redraw.size() - shown.size()), shown);
    EXPECT_EQ(render(r, plat::NOCURSOR), caps_.hideCursor);
}

TEST_F(Renderer, LastCellIsLeftAloneWhereWritingItWouldScroll) {
    caps_.lastCellScrolls = true;
    put(80, 25, 'Q', 0x07);
    ScreenRenderer exact(caps_);
    EXPECT_EQ(render(exact).find('Q'), std::string::npos);
    ScreenRenderer larger(caps_);
    // With 30 rows of 100 columns, cell 80,25 is no longer the terminal's corner and can be
    // written without scrolling.
    larger.setTerminalSize(30, 100);
    EXPECT_NE(render(larger).find('Q'), std::string::npos);
}

TEST_F(Renderer, ResizedTerminalIsRedrawnWhole) {
    ScreenRenderer r(caps_);
    render(r);
    r.setTerminalSize(40, 120);
    // The buffer is unchanged here; the new size alone makes the renderer forget what it had sent.
    const std::string again = render(r);
    EXPECT_NE(again.find(caps_.clear), std::string::npos);
    EXPECT_EQ(count(again, " "), 2000u);
}

TEST(TermCaps, PaddingIsNoPartOfTheBytesSent) {
    EXPECT_EQ(front::stripPadding("\x1B[H\x1B[2J$<50>"), "\x1B[H\x1B[2J");
    // A delay may carry the marks * and /, while a $ without a following < is ordinary text and
    // stays.
    EXPECT_EQ(front::stripPadding("a$<5*/>b$c"), "ab$c");
}

TEST(TermCaps, TerminalThatCannotPlaceTheCursorIsRefused) {
    TermCaps caps;
    std::string error;
    EXPECT_FALSE(front::loadTermCaps("dumb", caps, error));
    EXPECT_NE(error.find("cannot place the cursor"), std::string::npos) << error;
    EXPECT_FALSE(front::loadTermCaps("no-such-terminal-type", caps, error));
    EXPECT_FALSE(front::loadTermCaps("", caps, error));
}

}  // namespace
