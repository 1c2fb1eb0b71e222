// CVetra: the application. One object, g_clVetra, holds the drive interface
// (through CIdent and its virtual base CAta), the toolkit, and the state of
// the run; every screen, sequence and test is one of its methods.
#pragma once

#include "ata/htf.h"
#include "ident/identinf.h"
#include "ui/dispctrl.h"

// Test-set index of every three-element array.
enum : BYTE { TEST_QUICK = 0, TEST_COMPRE = 1, TEST_COMPRE_WRITE = 2 };

// Drive kinds (DRV_INFO.bFlag).
enum : BYTE { DRV_SUPPORTED = 0, DRV_NOT_SUPPORTED = 1, DRV_OTHER = 2, DRV_NONE = 3 };

// Overall result (DRV_INFO.bDriveTestStatus).
enum : BYTE { DRV_STATUS_PASS = 0, DRV_STATUS_FAIL = 1, DRV_STATUS_NA = 2 };

// Outcome of one failed command: registers read back and the error text.
struct ERROR_INFO {
    BYTE bRScReg;
    BYTE bRSnReg;
    BYTE bRClReg;
    BYTE bRChReg;
    BYTE bRDhReg;
    BYTE bRErrorReg;
    BYTE bRStatusReg;
    char szErrorStr[20];
};
typedef ERROR_INFO MEDIASCAN_ERROR;

// The current address of a test.
struct CMD_PARAM {
    WORD nCyl;
    BYTE bHd;
    BYTE bSec;
};

// The record of one drive position.
struct DRV_INFO {
    char sModelNo[41];
    char sSerialNo[21];
    char sFWRevNo[9];
    BYTE bTestFlag;
    BYTE bFlag;
    BYTE bDriveTestStatus;
    BYTE bSelectFlag;
    ERROR_INFO stErrInfo[3];
    BYTE bPerfErrFlag[3];
    BYTE bSMARTErrFlag[3];
    BYTE bSMARTStatus[3];
    BYTE bSubTestNo[3];
    BYTE bTestStatus[3];
    BYTE bTestSelectFlag;
};

// The test-set choice; exactly one of bTestSts is set by the TYPE OF TEST list.
struct TEST_INFO {
    BYTE bNumOfTest;
    BYTE bTestSts[3];
};

extern TEST_INFO g_stTestInfo;

class CVetra : public CDispCtl, public CIdent {
public:
    CVetra();
    ~CVetra();

    // ---- entry and main flow
    BYTE MainWindow();
    void ClosingScreen();
    void VetraTest();
    void ShowDrvInfo(BYTE bDriveNo);

    // ---- abort question, clock
    BYTE StopKeyPressed();
    void GetRealTimeClock(BYTE bMode);

    // ---- framework
    void GetErrorStruct(BYTE bDriveNo, BYTE bTest);

    // ---- basic device tests
    BYTE SoftResetReadyCheck(BYTE bDriveNo);
    BYTE IdentifyDevice(BYTE bDriveNo);
    BYTE PowerSaveModeTest(BYTE bDriveNo);
    BYTE BufferWRTest(BYTE bDriveNo);
    BYTE SmartDACheck(BYTE bDriveNo);
    BYTE StandByImmediate(BYTE bDriveNo);

    // ---- media scans
    BYTE MediaScanOuter(BYTE bDriveNo);
    BYTE MediaScanInner(BYTE bDriveNo);
    BYTE MediaScanAllArea(BYTE bDriveNo, BYTE bTestType);

    // ---- seek tests
    BYTE FundamentalSkTest(BYTE bDriveNo);
    BYTE ButterflyRdTest(BYTE bDriveNo, BYTE bTestType);
    BYTE RandomSkRdTest(BYTE bDriveNo);

    // ---- write tests
    BYTE WriteRecoveryCheck(BYTE bDriveNo);
    BYTE RandomWRwithDataComp(BYTE bDriveNo);
    BYTE WriteOuterInnerArea(BYTE bDriveNo);

    // ---- sequences, log, report, results
    BYTE QuickTest(BYTE bDriveNo, BYTE bDeviceCnt, BYTE bSelectCnt);
    BYTE CompreRTest(BYTE bDriveNo, BYTE bDeviceCnt, BYTE bSelectCnt);
    BYTE CompreRWTest(BYTE bDriveNo, BYTE bDeviceCnt, BYTE bSelectCnt);
    BYTE WriteLogFile(BYTE bDriveNo);
    void ReadAndDisplayLog(BYTE bDriveNo);
    BYTE SaveTestResults(BYTE bDriveNo);
    void ShowTestResults(BYTE bDriveNo);

    // ---- members, in declaration order
    DRV_INFO* m_stDrvInfo = nullptr;
    BYTE m_bAbortFlag = 0;
    BYTE m_bSaveTest = 0;
    MEDIASCAN_ERROR m_stMediaScanError[5] = {};
    BYTE m_bErrorCnt = 0;
    int8_t m_bStartDay = 0, m_bStartMonth = 0;
    int16_t m_nStartYear = 0;
    int8_t m_bStopDay = 0, m_bStopMonth = 0;
    int16_t m_nStopYear = 0;
    int8_t m_bCurrentDay = 0, m_bCurrentMonth = 0;
    int16_t m_nCurrentYear = 0;
    int8_t m_bStartHour = 0, m_bStartMinute = 0, m_bStartSecond = 0;
    int8_t m_bStopHour = 0, m_bStopMinute = 0, m_bStopSecond = 0;
    int8_t m_bCurrentHour = 0, m_bCurrentMinute = 0, m_bCurrentSecond = 0;
    float m_fTimeElapsed = 0.0f;

    // ---- helpers of the individual areas (declared here, defined in the
    // area's own file). Prefer file-local functions where no member is needed.
    // main flow:
    // The configuration list and the discovery counts; VetraTest keeps them
    // from discovery until the user quits. A line holds up to the menu box's
    // 78-character limit, since a 20-character serial number with SEQUENCE
    // and STATUS needs more than 64.
    struct DRIVE_LIST {
        static constexpr int kLineMax = 78;
        char sLines[4][kLineMax + 1];
        const char* sDriveElements[4];
        int16_t nDriveGrp[1];
        BYTE bSelectChange[4];
        BYTE bTXDrv;
        BYTE bOtherDrv;
        BYTE bSelectCnt;
    };
    void DiscoverDrives(DRIVE_LIST& stList);
    void RebuildDriveLines(DRIVE_LIST& stList);
    // Counts box, configuration window and the drive list; the list's result.
    int16_t ShowDriveList(const DRIVE_LIST& stList);
    // The main loop; returns when the user has confirmed Quit.
    void MainMenu(DRIVE_LIST& stList);
    // tests:
    // The F10 poll of a test: on a confirmed abort sets m_bAbortFlag,
    // clears m_bSaveTest and returns 1.
    BYTE TestAborted();
    // Next address of the program's one random generator, kept
    // nRandSectorCount sectors before the end of the drive; mirrored into
    // stParam.
    ULONG RandomLBA(CMD_PARAM& stParam, WORD nRandSectorCount);
    // SET MULTIPLE MODE with the drive's largest block; the block to use
    // (0: single-sector commands) and the opcodes that go with it.
    BYTE SetupMultipleMode(BYTE bDriveNo, BYTE& bRdCmdCode, BYTE& bWrCmdCode);
    // One LBA-addressed command on the drive's channel; 1 on success.
    BYTE IssueLBACommand(BYTE bDriveNo, ULONG lLBA, WORD nSectorCount, BYTE bCmdCode,
                         BYTE bDataMode);
    // Megabytes of lLBA sectors as the progress bars count them (truncated,
    // one less at exact multiples).
    static ULONG ScanMB(ULONG lLBA);
    // Seconds between two tick counts.
    static double ElapsedSeconds(ULONG lStartTicks, ULONG lCurTicks);
    // Paints one progress cell.
    static void PaintProgressCell(WORD nX, WORD nY);
    // Puts the random generator back to its state at program start (tests).
    static void ResetRandomGenerator();
    // The seven read-back registers and at most 19 characters of the
    // engine's error text (the rest of the field zero) into stErr.
    void CaptureError(ERROR_INFO& stErr) const;
    // lLBA into the record of a test's current address.
    static void MirrorLBA(CMD_PARAM& stParam, ULONG lLBA);
    // Sectors of a first command from lWrLBA: nFull, or what is left of the
    // drive (0 at or past its end).
    static WORD FirstCount(ULONG lTotal, ULONG lWrLBA, WORD nFull);
    // Advance after a command and end clamp: when fewer than a command's
    // worth of sectors is left, the next command gets exactly the rest.
    // True when the clamp applied.
    static bool AdvanceAndClamp(ULONG lTotal, ULONG& lWrLBA, WORD& nSeqSectorCount,
                                CMD_PARAM& stParam);
    // The READ VERIFY scan of 100 MiB from lStart shared by the outer and
    // the inner scan, its cells from column nXPos of row 20.
    BYTE MediaScanArea(BYTE bDriveNo, ULONG lStart, WORD nXPos);
    // How a phase of a test ended.
    enum : BYTE { PHASE_FAILED = 0, PHASE_DONE = 1, PHASE_ABORTED = 2 };
    // A random command at a fresh random LBA per pass: a SEEK (bDataMode 0,
    // count 0) or a 128-sector read (bDataMode 1) in blocks of bSecPerBlock.
    BYTE RandomCommand(BYTE bDriveNo, CMD_PARAM& stParam, BYTE bCmdCode, BYTE bDataMode,
                       BYTE bSecPerBlock);
    // Random commands for more than 30 seconds from lStartTime (BIOS
    // ticks), the stop key before each; a progress cell every 6 seconds
    // from column nXPos of row nYPos.
    BYTE TimedRandomPhase(BYTE bDriveNo, CMD_PARAM& stParam, int32_t lStartTime, BYTE bCmdCode,
                          BYTE bDataMode, BYTE bSecPerBlock, WORD nXPos, WORD nYPos);
    // sequences, log, report, results:
    // Each drive's own copy of the whole-area scan's error list, taken when
    // the set with write scanned it. The shared list holds only the errors of
    // the drive scanned last, which must not end up in another drive's
    // report or results screen.
    struct DRIVE_SCAN_ERRORS {
        MEDIASCAN_ERROR stError[5];
        BYTE bErrorCnt;
        BYTE bRecorded;  // 1 once the set with write has scanned the drive
    };
    DRIVE_SCAN_ERRORS m_stDrvScanErrors[4] = {};
    // The error list that belongs to the drive: its own copy, or the shared
    // list when the set with write has not scanned it in this run.
    const MEDIASCAN_ERROR* ScanErrorsOf(BYTE bDriveNo, BYTE& bCount) const;
    // The sub-test names of set bTest as the report and the results screen
    // print them (7, 7 or 10), indexed by the sub-test number.
    static const char* const* SubTestNames(BYTE bTest, BYTE& bCount);
};

// The DOS critical-error handler: asks "Retry?" for the error in errval.
int handler(int errval, int ax, int bp, int si);

// The one application object.
extern CVetra g_clVetra;

// The program's entry: disclaimer, main flow, closing screen.
int VetraMain();
