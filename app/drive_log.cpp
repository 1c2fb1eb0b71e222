// The result record kept on the drive itself: one sector at LBA N - 10 (N
// the drive's user-addressable sectors), written after the set with write
// and shown again by "Read Results from Drive".
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

constexpr int kSectorBytes = 512;
constexpr ULONG kLogFromEnd = 10;
constexpr BYTE kCmdReadSectors = 0x20, kCmdWriteSectors = 0x30;

// Record layout (byte offsets).
enum : int {
    kOffSignature = 0,  // "TXVE" and a zero byte
    kOffModel = 5,      // 20 characters, no terminator
    kOffSerial = 26,    // 20 characters and a terminator
    kOffFirmware = 48,  // 8 characters and a terminator
    kOffDay = 60,       // date and time in packed BCD
    kOffMonth = 61,
    kOffCentury = 62,
    kOffYear = 63,
    kOffHour = 64,
    kOffMinute = 65,
    kOffSecond = 66,
    kOffLba24 = 67,  // failing address, high byte first
    kOffLba16 = 68,
    kOffLba8 = 69,
    kOffLba0 = 70,
    kOffStatus = 71,
    kOffError = 72,
    kOffTestStatus = 73,  // 0 passed, 1 failed
    kOffFiller = 74,      // 0xFF to the end of the sector
};

// Error register texts, as the engine decodes a device error.
const char* ErrorRegisterText(BYTE bError) {
    switch (bError) {
    case 0x01: return "Addr Mark Not Found";
    case 0x02: return "Track 0 Not Found";
    case 0x04: return "Aborted Command";
    case 0x10: return "ID Not Found";
    case 0x40: return "Uncorrectable Error";
    case 0x80: return "CRC Error Occured";
    default: return "Unknown Error";
    }
}

// The LBA of the drive's record. The identification data in the engine is
// that of the drive identified last, which after discovery or a run over
// several drives need not be this one; so the drive is identified here and
// its own capacity used. False when it does not answer.
bool LogLba(CVetra& v, BYTE bDriveNo, ULONG& lLba) {
    if (v.IdentDev(bDriveNo) != 1) return false;
    v.GetIdenInfo();
    lLba = v.m_stIdentData.lTotalLBASec - kLogFromEnd;
    return true;
}

// One sector at lLba of the drive, LBA mode, straight into the engine's
// register image; one retry. True when either attempt succeeded.
bool TransferLogSector(CVetra& v, BYTE bDriveNo, ULONG lLba, BYTE bCommand, BYTE bDataMode) {
    HTF_WRITE_REGS& stRegs = v.m_stWriteHTFRegs;
    stRegs.bWFrReg = 0;
    stRegs.bWScReg = 1;
    stRegs.bWSnReg = BYTE(lLba);
    stRegs.bWClReg = BYTE(lLba >> 8);
    stRegs.bWChReg = BYTE(lLba >> 16);
    stRegs.bWDhReg = BYTE(0xE0 | ((bDriveNo & 1) ? 0x10 : 0) | ((lLba >> 24) & 0x0F));
    stRegs.bWCmdReg = bCommand;
    const BYTE bPort = bDriveNo / 2;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        v.m_bMultiBlocks = 1;
        if (v.ExecuteIDECommand(bPort, stRegs, bDataMode) == 1) return true;
    }
    return false;
}

void ErrorBox(CDispCtl& clDisp, const char* psText) {
    clDisp.MessageBox(psText, 1, 4, 15, 2, 14, 1, 0, 2, 0, 14, 14, "ERROR");
}

void PutAt(int nX, int nY, BYTE bAttr, const char* psText) {
    plat::textattr(bAttr);
    plat::gotoxy(nX, nY);
    plat::cputs(psText);
}

void LogStatusLine(CDispCtl& clDisp) {
    clDisp.StandardBox(1, 25, 80, 1, 7, 0, 0, 0, 0, nullptr, 0);
    PutAt(2, 25, 0x74, "ENTER or ESC");
    PutAt(17, 25, 0x70, "To continue");
}

// The window with the record in pbLog (which carries the signature).
void ShowLog(CVetra& v, const BYTE* pbLog) {
    char sModel[21] = {};
    std::memcpy(sModel, pbLog + kOffModel, 20);
    // Spaces are dropped anywhere in the serial number, not just in front.
    char sSerial[21] = {};
    for (int n = 0, nOut = 0; n < 21 && pbLog[kOffSerial + n]; ++n)
        if (pbLog[kOffSerial + n] != ' ') sSerial[nOut++] = char(pbLog[kOffSerial + n]);
    char sFirmware[9] = {};
    std::memcpy(sFirmware, pbLog + kOffFirmware, 8);

    const unsigned nDay = pbLog[kOffDay], nMonth = pbLog[kOffMonth];
    const unsigned nYear = unsigned(pbLog[kOffCentury]) * 256 + pbLog[kOffYear];
    const unsigned nHour = pbLog[kOffHour], nMinute = pbLog[kOffMinute];
    const unsigned nSecond = pbLog[kOffSecond];
    const BYTE bStatus = pbLog[kOffStatus], bError = pbLog[kOffError];

    v.StandardBox(7, 9, 70, 10, 7, 1, 15, 1, 14, " LOG RESULTS FROM DRIVE ", 1);
    plat::textattr(0x71);
    plat::gotoxy(9, 10);
    plat::cprintf("%s ver. %d.%d", "TXVETRA", 2, 50);
    PutAt(9, 11, 0x71, "Model Number    : ");
    PutAt(47, 11, 0x71, "Serial No. : ");
    PutAt(9, 12, 0x71, "Firmware Rev.   : ");
    PutAt(9, 13, 0x71, "Test Result     : ");

    const bool bNoError = bStatus == 0x50 && bError == 0;
    const char* psText = bNoError ? "No Error" : ErrorRegisterText(bError);
    std::memset(v.m_szErrorStr, 0, sizeof v.m_szErrorStr);
    std::memcpy(v.m_szErrorStr, psText, strnlen(psText, sizeof v.m_szErrorStr - 1));

    PutAt(9, 14, 0x71, "Error LBA       : ");
    PutAt(9, 15, 0x71, "Error Status    : ");
    PutAt(9, 16, 0x71, bNoError ? "Completion Date : " : "Error Date      : ");
    PutAt(9, 17, 0x71, bNoError ? "Completion Time : " : "Error Time      : ");

    plat::textattr(0x7F);
    plat::gotoxy(27, 14);
    if (bNoError)
        plat::cputs("N/A");
    else
        plat::cprintf("%01x%02x%02x%02x", pbLog[kOffLba24], pbLog[kOffLba16], pbLog[kOffLba8],
                      pbLog[kOffLba0]);
    plat::gotoxy(27, 16);
    plat::cprintf("%.02X/%.02X/%.04X", nMonth, nDay, nYear);
    plat::gotoxy(27, 17);
    if (bNoError)
        plat::cprintf("%.02x:%.02x:%.02x", nHour, nMinute, nSecond);
    else
        plat::cprintf("%.02X:%.02X:%.02X", nHour, nMinute, nSecond);
    plat::textattr(bNoError ? 0x7F : 0x74);
    plat::gotoxy(27, 15);
    plat::cprintf("(%02X) - %s", bError, v.m_szErrorStr);

    plat::textattr(0x7F);
    plat::gotoxy(27, 11);
    plat::cprintf("%s", sModel);
    plat::gotoxy(60, 11);
    plat::cprintf("%s", sSerial);
    plat::gotoxy(27, 12);
    plat::cprintf("%.8s", sFirmware);
    plat::gotoxy(27, 13);
    plat::cputs(pbLog[kOffTestStatus] == 1 ? "Failed" : "Passed");

    for (;;) {
        LogStatusLine(v);
        const BYTE bKey = BYTE(plat::readKey() & 0xFF);
        if (bKey == 0x0D || bKey == 0x1B) return;
    }
}

}  // namespace

BYTE CVetra::WriteLogFile(BYTE bDriveNo) {
    const DRV_INFO& stDrv = m_stDrvInfo[bDriveNo];
    ULONG lLba = 0;
    if (!LogLba(*this, bDriveNo, lLba)) return 0;

    // The reserved bytes (25, 47, 57-59) keep what the buffer held.
    BYTE* pbLog = m_pWriteBufPtr;
    std::memcpy(pbLog + kOffSignature, "TXVE", 4);
    pbLog[4] = 0x00;
    std::memcpy(pbLog + kOffModel, stDrv.sModelNo, 20);
    std::memcpy(pbLog + kOffSerial, stDrv.sSerialNo, 20);
    pbLog[kOffSerial + 20] = 0;
    std::memcpy(pbLog + kOffFirmware, stDrv.sFWRevNo, 8);
    pbLog[kOffFirmware + 8] = 0;

    GetRealTimeClock(2);
    pbLog[kOffDay] = BYTE(m_bCurrentDay);
    pbLog[kOffMonth] = BYTE(m_bCurrentMonth);
    pbLog[kOffCentury] = BYTE(uint16_t(m_nCurrentYear) >> 8);
    pbLog[kOffYear] = BYTE(m_nCurrentYear);
    pbLog[kOffHour] = BYTE(m_bCurrentHour);
    pbLog[kOffMinute] = BYTE(m_bCurrentMinute);
    pbLog[kOffSecond] = BYTE(m_bCurrentSecond);

    const ERROR_INFO& stErr = stDrv.stErrInfo[TEST_COMPRE_WRITE];
    pbLog[kOffLba24] = stErr.bRDhReg & 0x0F;
    pbLog[kOffLba16] = stErr.bRChReg;
    pbLog[kOffLba8] = stErr.bRClReg;
    pbLog[kOffLba0] = stErr.bRSnReg;
    pbLog[kOffStatus] = stErr.bRStatusReg;
    pbLog[kOffError] = stErr.bRErrorReg;
    pbLog[kOffTestStatus] = stDrv.bDriveTestStatus;
    std::memset(pbLog + kOffFiller, 0xFF, kSectorBytes - kOffFiller);

    return TransferLogSector(*this, bDriveNo, lLba, kCmdWriteSectors, DATA_MODE_PIO_OUT) ? 1 : 0;
}

void CVetra::ReadAndDisplayLog(BYTE bDriveNo) {
    ULONG lLba = 0;
    if (!LogLba(*this, bDriveNo, lLba) ||
        !TransferLogSector(*this, bDriveNo, lLba, kCmdReadSectors, DATA_MODE_PIO_IN)) {
        ErrorBox(*this, "Error Reading Log!");
    } else if (m_pReadBufPtr[0] == 'T' && m_pReadBufPtr[3] == 'E') {
        // Only the first and the fourth signature bytes are compared.
        ShowLog(*this, m_pReadBufPtr);
    } else {
        void* pScreen = plat::zalloc(80 * 25 * 2);
        if (pScreen) plat::gettext(1, 1, 80, 25, pScreen);
        ErrorBox(*this, " NO LOG FILE PRESENT!");
        if (pScreen) {
            plat::puttext(1, 1, 80, 25, pScreen);
            plat::zfree(pScreen);
        }
    }
    SoftReset(bDriveNo / 2);
}
