/*
 * Exercises the keyboard calls and drawing primitives of CDispCtl on a test machine whose key
 * buffer and 80 x 25 screen can be inspected. Each screen test first fills the screen with a known
 * character and attribute, so that a stray write shows up as well as a missing one. The primitives
 * then draw through the plat console calls or video memory, and the results are read back as
 * cells, attributes or text pictures. Every case builds its own TestMachine before drawing, so no
 * screen content or cursor position carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"
#include "ui/dispctrl.h"

namespace {

using testpc::attrText;
using testpc::paintScreen;
using testpc::screenText;

TEST(DispPrimitives, KeyHitReportsWithoutRemovingAndGetCharacterGivesTheAsciiByte) {
    testpc::TestMachine pc;
    CDispCtl ui;
    EXPECT_EQ(ui.KeyHit(), 0);  // nothing typed: answers at once
    EXPECT_EQ(ui.KeyHit(), 0);

    pc.type({testpc::kDown, testpc::key('x')});
    int polls = 0;
    // Polling is bounded: if the key never shows up, polls reaches 10 and the assertion below
    // fails instead of the test hanging.
    while (!ui.KeyHit() && ++polls < 10) {
    }
    ASSERT_LT(polls, 10);
    EXPECT_EQ(ui.KeyHit(), 1);  // still there
    // Two keys were typed but one is buffered: 'x' arrives after the arrow has been read, which is
    // why the count drops to 0 and the next read still delivers it.
    EXPECT_EQ(pc.machine.keysBuffered(), 1u);
    EXPECT_EQ(ui.Get_Character(), 0);  // the arrow has no ASCII byte
    EXPECT_EQ(pc.machine.keysBuffered(), 0u);
    EXPECT_EQ(ui.Get_Character(), 'x');
}

TEST(DispPrimitives, GetCharacterReturnsHighAsciiUnsigned) {
    testpc::TestMachine pc;
    CDispCtl ui;
    pc.type({uint16_t(0x00E1)});
    // The result is the keystroke masked with 0xFF in an int, so 0xE1 comes back as 225; passing
    // through a signed char would make it negative.
    EXPECT_EQ(ui.Get_Character(), 0xE1);
}

TEST(DispPrimitives, ChangeAttribRecoloursOnlyTheRectangleAndKeepsTheText) {
    struct Case {
        const char* name;
        int16_t x1, y1, x2, y2;
        int cells;  // expected recoloured cells, all within columns 3..6 rows 2..4
    };
    // Columns 3..6 by rows 2..4 give 4 * 3 = 12 cells. Reversed corners are not swapped: the loops
    // run upward from the first corner, so they never start.
    const Case cases[] = {
        {"rectangle", 3, 2, 6, 4, 12},
        {"one cell", 5, 3, 5, 3, 1},
        {"columns reversed", 6, 2, 3, 4, 0},
        {"rows reversed", 3, 4, 6, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        CDispCtl ui;
        paintScreen(pc, 'k', 0x1F);
        ui.ChangeAttrib(c.x1, c.y1, c.x2, c.y2, 0x4E);
        int changed = 0;
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                EXPECT_EQ(pc.ch(x, y), 'k');
                if (pc.attr(x, y) == 0x4E) {
                    ++changed;
                    EXPECT_TRUE(x >= 3 && x <= 6 && y >= 2 && y <= 4) << x << "," << y;
                }
            }
        EXPECT_EQ(changed, c.cells);
        // A reversed rectangle never moves the cursor, so its position is checked just for the
        // cases that paint.
        if (c.cells) {
            EXPECT_EQ(plat::wherex(), c.x2);  // left on the last cell painted
            EXPECT_EQ(plat::wherey(), c.y2);
        }
    }
}

TEST(DispPrimitives, TextAttrRecoloursTheCellUnderTheCursor) {
    testpc::TestMachine pc;
    CDispCtl ui;
    paintScreen(pc, 'k', 0x1F);
    plat::gotoxy(80, 25);
    ui.TextAttr(0x2A);
    EXPECT_EQ(pc.attr(80, 25), 0x2A);
    EXPECT_EQ(pc.ch(80, 25), 'k');
    EXPECT_EQ(pc.attr(79, 25), 0x1F);
    EXPECT_EQ(plat::wherex(), 80);
    EXPECT_EQ(plat::wherey(), 25);
}

// Box (10, 5), 20 wide, 6 high; '#' marks the recoloured cells.
TEST(DispPrimitives, EmbossRecoloursBottomAndRightSunkenTopAndLeft) {
    // The pictures below cover columns 9..30 and rows 4..11, one cell more than the box on each
    // side, so that paint outside the box would show.
    const std::map<uint8_t, char> legend{{0x17, '.'}, {0x10, '#'}};
    {
        testpc::TestMachine pc;
        paintScreen(pc, ' ', 0x17);
        CDispCtl().MakeItEmboss(10, 5, 20, 6, 0x10);
        EXPECT_EQ(attrText(pc, 9, 4, 30, 11, legend),
                  "......................\n"
                  "....................#.\n"
                  "....................#.\n"
                  "....................#.\n"
                  "....................#.\n"
                  "....................#.\n"
                  "..###################.\n"
                  "......................");
    }
    {
        testpc::TestMachine pc;
        paintScreen(pc, ' ', 0x17);
        CDispCtl().MakeItSunken(10, 5, 20, 6, 0x10);
        EXPECT_EQ(attrText(pc, 9, 4, 30, 11, legend),
                  "......................\n"
                  ".###################..\n"
                  ".#....................\n"
                  ".#....................\n"
                  ".#....................\n"
                  ".#....................\n"
                  ".#....................\n"
                  "......................");
    }
}

TEST(DispPrimitives, ShadowBlackensTheRowBelowAndTwoColumnsRight) {
    testpc::TestMachine pc;
    paintScreen(pc, 'k', 0x1F);
    CDispCtl().DrawBoxShadow(10, 5, 29, 10);
    // Box columns 10..29, rows 5..10; '#' a blank in 0x07.
    std::string expect;
    for (int y = 4; y <= 12; ++y) {
        if (y > 4) expect += '\n';
        for (int x = 9; x <= 32; ++x) {
            // The row below runs from left + 2 = 12 to right + 1 = 30; the two side columns, 30
            // and 31, start one row under the top and reach down to row 11, which completes the
            // corner.
            const bool below = y == 11 && x >= 12 && x <= 30;
            const bool right = (x == 30 || x == 31) && y >= 6 && y <= 11;
            const bool shade = below || right;
            expect += shade ? '#' : '.';
        }
    }
    std::string got;
    for (int y = 4; y <= 12; ++y) {
        if (y > 4) got += '\n';
        for (int x = 9; x <= 32; ++x) {
            // Character and attribute must both match; a cell with just one of them changed
            // becomes '?' and fails the comparison.
            if (pc.ch(x, y) == ' ' && pc.attr(x, y) == 0x07)
                got += '#';
            else if (pc.ch(x, y) == 'k' && pc.attr(x, y) == 0x1F)
                got += '.';
            else
                got += '?';
        }
    }
    EXPECT_EQ(got, expect);
}

TEST(DispPrimitives, ShadowReachingTheLastCellDoesNotScroll) {
    testpc::TestMachine pc;
    paintScreen(pc, 'k', 0x1F);
    plat::gotoxy(1, 1);
    // A marker in the top row: a scroll caused by writing (80, 25) through the console would carry
    // it off.
    plat::putch('T');
    // The side columns are 79 and 80 and the row below is 25, so the shadow's last cell is (80,
    // 25), which PutCell stores directly in video memory.
    CDispCtl().DrawBoxShadow(60, 20, 78, 24);
    EXPECT_EQ(pc.ch(1, 1), 'T');
    EXPECT_EQ(pc.ch(80, 25), ' ');
    EXPECT_EQ(pc.attr(80, 25), 0x07);
    EXPECT_EQ(pc.ch(61, 25), 'k');  // the row starts two columns in
    EXPECT_EQ(pc.ch(62, 25), ' ');
}

TEST(DispPrimitives, TitleIsCentredWithBlankMargins) {
    struct Case {
        const char* name;
        BYTE left, xmax;
        const char* title;
        int first;  // first title column
    };
    // Start is left + span / 2 - length / 2, each division truncating. For 4..75 with 24
    // characters: 4 + 35 - 12 = 27; for 10..20 with "ABC": 10 + 5 - 1 = 14.
    const Case cases[] = {
        {"odd span truncated", 4, 75, "HDD System Configuration", 27},
        {"even span", 4, 76, "HDD System Configuration", 28},
        {"odd title truncated", 10, 20, "ABC", 14},
        {"even title", 10, 20, "ABCD", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        paintScreen(pc, '=', 0x19);
        CDispCtl().PrintBoxTitle(c.left, 3, c.xmax, 1, 14, c.title);
        const int len = int(std::string(c.title).size());
        EXPECT_EQ(pc.text(3, c.first - 2, c.first + len + 1), "= " + std::string(c.title) + " =");
        // The blank on either side belongs to the title and shares its attribute, (1 << 4) | 14 =
        // 0x1E.
        EXPECT_TRUE(pc.attrsAre(c.first - 1, 3, c.first + len, 3, 0x1E));
        EXPECT_EQ(pc.attr(c.first - 2, 3), 0x19);
        EXPECT_EQ(pc.attr(c.first + len + 1, 3), 0x19);
    }
}

TEST(DispPrimitives, ButtonRaisedThenPressedOneColumnRight) {
    testpc::TestMachine pc;
    paintScreen(pc, ' ', 0x77);
    CDispCtl ui;
    ui.DrawButton(37, 14, 2, 0, 7, 14, 40, "OK", 1, 1);
    EXPECT_EQ(screenText(pc, 36, 14, 46, 15),
              "    OK   ▄ \n"
              "  ▄▄▄▄▄▄▄▄ ");
    // The same half block takes two attributes: below the face, 0x07 leaves the upper half black;
    // beside it, 0x70 makes the lower half black.
    const std::map<uint8_t, char> legend{{0x77, '.'}, {0x20, 'f'}, {0x2E, 'H'}, {0x07, 's'},
                                         {0x70, 'u'}};
    EXPECT_EQ(attrText(pc, 36, 14, 46, 15, legend),
              ".fffHHfffu.\n"
              "..ssssssss.");

    // The pressed look: old face column blanked, the face drawn one column
    // right without shadow, the shadow row cleared.
    plat::textattr(0x77);
    plat::gotoxy(37, 14);
    plat::putch(' ');
    // The shifted face covers columns 38..45, so it also overwrites the old side shadow in column
    // 45; shadow value 0 blanks the same columns in the row below.
    ui.DrawButton(38, 14, 2, 0, 7, 14, 41, "OK", 0, 0);
    EXPECT_EQ(screenText(pc, 36, 14, 46, 15),
              "     OK    \n"
              "           ");
    EXPECT_EQ(attrText(pc, 36, 14, 46, 15, legend),
              "..ffffffff.\n"
              "...........");
}

TEST(DispPrimitives, ButtonShadowValueOtherThanZeroOrOneLeavesTheRowBelow) {
    testpc::TestMachine pc;
    paintScreen(pc, 'k', 0x1F);
    CDispCtl().DrawButton(10, 5, 4, 15, 1, 14, 12, "Exit", 2, 0);
    EXPECT_EQ(pc.text(5, 10, 18), "  Exit  k");
    EXPECT_EQ(pc.text(6, 10, 18), "kkkkkkkkk");
    // Without highlight the label uses the label colour, so face and text share (4 << 4) | 15 =
    // 0x4F.
    EXPECT_TRUE(pc.attrsAre(10, 5, 17, 5, 0x4F));
}

}  // namespace
