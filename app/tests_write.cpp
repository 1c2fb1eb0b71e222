// The write tests of the set with write: rewriting the sectors the whole
// scan found unreadable, the random read-write-read compare that keeps the
// data it touches, and the zero fill of the two areas.
//
// On a drive smaller than 204,800 sectors the zero fill stays within the
// drive: the first area ends at the drive's end, and the second starts at
// LBA 0 instead of wrapping round below it.
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

constexpr WORD kRandSectorCount = 128;
constexpr ULONG kBufferBytes = 65536;  // 128 sectors, one transfer buffer
constexpr ULONG kAreaSectors = 204800;
constexpr WORD kAreaCommands = 800;
constexpr double kCompareSeconds = 300.0;
constexpr BYTE kSeek = 0x70;

const char kSeekReadName[] = "Random Seek Read Test (30 sec)";
const char kCompareName[] = "Random Read-Write-Read w/ Data Compare (5 min)";

BYTE PortNo(BYTE bDriveNo) { return bDriveNo / 2; }

void ListEntry(BYTE bAttr, int nRow, const char* psName) {
    plat::textattr(bAttr);
    plat::gotoxy(17, nRow);
    plat::cprintf("%s", psName);
}

// The check mark between the brackets and the name again, steady.
void MarkDone(int nRow, const char* psName) {
    plat::textattr(0x28);
    plat::gotoxy(14, nRow);
    plat::cprintf("%c", 0xFB);
    ListEntry(0x28, nRow, psName);
}

}  // namespace

BYTE CVetra::WriteRecoveryCheck(BYTE bDriveNo) {
    const BYTE bPortNo = PortNo(bDriveNo);
    for (BYTE bErrCount = 0; bErrCount < m_bErrorCnt; ++bErrCount) {
        const MEDIASCAN_ERROR& stErr = m_stMediaScanError[bErrCount];
        // The drive/head value is the one the drive reported: LBA bit,
        // device bit and LBA bits 24-27 of the failing sector. The data is
        // whatever the write buffer holds.
        SetWriteHTFRegs(0, 1, stErr.bRSnReg, stErr.bRClReg, stErr.bRChReg, stErr.bRDhReg, 0x3C);
        if (!ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_PIO_OUT)) return 0;
        SetWriteHTFRegs(0, 1, stErr.bRSnReg, stErr.bRClReg, stErr.bRChReg, stErr.bRDhReg, 0x40);
        if (!ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_NONE)) return 0;
    }
    return 1;
}

BYTE CVetra::RandomWRwithDataComp(BYTE bDriveNo) {
    const BYTE bPortOffset = bDriveNo >= 2 ? ATA_SECONDARY_OFFSET : 0;
    DRV_INFO& stDrv = m_stDrvInfo[bDriveNo];
    CMD_PARAM stParam = {};
    // Records a failure of this test at sub-test bSubTest and fails it.
    auto Fail = [&](BYTE bSubTest) -> BYTE {
        stDrv.bSubTestNo[TEST_COMPRE_WRITE] = bSubTest;
        GetErrorStruct(bDriveNo, TEST_COMPRE_WRITE);
        return 0;
    };

    ListEntry(0xAF, 18, kSeekReadName);

    BYTE bPhase = TimedRandomPhase(bDriveNo, stParam, int32_t(plat::biosTicks()), kSeek,
                                   DATA_MODE_NONE, 0, 35, 22);
    if (bPhase != PHASE_DONE) return bPhase == PHASE_ABORTED ? 1 : Fail(7);

    int32_t lStartTime = int32_t(plat::biosTicks());
    BYTE bRdCmdCode, bWrCmdCode;
    const BYTE bSecPerBlock = SetupMultipleMode(bDriveNo, bRdCmdCode, bWrCmdCode);
    const BYTE bBlocks = bSecPerBlock ? bSecPerBlock : 1;
    bPhase = TimedRandomPhase(bDriveNo, stParam, lStartTime, bRdCmdCode, DATA_MODE_PIO_IN,
                              bSecPerBlock, 40, 22);
    if (bPhase != PHASE_DONE) return bPhase == PHASE_ABORTED ? 1 : Fail(7);
    MarkDone(18, kSeekReadName);

    const BYTE bSMART = SmartDACheck(bDriveNo);
    stDrv.bSMARTStatus[TEST_COMPRE_WRITE] = bSMART;
    if (bSMART == 0 || bSMART == 3) {
        stDrv.bSMARTErrFlag[TEST_COMPRE_WRITE] = 1;
        return Fail(7);
    }

    ListEntry(0xAF, 19, kCompareName);
    lStartTime = int32_t(plat::biosTicks());
    int32_t lTempTime = 30;
    BYTE bTemp = 0;
    for (;;) {
        const int32_t lCurTime = int32_t(plat::biosTicks());
        // Polled between passes only: every pass that starts writes back
        // the data it read.
        if (TestAborted()) return 1;
        if (!RandomCommand(bDriveNo, stParam, bRdCmdCode, DATA_MODE_PIO_IN, bSecPerBlock))
            return Fail(8);
        // Nothing is written unless the read succeeded, or the sectors would
        // get whatever the buffer held.
        std::memcpy(m_pWriteBufPtr, m_pReadBufPtr, kBufferBytes);

        m_bMultiBlocks = bBlocks;
        m_stWriteHTFRegs.bWCmdReg = bWrCmdCode;
        if (!ExecuteIDECommand(bPortOffset, m_stWriteHTFRegs, DATA_MODE_PIO_OUT)) return Fail(8);

        m_bMultiBlocks = bBlocks;
        m_stWriteHTFRegs.bWCmdReg = bRdCmdCode;
        if (!ExecuteIDECommand(bPortOffset, m_stWriteHTFRegs, DATA_MODE_PIO_IN)) return Fail(8);
        if (std::memcmp(m_pReadBufPtr, m_pWriteBufPtr, kBufferBytes) != 0) return Fail(8);

        const double fElapsed = ElapsedSeconds(ULONG(lStartTime), ULONG(lCurTime));
        if (int32_t(fElapsed) >= lTempTime) {
            PaintProgressCell(WORD(45 + bTemp), 22);
            ++bTemp;
            lTempTime += 30;
        }
        if (fElapsed > kCompareSeconds) break;
    }
    MarkDone(19, kCompareName);
    return 1;
}

BYTE CVetra::WriteOuterInnerArea(BYTE bDriveNo) {
    const ULONG lTotal = m_stIdentData.lTotalLBASec;
    CMD_PARAM stParam = {};
    std::memset(m_pWriteBufPtr, 0, kBufferBytes);

    BYTE bRdCmdCode, bWrCmdCode;
    const BYTE bSecPerBlock = SetupMultipleMode(bDriveNo, bRdCmdCode, bWrCmdCode);
    const BYTE bBlocks = bSecPerBlock ? bSecPerBlock : 1;

    // 800 writes of 128 sectors of zeros from lStart, a cell per 10 MB from
    // column nXPos of row 22. bStopAtEnd: the loop ends once the end clamp
    // applies, leaving the rest of the drive unwritten.
    auto ZeroFill = [&](ULONG lStart, WORD nXPos, bool bStopAtEnd) -> BYTE {
        ULONG lWrLBA = lStart;
        BYTE bIsAlreadyMaxAddr = 0;
        WORD nSeqSectorCount = FirstCount(lTotal, lWrLBA, kRandSectorCount);
        const int32_t lPrevCapacity = int32_t(ScanMB(lWrLBA));
        int32_t lIncrement = 10;
        BYTE bTemp = 0;
        for (WORD nCmdCtr = 0;
             nCmdCtr < kAreaCommands && !bIsAlreadyMaxAddr && nSeqSectorCount != 0; ++nCmdCtr) {
            m_bMultiBlocks = bBlocks;
            if (!IssueLBACommand(bDriveNo, lWrLBA, nSeqSectorCount, bWrCmdCode,
                                 DATA_MODE_PIO_OUT))
                return PHASE_FAILED;
            if (AdvanceAndClamp(lTotal, lWrLBA, nSeqSectorCount, stParam) && bStopAtEnd)
                bIsAlreadyMaxAddr = 1;
            if (int32_t(ScanMB(lWrLBA)) - lPrevCapacity == lIncrement) {
                PaintProgressCell(WORD(nXPos + bTemp), 22);
                ++bTemp;
                lIncrement += 10;
            }
            if (TestAborted()) return PHASE_ABORTED;
        }
        return PHASE_DONE;
    };

    // First area: LBA 0 to 102,399.
    BYTE bPhase = ZeroFill(0, 55, false);
    if (bPhase != PHASE_DONE) return bPhase == PHASE_ABORTED ? 1 : 0;
    // Second area: 102,400 sectors from 204,800 before the end; the last
    // 102,400 sectors, where the result record lives, are not written.
    bPhase = ZeroFill(lTotal > kAreaSectors ? lTotal - kAreaSectors : 0, 60, true);
    return bPhase == PHASE_FAILED ? 0 : 1;
}
