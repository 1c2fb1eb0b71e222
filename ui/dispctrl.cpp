// Screen primitives of the toolkit: keyboard calls, attribute painting,
// 3-D edges, drop shadows, box titles and push buttons.
#include "ui/dispctrl.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int kCols = 80;
constexpr int kRows = 25;

bool OnScreen(int x, int y) { return x >= 1 && x <= kCols && y >= 1 && y <= kRows; }

size_t CellOffset(int x, int y) { return (size_t(y - 1) * kCols + size_t(x - 1)) * 2; }

}  // namespace

// ---- cell writers shared by the toolkit

void CDispCtl::PutCell(int x, int y, BYTE c, BYTE bAttr) {
    if (!OnScreen(x, y)) return;
    if (x == kCols && y == kRows) {
        PokeCell(x, y, c, bAttr);
        return;
    }
    plat::textattr(bAttr);
    plat::gotoxy(x, y);
    plat::putch(c);
}

void CDispCtl::PutText(int x, int y, const char* s, BYTE bAttr) {
    if (!s) return;
    for (; *s; ++s, ++x) PutCell(x, y, BYTE(*s), bAttr);
}

void CDispCtl::PokeCell(int x, int y, BYTE c, BYTE bAttr) {
    if (!OnScreen(x, y)) return;
    plat::gotoxy(x, y);
    uint8_t* cell = plat::videoMemory() + CellOffset(x, y);
    cell[0] = c;
    cell[1] = bAttr;
}

// ---- keyboard

// 1 when a keystroke is waiting (it stays in the buffer), else 0.
int CDispCtl::KeyHit() { return plat::keyWaiting() ? 1 : 0; }

// Waits for the next keystroke and returns its ASCII byte; keys without one
// (arrows, function keys) give 0.
int CDispCtl::Get_Character() { return plat::readKey() & 0xFF; }

// ---- attributes

// Recolours the cell under the cursor; its character and the cursor stay.
void CDispCtl::TextAttr(BYTE bAttr) {
    const int x = plat::wherex();
    const int y = plat::wherey();
    if (!OnScreen(x, y)) return;
    plat::videoMemory()[CellOffset(x, y) + 1] = bAttr;
}

// Recolours the rectangle row by row; the cursor ends on the last cell.
void CDispCtl::ChangeAttrib(int16_t nX1, int16_t nY1, int16_t nX2, int16_t nY2, BYTE bAttrib) {
    for (int y = nY1; y <= nY2; ++y)
        for (int x = nX1; x <= nX2; ++x) {
            if (!OnScreen(x, y)) continue;
            plat::gotoxy(x, y);
            TextAttr(bAttrib);
        }
}

// Raised look: the bottom row without its corners, then the whole right
// column.
void CDispCtl::MakeItEmboss(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bAttrib) {
    const int bottom = bTopY + bLength - 1;
    const int right = bLeftX + bWidth - 1;
    ChangeAttrib(int16_t(bLeftX + 1), int16_t(bottom), int16_t(bLeftX + bWidth - 2),
                 int16_t(bottom), bAttrib);
    ChangeAttrib(int16_t(right), int16_t(bTopY), int16_t(right), int16_t(bottom), bAttrib);
}

// Sunken look: the top row without its corners, then the whole left column.
void CDispCtl::MakeItSunken(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bAttrib) {
    const int bottom = bTopY + bLength - 1;
    ChangeAttrib(int16_t(bLeftX + 1), int16_t(bTopY), int16_t(bLeftX + bWidth - 2), int16_t(bTopY),
                 bAttrib);
    ChangeAttrib(int16_t(bLeftX), int16_t(bTopY), int16_t(bLeftX), int16_t(bottom), bAttrib);
}

// ---- shadow, title, button

// Black cells one row below and two columns right of the box, offset by two
// columns and one row.
void CDispCtl::DrawBoxShadow(BYTE bLeftX, BYTE bTopY, BYTE bXMax, BYTE bYMax) {
    constexpr BYTE kShadow = 0x07;
    for (int x = bLeftX + 2; x <= bXMax + 1; ++x) PutCell(x, bYMax + 1, ' ', kShadow);
    for (int y = bTopY + 1; y <= bYMax + 1; ++y) PutCell(bXMax + 1, y, ' ', kShadow);
    for (int y = bTopY + 1; y <= bYMax + 1; ++y) PutCell(bXMax + 2, y, ' ', kShadow);
}

// Centres the title on the top border with a blank on either side of it.
void CDispCtl::PrintBoxTitle(BYTE bLeftX, BYTE bTopY, BYTE bXMax, BYTE bBoxColor, BYTE bTitleColor,
                             const char* psTitle) {
    if (!psTitle) return;
    const BYTE bCenter = BYTE((bXMax - bLeftX) / 2 - int(std::strlen(psTitle) / 2));
    const BYTE bAttr = BYTE((bBoxColor << 4) | bTitleColor);
    const int x = bLeftX + bCenter;
    PutCell(x - 1, bTopY, ' ', bAttr);
    PutText(x, bTopY, psTitle, bAttr);
    PutCell(x + int(std::strlen(psTitle)), bTopY, ' ', bAttr);
}

// An 8-column button face; raised (bButtonShadow 1) with a half-cell shadow
// right of and below it, pressed (0) with the row below cleared.
void CDispCtl::DrawButton(BYTE bXPt, BYTE bY_Button, BYTE bButtonColor, BYTE bButtonLabelColor,
                          BYTE bBackgroundColor, BYTE bHighLightColor, BYTE bLabelPt,
                          const char* psLabel, BYTE bButtonShadow, BYTE bHighLight) {
    constexpr BYTE kLowerHalf = 0xDC;
    const BYTE bFace = BYTE((bButtonColor << 4) | bButtonLabelColor);
    for (int x = bXPt; x <= bXPt + 7; ++x) PutCell(x, bY_Button, ' ', bFace);

    if (bButtonShadow == 1) {
        for (int x = bXPt + 1; x <= bXPt + 8; ++x)
            PutCell(x, bY_Button + 1, kLowerHalf, bBackgroundColor);
        PutCell(bXPt + 8, bY_Button, kLowerHalf, BYTE(bBackgroundColor << 4));
    } else if (bButtonShadow == 0) {
        const BYTE bErase = BYTE((bBackgroundColor << 4) | bBackgroundColor);
        for (int x = bXPt; x <= bXPt + 7; ++x) PutCell(x, bY_Button + 1, ' ', bErase);
    }

    const BYTE bLabel =
        BYTE((bButtonColor << 4) | (bHighLight == 1 ? bHighLightColor : bButtonLabelColor));
    PutText(bLabelPt, bY_Button, psLabel, bLabel);
}
