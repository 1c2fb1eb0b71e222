// The disclaimer with its two buttons, and the closing screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/vetra.h"
#include "tests/support/flow_typist.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace {

using namespace testpc;

// Counts every port access, so a test can show that no drive was touched.
struct PortCounter {
    int nAccesses = 0;
    // The callbacks find the counter through ctx, so the object must stay at its address for as
    // long as the machine uses the bus. Each access adds one whatever its width or direction,
    // which is enough because the tests compare with zero.
    plat::PortBus bus() {
        plat::PortBus b;
        b.ctx = this;
        b.inb = [](void* c, uint16_t) -> uint8_t {
            ++static_cast<PortCounter*>(c)->nAccesses;
            // All bits set is what a PC reads from a port where nothing answers.
            return 0xFF;
        };
        b.outb = [](void* c, uint16_t, uint8_t) { ++static_cast<PortCounter*>(c)->nAccesses; };
        b.inw = [](void* c, uint16_t) -> uint16_t {
            ++static_cast<PortCounter*>(c)->nAccesses;
            return 0xFFFF;
        };
        b.outw = [](void* c, uint16_t, uint16_t) { ++static_cast<PortCounter*>(c)->nAccesses; };
        // Counts the block as one access and leaves the caller's buffer as it was.
        b.insw = [](void* c, uint16_t, uint16_t*, size_t) {
            ++static_cast<PortCounter*>(c)->nAccesses;
        };
        b.outsw = [](void* c, uint16_t, const uint16_t*, size_t) {
            ++static_cast<PortCounter*>(c)->nAccesses;
        };
        return b;
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    // Runs after all members are built, so the bus receives the address of a counter that is
    // already initialised.
    MainWindowTest() { pc.machine.setPortBus(ports.bus()); }

    // The characters of row y whose attribute is a, in column order.
    std::string cellsWithAttr(int y, uint8_t a) const {
        // Cells from separate places are joined without a gap. A comparison with the full text
        // therefore also fails when a highlight is shifted by one column or another cell in the
        // row has the same attribute.
        std::string s;
        for (int x = 1; x <= 80; ++x)
            if (pc.attr(x, y) == a) s += char(pc.ch(x, y));
        return s;
    }

    // Must stay declared before typist, which is constructed from it; members are built in order
    // of declaration.
    TestMachine pc;
    FlowTypist typist{pc};
    PortCounter ports;
    CVetra vetra;
};

struct ButtonCase {
    const char* name;
    std::vector<uint16_t> keys;
    BYTE bResult;
};

class MainWindowKeys : public MainWindowTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(MainWindowKeys, ChoosesTheButtonTheKeysLeadTo) {
    for (uint16_t k : GetParam().keys) typist.type({k});
    EXPECT_EQ(vetra.MainWindow(), GetParam().bResult);
    EXPECT_TRUE(typist.done());
    EXPECT_EQ(typist.forcedEscapes, 0);
    EXPECT_EQ(ports.nAccesses, 0) << "the disclaimer must not touch a drive";
}

// Accept has the focus at first, and Tab or either arrow switches between the two buttons. Three
// left arrows thus end on Exit and Enter gives 0, while two Tabs are back on Accept and give 1.
// Esc gives 0 from both buttons. gtest wants the case names unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Buttons, MainWindowKeys,
    ::testing::Values(ButtonCase{"EnterAcceptsAtOnce", {kEnter}, 1},
                      ButtonCase{"TabThenEnterExits", {kTab, kEnter}, 0},
                      ButtonCase{"TabTwiceThenEnterAccepts", {kTab, kTab, kEnter}, 1},
                      ButtonCase{"RightArrowActsLikeTab", {kRight, kEnter}, 0},
                      ButtonCase{"LeftArrowActsLikeTab", {kLeft, kLeft, kLeft, kEnter}, 0},
                      ButtonCase{"EscExitsOnAccept", {kEsc}, 0},
                      ButtonCase{"EscExitsOnExit", {kTab, kEsc}, 0},
                      ButtonCase{"OtherKeysAreIgnored", {key('y'), kF1, kDown, kF10, kEnter}, 1}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, KeysTypedBeforeTheScreenAreDiscarded) {
    // Waiting in the buffer before the disclaimer is drawn: an ESC that
    // would refuse it and a TAB that would move to Exit.
    pc.machine.pushKey(kEsc);
    // Dropping only the Esc would not be enough: this Tab would move the focus and the Enter would
    // then return 0. The Enter goes through the typist, because pushed into the buffer here it
    // would be discarded with these two.
    pc.machine.pushKey(kTab);
    typist.type({kEnter});
    EXPECT_EQ(vetra.MainWindow(), 1);
    EXPECT_EQ(pc.machine.keysBuffered(), 0u);
}

TEST_F(MainWindowTest, DrawsTheDisclaimerWithItsHighlightsOnTheNames) {
    typist.type({kTab, kEsc});
    vetra.MainWindow();

    // The title's 19 characters stand in columns 32 to 50, directly above the dashes of row 5.
    EXPECT_EQ(pc.text(4, 7, 67),
              std::string(25, ' ') + "D I S C L A I M E R" + std::string(17, ' '));
    EXPECT_EQ(pc.text(5, 32, 50), "- - - - - - - - - -");
    // The yellow title and the white names stand exactly on their words.
    EXPECT_TRUE(pc.attrsAre(28, 4, 52, 4, 0x3E));
    EXPECT_EQ(cellsWithAttr(6, 0x3F), "TX-IDE VETRA DISK CHECK TOOL ( TXVETRA TOOL )");
    EXPECT_EQ(cellsWithAttr(11, 0x3F), "TAMBRIX CORPORATION");
    EXPECT_EQ(cellsWithAttr(17, 0x3F), "TAMBRIX CORPORATION");
    for (int y = 6; y <= 18; ++y) {
        EXPECT_EQ(pc.ch(7, y), ' ') << "row " << y;
        // Lines are 67 characters, the first 64 and the last 35.
        const int nLast = y == 6 ? 70 : y == 18 ? 41 : 73;
        // The widths of 64, 67 and 35 characters from column 7 give the last columns 70, 73 and
        // 41. Within them a cell is either one of the highlighted names checked above or plain
        // 0x30.
        for (int x = 7; x <= nLast; ++x) {
            const uint8_t c = pc.ch(x, y);
            EXPECT_FALSE(c >= 'a' && c <= 'z') << "lower case at " << x << "," << y;
            if (pc.attr(x, y) != 0x3F) {
                EXPECT_EQ(pc.attr(x, y), 0x30) << x << "," << y;
            }
        }
    }

    // Frame and sunken panel corners, then the status line.
    EXPECT_EQ(pc.ch(3, 2), 0xDA);
    EXPECT_EQ(pc.ch(78, 23), 0xD9);
    EXPECT_EQ(pc.ch(5, 3), 0xDA);
    EXPECT_EQ(pc.ch(76, 22), 0xD9);
    EXPECT_EQ(pc.text(25, 2, 47), "ENTER Accept   ESC Quit   TAB Change Selection");
    EXPECT_TRUE(pc.attrsAre(2, 25, 6, 25, 0x74));
    EXPECT_TRUE(pc.attrsAre(17, 25, 19, 25, 0x74));
    EXPECT_TRUE(pc.attrsAre(28, 25, 30, 25, 0x74));
    EXPECT_TRUE(pc.attrsAre(8, 25, 13, 25, 0x70));
    EXPECT_TRUE(pc.attrsAre(21, 25, 24, 25, 0x70));
    EXPECT_TRUE(pc.attrsAre(32, 25, 47, 25, 0x70));

    // After TAB the highlight is on Exit; ESC leaves the buttons as they were.
    EXPECT_EQ(pc.text(20, 31, 38), " Accept ");
    EXPECT_EQ(pc.attr(32, 20), 0x20);
    EXPECT_EQ(pc.text(20, 42, 49), "  Exit  ");
    EXPECT_EQ(pc.attr(44, 20), 0x2E);
    // 0xDC is the lower half block that draws the shadow beside the face in columns 42 to 49. A
    // pressed button would have its face here instead.
    EXPECT_EQ(pc.ch(50, 20), 0xDC) << "Exit stays raised";
}

TEST_F(MainWindowTest, EnterShowsThePressedButton) {
    struct Case {
        std::vector<uint16_t> keys;
        int nOldFace, nLabel;
        const char* psLabel;
        uint8_t bOldFaceAttr;
    };
    for (const Case& c :
         {Case{{kEnter}, 31, 33, "Accept", 0x70}, Case{{kTab, kEnter}, 42, 45, "Exit", 0x33}}) {
        // Each case needs its own machine, since the pressed button stays on the screen after
        // MainWindow returns. The fixture's pc is not used here.
        TestMachine one;
        FlowTypist keys(one);
        for (uint16_t k : c.keys) keys.type({k});
        CVetra v;
        v.MainWindow();
        SCOPED_TRACE(c.psLabel);
        // The face moved one column right onto its old shadow, the label
        // highlighted, and the shadow row under it cleared.
        EXPECT_EQ(one.ch(c.nOldFace, 20), ' ');
        EXPECT_EQ(one.attr(c.nOldFace, 20), c.bOldFaceAttr);
        EXPECT_EQ(one.attr(c.nOldFace + 1, 20), 0x20);
        EXPECT_EQ(one.text(20, c.nLabel, c.nLabel + int(std::string(c.psLabel).size()) - 1),
                  c.psLabel);
        EXPECT_EQ(one.attr(c.nLabel, 20), 0x2E);
        // For Accept the face moves from columns 31 to 38 to columns 32 to 39, so the former
        // shadow column 39 now has the colour of the face.
        EXPECT_EQ(one.attr(c.nOldFace + 8, 20), 0x20);
        EXPECT_TRUE(one.attrsAre(c.nOldFace + 1, 21, c.nOldFace + 8, 21, 0x33));
        EXPECT_EQ(one.text(21, c.nOldFace + 1, c.nOldFace + 8), std::string(8, ' '));
    }
}

TEST_F(MainWindowTest, ClosingScreenThanksTheUserInItsBox) {
    // The filler makes it visible whether the cells beside and below the box are really cleared.
    paintScreen(pc, 'x', 0x1E);
    vetra.ClosingScreen();

    EXPECT_EQ(screenText(pc, 2, 1, 31, 3),
              "┌────────────────────────────┐\n"
              "│Thank you for using TXVETRA.│\n"
              "└────────────────────────────┘");
    EXPECT_TRUE(pc.attrsAre(3, 2, 30, 2, 0x39));
    EXPECT_EQ(pc.attr(2, 1), 0x3F);
    // Columns 32 to 80, the 49 cells to the right of the box, must be blank as well.
    EXPECT_EQ(pc.text(2, 32, 80), std::string(49, ' '));
    EXPECT_TRUE(pc.attrsAre(1, 4, 80, 25, 0x07));
    EXPECT_EQ(pc.machine.console().cursorType(), plat::NORMALCURSOR);
    EXPECT_EQ(pc.out, "\n\n");
    EXPECT_EQ(ports.nAccesses, 0);
}

}  // namespace
