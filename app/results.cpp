// The results screen of one drive: the set run on it in this run of the
// program, whether it passed, and for a failure the failing sub-test with
// its registers and error text, or the bad blocks of the whole-area scan.
#include "app/vetra.h"
#include "platform/platform.h"

namespace {

// The index is the sub-test number that the test sets record on a failure. The check lists in
// app/sequences.cpp hold the same order in their own copy, so a test added or moved there must
// change here too.
const char* const sQuickTest[7] = {
    "Soft Reset and Ready Check",
    "Identify Device Check",
    "Power Save Mode Test",
    "Buffer Write/Read Test",
    "Media Scan for Outer Area (LBA first 100MB)",
    "Media Scan for Inner Area (LBA last 100MB)",
    "Fundamental Seek Test (Random Seek and Random Read)",
};
const char* const sCompreTest[7] = {
    "Soft Reset and Ready Check",
    "Identify Device Check",
    "Power Save Mode Test",
    "Buffer Write/Read Test",
    "Butterfly Read Test (30 sec)",
    "Media Scan for all Data Area",
    "Random Seek Read Test (30 sec)",
};
const char* const sCompreWriteTest[10] = {
    "Soft Reset and Ready Check",
    "Identify Device Check",
    "Power Save Mode Test",
    "Buffer Write/Read Test",
    "Butterfly Read Test (30 sec)",
    "Media Scan for all Data Area",
    "Write Recovery Check",
    "Random Seek Read Test (30 sec)",
    "Random Read-Write-Read w/ Data Compare (5 min)",
    "Write 00 Data to first 100MB and last 100MB",
};

const char* const kSetNames[3] = {"QUICK TEST", "COMPREHENSIVE TEST",
                                  "COMPREHENSIVE TEST WITH WRITE"};

constexpr BYTE kNormal = 0x1F, kPassed = 0x13, kFailure = 0x1E;
constexpr int kLineColumn = 13;
// Indexes into the lists above. Number 5 is the whole-area scan in the two comprehensive lists but
// the inner-area scan in the quick one, so it must be tested together with the set.
constexpr BYTE kSubTestPowerSave = 2, kSubTestBuffer = 3, kSubTestWholeScan = 5;

void PutAt(int nX, int nY, BYTE bAttr, const char* psText) {
    plat::textattr(bAttr);
    plat::gotoxy(nX, nY);
    plat::cputs(psText);
}

// Lines R + 2 and R + 3 of a failed command: its address and registers,
// then its error text.
void CommandLines(int nRow, const ERROR_INFO& stErr, bool bChs) {
    plat::textattr(kFailure);
    plat::gotoxy(kLineColumn, nRow);
    // The mask drops the mode and drive bits of the device/head register. As LBA its low four bits
    // lead the address: registers E1, 23, 45, 67 print 01234567. As CHS they are the head:
    // cylinder 01 and 2C, head register A5, sector 3F print 012c-5-3f.
    if (bChs)
        plat::cprintf("CHS: %.02x%.02x-%.01x-%.02x", stErr.bRChReg, stErr.bRClReg,
                      stErr.bRDhReg & 0x0F, stErr.bRSnReg);
    else
        plat::cprintf("LBA: %.02x%.02x%.02x%.02x", stErr.bRDhReg & 0x0F, stErr.bRChReg,
                      stErr.bRClReg, stErr.bRSnReg);
    plat::cprintf("   STS: %.02x   ERR: %.02x", stErr.bRStatusReg, stErr.bRErrorReg);
    plat::gotoxy(kLineColumn, nRow + 1);
    plat::cprintf("DESCRIPTION: %.20s", stErr.szErrorStr);
}

void StatusLine(CDispCtl& clDisp, BYTE bDriveNo) {
    // The bar comes first because it covers the whole row and would wipe the texts.
    clDisp.StandardBox(1, 25, 80, 1, 7, 0, 0, 0, 0, nullptr, 0);
    PutAt(5, 25, 0x74, "ESC");
    PutAt(28, 25, 0x74, "DRIVE: ");
    PutAt(9, 25, 0x70, "Back or Next");
    plat::textattr(0x70);
    plat::gotoxy(35, 25);
    // The drive number is the plain index, so the first drive shows as 0.
    plat::cprintf("%d Test Results", bDriveNo);
}

}  // namespace

// The list is static, so the caller frees nothing. A set number other than the two comprehensive
// ones gets the quick list. The index must be checked against bCount before use.
const char* const* CVetra::SubTestNames(BYTE bTest, BYTE& bCount) {
    if (bTest == TEST_COMPRE_WRITE) {
        bCount = 10;
        return sCompreWriteTest;
    }
    bCount = 7;
    return bTest == TEST_COMPRE ? sCompreTest : sQuickTest;
}

const MEDIASCAN_ERROR* CVetra::ScanErrorsOf(BYTE bDriveNo, BYTE& bCount) const {
    const DRIVE_SCAN_ERRORS& stOwn = m_stDrvScanErrors[bDriveNo];
    // The write set clears bRecorded at its start and sets it once its whole-area scan has
    // returned. Without it the answer is the shared list, which is not kept per drive.
    const bool bOwn = stOwn.bRecorded == 1;
    bCount = bOwn ? stOwn.bErrorCnt : m_bErrorCnt;
    // Limits what the caller may read and print: a count of 7 yields five rows.
    if (bCount > 5) bCount = 5;
    return bOwn ? stOwn.stError : m_stMediaScanError;
}

void CVetra::ShowTestResults(BYTE bDriveNo) {
    const DRV_INFO& stDrv = m_stDrvInfo[bDriveNo];

    StandardBox(1, 6, 80, 20, 3, 0, 0, 0, 0, nullptr, 0);
    StandardBox(5, 6, 72, 19, 1, 1, 9, 0, 14, "TEST RESULTS", 1);
    StandardBox(7, 7, 68, 17, 1, 1, 9, 0, 0, nullptr, 2);
    PutAt(10, 8, kNormal, "The following tests have been performed on the drive:");

    int nBlock = 0;
    for (BYTE i = 0; i < 3; ++i) {
        if (g_stTestInfo.bTestSts[i] != 1) continue;
        // A block has four rows: heading, error line and the two rows of CommandLines. Three
        // blocks take rows 10 to 21 and leave row 22 to the verdict. Sets that were not run take
        // no block, so with the first and third run the blocks start at rows 10 and 14.
        const int R = 10 + 4 * nBlock;
        ++nBlock;

        plat::textattr(kNormal);
        plat::gotoxy(10, R);
        plat::cprintf("%d.", nBlock);
        PutAt(13, R, kNormal, kSetNames[i]);

        if (stDrv.bTestStatus[i] != 0) {
            PutAt(60, R, kPassed, "- Passed");
        } else {
            PutAt(60, R, kFailure, "- Failed");
            const BYTE bSub = stDrv.bSubTestNo[i];
            // The two flags come before the sub-test number because a time or SMART failure
            // records a number as well, but captures no registers. Without this order it would be
            // shown as a failed command with register values that are not its own.
            if (stDrv.bPerfErrFlag[i] == 1) {
                PutAt(kLineColumn, R + 1, kFailure, "ERROR: PERFORMANCE ERROR");
            } else if (stDrv.bSMARTErrFlag[i] == 1) {
                if (stDrv.bSMARTStatus[i] == 0)
                    PutAt(kLineColumn, R + 1, kFailure, "ERROR: EXECUTE SMART ERROR");
                else if (stDrv.bSMARTStatus[i] == 3)
                    PutAt(kLineColumn, R + 1, kFailure, "ERROR: SMART THRESHOLD EXCEEDED");
            } else {
                BYTE bCount = 0;
                const char* const* psNames = SubTestNames(i, bCount);
                plat::textattr(kFailure);
                plat::gotoxy(kLineColumn, R + 1);
                // Each set presets its number to 7 or 10, one past its last sub-test, before it
                // starts. The comparison turns that preset into an empty name instead of a read
                // beyond the list.
                plat::cprintf("ERROR -> %s", bSub < bCount ? psNames[bSub] : "");

                // Chooses the CHS form for these sub-tests; a buffer failure in the quick set goes
                // to the LBA form in the last branch.
                if (bSub == kSubTestPowerSave || (bSub == kSubTestBuffer && i != TEST_QUICK)) {
                    CommandLines(R + 2, stDrv.stErrInfo[i], true);
                } else if (i == TEST_COMPRE_WRITE && bSub == kSubTestWholeScan) {
                    PutAt(kLineColumn, R + 2, kFailure, "  LBA     STS   ERR     DESCRIPTION     ");
                    BYTE bErrors = 0;
                    // This scan can leave several bad blocks, so its rows come from the scan list
                    // and not from the single stErrInfo entry. In a first block, R = 10, five
                    // errors fill rows 13 to 17.
                    const MEDIASCAN_ERROR* pstList = ScanErrorsOf(bDriveNo, bErrors);
                    plat::textattr(kNormal);
                    for (BYTE j = 0; j < bErrors; ++j) {
                        const MEDIASCAN_ERROR& e = pstList[j];
                        plat::gotoxy(kLineColumn, R + 3 + j);
                        plat::cprintf("%.02x%.02x%.02x%.02x   %.02x   %.02x   %.20s",
                                      e.bRDhReg & 0x0F, e.bRChReg, e.bRClReg, e.bRSnReg,
                                      e.bRStatusReg, e.bRErrorReg, e.szErrorStr);
                    }
                } else {
                    CommandLines(R + 2, stDrv.stErrInfo[i], false);
                }
            }
        }

        // The verdict is the drive's overall status, not the result of this set, so each pass
        // writes the same text. Inside the loop it appears only if at least one set was run.
        PutAt(10, 22, kFailure,
              stDrv.bDriveTestStatus == DRV_STATUS_PASS
                  ? "<PASSED>  The drive has passed the test !!"
                  : "<FAILED>  The drive has failed the test !!");
    }

    for (;;) {
        StatusLine(*this, bDriveNo);
        // readKey supplies the wait. Any key but Esc, character 27, just redraws the status line.
        if ((plat::readKey() & 0xFF) == 27) return;
    }
}
