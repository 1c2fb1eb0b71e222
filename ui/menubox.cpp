// The menu box: a framed list of lines, split into groups by divider lines,
// with a highlight bar moved by the cursor keys and a window that scrolls
// when the list is longer than the box.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "ui/dispctrl.h"

namespace {

constexpr int kMaxElementLen = 78;
// Lines that fit between the frame rows of a box of the full screen height.
constexpr int kMaxVisible = 23;
constexpr int16_t kDivider = -1;

}  // namespace

// Lets the user pick an element. Returns its index for ENTER, plus 100, 110
// or 120 for F1, F2 or F4, and -1 for ESC; 0 at once, with nothing drawn,
// when an element is longer than 78 characters.
int16_t CDispCtl::MenuBox(BYTE bLeftX, BYTE bTopY, BYTE bBoxColor, BYTE bTextColor,
                          BYTE bBorderColor, BYTE bShadowAttrib, const char* psTitle,
                          const char* const* sMenuElements, int16_t nTotalNumOfElements,
                          int8_t bNumOfDispElements, int16_t nNumOfGrp,
                          const int16_t* nElementsPerGrp, BYTE bCursorColor) {
    if (nTotalNumOfElements < 1 || !sMenuElements) return -1;  // nothing to choose from
    if (nNumOfGrp < 1) nNumOfGrp = 1;

    // The display lines: each element's index, kDivider between groups. The
    // group counts are trusted only as far as the elements reach; elements
    // the counts leave out join the last group.
    std::vector<int16_t> anLine;
    int16_t nNext = 0;
    for (int g = 0; g < nNumOfGrp; ++g) {
        if (g > 0) anLine.push_back(kDivider);
        int nCount = nElementsPerGrp ? nElementsPerGrp[g] : nTotalNumOfElements;
        if (g == nNumOfGrp - 1) nCount = nTotalNumOfElements - nNext;
        for (int i = 0; i < nCount && nNext < nTotalNumOfElements; ++i) anLine.push_back(nNext++);
    }
    const int nLines = int(anLine.size());

    int nDisp = bNumOfDispElements;
    if (nDisp > nLines) nDisp = nLines;
    if (nDisp < 1) nDisp = 1;
    const BYTE bLength = BYTE(nDisp > kMaxVisible ? 25 : nDisp + 2);
    // Visible lines stay above the bottom frame row, where PopUpBox puts it
    // for a box that would reach below the screen.
    if (nDisp > kMaxVisible) nDisp = kMaxVisible;
    int nFrameRow = bTopY + bLength - 1;
    if (nFrameRow > 25) nFrameRow = bShadowAttrib == 1 && bTopY < 24 ? 24 : 25;
    if (nDisp > nFrameRow - bTopY - 1)
        nDisp = nFrameRow - bTopY - 1 > 0 ? nFrameRow - bTopY - 1 : 1;

    int nElemMaxLen = 0;
    for (int i = 0; i < nTotalNumOfElements; ++i) {
        const int nLen = sMenuElements[i] ? int(std::strlen(sMenuElements[i])) : 0;
        if (nLen > kMaxElementLen) return 0;
        if (nLen > nElemMaxLen) nElemMaxLen = nLen;
    }
    const BYTE bElemMaxLen = BYTE(nElemMaxLen);
    const int nTitleLen = psTitle ? int(std::strlen(psTitle)) : 0;
    BYTE bWidth = BYTE(bElemMaxLen + 2);
    int bTextX = bLeftX;
    if (nTitleLen > bElemMaxLen) {
        bWidth = BYTE(nTitleLen + (nTitleLen % 2 == 0 ? 4 : 5));
        bTextX = 40 - bElemMaxLen / 2;
    }

    plat::setcursortype(plat::NOCURSOR);
    PopUpBox(bLeftX, bTopY, bWidth, bLength, 0, bBoxColor, 1, bBorderColor, bShadowAttrib,
             bTextColor, psTitle, 0);

    const BYTE bTextAttr = BYTE((bBoxColor << 4) | bTextColor);
    const BYTE bBarAttr = BYTE((bCursorColor << 4) | bTextColor);
    const BYTE bBlankAttr = BYTE((bBoxColor << 4) | bBoxColor);
    const int nInnerLeft = bLeftX + 1;
    const int nInnerRight = bLeftX + bWidth - 2;
    const std::string sDivider(bWidth >= 2 ? size_t(bWidth - 2) : 0, '-');

    auto ElementText = [&](int16_t nElement) {
        return sMenuElements[nElement] ? sMenuElements[nElement] : "";
    };
    auto Fill = [&](int nRow, BYTE bAttr) {
        for (int x = nInnerLeft; x <= nInnerRight; ++x) PutCell(x, nRow, ' ', bAttr);
    };
    // Display line nLine on screen row nRow, in the text attribute.
    auto DrawLine = [&](int nLine, int nRow) {
        if (anLine[nLine] == kDivider)
            PutText(nInnerLeft, nRow, sDivider.c_str(), bTextAttr);
        else
            PutText(bTextX + 1, nRow, ElementText(anLine[nLine]), bTextAttr);
    };
    auto ElementRow = [&](int nCurrentElement, BYTE bAttr, int nRow) {
        Fill(nRow, bAttr);
        PutText(bTextX + 1, nRow, ElementText(int16_t(nCurrentElement)), bAttr);
    };
    auto LineOf = [&](int nElement) {
        for (int i = 0; i < nLines; ++i)
            if (anLine[i] == nElement) return i;
        return 0;
    };

    int nTop = 0;  // first visible display line
    for (int k = 0; k < nDisp; ++k) DrawLine(k, bTopY + k + 1);
    int nCurrentElement = 0;
    int bYOffset = LineOf(0) - nTop;
    ElementRow(nCurrentElement, bBarAttr, bTopY + bYOffset + 1);

    const int nLastElement = nTotalNumOfElements - 1;
    for (;;) {
        const uint16_t nStroke = plat::readKey();
        const int nKey = nStroke & 0xFF;
        const int nScan = nStroke >> 8;
        if (nKey == KEY_ENTER) return int16_t(nCurrentElement);
        if (nKey == KEY_ESC) return -1;
        if (nScan == SCAN_F1) return int16_t(nCurrentElement + 100);
        if (nScan == SCAN_F2) return int16_t(nCurrentElement + 110);
        if (nScan == SCAN_F4) return int16_t(nCurrentElement + 120);
        if (nScan != SCAN_DOWN && nScan != SCAN_UP && nScan != SCAN_PGUP && nScan != SCAN_PGDN)
            continue;

        ElementRow(nCurrentElement, bTextAttr, bTopY + bYOffset + 1);
        const int nOldTop = nTop;
        bool bJumped = false;  // a wrap or a page key: the window is redrawn
        const int nEndTop = nLines - nDisp;
        if (nScan == SCAN_DOWN) {
            if (nCurrentElement == nLastElement) {
                nCurrentElement = 0;
                nTop = 0;
                bJumped = true;
            } else {
                ++nCurrentElement;
            }
        } else if (nScan == SCAN_UP) {
            if (nCurrentElement == 0) {
                nCurrentElement = nLastElement;
                nTop = nEndTop;
                bJumped = true;
            } else {
                --nCurrentElement;
            }
        } else if (nScan == SCAN_PGUP) {
            nCurrentElement = 0;
            nTop = 0;
            bJumped = true;
        } else {
            nCurrentElement = nLastElement;
            nTop = nEndTop;
            bJumped = true;
        }

        // Scroll as little as brings the current element back into view.
        const int nLine = LineOf(nCurrentElement);
        if (nLine >= nTop + nDisp) nTop = nLine - nDisp + 1;
        if (nLine < nTop) nTop = nLine;
        bYOffset = nLine - nTop;

        if (bJumped || nTop != nOldTop) {
            for (int k = 0; k < nDisp; ++k) {
                Fill(bTopY + k + 1, bBlankAttr);
                DrawLine(nTop + k, bTopY + k + 1);
            }
        }
        ElementRow(nCurrentElement, bBarAttr, bTopY + bYOffset + 1);
    }
}
