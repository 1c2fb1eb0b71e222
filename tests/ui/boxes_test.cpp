/*
 * Draws boxes, opening pop-up boxes and the bottom key bar with CDispCtl on a simulated PC, then
 * compares video characters and attributes with expected ones. A TestMachine must exist before
 * anything is drawn, since its constructor installs the machine that the drawing calls reach.
 * Finished screens are read after the call returns, while the opening animation is caught by
 * DelayFrames, which copies the screen when a wait moves the virtual clock. The last test joins
 * the two paths: a box that opened step by step must end as the same cells as one drawn at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"
#include "tests/support/ui_harness.h"
#include "ui/dispctrl.h"

namespace {

using testpc::attrText;
using testpc::paintScreen;
using testpc::screenText;

// Leaves a 'T' in the top left cell as a scroll detector: if a write to the last cell moved the
// screen up a row, the T would be gone from there. Call it after paintScreen, which overwrites
// every cell.
void markTopLeft() {
    plat::textattr(0x07);
    plat::gotoxy(1, 1);
    plat::putch('T');
}

TEST(DispBoxes, StandardBoxBorderStyles) {
    struct Case {
        BYTE border;
        const char* screen;
    };
    // Each picture is 10 by 6 cells: the 8 by 4 box plus a margin of one 'k' on every side, so a
    // box that is a cell too large or misplaced shows up. Styles 0 and 3 both give a blank border,
    // which still clears its cells.
    const Case cases[] = {
        {0, "kkkkkkkkkk\nk        k\nk        k\nk        k\nk        k\nkkkkkkkkkk"},
        {1, "kkkkkkkkkk\nk┌──────┐k\nk│      │k\nk│      │k\nk└──────┘k\nkkkkkkkkkk"},
        {2, "kkkkkkkkkk\nk╔══════╗k\nk║      ║k\nk║      ║k\nk╚══════╝k\nkkkkkkkkkk"},
        {3, "kkkkkkkkkk\nk        k\nk        k\nk        k\nk        k\nkkkkkkkkkk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.border));
        testpc::TestMachine pc;
        paintScreen(pc, 'k', 0x07);
        CDispCtl().StandardBox(10, 5, 8, 4, 1, c.border, 9, 0, 0, nullptr, 0);
        EXPECT_EQ(screenText(pc, 9, 4, 18, 9), c.screen);
        // Background colour 1 and border colour 9 combine to 0x19, expected on the interior as
        // well as on the border.
        EXPECT_TRUE(pc.attrsAre(10, 5, 17, 8, 0x19));
    }
}

TEST(DispBoxes, BoxesReachingTheLastCellDoNotScroll) {
    {
        // Each block has its own machine in its own scope, because the TestMachine destructor
        // uninstalls whatever machine is current; two overlapping ones would disturb each other.
        testpc::TestMachine pc;
        paintScreen(pc, 'k', 0x1F);
        markTopLeft();
        CDispCtl().StandardBox(1, 25, 80, 1, 7, 0, 0, 0, 0, nullptr, 0);
        EXPECT_EQ(pc.text(25), std::string(80, ' '));
        EXPECT_TRUE(pc.attrsAre(1, 25, 80, 25, 0x70));
        EXPECT_EQ(pc.ch(1, 1), 'T');
        // Row 24 must still be all 'k': a scroll would have pulled the bar up into it.
        EXPECT_EQ(pc.text(24), std::string(80, 'k'));
    }
    {
        testpc::TestMachine pc;
        paintScreen(pc, 'k', 0x1F);
        markTopLeft();
        CDispCtl().StandardBox(71, 21, 10, 5, 1, 2, 15, 0, 0, nullptr, 0);
        EXPECT_EQ(screenText(pc, 70, 20, 80, 25),
                  "kkkkkkkkkkk\n"
                  "k╔════════╗\n"
                  "k║        ║\n"
                  "k║        ║\n"
                  "k║        ║\n"
                  "k╚════════╝");
        EXPECT_TRUE(pc.attrsAre(71, 21, 80, 25, 0x1F));
        EXPECT_EQ(pc.ch(1, 1), 'T');
    }
    {
        testpc::TestMachine pc;
        paintScreen(pc, 'k', 0x1F);
        markTopLeft();
        CDispCtl ui;
        ui.TaskBarMenu("ENTER Accept   ESC Cancel", 7, 4);
        // The text starts in column 2 after one blank: 1 + 25 characters fill columns 1 to 26, and
        // 54 blanks pad the row to 80. Only the 25 text cells take colour 4 on 7 (0x74); the
        // blanks around them stay 0x70.
        EXPECT_EQ(pc.text(25), " ENTER Accept   ESC Cancel" + std::string(54, ' '));
        EXPECT_EQ(pc.attr(1, 25), 0x70);
        EXPECT_TRUE(pc.attrsAre(2, 25, 26, 25, 0x74));
        EXPECT_TRUE(pc.attrsAre(27, 25, 80, 25, 0x70));
        EXPECT_EQ(pc.ch(1, 1), 'T');
    }
}

// Percent signs must reach the screen literally. Used as a printf format, the text would lose
// them, and %s would read an argument that was not passed.
TEST(DispBoxes, TaskBarTextIsNotAFormat) {
    testpc::TestMachine pc;
    CDispCtl().TaskBarMenu("100% %s done", 7, 4);
    EXPECT_EQ(pc.text(25, 1, 14), " 100% %s done ");
}

// The titled window of the configuration screen: raised edge, shadow, title.
TEST(DispBoxes, TitledWindowWithEffectShadowAndTitle) {
    for (BYTE effect : {BYTE(1), BYTE(2)}) {
        SCOPED_TRACE(int(effect));
        testpc::TestMachine pc;
        paintScreen(pc, ' ', 0x33);
        CDispCtl().StandardBox(4, 7, 72, 10, 1, 1, 9, 1, 14, "HDD System Configuration", effect);
        EXPECT_EQ(pc.text(7, 25, 52), std::string(1, char(0xC4)) + " HDD System Configuration " +
                                          std::string(1, char(0xC4)));
        // The title with a blank on each side is 26 cells wide and covers columns 26 to 51 of a
        // box spanning 4 to 75, leaving 22 border cells on its left and 24 on its right.
        EXPECT_TRUE(pc.attrsAre(26, 7, 51, 7, 0x1E));
        // Each row is read from column 3 to 78: one cell before the box, the box itself (4 to 75),
        // two shadow columns (76 and 77) and one cell that must stay untouched.
        const std::map<uint8_t, char> legend{{0x19, 'b'}, {0x10, '#'}, {0x1E, 't'}, {0x33, '.'},
                                             {0x07, 's'}};
        // Corners and a few cells of each edge, plus the shadow around them.
        auto row = [&](int y) { return attrText(pc, 3, y, 78, y, legend); };
        const std::string inner(70, 'b');
        // Effect 1 keeps the top and left edges in 0x19 and darkens the right and bottom ones to
        // 0x10; effect 2 does the reverse. The corners where the two shades meet go with the right
        // edge at the top and with the left edge at the bottom, in both effects.
        if (effect == 1) {
            EXPECT_EQ(row(7), ".b" + std::string(21, 'b') + std::string(26, 't') +
                                  std::string(23, 'b') + "#...");
            EXPECT_EQ(row(8), ".b" + inner + "#ss.");
            EXPECT_EQ(row(16), ".b" + std::string(70, '#') + "#ss.");
        } else {
            EXPECT_EQ(row(7), ".#" + std::string(21, '#') + std::string(26, 't') +
                                  std::string(23, '#') + "b...");
            EXPECT_EQ(row(8), ".#" + inner + "bss.");
            EXPECT_EQ(row(16), ".#" + inner + "bss.");
        }
        // The shadow row starts two columns in from the box, at column 6, and runs to 77. Row 18
        // then shows that the shadow is only one row deep.
        EXPECT_EQ(row(17), "..." + std::string(72, 's') + ".");
        EXPECT_EQ(row(18), std::string(76, '.'));
        // The frame characters stay; only their colour changes.
        EXPECT_EQ(pc.ch(4, 16), 0xC0);
        EXPECT_EQ(pc.ch(75, 16), 0xD9);
        EXPECT_EQ(pc.ch(40, 16), 0xC4);
    }
}

// Corners are 1-based and inclusive, like screen coordinates: {30, 10, 34, 13} is 5 columns by 4
// rows.
struct Rect {
    int x1, y1, x2, y2;
};

// The single frame in 0x1F occupies exactly the rectangle.
void expectFrame(const testpc::TestMachine& pc, Rect r) {
    EXPECT_EQ(pc.ch(r.x1, r.y1), 0xDA);
    EXPECT_EQ(pc.ch(r.x2, r.y1), 0xBF);
    EXPECT_EQ(pc.ch(r.x1, r.y2), 0xC0);
    EXPECT_EQ(pc.ch(r.x2, r.y2), 0xD9);
    EXPECT_TRUE(pc.attrsAre(r.x1, r.y1, r.x2, r.y2, 0x1F));
    // The whole screen is searched for stray 0x1F cells, so the background must not use that
    // attribute itself. The first stray cell ends the search, which keeps one misplaced box from
    // reporting hundreds of failures.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const bool inside = x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
            if (!inside && pc.attr(x, y) == 0x1F) {
                ADD_FAILURE() << "box cell outside at " << x << "," << y;
                return;
            }
        }
}

TEST(DispBoxes, PopUpBoxMinimumSizesAndClipping) {
    struct Case {
        const char* name;
        BYTE x, y, w, l, shadow;
        const char* title;
        Rect box;
    };
    // Expected rectangles follow from the minimum sizes and the screen edges. A 10-character title
    // needs 10 + 6 = 16 columns, so at column 80 the box moves left to 80 - 16 + 1 = 65. Untitled
    // at column 79 only 2 columns would fit, so the box moves to 76 to keep its minimum of 5. With
    // a shadow the bottom stops at row 24, leaving row 25 for the shadow.
    const Case cases[] = {
        {"narrow untitled widened to 5", 30, 10, 3, 4, 0, nullptr, {30, 10, 34, 13}},
        {"flat untitled raised to 2 rows", 30, 10, 3, 1, 0, nullptr, {30, 10, 34, 11}},
        {"narrow titled: title + 6 wide, 3 high", 30, 10, 3, 1, 0, "0123456789", {30, 10, 45, 12}},
        {"titled past column 80 is cut", 70, 5, 20, 5, 0, "ABC", {70, 5, 80, 9}},
        {"titled at column 80 moves left", 80, 5, 8, 4, 0, "0123456789", {65, 5, 80, 8}},
        {"titled at column 1 wider than the screen", 1, 5, 90, 2, 0, "T", {1, 5, 80, 7}},
        {"corner kept on the screen", 0, 0, 6, 3, 0, nullptr, {1, 1, 6, 3}},
        {"below row 25 without shadow", 10, 20, 6, 10, 0, nullptr, {10, 20, 15, 25}},
        {"below row 25 with shadow", 10, 20, 6, 10, 1, nullptr, {10, 20, 15, 24}},
        {"untitled wider than the screen", 50, 5, 40, 3, 0, nullptr, {50, 5, 80, 7}},
        {"untitled off the right edge", 79, 5, 10, 3, 0, nullptr, {76, 5, 80, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        markTopLeft();
        // The fifth argument is the wait per opening step in milliseconds; 0 opens the box without
        // moving the clock.
        CDispCtl().PopUpBox(c.x, c.y, c.w, c.l, 0, 1, 1, 15, c.shadow, 15, c.title, 0);
        if (c.title) {
            // The title cuts the top border; check the corners around it only.
            EXPECT_EQ(pc.ch(c.box.x1, c.box.y1), 0xDA);
            EXPECT_EQ(pc.ch(c.box.x2, c.box.y1), 0xBF);
            EXPECT_EQ(pc.ch(c.box.x1, c.box.y2), 0xC0);
            EXPECT_EQ(pc.ch(c.box.x2, c.box.y2), 0xD9);
            EXPECT_TRUE(pc.attrsAre(c.box.x1, c.box.y2, c.box.x2, c.box.y2, 0x1F));
            if (c.box.x1 > 1) {
                EXPECT_NE(pc.attr(c.box.x1 - 1, c.box.y2), 0x1F);
            }
            if (c.box.y2 < 25) {
                EXPECT_NE(pc.attr(c.box.x1, c.box.y2 + 1), 0x1F);
            }
        } else if (c.shadow) {
            EXPECT_EQ(pc.ch(c.box.x2, c.box.y2), 0xD9);
            EXPECT_EQ(pc.ch(c.box.x1, c.box.y2), 0xC0);
            EXPECT_EQ(pc.attr(c.box.x1 + 2, c.box.y2 + 1), 0x07);  // the shadow row
        } else {
            expectFrame(pc, c.box);
        }
        EXPECT_EQ(pc.machine.console().cursorType(), plat::NOCURSOR);
        // A box whose top is row 1 covers the marker itself, so the scroll check applies only to
        // boxes further down.
        if (c.box.y1 > 1) {
            EXPECT_EQ(pc.ch(1, 1), 'T');  // nothing scrolled
        }
    }
}

TEST(DispBoxes, PopUpBoxOpensOneColumnPerSideEachStep) {
    testpc::TestMachine pc;
    testpc::DelayFrames frames(pc);
    CDispCtl().PopUpBox(30, 10, 9, 4, 3, 1, 1, 15, 0, 0, nullptr, 0);
    // This has to be an ASSERT, since the frames are indexed below and a missing one would be read
    // out of range.
    ASSERT_EQ(frames.frames.size(), 4u);
    // Left and right columns of the box after each step. Width 9 covers columns 30 to 38: three
    // steps widen both sides, then the left edge has arrived and the fourth adds column 38 alone.
    const std::vector<std::vector<int>> spans = {{32, 35}, {31, 36}, {30, 37}, {30, 38}};
    for (size_t f = 0; f < spans.size(); ++f) {
        SCOPED_TRACE(f);
        const int l = spans[f][0], r = spans[f][1];
        std::vector<int> expect;
        for (int x = l; x <= r; ++x) expect.push_back(x);
        EXPECT_EQ(frames.drawnColumns(f, 10), expect);
        EXPECT_EQ(frames.drawnColumns(f, 13), expect);
        EXPECT_EQ(frames.ch(f, r, 10), 0xBF);
        EXPECT_EQ(frames.ch(f, r, 13), 0xD9);
        EXPECT_EQ(frames.ch(f, r, 11), 0xB3);
        // Behind the moving right edge the cells must already be plain border line or blank
        // interior, with no leftover corner or side from the step before.
        for (int x = l + 1; x < r; ++x) {
            EXPECT_EQ(frames.ch(f, x, 10), 0xC4) << x;
            EXPECT_EQ(frames.ch(f, x, 11), ' ') << x;
        }
    }
    EXPECT_EQ(frames.ch(3, 30, 10), 0xDA);
    EXPECT_EQ(frames.ch(3, 30, 12), 0xB3);
    // Four steps of 3 ms each put the clock at exactly 12 ms, so there is no extra wait before or
    // after the animation.
    EXPECT_EQ(pc.machine.clock().now(), 4 * 3 * plat::Clock::kNsPerMs);
}

TEST(DispBoxes, PopUpBoxStepCountsAndCentreOfTheDialogs) {
    {
        // Even width: both sides open together, the centre pair first.
        testpc::TestMachine pc;
        testpc::DelayFrames frames(pc);
        CDispCtl().PopUpBox(22, 9, 38, 7, 2, 7, 1, 15, 1, 14, " TYPE OF TEST ", 1);
        // Width 38 takes 38 - 19 - 1 = 18 steps: the first frame shows columns 39 to 42, and 17
        // more steps of one column per side reach 22 and 59.
        ASSERT_EQ(frames.frames.size(), 18u);
        EXPECT_EQ(frames.drawnColumns(0, 9), (std::vector<int>{39, 40, 41, 42}));
        // Column 40 lies where the title will stand, so a plain line here shows that the title is
        // not drawn during the first step.
        EXPECT_EQ(frames.ch(0, 40, 9), 0xC4);
        EXPECT_EQ(frames.ch(0, 41, 12), ' ');
        EXPECT_EQ(frames.ch(17, 22, 9), 0xDA);
        EXPECT_EQ(frames.ch(17, 59, 9), 0xBF);
    }
    {
        // Odd width: the last step draws the right edge alone.
        testpc::TestMachine pc;
        testpc::DelayFrames frames(pc);
        CDispCtl().PopUpBox(22, 9, 37, 7, 2, 7, 1, 15, 0, 0, nullptr, 0);
        ASSERT_EQ(frames.frames.size(), 18u);
        std::vector<int> before, last;
        for (int x = 22; x <= 57; ++x) before.push_back(x);
        last = before;
        last.push_back(58);
        EXPECT_EQ(frames.drawnColumns(16, 9), before);
        EXPECT_EQ(frames.drawnColumns(17, 9), last);
        // Column 57 holds the corner in the next to last frame and must turn into border line once
        // the corner moves on to 58. The left edge, already in place, must not change between the
        // two frames.
        EXPECT_EQ(frames.ch(16, 57, 9), 0xBF);
        EXPECT_EQ(frames.ch(17, 57, 9), 0xC4);
        EXPECT_EQ(frames.ch(17, 58, 9), 0xBF);
        EXPECT_EQ(frames.ch(17, 58, 15), 0xD9);
        for (int y = 9; y <= 15; ++y) EXPECT_EQ(frames.ch(16, 22, y), frames.ch(17, 22, y));
    }
}

TEST(DispBoxes, PopUpBoxEndsCellForCellAsStandardBox) {
    struct Case {
        const char* name;
        BYTE x, y, w, l, color, border, borderColor, shadow, titleColor;
        const char* title;
        BYTE effect;
    };
    const Case cases[] = {
        {"type of test dialog", 22, 9, 38, 7, 7, 1, 15, 1, 14, " TYPE OF TEST ", 1},
        {"disclaimer frame", 3, 2, 76, 22, 3, 1, 11, 0, 0, nullptr, 1},
        {"odd width double sunken", 5, 3, 11, 4, 4, 2, 14, 1, 15, "X", 2},
        {"no frame", 40, 10, 7, 3, 2, 0, 10, 0, 0, nullptr, 0},
        {"corner at the last cell", 61, 20, 20, 6, 1, 1, 9, 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 80 columns by 25 rows at two bytes a cell, character first and then attribute, make 4000
        // bytes.
        std::vector<uint8_t> popped(4000), standard(4000);
        {
            testpc::TestMachine pc;
            CDispCtl().PopUpBox(c.x, c.y, c.w, c.l, 1, c.color, c.border, c.borderColor, c.shadow,
                                c.titleColor, c.title, c.effect);
            std::memcpy(popped.data(), pc.machine.console().video(), 4000);
            // Integer division makes this right for odd and even widths: 11 gives 11 - 5 - 1 = 5
            // steps, 38 gives 18. At 1 ms a step, the count is also the expected clock time in
            // milliseconds.
            const uint64_t steps = uint64_t(c.w - c.w / 2 - 1);
            EXPECT_EQ(pc.machine.clock().now(), steps * plat::Clock::kNsPerMs);
        }
        {
            testpc::TestMachine pc;
            CDispCtl().StandardBox(c.x, c.y, c.w, c.l, c.color, c.border, c.borderColor, c.shadow,
                                   c.titleColor, c.title, c.effect);
            std::memcpy(standard.data(), pc.machine.console().video(), 4000);
        }
        for (size_t i = 0; i < 4000; ++i)
            if (popped[i] != standard[i]) {
                // Turns the byte index back into a 1-based column and row: index 163 is the
                // attribute of cell 2,2, as 163 / 2 % 80 + 1 = 2 and 163 / 160 + 1 = 2. Only the
                // first difference of a case is reported.
                ADD_FAILURE() << "cell " << (i / 2 % 80 + 1) << "," << (i / 160 + 1)
                              << (i % 2 ? " attribute" : " character") << " differs";
                break;
            }
    }
}

}  // namespace
