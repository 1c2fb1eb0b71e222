/*
 * Checks the layout, key handling and button drawing of CDispCtl::MessageBox on a simulated text
 * screen. The tests queue keys, call the box, mostly through show(), which holds the colours
 * constant, and then read the result, the cells and the simulated clock. kSets holds the expected
 * buttons of each set, and expectRaised compares a button row with it. Many tests end with Esc
 * because it returns without drawing a pressed button, which leaves the raised state on the
 * screen; Enter changes the chosen button before returning.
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
using testpc::kLeft;
using testpc::kRight;
using testpc::kTab;

// Box light grey with a white single frame, blue text, green buttons with
// black labels, yellow highlight: box cells 0x7F, text 0x71, faces 0x20,
// the highlighted label 0x2E.
constexpr BYTE kBox = 7, kText = 1, kBorderColor = 15, kButton = 2, kLabel = 0, kHigh = 14;
// Each value is background * 16 + foreground, from the colours above: button 2 with highlight 14
// gives 0x2E. kBlank has the box colour in both halves, so no character would be visible in such a
// cell.
constexpr uint8_t kFace = 0x20, kFaceHigh = 0x2E, kBoxCell = 0x7F, kBlank = 0x77;

// Passes a single frame (1) and no shadow (0). The defaults draw the box at once, without a title.
BYTE show(const char* msg, BYTE set, BYTE boxType = 0, const char* title = nullptr) {
    return CDispCtl().MessageBox(msg, boxType, kBox, kText, 1, kBorderColor, 0, set, kButton,
                                 kLabel, kHigh, 14, title);
}

// A message whose characters tell their index apart.
std::string message(size_t n) {
    // Character i is the letter i % 26, so a line taken from the wrong offset fails the
    // comparison: the text after the first 61 characters must start with 'j', as 61 % 26 = 9.
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

// A face is 8 columns wide, x..x+7, and its label starts at labelX, leaving blanks on both sides
// where the label is shorter.
struct Face {
    int x;  // face column
    const char* label;
    int labelX;
};

// Indexed by the button set number, with the buttons in the order in which Tab visits them. The
// columns don't depend on the message or the width of the box.
const std::vector<Face> kSets[7] = {
    {{37, "OK", 40}},
    {{31, "OK", 34}, {42, "CANCEL", 43}},
    {{31, "Yes", 33}, {42, "No", 45}},
    {{26, "Yes", 28}, {37, "No", 40}, {48, "Cancel", 49}},
    {{31, "Retry", 32}, {42, "Cancel", 43}},
    {{26, "Abort", 27}, {37, "Retry", 38}, {48, "Ignore", 49}},
    {{31, "No", 33}, {42, "Yes", 45}},
};

// Every button of the set raised on row y, the n-th (1-based) highlighted.
void expectRaised(const testpc::TestMachine& pc, BYTE set, int y, int current) {
    // Counts from 1 to match current, so 1 means the first button of the set.
    int i = 0;
    for (const Face& f : kSets[set]) {
        ++i;
        SCOPED_TRACE(f.label);
        const int len = int(std::strlen(f.label));
        EXPECT_EQ(pc.text(y, f.labelX, f.labelX + len - 1), f.label);
        EXPECT_TRUE(pc.attrsAre(f.x, y, f.labelX - 1, y, kFace));
        const uint8_t labelAttr = i == current ? kFaceHigh : kFace;
        EXPECT_TRUE(pc.attrsAre(f.labelX, y, f.labelX + len - 1, y, labelAttr));
        EXPECT_EQ(pc.ch(f.x + 8, y), 0xDC);
        // The shadow lies one column to the right of the face and one row below it, x+1..x+8. A
        // lower half block in 0x07 shows black in its upper half, so the shadow touches the face.
        for (int x = f.x + 1; x <= f.x + 8; ++x) EXPECT_EQ(pc.ch(x, y + 1), 0xDC) << x;
        EXPECT_EQ(pc.attr(f.x + 1, y + 1), kBox);
    }
}

// Up to 59 characters the box spans rows 10..16 with the buttons on row 14. From 60 on the buttons
// move to row 13 and the top rises with the number of lines: 255 characters take five lines, and
// the box starts at row 5. The width is the text plus 4, but at least 28 for Yes/No and 38 for
// three buttons: 20 characters need 24 columns and get 28 with Yes/No. The first line of a long
// message holds 61 characters and the following ones 60.
TEST(DispMessageBox, GeometryFollowsTheMessageLengthAndButtonSet) {
    struct Case {
        const char* name;
        size_t len;
        BYTE set;
        int x1, y1, x2, y2;     // the box frame
        int textX;              // first column of every text line
        std::vector<int> lens;  // characters on each text line, from row y1 + 2
        int buttonRow;
    };
    const Case cases[] = {
        {"13 characters, OK", 13, 0, 33, 10, 49, 16, 35, {13}, 14},
        {"20 characters, Yes/No widened", 20, 2, 27, 10, 54, 16, 31, {20}, 14},
        {"20 characters, OK not widened", 20, 0, 29, 10, 52, 16, 31, {20}, 14},
        {"25 characters, three buttons widened", 25, 3, 22, 10, 59, 16, 29, {25}, 14},
        {"21 characters, OK/Cancel by length", 21, 1, 29, 10, 53, 16, 31, {21}, 14},
        {"40 characters", 40, 5, 19, 10, 62, 16, 21, {40}, 14},
        {"59 characters", 59, 0, 10, 10, 72, 16, 12, {59}, 14},
        {"60 characters stay on one line", 60, 0, 10, 8, 73, 15, 12, {60}, 13},
        {"86 characters wrap after 61", 86, 2, 10, 8, 73, 15, 12, {61, 25}, 13},
        {"130 characters on three lines", 130, 6, 10, 7, 73, 15, 12, {61, 60, 9}, 13},
        {"255 characters", 255, 4, 10, 5, 73, 15, 12, {61, 60, 60, 60, 14}, 13},
        {"empty message", 0, 0, 39, 10, 42, 16, 41, {}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        testpc::paintScreen(pc, '.', 0x30);
        const std::string msg = message(c.len);
        pc.type({kEsc});
        EXPECT_EQ(show(msg.c_str(), c.set), MB_ESC);

        EXPECT_EQ(pc.ch(c.x1, c.y1), 0xDA);
        EXPECT_EQ(pc.ch(c.x2, c.y1), 0xBF);
        EXPECT_EQ(pc.ch(c.x1, c.y2), 0xC0);
        EXPECT_EQ(pc.ch(c.x2, c.y2), 0xD9);
        EXPECT_EQ(pc.ch(c.x1 - 1, c.y1), '.');
        EXPECT_EQ(pc.ch(c.x2 + 1, c.y2), '.');
        EXPECT_EQ(pc.ch(c.x1, c.y1 - 1), '.');
        EXPECT_EQ(pc.ch(c.x1, c.y2 + 1), '.');

        size_t at = 0;
        int y = c.y1 + 2;
        for (int n : c.lens) {
            EXPECT_EQ(pc.text(y, c.textX, c.textX + n - 1), msg.substr(at, size_t(n)))
                << "row " << y;
            EXPECT_TRUE(pc.attrsAre(c.textX, y, c.textX + n - 1, y, 0x71));
            // A line of 61 characters fills columns 12..72 and ends right at the frame in column
            // 73, where there is no blank to check.
            if (c.textX + n < c.x2) {
                EXPECT_EQ(pc.ch(c.textX + n, y), ' ');
            }
            at += size_t(n);
            ++y;
        }
        // The row after the last text line must be blank, which keeps the message apart from the
        // buttons.
        EXPECT_EQ(pc.text(y, c.x1 + 1, c.x2 - 1), std::string(size_t(c.x2 - c.x1 - 1), ' '));
        expectRaised(pc, c.set, c.buttonRow, 1);
    }
}

// The warning has 86 characters and wraps purely by count. The five spaces before the question
// place the break: four of them end the 61 columns of the first row and the fifth starts the
// second.
TEST(DispMessageBox, TheWriteWarningBreaksBeforeItsQuestion) {
    testpc::TestMachine pc;
    testpc::PollGuard guard(pc);
    pc.type({kTab, kEnter});
    const char* warning =
        " This test includes write to disk. All data will be lost!     Do you want to continue?";
    EXPECT_EQ(CDispCtl().MessageBox(warning, 1, 7, 1, 2, 4, 1, 1, 2, 0, 14, 4, "WARNING"),
              MB_CANCEL);
    EXPECT_EQ(pc.text(10, 12, 72), " This test includes write to disk. All data will be lost!    ");
    EXPECT_EQ(pc.text(11, 12, 36), " Do you want to continue?");
    EXPECT_EQ(pc.text(8, 37, 45), " WARNING ");
    EXPECT_EQ(pc.attr(38, 8), 0x74);
    EXPECT_EQ(pc.ch(10, 8), 0xC9);  // double frame
    EXPECT_EQ(pc.attr(12, 16), 0x07);  // the shadow row
}

TEST(DispMessageBox, KeysOfEveryButtonSet) {
    struct Case {
        BYTE set;
        std::vector<uint16_t> keys;
        BYTE result;
    };
    // Tab goes round in all sets, so three Tabs in a set of three are back at the first button. In
    // a set of two, Left from the first button reaches the second, as in set 1. Keys without a
    // meaning here, such as Down or a letter, are read and leave the choice as it is.
    const Case cases[] = {
        {0, {kEnter}, MB_OK},
        {0, {kTab, kRight, testpc::key('x'), kEnter}, MB_OK},
        {1, {kEnter}, MB_OK},
        {1, {kRight, kRight, kEnter}, MB_OK},
        {1, {kTab, kEnter}, MB_CANCEL},
        {1, {kLeft, kEnter}, MB_CANCEL},
        {2, {kEnter}, MB_YES},
        {2, {kRight, kEnter}, MB_NO},
        {2, {kTab, kTab, kEnter}, MB_YES},
        {3, {kTab, kTab, kTab, kEnter}, MB_YES},
        {3, {kTab, kEnter}, MB_NO},
        {3, {kTab, kTab, kEnter}, MB_CANCEL},
        {3, {kRight, kLeft, kEnter}, MB_YES},
        {4, {kEnter}, MB_RETRY},
        {4, {kRight, kLeft, kEnter}, MB_RETRY},
        {4, {kTab, kEnter}, MB_CANCEL},
        {5, {kEnter}, MB_ABORT},
        {5, {kTab, kEnter}, MB_RETRY},
        {5, {kTab, kTab, kEnter}, MB_IGNORE},
        {5, {kTab, kTab, kTab, kEnter}, MB_ABORT},
        {6, {kEnter}, MB_NO},
        {6, {kLeft, kEnter}, MB_YES},
        {6, {kDown, testpc::key('y'), kEnter}, MB_NO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << int(c.set) << ", keys " << c.keys.size());
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.pending.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(show(" Question? ", c.set), c.result);
        EXPECT_TRUE(pc.pending.empty());
        EXPECT_EQ(guard.forcedEscapes, 0);
    }
    for (BYTE set = 0; set <= 6; ++set) {
        SCOPED_TRACE(int(set));
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kTab, kEsc});
        EXPECT_EQ(show(" Question? ", set), MB_ESC);
        // The clock not having moved separates Esc from Enter, which spends 100 ms showing the
        // pressed button.
        EXPECT_EQ(pc.machine.clock().now(), 0u);  // returns at once, without the press
        EXPECT_EQ(guard.forcedEscapes, 0);
    }
}

// Esc at the end leaves the moved highlight on the screen. expectRaised checks all buttons of the
// set, so a highlight left on the old button would fail too.
TEST(DispMessageBox, MovesRedrawTheButtonsWithTheNewHighlight) {
    struct Case {
        BYTE set;
        std::vector<uint16_t> keys;
        int current;
    };
    // In set 4 the Right key leaves the first button selected while Tab moves to the second; the
    // other two-button sets listed with Right move to the second.
    const Case cases[] = {
        {0, {kTab}, 1},
        {1, {kRight}, 2},
        {1, {kTab, kLeft}, 1},
        {2, {kLeft}, 2},
        {3, {kTab, kTab}, 3},
        {3, {kTab, kTab, kTab}, 1},
        {4, {kRight}, 1},
        {4, {kTab}, 2},
        {5, {kTab}, 2},
        {6, {kRight}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << int(c.set) << ", keys " << c.keys.size());
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.pending.assign(c.keys.begin(), c.keys.end());
        pc.pending.push_back(kEsc);
        EXPECT_EQ(show("Hello", c.set), MB_ESC);
        expectRaised(pc, c.set, 14, c.current);
    }
}

// Pressing shifts the face one column to the right, into the place of its shadow, and clears the
// shadow row. The old first column must be blanked, or a strip of the raised face would remain.
TEST(DispMessageBox, EnterPressesTheButtonOneColumnRight) {
    {
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kTab, kEnter});
        EXPECT_EQ(show("Hello", 1), MB_CANCEL);
        // "CANCEL" pressed: old face column blanked, face at 43..50 reading
        // "Cancel", its shadow row cleared; "OK" stays raised.
        EXPECT_EQ(pc.ch(42, 14), ' ');
        EXPECT_EQ(pc.attr(42, 14), kBlank);
        EXPECT_EQ(pc.text(14, 43, 50), " Cancel ");
        EXPECT_TRUE(pc.attrsAre(43, 14, 43, 14, kFace));
        EXPECT_TRUE(pc.attrsAre(44, 14, 49, 14, kFaceHigh));
        EXPECT_TRUE(pc.attrsAre(50, 14, 50, 14, kFace));
        EXPECT_EQ(pc.text(15, 43, 50), std::string(8, ' '));
        EXPECT_TRUE(pc.attrsAre(43, 15, 50, 15, kBlank));
        EXPECT_EQ(pc.text(14, 31, 39), "   OK   " "\xDC");
        // The clock counts nanoseconds and includes just the 100 ms of the press, as box type 0
        // opens without delay.
        EXPECT_EQ(pc.machine.clock().now(), 100 * plat::Clock::kNsPerMs);
    }
    {
        // The pressed OK of the one-button set shows its label unhighlighted.
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kEnter});
        EXPECT_EQ(show("Hello", 0), MB_OK);
        EXPECT_EQ(pc.attr(37, 14), kBlank);
        EXPECT_EQ(pc.text(14, 38, 45), "   OK   ");
        EXPECT_TRUE(pc.attrsAre(38, 14, 45, 14, kFace));
        EXPECT_TRUE(pc.attrsAre(38, 15, 45, 15, kBlank));
    }
    {
        // Every other pressed button keeps its label as it was, highlighted.
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kTab, kTab, kEnter});
        EXPECT_EQ(show("Hello", 5), MB_IGNORE);
        // The raised label starts at column 49, so the pressed one covers 50..55.
        EXPECT_EQ(pc.text(14, 50, 55), "Ignore");
        EXPECT_TRUE(pc.attrsAre(50, 14, 55, 14, kFaceHigh));
    }
}

TEST(DispMessageBox, BoxTypesAndTheButtonlessSet) {
    // 4000 bytes are the whole text screen: 80 columns by 25 rows, with a character and an
    // attribute byte per cell. The image is copied out in each block because its machine ends with
    // the block.
    std::vector<uint8_t> atOnce(4000), other(4000);
    {
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kEnter});
        EXPECT_EQ(show(" Time Out Error! ", 2, 0), MB_YES);
        EXPECT_EQ(pc.machine.clock().now(), 100 * plat::Clock::kNsPerMs);
        std::memcpy(atOnce.data(), pc.machine.console().video(), 4000);
    }
    {
        // Any type other than 0 and 1 is drawn at once too.
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kEnter});
        EXPECT_EQ(show(" Time Out Error! ", 2, 7), MB_YES);
        EXPECT_EQ(pc.machine.clock().now(), 100 * plat::Clock::kNsPerMs);
        std::memcpy(other.data(), pc.machine.console().video(), 4000);
        EXPECT_EQ(other, atOnce);
    }
    {
        // Type 1 opens from the centre, 6 ms a step: a 28-column box opens in 13.
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kEnter});
        EXPECT_EQ(show(" Time Out Error! ", 2, 1), MB_YES);
        // The message alone would need 21 columns, but the Yes/No set widens the box to 28.
        // Opening takes 13 * 6 = 78 ms and the press 100 ms, 178 ms together. The equal screens
        // afterwards show that the animation leaves nothing behind.
        EXPECT_EQ(pc.machine.clock().now(), (13 * 6 + 100) * plat::Clock::kNsPerMs);
        std::memcpy(other.data(), pc.machine.console().video(), 4000);
        EXPECT_EQ(other, atOnce);
    }
    {
        testpc::TestMachine pc;
        testpc::PollGuard guard(pc);
        pc.type({kEnter});
        // Set 7 returns MB_OK, the same value as a pressed OK button, so the key still in the
        // queue is what proves that the box did not wait. The text is on row 12, as in other short
        // boxes.
        EXPECT_EQ(show("No buttons", 7), MB_OK);
        EXPECT_EQ(pc.pending.size(), 1u);  // no key was read
        EXPECT_EQ(pc.text(12, 36, 45), "No buttons");
        for (int x = 1; x <= 80; ++x) EXPECT_NE(pc.attr(x, 14), kFace) << x;
        pc.pending.clear();
    }
}

}  // namespace
