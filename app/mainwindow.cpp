// The first and the last screen: the warranty disclaimer the user must
// accept before any drive is touched, and the closing box.
#include <string_view>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

// Row 4 and 5: the title and its underline; rows 6 to 18: the body. Every
// line is written as stored, from column 7.
constexpr std::string_view kDisclaimer[15] = {
    "                         D I S C L A I M E R                 ",
    "                         - - - - - - - - - -                         ",
    " THE TX-IDE VETRA DISK CHECK TOOL ( TXVETRA TOOL ) IS PROVIDED  ",
    " \"AS IS\" WITHOUT WARRANTY OF ANY KIND, EITHER EXPRESSED OR IMPLIED,",
    " INCLUDING BUT NOT LIMITED TO THE IMPLIED WARRANTIES OF            ",
    " MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. THE ENTIRE  ",
    " RISK AS TO THE QUALITY AND PERFORMANCE OF THE PROGRAM IS WITH YOU.",
    " IN NO EVENT WILL TAMBRIX CORPORATION, ITS SUBSIDIARIES OR THE     ",
    " AUTHOR OF THE PROGRAM BE LIABLE TO YOU FOR ANY DAMAGES, INCLUDING ",
    " ANY GENERAL, SPECIAL, INCIDENTAL OR CONSEQUENTIAL DAMAGES ARISING ",
    " OUT OF THE USE OR INABILITY TO USE THE PROGRAM (INCLUDING BUT NOT ",
    " LIMITED TO LOSS OF PROFIT OR SAVINGS, LOSS OF DATA, OR FAILURE OF ",
    " THE PROGRAM TO OPERATE WITH ANY OTHER PROGRAMS), EVEN IF          ",
    " TAMBRIX CORPORATION OR ITS SUBSIDIARIES HAVE BEEN ADVISED OF THE  ",
    " POSSIBILITY OF SUCH DAMAGES.      ",
};

// The layout the screen was designed around: fixed line lengths, the body
// in capitals and indented by one space.
constexpr bool BodyLineFits(int nLine) {
    const std::string_view s = kDisclaimer[nLine];
    const size_t nWant = nLine == 2 ? 64 : nLine == 14 ? 35 : 67;
    if (s.size() != nWant || s[0] != ' ') return false;
    for (char c : s)
        if (c >= 'a' && c <= 'z') return false;
    return true;
}
constexpr bool DisclaimerFits() {
    // Title and underline both have 25 leading blanks and so begin in column 7 + 25 = 32. They
    // differ in trailing blanks, which gives 61 and 69 characters.
    if (kDisclaimer[0].size() != 61 || kDisclaimer[1].size() != 69) return false;
    for (int n = 2; n < 15; ++n)
        if (!BodyLineFits(n)) return false;
    return true;
}
static_assert(DisclaimerFits(), "disclaimer lines out of their layout");

// Where the names stand in the wording above (first and last column).
constexpr std::string_view kProduct = "TX-IDE VETRA DISK CHECK TOOL ( TXVETRA TOOL )";
constexpr std::string_view kCompany = "TAMBRIX CORPORATION";
constexpr int kTextX = 7;
constexpr int ColumnOf(int nLine, std::string_view sName) {
    return kTextX + int(kDisclaimer[nLine].find(sName));
}
// ColumnOf does not test for npos and would return a wrong column for a missing name. These three
// checks stop the build when the wording and the names no longer match.
static_assert(kDisclaimer[2].find(kProduct) != std::string_view::npos);
static_assert(kDisclaimer[7].find(kCompany) != std::string_view::npos);
static_assert(kDisclaimer[13].find(kCompany) != std::string_view::npos);

// These number the selected button and are not the result of MainWindow, which is 1 for accept and
// 0 for exit.
enum : BYTE { BUTTON_ACCEPT = 1, BUTTON_EXIT = 2 };
constexpr BYTE kButtonRow = 20;

}  // namespace

// Returns with the cursor still hidden; ClosingScreen is what turns it on again.
BYTE CVetra::MainWindow() {
    int8_t bCurrentButton = BUTTON_ACCEPT;

    plat::setcursortype(plat::NOCURSOR);
    plat::textattr(0x33);
    plat::clrscr();
    // Keys typed before the screen stood must not choose a button.
    while (KeyHit()) plat::readKey();

    TaskBarMenu("ENTER Accept   ESC Quit   TAB Change Selection", 7, 4);
    // The columns belong to the menu text above, which starts in column 2: "Accept" is 8 to 13,
    // "Quit" 21 to 24 and "Change Selection" 32 to 47. Other wording needs other columns here.
    ChangeAttrib(8, 25, 13, 25, 0x70);
    ChangeAttrib(21, 25, 24, 25, 0x70);
    ChangeAttrib(32, 25, 47, 25, 0x70);

    PopUpBox(3, 2, 76, 22, 7, 3, 1, 11, 0, 0, nullptr, 1);
    StandardBox(5, 3, 72, 20, 3, 1, 11, 0, 0, nullptr, 2);

    plat::textattr(0x30);
    for (int nLine = 0; nLine < 15; ++nLine) {
        plat::gotoxy(kTextX, 4 + nLine);
        // cputs needs a terminated string. data() gives one because each view in the table spans a
        // whole literal; a view cut out of a longer text would print on past its end.
        plat::cputs(kDisclaimer[nLine].data());
    }

    // Colouring follows the text, because writing the lines in 0x30 would overwrite it.
    ChangeAttrib(28, 4, 52, 4, 0x3E);
    ChangeAttrib(ColumnOf(2, kProduct), 6, ColumnOf(2, kProduct) + int(kProduct.size()) - 1, 6,
                 0x3F);
    ChangeAttrib(ColumnOf(7, kCompany), 11, ColumnOf(7, kCompany) + int(kCompany.size()) - 1, 11,
                 0x3F);
    ChangeAttrib(ColumnOf(13, kCompany), 17, ColumnOf(13, kCompany) + int(kCompany.size()) - 1, 17,
                 0x3F);

    // Both buttons are drawn each time, since a change of selection also takes the highlight off
    // the other one.
    auto drawButtons = [&] {
        DrawButton(31, kButtonRow, 2, 0, 3, 14, 32, "Accept", 1, bCurrentButton == BUTTON_ACCEPT);
        DrawButton(42, kButtonRow, 2, 0, 3, 14, 44, "Exit", 1, bCurrentButton == BUTTON_EXIT);
    };
    drawButtons();

    for (;;) {
        while (!KeyHit()) {
        }
        const uint16_t nKey = plat::readKey();
        const BYTE bSingleChar = BYTE(nKey & 0xFF);
        const BYTE bSecondChar = BYTE(nKey >> 8);

        // Arrow keys are known by the scan code in the high byte, Tab by its character in the low
        // byte. With two buttons, either direction is the same toggle.
        if (bSingleChar == KEY_TAB || bSecondChar == SCAN_LEFT || bSecondChar == SCAN_RIGHT) {
            bCurrentButton = bCurrentButton == BUTTON_ACCEPT ? BUTTON_EXIT : BUTTON_ACCEPT;
            drawButtons();
        } else if (bSingleChar == KEY_ENTER && bCurrentButton == BUTTON_ACCEPT) {
            // The pressed look: the button moves one column to the right, so its old left column
            // 31 must be blanked first. The delay keeps it visible before the screen goes.
            plat::textattr(0x70);
            plat::gotoxy(31, kButtonRow);
            plat::putch(' ');
            DrawButton(32, kButtonRow, 2, 0, 3, 14, 33, "Accept", 0, 1);
            plat::delayMs(50);
            return 1;
        } else if (bSingleChar == KEY_ENTER) {
            plat::textattr(0x33);
            plat::gotoxy(42, kButtonRow);
            plat::putch(' ');
            DrawButton(43, kButtonRow, 2, 0, 3, 14, 45, "Exit", 0, 1);
            plat::delayMs(50);
            return 0;
        } else if (bSingleChar == KEY_ESC) {
            // Esc refuses whichever button is selected.
            return 0;
        }
    }
}

void CVetra::ClosingScreen() {
    plat::textattr(0x07);
    plat::clrscr();
    plat::setcursortype(plat::NORMALCURSOR);
    StandardBox(2, 1, 30, 3, 3, 1, 15, 0, 0, nullptr, 1);
    plat::textattr(0x39);
    plat::gotoxy(3, 2);
    // The 28 characters fill columns 3 to 30, the whole inside of the box, so a longer text would
    // run over its right edge.
    plat::cputs("Thank you for using TXVETRA.");
    // Leaves the cursor below the box for whatever runs next.
    plat::stdoutWrite("\n\n");
}
