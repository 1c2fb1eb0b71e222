// The three small services the tests, sequences and writers share: the F10
// abort question, the real-time-clock reader and the DOS critical-error
// handler.
#include <cstdio>
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

// Texts of the DOS critical-error codes 0 to 12.
const char* const msg_str[13] = {
    "Disk is write-protected",
    "Unknown unit",
    "Drive not ready",
    "Unknown command",
    "CRC data error",
    "Bad structure length",
    "Seek error",
    "Unknown media type",
    "Sector not found",
    "Printer out of paper",
    "Device Write Fault",
    "Device Read Fault",
    "General device failure",
};

constexpr size_t kScreenBytes = 80 * 25 * 2;

// Writes psText at (x, 25) of the status line in bAttr.
void StatusText(int x, BYTE bAttr, const char* psText) {
    plat::textattr(bAttr);
    plat::gotoxy(x, 25);
    plat::cputs(psText);
}

}  // namespace

BYTE CVetra::StopKeyPressed() {
    if (!KeyHit()) return 0;
    const uint16_t nKey = plat::readKey();
    // Every other key is taken out of the buffer and forgotten, so keys
    // typed during a test never reach the dialogs after it.
    if ((nKey & 0xFF) != 0) return 0;
    if ((nKey >> 8) != SCAN_F10) return 0;

    // Without memory for the copy the question is still asked; the screen
    // then keeps it until something is drawn over it.
    BYTE* pScreen = static_cast<BYTE*>(plat::zalloc(kScreenBytes));
    if (pScreen) plat::gettext(1, 1, 80, 25, pScreen);

    StandardBox(1, 25, 80, 1, 7, 0, 0, 0, 0, nullptr, 0);
    StatusText(2, 0x74, "ENTER");
    StatusText(8, 0x70, "Yes");
    StatusText(15, 0x74, "ESC");
    StatusText(19, 0x70, "No");
    const BYTE bAnswer =
        MessageBox("Are you sure you want to quit?", 1, 7, 1, 2, 14, 1, 2, 2, 0, 14, 14, nullptr);

    if (pScreen) {
        plat::puttext(1, 1, 80, 25, pScreen);
        plat::zfree(pScreen);
    }
    return bAnswer == MB_YES ? 1 : 0;
}

void CVetra::GetRealTimeClock(BYTE bMode) {
    // Packed BCD is kept as delivered: readers print it in hexadecimal.
    struct CLOCK_FIELDS {
        int8_t *pbDay, *pbMonth;
        int16_t* pnYear;
        int8_t *pbHour, *pbMinute, *pbSecond;
    };
    const CLOCK_FIELDS astFields[3] = {
        {&m_bStartDay, &m_bStartMonth, &m_nStartYear, &m_bStartHour, &m_bStartMinute,
         &m_bStartSecond},
        {&m_bStopDay, &m_bStopMonth, &m_nStopYear, &m_bStopHour, &m_bStopMinute, &m_bStopSecond},
        {&m_bCurrentDay, &m_bCurrentMonth, &m_nCurrentYear, &m_bCurrentHour, &m_bCurrentMinute,
         &m_bCurrentSecond},
    };
    const plat::RtcDate stDate = plat::rtcDate();
    const plat::RtcTime stTime = plat::rtcTime();
    if (bMode > 2) return;
    const CLOCK_FIELDS& f = astFields[bMode];
    *f.pbDay = int8_t(stDate.day);
    *f.pbMonth = int8_t(stDate.month);
    *f.pnYear = int16_t(stDate.century << 8 | stDate.year);
    *f.pbHour = int8_t(stTime.hour);
    *f.pbMinute = int8_t(stTime.minute);
    *f.pbSecond = int8_t(stTime.second);
}

// Runs inside a failing DOS call: draws through the toolkit only and makes
// no file or console call of its own.
int handler(int errval, int ax, int bp, int si) {
    (void)ax;
    (void)bp;
    (void)si;
    CDispCtl clDisp;
    plat::window(1, 1, 80, 25);

    char szMsg[50];
    const unsigned nCode = unsigned(errval) & 0xFF;
    // DOS has codes beyond the table (sharing, lock, FCB, code page, out of
    // input or disk space); naming the code lets the user look it up.
    if (nCode < sizeof msg_str / sizeof msg_str[0])
        std::snprintf(szMsg, sizeof szMsg, "%s. Retry?", msg_str[nCode]);
    else
        std::snprintf(szMsg, sizeof szMsg, "Critical error %u. Retry?", nCode);

    const BYTE bAnswer = clDisp.MessageBox(szMsg, 1, 4, 7, 2, 14, 1, 2, 2, 0, 14, 14, "ERROR");
    plat::setcursortype(plat::NOCURSOR);
    return bAnswer == MB_YES ? plat::kCritRetry : plat::kCritFail;
}
