// The message box: a message in a box near the middle of the screen with a
// row of push buttons, answered with ENTER on a button or ESC.
#include <cstring>

#include "platform/platform.h"
#include "ui/dispctrl.h"

namespace {

struct BUTTON {
    const char* psLabel;
    BYTE bXPt;      // first of the 8 face columns
    BYTE bLabelPt;  // first column of the label, centred in the face
    BYTE bCode;     // choice code returned when it is pressed
};

struct BUTTON_SET {
    BYTE bCount;
    BUTTON astButton[3];
};

const BUTTON_SET kButtonSets[7] = {
    {1, {{"OK", 37, 40, MB_OK}}},
    {2, {{"OK", 31, 34, MB_OK}, {"CANCEL", 42, 43, MB_CANCEL}}},
    {2, {{"Yes", 31, 33, MB_YES}, {"No", 42, 45, MB_NO}}},
    {3, {{"Yes", 26, 28, MB_YES}, {"No", 37, 40, MB_NO}, {"Cancel", 48, 49, MB_CANCEL}}},
    {2, {{"Retry", 31, 32, MB_RETRY}, {"Cancel", 42, 43, MB_CANCEL}}},
    {3, {{"Abort", 26, 27, MB_ABORT}, {"Retry", 37, 38, MB_RETRY}, {"Ignore", 48, 49, MB_IGNORE}}},
    {2, {{"No", 31, 33, MB_NO}, {"Yes", 42, 45, MB_YES}}},
};

constexpr BYTE kXCenter = 40;
constexpr BYTE kYCenter = 12;
// A wrapped line ends after every character whose index is a multiple of this.
constexpr BYTE kLineBreak = 60;

}  // namespace

// Shows the message with button set bCtrlButton and returns the choice code
// of the pressed button, or MB_ESC. A set above 6 shows no buttons and
// returns MB_OK at once.
BYTE CDispCtl::MessageBox(const char* psMsgString, BYTE bBoxType, BYTE bBoxColor, BYTE bTextColor,
                          BYTE bBorder, BYTE bBorderColor, BYTE bShadowAttrib, BYTE bCtrlButton,
                          BYTE bButtonColor, BYTE bButtonLabelColor, BYTE bHighLightColor,
                          BYTE bTitleColor, const char* psTitleString) {
    if (!psMsgString) psMsgString = "";
    // The length is an 8-bit count; a longer message shows its first 255.
    const size_t nFullLength = std::strlen(psMsgString);
    const BYTE bMsgLength = BYTE(nFullLength > 255 ? 255 : nFullLength);

    BYTE bWidth, bLength, bXPoint, bYPoint;
    if (bMsgLength >= 60) {
        bWidth = 60;
        bLength = BYTE(bMsgLength / 60 + 3);
        bXPoint = 10;
        bYPoint = BYTE(kYCenter - bLength);
    } else {
        // An empty message takes the short-message rules like any other.
        if (bMsgLength <= 20 && (bCtrlButton == 1 || bCtrlButton == 2 || bCtrlButton == 4)) {
            bWidth = 24;
            bXPoint = 27;
        } else if (bMsgLength <= 30 && (bCtrlButton == 3 || bCtrlButton == 5)) {
            bWidth = 34;
            bXPoint = 22;
        } else {
            bWidth = bMsgLength;
            bXPoint = BYTE(kXCenter - bMsgLength / 2 - 1);
        }
        bLength = 3;
        bYPoint = BYTE(kYCenter - bLength / 2 - 1);
    }
    if (bBoxType != 0 && bBoxType != 1) bBoxType = 0;
    const BYTE bY_Button = BYTE(bYPoint + bLength + 1);

    if (bBoxType == 0)
        StandardBox(bXPoint, bYPoint, BYTE(bWidth + 4), BYTE(bLength + 4), bBoxColor, bBorder,
                    bBorderColor, bShadowAttrib, bTitleColor, psTitleString, 0);
    else
        PopUpBox(bXPoint, bYPoint, BYTE(bWidth + 4), BYTE(bLength + 4), 6, bBoxColor, bBorder,
                 bBorderColor, bShadowAttrib, bTitleColor, psTitleString, 0);

    const BYTE bTextAttr = BYTE((bBoxColor << 4) | bTextColor);
    const BYTE bXLeftRef =
        bMsgLength <= 30 ? BYTE(kXCenter - bMsgLength / 2 + 1) : BYTE(bXPoint + 2);
    int bXPt = bXLeftRef;
    int nRow = bYPoint + 2;
    for (int bChar = 0; bChar < bMsgLength; ++bChar) {
        PutCell(bXPt, nRow, BYTE(psMsgString[bChar]), bTextAttr);
        if (bChar % kLineBreak == 0 && bChar != 0) {
            bXPt = bXLeftRef;
            ++nRow;
        } else {
            ++bXPt;
        }
    }

    if (bCtrlButton > 6) return MB_OK;
    const BUTTON_SET& stSet = kButtonSets[bCtrlButton];
    BYTE bCurrentButton = 1;
    auto DrawRaised = [&]() {
        for (BYTE i = 0; i < stSet.bCount; ++i) {
            const BUTTON& stBtn = stSet.astButton[i];
            DrawButton(stBtn.bXPt, bY_Button, bButtonColor, bButtonLabelColor, bBoxColor,
                       bHighLightColor, stBtn.bLabelPt, stBtn.psLabel, 1,
                       i + 1 == bCurrentButton ? 1 : 0);
        }
    };
    DrawRaised();

    // Sets whose buttons also move with the arrow keys read the scan code too.
    const bool bArrows = bCtrlButton == 1 || bCtrlButton == 2 || bCtrlButton == 6;
    for (;;) {
        while (!KeyHit()) {
        }
        int nKey, nKeySecond = 0;
        if (bArrows) {
            const uint16_t nStroke = plat::readKey();
            nKey = nStroke & 0xFF;
            nKeySecond = nStroke >> 8;
        } else {
            nKey = Get_Character();
        }

        bool bMoved = false;
        if (bArrows) {
            if (nKey == KEY_TAB || nKeySecond == SCAN_LEFT || nKeySecond == SCAN_RIGHT) {
                bCurrentButton = bCurrentButton == 1 ? 2 : 1;
                bMoved = true;
            }
        } else if (bCtrlButton == 4) {
            if (nKey == KEY_TAB) {
                bCurrentButton = bCurrentButton == 1 ? 2 : 1;
                bMoved = true;
            }
        } else if (bCtrlButton == 3 || bCtrlButton == 5) {
            if (nKey == KEY_TAB) {
                bCurrentButton = bCurrentButton == 3 ? 1 : BYTE(bCurrentButton + 1);
                bMoved = true;
            }
        }
        if (bMoved) {
            DrawRaised();
            continue;
        }

        if (nKey == KEY_ENTER) {
            const BUTTON& stBtn = stSet.astButton[bCurrentButton - 1];
            PutCell(stBtn.bXPt, bY_Button, ' ', BYTE((bBoxColor << 4) | bBoxColor));
            const char* psLabel =
                bCtrlButton == 1 && stBtn.bCode == MB_CANCEL ? "Cancel" : stBtn.psLabel;
            DrawButton(BYTE(stBtn.bXPt + 1), bY_Button, bButtonColor, bButtonLabelColor, bBoxColor,
                       bHighLightColor, BYTE(stBtn.bLabelPt + 1), psLabel, 0,
                       bCtrlButton == 0 ? 0 : 1);
            plat::delayMs(100);
            return stBtn.bCode;
        }
        if (nKey == KEY_ESC) return MB_ESC;
    }
}
