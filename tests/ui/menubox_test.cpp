/*
 * Checks what CDispCtl::MenuBox returns and leaves on a simulated text screen whose columns and
 * rows count from 1. Keys are queued first, because the call runs until one of them ends the menu,
 * and the cells are read afterwards, as the box stays on the screen. Where the steps between keys
 * matter, a beforeKey hook stores MenuView snapshots: snapshot i shows the outcome of the first i
 * keys, and the last key shows in the return value. Attributes hold the background in the high
 * half, so box 1, text 15 and bar 2 give 0x1F for text and 0x2F for the bar.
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

using testpc::kDown;
using testpc::kEnter;
using testpc::kEsc;
using testpc::kF1;
using testpc::kF2;
using testpc::kF4;
using testpc::kPgDn;
using testpc::kPgUp;
using testpc::kUp;
using testpc::screenText;

// The padding belongs to the elements: the strings are 32 characters long, which makes the box 34
// columns wide, from 24 to 57.
const char* const kTestSets[] = {
    "          Quick Test            ",
    "      Comprehensive Test        ",
    " Comprehensive Test (WithWrite) ",
};
// Group sizes for MenuBox: one group holding all three elements, so no divider line is drawn.
const int16_t kThree[] = {3};

// The test-set menu: cyan box, black text, green bar.
int16_t testSetMenu() {
    // Box 3, text 0 and frame 7 give the attributes 0x30 and 0x37, and bar 2 with the same text
    // colour gives 0x20. The two 3s after the list are the element count and the number of visible
    // lines.
    return CDispCtl().MenuBox(24, 10, 3, 0, 7, 0, nullptr, kTestSets, 3, 3, 1, kThree, 2);
}

// The screen is filled with dots in 0x11 beforehand, a colour the menu does not use, so a cell
// written outside the box would show up.
TEST(DispMenuBox, TestSetMenuLayout) {
    testpc::TestMachine pc;
    testpc::PollGuard guard(pc);
    testpc::paintScreen(pc, '.', 0x11);
    pc.type({kEsc});
    EXPECT_EQ(testSetMenu(), -1);
    // The area read is one cell larger than the box on each side (box 24..57 by 10..14), so the
    // ring of dots proves that nothing spills over the frame.
    EXPECT_EQ(screenText(pc, 23, 9, 58, 15),
              "....................................\n"
              ".┌────────────────────────────────┐.\n"
              ".│          Quick Test            │.\n"
              ".│      Comprehensive Test        │.\n"
              ".│ Comprehensive Test (WithWrite) │.\n"
              ".└────────────────────────────────┘.\n"
              "....................................");
    EXPECT_TRUE(pc.attrsAre(25, 11, 56, 11, 0x20));  // the bar on the first element
    EXPECT_TRUE(pc.attrsAre(25, 12, 56, 13, 0x30));
    EXPECT_TRUE(pc.attrsAre(24, 10, 57, 10, 0x37));
    EXPECT_EQ(pc.attr(24, 11), 0x37);
    EXPECT_EQ(pc.attr(57, 14), 0x37);
    EXPECT_EQ(pc.machine.console().cursorType(), plat::NOCURSOR);
}

// Enter returns the 0-based element, Esc returns -1, and the function keys add the element to a
// base: 100 for F1, 110 for F2 and 120 for F4. F2 on the second element is therefore 110 + 1 =
// 111. Callers depend on these ranges not overlapping.
TEST(DispMenuBox, KeysAndResults) {
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        int16_t result;
        int barRow;  // row of the bar when the call returns
    };
    const Case cases[] = {
        {"enter on the first", {kEnter}, 0, 11},
        {"enter on the second", {kDown, kEnter}, 1, 12},
        {"down from the last wraps to the first", {kDown, kDown, kDown, kEnter}, 0, 11},
        {"up from the first wraps to the last", {kUp, kEnter}, 2, 13},
        {"up and down", {kDown, kDown, kUp, kEnter}, 1, 12},
        {"escape", {kDown, kEsc}, -1, 12},
        {"F1", {kF1}, 100, 11},
        {"F2 on the second", {kDown, kF2}, 111, 12},
        {"F4 on the third", {kDown, kDown, kF4}, 122, 13},
        {"page down then page up", {kPgDn, kPgUp, kEnter}, 0, 11},
        {"page down", {kPgDn, kEnter}, 2, 13},
        {"other keys ignored", {testpc::key('x'), testpc::kTab, testpc::kRight, kEnter}, 0, 11},
        // The moving keys go by scan code whatever the ASCII byte.
        {"keypad 2 moves down", {uint16_t(0x5032), kEnter}, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.pending.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(testSetMenu(), c.result);
        // An empty queue shows that ignored keys were read and dropped rather than left for the
        // next reader.
        EXPECT_TRUE(pc.pending.empty());
        EXPECT_EQ(guard.forcedEscapes, 0);
        // Row 11 is the first element, so the expected text is kTestSets[y - 11]. Checking the
        // rows without the bar as well catches a bar that was not removed from its old line.
        for (int y = 11; y <= 13; ++y) {
            EXPECT_EQ(pc.attr(25, y), y == c.barRow ? 0x20 : 0x30) << "row " << y;
            EXPECT_EQ(pc.text(y, 25, 56), kTestSets[y - 11]);
        }
    }
}

// The inner width is that of the longest element unless the title needs more. A title of 20
// characters gives 22 inner columns and one of 21 gives 24, so the width grows in steps of two.
// "short" leaves the 10 columns of the elements, and the box ends at column 39.
TEST(DispMenuBox, ATitleWiderThanTheElementsWidensTheBox) {
    const char* const elems[] = {"0123456789", "abcdefghij"};
    const int16_t two[] = {2};
    struct Case {
        const char* title;
        int right;  // last column of the box from column 28
    };
    const Case cases[] = {
        {"twenty characters...", 28 + 24 - 1},
        {"twenty-one characters", 28 + 26 - 1},
        {"short", 28 + 12 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kEsc});
        EXPECT_EQ(CDispCtl().MenuBox(28, 5, 1, 15, 7, 0, c.title, elems, 2, 2, 1, two, 2), -1);
        EXPECT_EQ(pc.ch(c.right, 5), 0xBF);
        EXPECT_EQ(pc.ch(c.right, 8), 0xD9);
        // A blank just past the corner proves that the box is no wider than expected.
        EXPECT_EQ(pc.ch(c.right + 1, 5), ' ');
        // Wider title: texts centred on column 40; otherwise from the left edge.
        const int textX = std::strlen(c.title) > 10 ? 36 : 29;
        // With a wide title the 10 characters stand in columns 36..45 for both title lengths,
        // although the right frame moves from column 51 to 53: the centring follows the screen,
        // not the box.
        EXPECT_EQ(pc.text(6, textX, textX + 9), "0123456789");
        EXPECT_EQ(pc.text(7, textX, textX + 9), "abcdefghij");
        EXPECT_EQ(pc.attr(29, 6), 0x2F);  // the bar spans the inner columns
        EXPECT_EQ(pc.attr(c.right - 1, 6), 0x2F);
    }
}

// The limit comes from the screen: 78 characters and two frame columns fill the 80 columns
// exactly. One element that is too long refuses the whole menu, even though the first element
// would fit.
TEST(DispMenuBox, AnElementLongerThan78CharactersIsRefused) {
    testpc::TestMachine pc;
    testpc::PollGuard guard(pc);
    testpc::paintScreen(pc, '.', 0x11);
    const std::string longOne(79, 'x');
    const char* const elems[] = {"short", longOne.c_str()};
    const int16_t two[] = {2};
    pc.type({kEnter});
    // The refusal returns 0, the same value as Enter on the first element, so the result alone
    // can't tell them apart. The unread key and the unchanged screen do.
    EXPECT_EQ(CDispCtl().MenuBox(1, 1, 1, 15, 7, 0, nullptr, elems, 2, 2, 1, two, 2), 0);
    EXPECT_EQ(pc.pending.size(), 1u);  // no key read
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(pc.text(y), std::string(80, '.'));
    // Drops the unread Enter so that the second menu starts with just its own key.
    pc.pending.clear();

    const std::string longest(78, 'y');
    const char* const fits[] = {longest.c_str()};
    const int16_t one[] = {1};
    pc.type({kEnter});
    EXPECT_EQ(CDispCtl().MenuBox(1, 1, 1, 15, 7, 0, nullptr, fits, 1, 1, 1, one, 2), 0);
    EXPECT_EQ(pc.text(2, 2, 79), longest);
    EXPECT_EQ(pc.ch(80, 2), 0xB3);
}

// Visible rows of a menu from column x, as text, and which row has the bar.
struct MenuView {
    std::vector<std::string> rows;
    int bar = -1;  // visible line with the bar, -1 if none, -2 if several
};

// Reads n lines from row y1 and finds the bar by the attribute in column x1 alone, so x1 must be
// an inner column that the bar covers. A second match turns bar into -2, and it stays -2 for
// further matches, so a leftover bar can't pass for a valid row.
MenuView view(const testpc::TestMachine& pc, int x1, int x2, int y1, int n, uint8_t barAttr) {
    MenuView v;
    for (int k = 0; k < n; ++k) {
        v.rows.push_back(pc.text(y1 + k, x1, x2));
        if (pc.attr(x1, y1 + k) == barAttr) v.bar = v.bar == -1 ? k : -2;
    }
    return v;
}

const char* const kElems[] = {"Elem 0", "Elem 1", "Elem 2", "Elem 3", "Elem 4", "Elem 5", "Elem 6"};

TEST(DispMenuBox, GroupsAreSeparatedAndTheWindowScrollsPastTheDivider) {
    testpc::TestMachine pc;
    testpc::PollGuard guard(pc);
    const int16_t groups[] = {3, 2};
    std::vector<MenuView> seen;
    guard.beforeKey = [&] { seen.push_back(view(pc, 11, 16, 6, 4, 0x2F)); };
    // Eight keys give eight snapshots, the first taken before any key has acted. F1 has no
    // snapshot after it; its outcome is the result 100.
    pc.type({kDown, kDown, kDown, kUp, kDown, kDown, kDown, kF1});
    // Box from (10, 5), 8 wide: a divider is 6 dashes.
    EXPECT_EQ(CDispCtl().MenuBox(10, 5, 1, 15, 7, 0, nullptr, kElems, 5, 4, 2, groups, 2), 100);
    ASSERT_EQ(seen.size(), 8u);  // the outcome of each key before the next
    using R = std::vector<std::string>;
    const R top = {"Elem 0", "Elem 1", "Elem 2", "------"};
    const R scrolled = {"Elem 1", "Elem 2", "------", "Elem 3"};
    const R end = {"Elem 2", "------", "Elem 3", "Elem 4"};
    const struct {
        R rows;
        int bar;
    } expect[] = {
        {top, 0},       // shown
        {top, 1},       // down
        {top, 2},       // down
        {scrolled, 3},  // down past the divider: one line
        {scrolled, 1},  // up: no scroll
        {scrolled, 3},  // down: element 3 still visible
        {end, 3},       // down
        {top, 0},       // down from the last wraps to the top; then F1 returns 0 + 100
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].rows, expect[i].rows);
        EXPECT_EQ(seen[i].bar, expect[i].bar);
    }
    // The bottom frame is on row 10, which is top row 5 plus four visible lines plus one, and
    // spans columns 10..17.
    EXPECT_EQ(pc.text(10, 10, 17), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
}

// Replays the keys in a small model of the menu, which tracks the current element and the previous
// top line, and compares each snapshot with it. The key list covers wraps in both directions, page
// jumps, steps over dividers and moves that need no scroll.
TEST(DispMenuBox, ScrollingBothWaysShowsEveryLineOnceAndScrollsAsLittleAsNeeded) {
    // Groups of 2, 1, 3 and 1 elements: 10 display lines, 3 visible.
    const int16_t groups[] = {2, 1, 3, 1};
    const std::vector<std::string> lines = {"Elem 0", "Elem 1", "------", "Elem 2", "------",
                                            "Elem 3", "Elem 4", "Elem 5", "------", "Elem 6"};
    const std::vector<uint16_t> keys = {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kUp,
                                        kUp,   kUp,   kUp,   kUp,   kUp,   kUp,   kPgDn, kUp,
                                        kUp,   kDown, kPgUp, kDown, kDown, kUp,   kPgDn, kDown,
                                        kUp,   kDown, kDown, kDown, kUp,   kUp};
    testpc::TestMachine pc;
    testpc::PollGuard guard(pc);
    std::vector<MenuView> seen;
    guard.beforeKey = [&] { seen.push_back(view(pc, 11, 16, 6, 3, 0x2F)); };
    pc.pending.assign(keys.begin(), keys.end());
    pc.pending.push_back(kEnter);
    const int16_t result =
        CDispCtl().MenuBox(10, 5, 1, 15, 7, 0, nullptr, kElems, 7, 3, 4, groups, 2);
    ASSERT_EQ(seen.size(), keys.size() + 1);

    auto lineOf = [&](int element) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "Elem " + std::to_string(element)) return int(i);
        return -1;
    };
    int current = 0;
    int prevTop = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "after key " << i);
        const MenuView& v = seen[i];
        // The window is a run of consecutive display lines.
        int top = -1;
        // The match is unique: no two dividers are adjacent, so a window of three lines holds at
        // least one element, and the element names differ.
        for (size_t t = 0; t + 3 <= lines.size(); ++t)
            if (std::equal(v.rows.begin(), v.rows.end(), lines.begin() + long(t))) top = int(t);
        ASSERT_GE(top, 0) << v.rows[0] << "|" << v.rows[1] << "|" << v.rows[2];

        bool jump = false;
        bool down = false;
        // Snapshot i follows key i - 1, so snapshot 0 has no key to replay.
        if (i > 0) {
            const uint16_t k = keys[i - 1];
            if (k == kDown) {
                jump = current == 6;
                current = (current + 1) % 7;
                down = true;
            } else if (k == kUp) {
                jump = current == 0;
                // Adding 6 modulo 7 steps back by one without going negative: 0 becomes 6 and 3
                // becomes 2.
                current = (current + 6) % 7;
            } else {
                jump = true;
                current = k == kPgUp ? 0 : 6;
            }
        }
        ASSERT_GE(v.bar, 0);
        EXPECT_EQ(v.rows[size_t(v.bar)], "Elem " + std::to_string(current));

        const int line = lineOf(current);
        if (i == 0) {
            EXPECT_EQ(top, 0);
        } else if (jump) {
            // A wrap or a page key goes to an end of the list: top 0 for element 0, otherwise 10 -
            // 3 = 7, which puts the last element on the bottom line.
            EXPECT_EQ(top, current == 0 ? 0 : int(lines.size()) - 3);
        } else if (line >= prevTop && line < prevTop + 3) {
            EXPECT_EQ(top, prevTop);  // still visible: no scroll
        } else {
            EXPECT_EQ(top, down ? line - 2 : line);  // brought back at the edge it left by
        }
        prevTop = top;
    }
    // The last snapshot was taken just before Enter, so the model's current element is the one
    // Enter must return.
    EXPECT_EQ(result, current);
}

// Counts out of range are adjusted, not refused: 10 visible lines for 3 elements become 3, 0 and
// -4 become 1, and a group count of 0 still shows the whole list.
TEST(DispMenuBox, VisibleLineCountIsCutToTheList) {
    const int16_t three[] = {3};
    struct Case {
        const char* name;
        int8_t disp;
        int16_t groups;
        int rows;  // box height
    };
    const Case cases[] = {
        {"more than the list", 10, 1, 5},
        {"zero becomes one", 0, 1, 3},
        {"negative becomes one", -4, 1, 3},
        {"groups below one count as one", 3, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        const int visible = c.rows - 2;
        std::vector<MenuView> seen;
        guard.beforeKey = [&] { seen.push_back(view(pc, 11, 16, 6, visible, 0x2F)); };
        pc.type({kDown, kDown, kUp, kPgDn, kUp, kDown, kDown, kEnter});
        EXPECT_EQ(
            CDispCtl().MenuBox(10, 5, 1, 15, 7, 0, nullptr, kElems, 3, c.disp, c.groups, three, 2),
            0);
        EXPECT_EQ(pc.ch(10, 5 + c.rows - 1), 0xC0);
        EXPECT_EQ(pc.ch(17, 5 + c.rows - 1), 0xD9);
        // The selected element before each key. With three visible lines this is also the row of
        // the bar; with one visible line the bar stays on row 0 and the text changes instead.
        const int bars[] = {0, 1, 2, 1, 2, 1, 2, 0};
        ASSERT_EQ(seen.size(), 8u);
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            if (visible == 3) {
                // Every line visible: the window never moves.
                EXPECT_EQ(seen[i].rows, (std::vector<std::string>{"Elem 0", "Elem 1", "Elem 2"}));
                EXPECT_EQ(seen[i].bar, bars[i]);
            } else {
                EXPECT_EQ(seen[i].rows,
                          std::vector<std::string>{"Elem " + std::to_string(bars[i])});
                EXPECT_EQ(seen[i].bar, 0);
            }
        }
    }
}

// A redrawn window blanks each line in the box colour before its text; a
// line only restored from the bar keeps the text colour on its blanks.
TEST(DispMenuBox, RedrawnLinesAreBlankedInTheBoxColour) {
    // The lengths differ so that the cells after a short text, where the two ways of drawing a
    // line differ, can be seen in the three inner columns.
    const char* const elems[] = {"A", "BB", "CCC"};
    const int16_t three[] = {3};
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        std::string rows;  // attributes of the inner columns 11..13, rows 6..7
    };
    // 'b' bar 0x2F, 't' text 0x1F, 'f' untouched box fill 0x17, 'x' blank 0x11
    const Case cases[] = {
        {"shown", {}, "bbb\nttf"},
        {"moved without scrolling", {kDown}, "ttt\nbbb"},
        {"scrolled", {kDown, kDown}, "ttx\nbbb"},
        {"page up where the window already is", {kPgUp}, "bbb\nttx"},
        {"wrapped up", {kUp}, "ttx\nbbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.pending.assign(c.keys.begin(), c.keys.end());
        pc.pending.push_back(kEsc);
        EXPECT_EQ(CDispCtl().MenuBox(10, 5, 1, 15, 7, 0, nullptr, elems, 3, 2, 1, three, 2), -1);
        // After two Downs the window shows BB and CCC. BB was redrawn, so its third cell has 0x11
        // ("ttx"). After one Down the first line was just restored from the bar, so even the
        // blanks after A have 0x1F ("ttt"). PgUp redraws the window even when it is already at the
        // top.
        EXPECT_EQ(testpc::attrText(pc, 11, 6, 13, 7,
                                   {{0x2F, 'b'}, {0x1F, 't'}, {0x17, 'f'}, {0x11, 'x'}}),
                  c.rows);
    }
}

// Lists taller than the screen show only the lines that fit inside the
// frame PopUpBox draws, and still scroll through all elements.
TEST(DispMenuBox, ATallListShowsTheLinesThatFitAboveTheFrame) {
    // Numbers are padded to two digits, which keeps the names at 7 characters and the right frame
    // in column 18.
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("Line " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    // The pointers refer to the strings inside names, so they are taken after the last push_back;
    // a later one could move the strings and leave the pointers dangling.
    std::vector<const char*> elems;
    for (const std::string& n : names) elems.push_back(n.c_str());
    const int16_t all[] = {30};
    struct Case {
        const char* name;
        BYTE top, shadow;
        int8_t disp;
        int frameRow;
    };
    const Case cases[] = {
        {"more than 23 lines from row 1", 1, 0, 30, 25},
        {"reaching below the screen", 20, 0, 10, 25},
        {"reaching below the screen with shadow", 20, 1, 10, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        // The lines between the top and bottom frame: 25 - 1 - 1 = 23, 25 - 20 - 1 = 4, and 24 -
        // 20 - 1 = 3 when a shadow keeps row 25 for itself.
        const int visible = c.frameRow - c.top - 1;
        std::vector<MenuView> seen;
        guard.beforeKey = [&] { seen.push_back(view(pc, 11, 17, c.top + 1, visible, 0x2F)); };
        pc.type({kPgDn, kEnter});
        EXPECT_EQ(CDispCtl().MenuBox(10, c.top, 1, 15, 7, c.shadow, nullptr, elems.data(), 30,
                                     c.disp, 1, all, 2),
                  29);
        EXPECT_EQ(pc.ch(10, c.frameRow), 0xC0);
        EXPECT_EQ(pc.ch(18, c.frameRow), 0xD9);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].rows.front(), "Line 00");
        EXPECT_EQ(seen[0].rows.back(), names[size_t(visible - 1)]);
        EXPECT_EQ(seen[1].rows.front(), names[size_t(30 - visible)]);
        EXPECT_EQ(seen[1].rows.back(), "Line 29");
        EXPECT_EQ(seen[1].bar, visible - 1);
    }
}

// No key is queued here. Esc also gives -1, so the check that no escape was forced is needed to
// show that the call returned by itself.
TEST(DispMenuBox, NoElementsReturnsWithoutWaiting) {
    testpc::TestMachine pc;
    testpc::PollGuard guard(pc);
    const int16_t none[] = {0};
    EXPECT_EQ(CDispCtl().MenuBox(10, 5, 1, 15, 7, 0, nullptr, kElems, 0, 3, 1, none, 2), -1);
    EXPECT_EQ(guard.forcedEscapes, 0);
}

}  // namespace
