// The three test sets: each draws its progress window and check list, runs
// its tests in a fixed order, ticks off what passed, stops at the first
// failure and records in the drive's record where and why it stopped.
// Between two tests it looks for a confirmed F10.
#include <cstring>
#include <initializer_list>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

constexpr double kTicksPerSecond = 18.2;
constexpr float kQuickScanLimit = 100.0f;  // seconds for 100 MB
constexpr BYTE kSmartExecuteError = 0, kSmartThreshold = 3;

// Check lists; a sub-test's number is its index, its name the text behind
// the brackets.
const char* const kQuickList[7] = {
    "[ ] Soft Reset and Ready Check",
    "[ ] Identify Device Check",
    "[ ] Power save mode Test",
    "[ ] Buffer Write/Read Test",
    "[ ] Media Scan for Outer Area (LBA first 100MB)",
    "[ ] Media Scan for Inner Area (LBA last 100MB)",
    "[ ] Fundamental Seek Test (Random Seek and Random Read)",
};
const char* const kCompreList[7] = {
    "[ ] Soft Reset and Ready Check",
    "[ ] Identify Device Check",
    "[ ] Power save mode Test",
    "[ ] Buffer Write/Read Test",
    "[ ] Butterfly Read Test (30 sec)",
    "[ ] Media Scan for all Data Area",
    "[ ] Random Seek Read Test (30 sec)",
};
const char* const kCompreWriteList[10] = {
    "[ ] Soft Reset and Ready Check",
    "[ ] Identify Device Check",
    "[ ] Power save mode Test",
    "[ ] Buffer Write/Read Test",
    "[ ] Butterfly Read Test (30 sec)",
    "[ ] Media Scan for all Data Area",
    "[ ] Write Recovery Check",
    "[ ] Random Seek Read Test (30 sec)",
    "[ ] Random Read-Write-Read w/ Data Compare (5 min)",
    "[ ] Write 00 Data to first 100MB and last 100MB",
};
constexpr int kListColumn = 13;
constexpr int kMarkColumn = 14;  // between the brackets
constexpr int kNameColumn = 17;

void PutAt(int nX, int nY, BYTE bAttr, const char* psText) {
    plat::textattr(bAttr);
    plat::gotoxy(nX, nY);
    plat::cputs(psText);
}

// The empty bar: 51 light-shade cells from column 14 with a tick every ten
// cells, and the percentages on the row below.
void DrawBar(int nRow) {
    plat::textattr(0x2F);
    plat::gotoxy(14, nRow);
    for (int n = 0; n < 51; ++n) plat::putch(0xB1);
    plat::textattr(0x2E);
    for (int nX : {24, 34, 44, 54}) {
        plat::gotoxy(nX, nRow);
        plat::putch(0xB3);
    }
    PutAt(14, nRow + 1, 0x2E, "0%");
    PutAt(24, nRow + 1, 0x2E, "20%");
    PutAt(34, nRow + 1, 0x2E, "40%");
    PutAt(44, nRow + 1, 0x2E, "60%");
    PutAt(54, nRow + 1, 0x2E, "80%");
    PutAt(64, nRow + 1, 0x2E, "100%");
}

// The share of the bar that a set paints itself between tests.
void FillBar(int nX, int nRow, int nCells) {
    plat::textattr(0x99);
    plat::gotoxy(nX, nRow);
    for (int n = 0; n < nCells; ++n) plat::putch(' ');
}

void AbortStatusLine(CDispCtl& clDisp) {
    clDisp.StandardBox(1, 25, 80, 1, 7, 0, 0, 0, 0, nullptr, 0);
    PutAt(2, 25, 0x74, "F10");
    PutAt(6, 25, 0x70, "Abort Current Test");
}

void TestingCount(BYTE bDeviceCnt, BYTE bSelectCnt) {
    plat::textattr(0x34);
    plat::gotoxy(23, 5);
    plat::cprintf("Testing %d of %d Hard Disk Drive(s)", bDeviceCnt, bSelectCnt);
}

// The steps every sub-test of a set shares, and the checks the set adds
// of its own. A step that returns false ends the set with Result().
class SetRun {
public:
    SetRun(CVetra& v, BYTE bDriveNo, BYTE bSet, const char* const* psList, int nFirstRow)
        : v_(v),
          stDrv_(v.m_stDrvInfo[bDriveNo]),
          bDriveNo_(bDriveNo),
          bSet_(bSet),
          psList_(psList),
          nFirstRow_(nFirstRow) {}

    BYTE Result() const { return bResult_; }

    // Sub-test bNo: its name blinks while the test runs; a pass ticks it
    // off (onPass then runs) and is followed by the abort poll, a failure
    // records the number and the engine's registers and text.
    template <typename Test, typename OnPass>
    bool Run(BYTE bNo, Test test, OnPass onPass) {
        const int nRow = nFirstRow_ + bNo;
        const char* psName = psList_[bNo] + 4;
        PutAt(kNameColumn, nRow, 0xAF, psName);
        if (test() != 1) return Fail(bNo, true);
        PutAt(kMarkColumn, nRow, 0x28, "\xFB");
        PutAt(kNameColumn, nRow, 0x28, psName);
        onPass();
        return !Aborted();
    }
    template <typename Test>
    bool Run(BYTE bNo, Test test) {
        return Run(bNo, test, [] {});
    }

    // A scan held against a time limit. The time runs from just before the
    // call to after the abort poll; a model with a digit at index 9 is
    // never failed on time.
    template <typename Test>
    bool RunTimed(BYTE bNo, float fLimit, Test test) {
        int32_t clkStart = 0;
        if (!Run(bNo, [&] {
                clkStart = int32_t(plat::runtimeClock());
                return test();
            }))
            return false;
        const int32_t clkEnd = int32_t(plat::runtimeClock());
        const float fTotalSecs = float(double(clkEnd - clkStart) / kTicksPerSecond);
        const char cDigit = v_.m_stIdentData.sModelNo[9];
        if (cDigit >= '0' && cDigit <= '9') return true;
        if (fTotalSecs <= fLimit) return true;
        stDrv_.bPerfErrFlag[bSet_] = 1;
        return Fail(bNo, false);
    }

    // The set's own SMART check; a problem fails it as sub-test bNo with
    // nothing captured.
    bool SmartCheck(BYTE bNo) {
        const BYTE bStatus = v_.SmartDACheck(bDriveNo_);
        stDrv_.bSMARTStatus[bSet_] = bStatus;
        if (bStatus != kSmartExecuteError && bStatus != kSmartThreshold) return true;
        stDrv_.bSMARTErrFlag[bSet_] = 1;
        return Fail(bNo, false);
    }

    // F10 confirmed now or inside the test just run: the set returns 1 at
    // once and no report is written.
    bool Aborted() {
        if (v_.StopKeyPressed() != 1 && v_.m_bAbortFlag != 1) return false;
        v_.m_bAbortFlag = 1;
        v_.m_bSaveTest = 0;
        bResult_ = 1;
        return true;
    }

private:
    bool Fail(BYTE bNo, bool bCapture) {
        stDrv_.bSubTestNo[bSet_] = bNo;
        if (bCapture) v_.GetErrorStruct(bDriveNo_, bSet_);
        bResult_ = 0;
        return false;
    }

    CVetra& v_;
    DRV_INFO& stDrv_;
    const BYTE bDriveNo_;
    const BYTE bSet_;
    const char* const* psList_;
    const int nFirstRow_;
    BYTE bResult_ = 1;
};

// The sub-tests every set opens with: soft reset, identify and the SMART
// check after it, power save and buffer test, with the bar filled by
// nFirstFill cells after the SMART check and to nSecondFill cells after the
// buffer test. False when the set ends here.
bool RunOpeningTests(CVetra& v, SetRun& run, BYTE bDriveNo, int nBarRow, int nFirstFill,
                     int nSecondFill) {
    if (!run.Run(0, [&] { return v.SoftResetReadyCheck(bDriveNo); })) return false;
    if (!run.Run(1, [&] { return v.IdentifyDevice(bDriveNo); })) return false;
    if (!run.SmartCheck(1)) return false;
    FillBar(14, nBarRow, nFirstFill);
    if (!run.Run(2, [&] { return v.PowerSaveModeTest(bDriveNo); })) return false;
    if (!run.Run(3, [&] { return v.BufferWRTest(bDriveNo); })) return false;
    FillBar(14, nBarRow, nSecondFill);
    return true;
}

// The window of the quick and the comprehensive set; they differ in title
// and list, and the quick set draws its own status line.
void ReadSetWindow(CVetra& v, BYTE bDriveNo, BYTE bDeviceCnt, BYTE bSelectCnt,
                   const char* psTitle, const char* const* psList, bool bStatusLine) {
    v.StandardBox(9, 8, 63, 16, 2, 1, 15, 1, 14, psTitle, 1);
    v.StandardBox(11, 9, 59, 14, 2, 1, 15, 0, 0, nullptr, 2);
    PutAt(kListColumn, 10, 0x20, "The following tests are being performed on the drive:");
    for (int n = 0; n < 7; ++n) PutAt(kListColumn, 12 + n, 0x2F, psList[n]);
    TestingCount(bDeviceCnt, bSelectCnt);
    if (bStatusLine) AbortStatusLine(v);
    v.ShowDrvInfo(bDriveNo);
    DrawBar(20);
}

// 240 seconds per 1024 MB of the identified capacity (MB of 10^6 bytes).
float WholeAreaLimit(const IDENT_INFO& stIdent) {
    const ULONG lDrvCapacity = ULONG(double(stIdent.lTotalLBASec) * 512.0 / 1000.0 / 1000.0);
    return float(double(lDrvCapacity) * 240.0 / 1024.0);
}

}  // namespace

BYTE CVetra::QuickTest(BYTE bDriveNo, BYTE bDeviceCnt, BYTE bSelectCnt) {
    m_stDrvInfo[bDriveNo].bSubTestNo[TEST_QUICK] = 7;
    ReadSetWindow(*this, bDriveNo, bDeviceCnt, bSelectCnt, "QUICK TEST", kQuickList, true);
    SetRun run(*this, bDriveNo, TEST_QUICK, kQuickList, 12);

    if (!RunOpeningTests(*this, run, bDriveNo, 20, 5, 11)) return run.Result();
    if (!run.RunTimed(4, kQuickScanLimit, [&] { return MediaScanOuter(bDriveNo); }))
        return run.Result();
    if (!run.RunTimed(5, kQuickScanLimit, [&] { return MediaScanInner(bDriveNo); }))
        return run.Result();
    if (!run.Run(6, [&] { return FundamentalSkTest(bDriveNo); })) return run.Result();
    return 1;
}

BYTE CVetra::CompreRTest(BYTE bDriveNo, BYTE bDeviceCnt, BYTE bSelectCnt) {
    m_stDrvInfo[bDriveNo].bSubTestNo[TEST_COMPRE] = 7;
    // The status line the dispatch loop drew stays.
    ReadSetWindow(*this, bDriveNo, bDeviceCnt, bSelectCnt, "COMPREHENSIVE TEST", kCompreList,
                  false);
    SetRun run(*this, bDriveNo, TEST_COMPRE, kCompreList, 12);

    if (!RunOpeningTests(*this, run, bDriveNo, 20, 5, 11)) return run.Result();
    if (!run.Run(4, [&] { return ButterflyRdTest(bDriveNo, TEST_COMPRE); })) return run.Result();
    const float fMaxTestTime = WholeAreaLimit(m_stIdentData);
    if (!run.RunTimed(5, fMaxTestTime, [&] { return MediaScanAllArea(bDriveNo, TEST_COMPRE); }))
        return run.Result();
    if (!run.Run(6, [&] { return RandomSkRdTest(bDriveNo); })) return run.Result();
    if (!run.SmartCheck(6)) return run.Result();
    return 1;
}

BYTE CVetra::CompreRWTest(BYTE bDriveNo, BYTE bDeviceCnt, BYTE bSelectCnt) {
    m_stDrvInfo[bDriveNo].bSubTestNo[TEST_COMPRE_WRITE] = 10;
    m_stDrvScanErrors[bDriveNo].bRecorded = 0;

    StandardBox(4, 5, 73, 16, 3, 0, 0, 0, 0, nullptr, 0);
    StandardBox(9, 8, 63, 17, 2, 1, 15, 1, 14, "COMPREHENSIVE TEST WITH WRITE", 1);
    PutAt(kListColumn, 9, 0x20, "The following tests are being performed on the drive:");
    for (int n = 0; n < 10; ++n) PutAt(kListColumn, 11 + n, 0x2F, kCompreWriteList[n]);
    TestingCount(bDeviceCnt, bSelectCnt);
    ShowDrvInfo(bDriveNo);
    DrawBar(22);
    AbortStatusLine(*this);

    SetRun run(*this, bDriveNo, TEST_COMPRE_WRITE, kCompreWriteList, 11);

    if (!RunOpeningTests(*this, run, bDriveNo, 22, 2, 5)) return run.Result();
    if (!run.Run(4, [&] { return ButterflyRdTest(bDriveNo, TEST_COMPRE_WRITE); }))
        return run.Result();
    const float fMaxTestTime = WholeAreaLimit(m_stIdentData);
    if (!run.RunTimed(5, fMaxTestTime, [&] {
            const BYTE bResult = MediaScanAllArea(bDriveNo, TEST_COMPRE_WRITE);
            DRIVE_SCAN_ERRORS& stOwn = m_stDrvScanErrors[bDriveNo];
            std::memcpy(stOwn.stError, m_stMediaScanError, sizeof stOwn.stError);
            stOwn.bErrorCnt = m_bErrorCnt;
            stOwn.bRecorded = 1;
            return bResult;
        }))
        return run.Result();
    if (!run.Run(6, [&] { return WriteRecoveryCheck(bDriveNo); }, [] { FillBar(34, 22, 1); }))
        return run.Result();

    // Sub-tests 7 and 8 are one test that draws its own rows and records
    // its own failure.
    if (RandomWRwithDataComp(bDriveNo) == 0) return 0;
    if (run.Aborted()) return run.Result();

    if (!run.Run(9, [&] { return WriteOuterInnerArea(bDriveNo); })) return run.Result();
    if (!run.SmartCheck(9)) return run.Result();

    // The log written next takes its registers from the last command.
    GetErrorStruct(bDriveNo, TEST_COMPRE_WRITE);
    return 1;
}
