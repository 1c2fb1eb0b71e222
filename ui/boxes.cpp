// Boxes of the toolkit: the box drawn at once, the box that opens from its
// centre, and the status line.
#include <cstring>

#include "platform/platform.h"
#include "ui/dispctrl.h"

namespace {

// Border characters: upper-left, upper-right, lower-left, lower-right,
// horizontal, vertical.
enum { kUL = 0, kUR = 1, kLL = 2, kLR = 3, kHoriz = 4, kVert = 5 };
const BYTE kSingleChars[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
const BYTE kDoubleChars[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

}  // namespace

// A filled box, optionally framed, with 3-D edge, shadow and title.
void CDispCtl::StandardBox(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bBoxColor,
                           BYTE bBorder, BYTE bBorderColor, BYTE bShadowAttrib, BYTE bTitleColor,
                           const char* psTitle, BYTE bBoxEffect) {
    BYTE abSingleChar[6], abDoubleChar[6];
    std::memcpy(abSingleChar, kSingleChars, sizeof abSingleChar);
    std::memcpy(abDoubleChar, kDoubleChars, sizeof abDoubleChar);
    const BYTE bXMax = BYTE(bLeftX + bWidth - 1);
    const BYTE bYMax = BYTE(bTopY + bLength - 1);

    const BYTE bAttr = BYTE((bBoxColor << 4) | bBorderColor);
    // The corner cells stored directly carry the border colour's low nibble only.
    const BYTE bDirect = BYTE((bBoxColor << 4) + (bBorderColor & 0x0F));
    plat::textattr(bAttr);
    for (int y = bTopY; y <= bYMax; ++y)
        for (int x = bLeftX; x <= bXMax; ++x) {
            if (x == 80 && y == 25)
                PokeCell(x, y, ' ', bDirect);
            else
                PutCell(x, y, ' ', bAttr);
        }

    const BYTE* pbDisplayChar = bBorder == 1 ? abSingleChar : abDoubleChar;
    if (bBorder == 1 || bBorder == 2) {
        for (int x = bLeftX + 1; x <= bXMax - 1; ++x) {
            PutCell(x, bTopY, pbDisplayChar[kHoriz], bAttr);
            PutCell(x, bYMax, pbDisplayChar[kHoriz], bAttr);
        }
        for (int y = bTopY + 1; y <= bYMax - 1; ++y) {
            PutCell(bLeftX, y, pbDisplayChar[kVert], bAttr);
            PutCell(bXMax, y, pbDisplayChar[kVert], bAttr);
        }
        PutCell(bLeftX, bTopY, pbDisplayChar[kUL], bAttr);
        PutCell(bXMax, bTopY, pbDisplayChar[kUR], bAttr);
        PutCell(bLeftX, bYMax, pbDisplayChar[kLL], bAttr);
        PokeCell(bXMax, bYMax, pbDisplayChar[kLR], bDirect);
    }

    FinishBox(bLeftX, bTopY, bWidth, bLength, bXMax, bYMax, bBoxColor, bShadowAttrib, bTitleColor,
              psTitle, bBoxEffect);
}

// The same box drawn as an animation: a two-column strip in the centre, then
// the frame edges move outward one column per side per step, bDelay ms each.
// Leaves the text cursor hidden.
void CDispCtl::PopUpBox(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bDelay,
                        BYTE bBoxColor, BYTE bBorder, BYTE bBorderColor, BYTE bShadowAttrib,
                        BYTE bTitleColor, const char* psTitle, BYTE bBoxEffect) {
    BYTE abSingleChar[6], abDoubleChar[6];
    std::memcpy(abSingleChar, kSingleChars, sizeof abSingleChar);
    std::memcpy(abDoubleChar, kDoubleChars, sizeof abDoubleChar);
    plat::setcursortype(plat::NOCURSOR);

    if (bLeftX < 1) bLeftX = 1;
    if (bLeftX > 80) bLeftX = 80;
    if (bTopY < 1) bTopY = 1;
    if (bTopY > 25) bTopY = 25;

    // Minimum sizes and keeping a titled box inside column 80.
    const int nTitleLen = psTitle ? int(std::strlen(psTitle)) : 0;
    if (!psTitle && (bWidth < 5 || bLength < 2)) {
        if (bWidth < 5) bWidth = 5;
        if (bLength < 2) bLength = 2;
    } else if (psTitle && (bWidth < 5 || bLength < 2)) {
        if (bWidth < 5) bWidth = BYTE(nTitleLen + 6);
        if (bLength < 3) bLength = 3;
    } else if (psTitle && bLeftX + bWidth > 80) {
        if (bLeftX == 80) {
            // A title too long for the screen still starts at column 1.
            const int nWidth = nTitleLen + 6 < 80 ? nTitleLen + 6 : 80;
            bWidth = BYTE(nWidth);
            bLeftX = BYTE(81 - nWidth);
        } else {
            // Column 1 included: such a box is cut to the full screen width.
            bWidth = BYTE(81 - bLeftX);
        }
        if (bLength < 3) bLength = 3;
    }
    // An untitled box wider than the screen ends in column 80, moved left
    // where that would leave it narrower than the minimum; what falls off
    // the screen (its shadow) is not drawn.
    if (!psTitle && bLeftX + bWidth - 1 > 80) {
        bWidth = BYTE(81 - bLeftX);
        if (bWidth < 5) {
            bWidth = 5;
            bLeftX = 76;
        }
    }

    BYTE bXMax = BYTE(bLeftX + bWidth - 1);
    BYTE bYMax = BYTE(bTopY + bLength - 1);
    if (bTopY + bLength - 1 > 25) {
        // Keep the shadow row on the screen when the box leaves room for it.
        const int nLastRow = bShadowAttrib == 1 && bTopY < 24 ? 24 : 25;
        bYMax = BYTE(nLastRow);
        bLength = BYTE(nLastRow - bTopY + 1);
    }

    const int bXCenter = bLeftX + bWidth / 2 - 1;
    const BYTE bAttr = BYTE((bBoxColor << 4) | bBorderColor);
    const BYTE bDirect = BYTE((bBoxColor << 4) + (bBorderColor & 0x0F));
    plat::textattr(bAttr);
    const BYTE* pbDisplayChar = bBorder == 1 ? abSingleChar : abDoubleChar;
    const bool bFramed = bBorder == 1 || bBorder == 2;
    auto Glyph = [&](int nIndex) -> BYTE { return bFramed ? pbDisplayChar[nIndex] : BYTE(' '); };

    // An inner column: the horizontal line on the top and bottom rows.
    auto InnerCell = [&](int x, int y) {
        PutCell(x, y, (y == bTopY || y == bYMax) ? Glyph(kHoriz) : BYTE(' '), bAttr);
    };

    for (int x = bXCenter; x <= bXCenter + 1; ++x)
        for (int y = bTopY; y <= bYMax; ++y) InnerCell(x, y);

    const int bLeftSide = bXCenter - 1;
    const int bRightSide = bXCenter + 2;
    int nLeft = bLeftSide;
    int nRight = bRightSide;
    while ((nLeft >= bLeftX && nLeft <= bLeftSide) || (nRight >= bRightSide && nRight <= bXMax)) {
        for (int y = bTopY; y <= bYMax; ++y) {
            if (nLeft >= bLeftX) {
                const BYTE c = y == bTopY ? Glyph(kUL) : y == bYMax ? Glyph(kLL) : Glyph(kVert);
                PutCell(nLeft, y, c, bAttr);
            }
            if (nRight <= bXMax) {
                if (y == bYMax)
                    PokeCell(nRight, y, Glyph(kLR), bDirect);
                else
                    PutCell(nRight, y, y == bTopY ? Glyph(kUR) : Glyph(kVert), bAttr);
            }
        }
        plat::delayMs(bDelay);
        if (!(nLeft <= bLeftX && nRight >= bXMax)) {
            for (int y = bTopY; y <= bYMax; ++y) {
                if (nLeft > bLeftX) InnerCell(nLeft, y);
                if (nRight < bXMax) InnerCell(nRight, y);
            }
        }
        --nLeft;
        ++nRight;
    }

    FinishBox(bLeftX, bTopY, bWidth, bLength, bXMax, bYMax, bBoxColor, bShadowAttrib, bTitleColor,
              psTitle, bBoxEffect);
}

// 3-D edge in black on the box colour, drop shadow and title.
void CDispCtl::FinishBox(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bXMax, BYTE bYMax,
                         BYTE bBoxColor, BYTE bShadowAttrib, BYTE bTitleColor, const char* psTitle,
                         BYTE bBoxEffect) {
    if (bBoxEffect == 1)
        MakeItEmboss(bLeftX, bTopY, bWidth, bLength, BYTE(bBoxColor << 4));
    else if (bBoxEffect == 2)
        MakeItSunken(bLeftX, bTopY, bWidth, bLength, BYTE(bBoxColor << 4));
    if (bShadowAttrib == 1) DrawBoxShadow(bLeftX, bTopY, bXMax, bYMax);
    if (psTitle) PrintBoxTitle(bLeftX, bTopY, bXMax, bBoxColor, bTitleColor, psTitle);
}

// The status line: row 25 blank in bBoxColor, the text from column 2.
void CDispCtl::TaskBarMenu(const char* bMsgStr, BYTE bBoxColor, BYTE bTextColor) {
    StandardBox(1, 25, 80, 1, bBoxColor, 0, 0, 0, 0, nullptr, 0);
    PutText(2, 25, bMsgStr, BYTE((bBoxColor << 4) | bTextColor));
}
