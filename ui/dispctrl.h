// CDispCtl: the text-mode toolkit. Draws straight onto the 80 x 25 colour
// text screen through the console services: attributes, 3-D edges, shadows,
// titles, push buttons, boxes, the status line, message boxes and menus.
// Holds no data; any code may make a short-lived one.
#pragma once

#include <cstdint>

#include "ata/htf.h"

// Choice codes of MessageBox.
enum : BYTE {
    MB_OK = 0,
    MB_CANCEL = 1,
    MB_YES = 2,
    MB_NO = 3,
    MB_RETRY = 4,
    MB_ABORT = 5,
    MB_IGNORE = 6,
    MB_ESC = 27,
};

// Keys as the BIOS reports them.
enum : BYTE {
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESC = 27,
    SCAN_F1 = 0x3B,
    SCAN_F2 = 0x3C,
    SCAN_F4 = 0x3E,
    SCAN_F10 = 0x44,
    SCAN_UP = 0x48,
    SCAN_PGUP = 0x49,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_DOWN = 0x50,
    SCAN_PGDN = 0x51,
};

class CDispCtl {
public:
    CDispCtl() {}
    ~CDispCtl() {}

    // ---- primitives
    int KeyHit();
    int Get_Character();
    void TextAttr(BYTE bAttr);
    void ChangeAttrib(int16_t nX1, int16_t nY1, int16_t nX2, int16_t nY2, BYTE bAttrib);
    void MakeItEmboss(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bAttrib);
    void MakeItSunken(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bAttrib);
    void DrawBoxShadow(BYTE bLeftX, BYTE bTopY, BYTE bXMax, BYTE bYMax);
    void PrintBoxTitle(BYTE bLeftX, BYTE bTopY, BYTE bXMax, BYTE bBoxColor, BYTE bTitleColor,
                       const char* psTitle);
    void DrawButton(BYTE bXPt, BYTE bY_Button, BYTE bButtonColor, BYTE bButtonLabelColor,
                    BYTE bBackgroundColor, BYTE bHighLightColor, BYTE bLabelPt, const char* psLabel,
                    BYTE bButtonShadow, BYTE bHighLight);

    // ---- boxes
    void StandardBox(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bBoxColor,
                     BYTE bBorder, BYTE bBorderColor, BYTE bShadowAttrib, BYTE bTitleColor,
                     const char* psTitle, BYTE bBoxEffect);
    void PopUpBox(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bDelay, BYTE bBoxColor,
                  BYTE bBorder, BYTE bBorderColor, BYTE bShadowAttrib, BYTE bTitleColor,
                  const char* psTitle, BYTE bBoxEffect);
    void TaskBarMenu(const char* bMsgStr, BYTE bBoxColor, BYTE bTextColor);

    // ---- dialogs
    BYTE MessageBox(const char* psMsgString, BYTE bBoxType, BYTE bBoxColor, BYTE bTextColor,
                    BYTE bBorder, BYTE bBorderColor, BYTE bShadowAttrib, BYTE bCtrlButton,
                    BYTE bButtonColor, BYTE bButtonLabelColor, BYTE bHighLightColor,
                    BYTE bTitleColor, const char* psTitleString);
    int16_t MenuBox(BYTE bLeftX, BYTE bTopY, BYTE bBoxColor, BYTE bTextColor, BYTE bBorderColor,
                    BYTE bShadowAttrib, const char* psTitle, const char* const* sMenuElements,
                    int16_t nTotalNumOfElements, int8_t bNumOfDispElements, int16_t nNumOfGrp,
                    const int16_t* nElementsPerGrp, BYTE bCursorColor);

private:
    // One cell through the console: cursor move, then a one-character write
    // in bAttr. Cells off the screen are skipped rather than written at a
    // stale cursor, and (80, 25) is stored directly because writing it
    // through the console would scroll the screen.
    static void PutCell(int x, int y, BYTE c, BYTE bAttr);
    // A string from (x, y) along the row, one PutCell per character.
    static void PutText(int x, int y, const char* s, BYTE bAttr);
    // Moves the cursor to (x, y) and stores the cell straight into video
    // memory; nothing happens off the screen.
    static void PokeCell(int x, int y, BYTE c, BYTE bAttr);
    // The last steps of both boxes: the 3-D edge, the shadow, the title.
    void FinishBox(BYTE bLeftX, BYTE bTopY, BYTE bWidth, BYTE bLength, BYTE bXMax, BYTE bYMax,
                   BYTE bBoxColor, BYTE bShadowAttrib, BYTE bTitleColor, const char* psTitle,
                   BYTE bBoxEffect);
};
