// What every diagnostic test shares: the capture of a failure into the
// drive's record, the abort poll, the random addresses, the multiple-sector
// set-up, LBA commands, the megabyte and time measures and the progress
// cells.
#include <cmath>
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

// The generator's state is the program's, not a test's: it starts at 1 and
// is never reseeded, so every run of the program draws the same addresses,
// continuing from test to test and from drive to drive.
uint32_t g_lRandState = 1;

// 0..32767 from bits 16-30 of the next state.
WORD NextRandom() {
    g_lRandState = g_lRandState * 22695477u + 1u;
    return WORD((g_lRandState >> 16) & 0x7FFF);
}

// 512 bytes per sector over 10^6 bytes per megabyte, as the nearest
// single-precision value, which lies just below 0.000512.
constexpr float kMBPerSector = 0.000512f;

}  // namespace

void CVetra::GetErrorStruct(BYTE bDriveNo, BYTE bTest) {
    CaptureError(m_stDrvInfo[bDriveNo].stErrInfo[bTest]);
}

void CVetra::CaptureError(ERROR_INFO& stErr) const {
    stErr.bRScReg = m_stReadHTFRegs.bRScReg;
    stErr.bRSnReg = m_stReadHTFRegs.bRSnReg;
    stErr.bRClReg = m_stReadHTFRegs.bRClReg;
    stErr.bRChReg = m_stReadHTFRegs.bRChReg;
    stErr.bRDhReg = m_stReadHTFRegs.bRDhReg;
    stErr.bRErrorReg = m_stReadHTFRegs.bRErrorReg;
    stErr.bRStatusReg = m_stReadHTFRegs.bRStatusReg;
    std::memset(stErr.szErrorStr, 0, sizeof stErr.szErrorStr);
    // The last byte stays the terminator whatever the engine's text holds.
    for (size_t n = 0; n + 1 < sizeof stErr.szErrorStr && m_szErrorStr[n]; ++n)
        stErr.szErrorStr[n] = m_szErrorStr[n];
}

BYTE CVetra::TestAborted() {
    if (!StopKeyPressed()) return 0;
    m_bAbortFlag = 1;
    m_bSaveTest = 0;
    return 1;
}

ULONG CVetra::RandomLBA(CMD_PARAM& stParam, WORD nRandSectorCount) {
    const BYTE bHd = BYTE(NextRandom() & 0x0F);
    const WORD nCyl = NextRandom();
    const BYTE bSec = BYTE(NextRandom() & 0xFF);
    const ULONG lTotal = m_stIdentData.lTotalLBASec;
    ULONG lLBA = (ULONG(bHd) << 24) + (ULONG(nCyl) << 8) + bSec;
    // A drive that reports no capacity, or one smaller than a transfer,
    // gets LBA 0 instead of a division by zero or a wrapped limit.
    lLBA = lTotal ? lLBA % lTotal : 0;
    if (lTotal >= nRandSectorCount) {
        if (lLBA > lTotal - nRandSectorCount) lLBA = lTotal - nRandSectorCount;
    } else {
        lLBA = 0;
    }
    MirrorLBA(stParam, lLBA);
    return lLBA;
}

void CVetra::MirrorLBA(CMD_PARAM& stParam, ULONG lLBA) {
    stParam.bSec = BYTE(lLBA & 0xFF);
    stParam.nCyl = WORD((lLBA >> 8) & 0xFFFF);
    stParam.bHd = BYTE(lLBA >> 24);
}

WORD CVetra::FirstCount(ULONG lTotal, ULONG lWrLBA, WORD nFull) {
    const ULONG lLeft = lTotal > lWrLBA ? lTotal - lWrLBA : 0;
    return lLeft < nFull ? WORD(lLeft) : nFull;
}

bool CVetra::AdvanceAndClamp(ULONG lTotal, ULONG& lWrLBA, WORD& nSeqSectorCount,
                             CMD_PARAM& stParam) {
    lWrLBA += nSeqSectorCount;
    bool bClamped = false;
    if (lTotal - nSeqSectorCount <= lWrLBA) {
        nSeqSectorCount = WORD(lTotal - lWrLBA);
        bClamped = true;
    }
    MirrorLBA(stParam, lWrLBA);
    return bClamped;
}

void CVetra::ResetRandomGenerator() { g_lRandState = 1; }

BYTE CVetra::SetupMultipleMode(BYTE bDriveNo, BYTE& bRdCmdCode, BYTE& bWrCmdCode) {
    const BYTE bPortNo = bDriveNo / 2;
    const BYTE bDeviceId = BYTE((bDriveNo % 2) * 0x10);
    BYTE bSecPerBlock = BYTE(m_stIdentData.nMaxSecPerBlock & 0xFF);
    bRdCmdCode = 0x20;
    bWrCmdCode = 0x30;
    if (bSecPerBlock == 0) return 0;
    SetWriteHTFRegs(0, bSecPerBlock, 1, 0, 0, BYTE(0xA0 | bDeviceId), 0xC6);
    if (ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_NONE)) {
        bRdCmdCode = 0xC4;
        bWrCmdCode = 0xC5;
    } else {
        // A drive that refuses the block size is tested with single-sector
        // commands; that is not a failure.
        bSecPerBlock = 0;
    }
    return bSecPerBlock;
}

BYTE CVetra::IssueLBACommand(BYTE bDriveNo, ULONG lLBA, WORD nSectorCount, BYTE bCmdCode,
                             BYTE bDataMode) {
    const BYTE bPortOffset = bDriveNo >= 2 ? ATA_SECONDARY_OFFSET : 0;
    const BYTE bDeviceId = BYTE((bDriveNo % 2) * 0x10);
    SetWriteHTFRegs(0, BYTE(nSectorCount & 0xFF), BYTE(lLBA & 0xFF), BYTE((lLBA >> 8) & 0xFF),
                    BYTE((lLBA >> 16) & 0xFF), BYTE((0xE0 | bDeviceId) + ((lLBA >> 24) & 0x0F)),
                    bCmdCode);
    return ExecuteIDECommand(bPortOffset, m_stWriteHTFRegs, bDataMode);
}

ULONG CVetra::ScanMB(ULONG lLBA) {
    // The product of a 32-bit count and the 24-bit mantissa is formed
    // exactly in integers (as extended precision would), so an exact whole
    // number of megabytes comes out one less, whatever the host's long double.
    int nExp = 0;
    const float fMant = std::frexp(kMBPerSector, &nExp);
    const uint64_t lMant = uint64_t(std::ldexp(double(fMant), 24));
    return ULONG((uint64_t(lLBA) * lMant) >> (24 - nExp));
}

double CVetra::ElapsedSeconds(ULONG lStartTicks, ULONG lCurTicks) {
    // The platform's tick count goes on past midnight instead of restarting,
    // so the difference stays positive for a test that spans midnight.
    return double(int32_t(lCurTicks - lStartTicks)) / 18.2;
}

void CVetra::PaintProgressCell(WORD nX, WORD nY) {
    plat::textattr(0x99);
    plat::gotoxy(nX, nY);
    plat::cprintf("%c", ' ');
}

BYTE CVetra::RandomCommand(BYTE bDriveNo, CMD_PARAM& stParam, BYTE bCmdCode, BYTE bDataMode,
                           BYTE bSecPerBlock) {
    constexpr WORD kRandSectorCount = 128;
    const ULONG lLBA = RandomLBA(stParam, kRandSectorCount);
    // A seek moves no data and carries a count of 0.
    if (bDataMode == DATA_MODE_NONE) return IssueLBACommand(bDriveNo, lLBA, 0, bCmdCode, bDataMode);
    m_bMultiBlocks = bSecPerBlock ? bSecPerBlock : 1;
    return IssueLBACommand(bDriveNo, lLBA, kRandSectorCount, bCmdCode, bDataMode);
}

BYTE CVetra::TimedRandomPhase(BYTE bDriveNo, CMD_PARAM& stParam, int32_t lStartTime,
                              BYTE bCmdCode, BYTE bDataMode, BYTE bSecPerBlock, WORD nXPos,
                              WORD nYPos) {
    constexpr double kPhaseSeconds = 30.0;
    constexpr int32_t kStepSeconds = 6;
    int32_t lTempTime = kStepSeconds;
    BYTE bTemp = 0;
    for (;;) {
        // The time is read before the command, so the last command of the
        // phase starts within its 30 seconds.
        const int32_t lCurTime = int32_t(plat::biosTicks());
        if (TestAborted()) return PHASE_ABORTED;
        if (!RandomCommand(bDriveNo, stParam, bCmdCode, bDataMode, bSecPerBlock))
            return PHASE_FAILED;
        const double fElapsed = ElapsedSeconds(ULONG(lStartTime), ULONG(lCurTime));
        if (int32_t(fElapsed) >= lTempTime) {
            PaintProgressCell(WORD(nXPos + bTemp), nYPos);
            ++bTemp;
            lTempTime += kStepSeconds;
        }
        if (fElapsed > kPhaseSeconds) return PHASE_DONE;
    }
}
