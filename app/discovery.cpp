// The start of a run: memory for the transfer buffers and the drive records,
// the probing of the four drive positions behind a progress bar, and the
// configuration screen that lists what was found.
#include <cstdio>
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

constexpr WORD kProbeTimeout = 2;     // seconds an absent position may cost
constexpr WORD kCommandTimeout = 60;  // seconds, for everything else

// Restores the light-grey attribute, a blank screen and the normal cursor before the message, so
// DOS gets a usable screen back. It never returns, so VetraTest needs no error path after calling
// it.
[[noreturn]] void InsufficientMemory() {
    plat::textattr(0x07);
    plat::clrscr();
    plat::setcursortype(plat::NORMALCURSOR);
    plat::stdoutWrite("Insufficient Memory for TXVETRA program.\n");
    plat::exitProgram(1);
}

// KeyHit is asked before each read, so the loop ends on an empty buffer instead of waiting for a
// key.
void DiscardWaitingKeys(CDispCtl& clDisp) {
    while (clDisp.KeyHit()) plat::readKey();
}

// Appends at most nMax characters of psText to a list line, never past the
// line's storage.
void AppendToLine(char* psLine, const char* psText, size_t nMax = CVetra::DRIVE_LIST::kLineMax) {
    // The line must already be terminated, since appending starts at its zero byte. Text that does
    // not fit is cut off silently, and because the terminator may land at index kLineMax, the
    // storage needs kLineMax + 1 bytes.
    size_t nLen = std::strlen(psLine);
    for (size_t n = 0; n < nMax && psText[n] && nLen < size_t(CVetra::DRIVE_LIST::kLineMax); ++n)
        psLine[nLen++] = psText[n];
    psLine[nLen] = '\0';
}

// "  Drive " or "->Drive ", the position digit and ": ".
void StartLine(char* psLine, const char* psDrv, BYTE bDriveNo) {
    const char sTemp[2] = {char('0' + bDriveNo), '\0'};
    psLine[0] = '\0';
    AppendToLine(psLine, psDrv);
    AppendToLine(psLine, sTemp);
    AppendToLine(psLine, ": ");
}

// The SEQUENCE column for the current test-set choice; the first matching
// combination wins.
const char* SequenceText() {
    // The order of the tests matters: with all three sets chosen the two-set conditions are true
    // as well, so the triple must come first, and the pairs before the single sets. With nothing
    // chosen the column is empty.
    const bool bQuick = g_stTestInfo.bTestSts[TEST_QUICK] == 1;
    const bool bCompre = g_stTestInfo.bTestSts[TEST_COMPRE] == 1;
    const bool bWrite = g_stTestInfo.bTestSts[TEST_COMPRE_WRITE] == 1;
    if (bQuick && bCompre && bWrite) return "     Q-C-CW";
    if (bQuick && bCompre) return "     Q-C   ";
    if (bCompre && bWrite) return "     C-CW  ";
    if (bQuick && bWrite) return "     Q-CW  ";
    if (bQuick) return "    Q    ";
    if (bCompre) return "    C    ";
    if (bWrite) return "    CW   ";
    return "";
}

const char* StatusText(BYTE bDriveTestStatus) {
    if (bDriveTestStatus == DRV_STATUS_PASS) return "   PASS";
    if (bDriveTestStatus == DRV_STATUS_FAIL) return "   FAIL";
    return "    N/A";
}

}  // namespace

void CVetra::VetraTest() {
    // Both allocations must succeed before discovery, which writes to m_stDrvInfo without checking
    // it. MainMenu releases the transfer buffers when the user confirms quitting.
    if (!AllocateReadWriteBuffer(65536, 65536)) InsufficientMemory();
    m_stDrvInfo = static_cast<DRV_INFO*>(plat::zalloc(4 * sizeof(DRV_INFO)));
    if (!m_stDrvInfo) InsufficientMemory();

    // The zeroed list matters because DiscoverDrives only increments the drive counts. Each line
    // starts as "None", and discovery leaves that text in place for a position that does not
    // answer.
    DRIVE_LIST stList = {};
    for (BYTE bDrive = 0; bDrive < 4; ++bDrive) {
        std::snprintf(stList.sLines[bDrive], sizeof stList.sLines[bDrive], "  Drive %u: %-53s",
                      unsigned(bDrive), "None");
        // The menu's item pointers refer to the lines inside this same object, so rewriting a line
        // in place updates the menu. The list is passed by reference for that reason; a copy would
        // still point at the original's lines.
        stList.sDriveElements[bDrive] = stList.sLines[bDrive];
    }
    stList.nDriveGrp[0] = 4;

    DiscoverDrives(stList);
    MainMenu(stList);
}

void CVetra::DiscoverDrives(DRIVE_LIST& stList) {
    plat::setcursortype(plat::NOCURSOR);
    plat::textattr(0x33);
    plat::clrscr();

    // The header stays on rows 1 to 4 for the whole run.
    StandardBox(5, 1, 72, 4, 3, 1, 14, 0, 0, nullptr, 0);
    plat::textattr(0x39);
    plat::gotoxy(13, 2);
    plat::cprintf("TX-IDE Vetra Disk Check Tool (TXVetra Tool) Version %d.%.02d", 2, 50);
    plat::gotoxy(10, 3);
    plat::cputs("Copyright (C) 1999-2003 Tambrix Corporation. All rights reserved.");

    StandardBox(12, 10, 58, 7, 1, 1, 14, 0, 14, "Identifying HDDs connected to your system.....",
                1);
    StandardBox(18, 11, 44, 5, 1, 1, 9, 0, 0, nullptr, 1);
    StandardBox(19, 12, 42, 3, 1, 1, 9, 0, 0, nullptr, 2);

    // The empty bar is 40 cells wide, columns 20 to 59, which gives each of the four positions ten
    // cells.
    plat::textattr(0x1B);
    plat::gotoxy(20, 13);
    for (int n = 0; n < 40; ++n) plat::putch(0xB1);
    plat::textattr(0x1F);
    plat::gotoxy(15, 13);
    plat::cputs("0%");
    plat::gotoxy(63, 13);
    plat::cputs("100%");

    StandardBox(1, 25, 80, 1, 7, 0, 0, 0, 0, nullptr, 0);
    plat::textattr(0x74);
    plat::gotoxy(2, 25);
    plat::cputs("Please wait for a moment.");

    // The short limit covers both the reset and the identification of every position, and must be
    // replaced after the loop, or later commands would run under it too.
    m_nCommandTimeout = kProbeTimeout;

    for (BYTE bTemp = 0; bTemp < 4; ++bTemp) {
        const char* const sDrv = "  Drive ";
        if (KeyHit()) plat::readKey();

        DRV_INFO& stDrv = m_stDrvInfo[bTemp];
        std::memset(stDrv.sModelNo, 0, sizeof stDrv.sModelNo);
        m_bSaveTest = 0;
        stDrv.bTestFlag = 0;
        stDrv.bDriveTestStatus = DRV_STATUS_NA;
        stDrv.bSelectFlag = 0;
        stList.bSelectChange[bTemp] = 0;

        // Its result does not matter: a position counts as present only
        // when it answers IDENTIFY DEVICE.
        SoftResetReadyCheck(bTemp);

        if (IdentifyDevice(bTemp) == 1) {
            // The model number's first seven characters decide the class. A matching drive with a
            // nonzero device status is listed as not supported, is not selected and enters neither
            // of the two counts shown under the list.
            if (std::strncmp(m_stIdentData.sModelNo, "TAMBRIX", 7) != 0) {
                stDrv.bFlag = DRV_OTHER;
                ++stList.bOtherDrv;
            } else if (m_stIdentData.bDeviceStatus != 0) {
                stDrv.bFlag = DRV_NOT_SUPPORTED;
            } else {
                stDrv.bFlag = DRV_SUPPORTED;
                stDrv.bSelectFlag = 1;
                // Marks the line as changed, so that the first RebuildDriveLines composes it with
                // model, serial number, sequence and status.
                stList.bSelectChange[bTemp] = 1;
                stDrv.bTestSelectFlag = 1;
                ++stList.bSelectCnt;
                ++stList.bTXDrv;
            }
            // m_stIdentData is overwritten by the next drive that is identified, so the strings
            // are copied into this position's own record now.
            std::memcpy(stDrv.sModelNo, m_stIdentData.sModelNo, sizeof stDrv.sModelNo);
            std::memcpy(stDrv.sSerialNo, m_stIdentData.sSerialNo, sizeof stDrv.sSerialNo);
            std::memcpy(stDrv.sFWRevNo, m_stIdentData.sFWRevNo, sizeof stDrv.sFWRevNo);

            // A supported drive's line is composed in full at the first
            // redraw, before it is ever shown.
            StartLine(stList.sLines[bTemp], sDrv, bTemp);
            if (stDrv.bFlag == DRV_OTHER) AppendToLine(stList.sLines[bTemp], "NON-TAMBRIX HDD");
            if (stDrv.bFlag == DRV_NOT_SUPPORTED)
                AppendToLine(stList.sLines[bTemp], "NOT-SUPPORTED TAMBRIX HDD");
        } else {
            stDrv.bFlag = DRV_NONE;
            std::memset(stDrv.sModelNo, 0, sizeof stDrv.sModelNo);
            std::memset(stDrv.sSerialNo, 0, sizeof stDrv.sSerialNo);
            std::memset(stDrv.sFWRevNo, 0, sizeof stDrv.sFWRevNo);
        }

        plat::textattr(0x77);
        // Fills this position's quarter whether or not a drive answered; position 2, for example,
        // paints columns 40 to 49.
        plat::gotoxy(20 + 10 * bTemp, 13);
        for (int n = 0; n < 10; ++n) plat::putch(0xB1);
    }

    m_nCommandTimeout = kCommandTimeout;
    DiscardWaitingKeys(*this);
}

void CVetra::RebuildDriveLines(DRIVE_LIST& stList) {
    for (BYTE bDriveNo = 0; bDriveNo < 4; ++bDriveNo) {
        DRV_INFO& stDrv = m_stDrvInfo[bDriveNo];
        // Lines with none of the three flags set keep their text. A supported drive has its
        // test-select flag set at discovery, so its line is recomposed on each pass of the menu
        // and picks up a new sequence or status.
        if (stDrv.bTestFlag != 1 && stList.bSelectChange[bDriveNo] != 1 &&
            stDrv.bTestSelectFlag != 1)
            continue;

        // Both prefixes are eight characters long, so the columns after them stay aligned.
        const char* sDrv = stDrv.bSelectFlag != 0 ? "->Drive " : "  Drive ";
        stList.bSelectChange[bDriveNo] = 0;

        char* psLine = stList.sLines[bDriveNo];
        StartLine(psLine, sDrv, bDriveNo);
        AppendToLine(psLine, stDrv.sModelNo, 20);
        AppendToLine(psLine, " ");
        // Skipping stops at the terminator, so an all-blank serial number adds nothing. The length
        // limit below counts from the shifted start, so after skipped blanks it is the terminator
        // that ends the copy.
        const char* psSerial = stDrv.sSerialNo;
        while (*psSerial == ' ') ++psSerial;
        AppendToLine(psLine, psSerial, sizeof stDrv.sSerialNo - 1);

        AppendToLine(psLine, stDrv.bTestSelectFlag == 1 ? SequenceText() : "     N/A");
        AppendToLine(psLine, StatusText(stDrv.bDriveTestStatus));
    }
}

int16_t CVetra::ShowDriveList(const DRIVE_LIST& stList) {
    StandardBox(5, 19, 72, 5, 3, 1, 15, 0, 0, nullptr, 0);
    plat::textattr(0x38);
    plat::gotoxy(8, 20);
    plat::cprintf("%d TAMBRIX HDD(s) and %d HDD(s) (Other Supplier) present.", stList.bTXDrv,
                  stList.bOtherDrv);
    plat::gotoxy(8, 21);
    plat::cputs("Press ENTER to choose the test(s) to perform on TAMBRIX HDD(s) and");
    plat::gotoxy(8, 22);
    plat::cputs("Choose OK to run the test(s).");
    // The maker's name in red, over the two lines above; column 10 fits a
    // one-digit count.
    plat::textattr(0x34);
    plat::gotoxy(10, 20);
    plat::cputs("TAMBRIX");
    // The name starts 48 characters into the text printed from column 8, hence column 56;
    // rewording that line means moving this one.
    plat::gotoxy(56, 21);
    plat::cputs("TAMBRIX");

    StandardBox(4, 7, 72, 10, 1, 1, 9, 1, 14, "HDD System Configuration", 1);
    StandardBox(6, 8, 68, 8, 1, 1, 9, 0, 0, nullptr, 2);

    // MainMenu takes the result as a drive position, -1 for ESC, or a function-key code from 100
    // up, and narrows it to int8_t, so every code must stay below 128.
    return MenuBox(7, 9, 7, 0, 7, 0, "DRIVE NO.       MODEL         SERIAL NO.   SEQUENCE   STATUS",
                   stList.sDriveElements, 4, 4, 1, stList.nDriveGrp, 7);
}
