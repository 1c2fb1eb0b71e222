// The seek tests: random seeks and reads over the whole drive, and the
// butterfly sweep between the two ends of the cylinder range.
#include "app/vetra.h"
#include "platform/platform.h"

namespace {

constexpr WORD kButSectorCount = 64;  // per butterfly read
constexpr WORD kFundamentalCommands = 1000;
constexpr double kPhaseSeconds = 30.0;
constexpr BYTE kSeek = 0x70;

// Drives 0 and 1 are on the primary channel, 2 and 3 on the secondary. ExecuteIDECommand only
// tests its channel argument for nonzero, so this offset can be passed there directly.
BYTE PortOffset(BYTE bDriveNo) { return bDriveNo >= 2 ? ATA_SECONDARY_OFFSET : 0; }
// The device bit of the drive/head register: 0 for an even drive and 0x10 for an odd one, so drive
// 3 gives 0x10.
BYTE DeviceId(BYTE bDriveNo) { return BYTE((bDriveNo % 2) * 0x10); }

}  // namespace

BYTE CVetra::FundamentalSkTest(BYTE bDriveNo) {
    CMD_PARAM stParam = {};
    // 1000 random commands, a cell after commands 100, 200, ... 900 from
    // column nXPos and the tenth when the phase is over.
    auto Phase = [&](BYTE bCmdCode, BYTE bDataMode, BYTE bSecPerBlock, WORD nXPos) -> BYTE {
        WORD nIncrement = 100;
        BYTE bTemp = 0;
        for (WORD nCmdCnt = 0; nCmdCnt < kFundamentalCommands; ++nCmdCnt) {
            if (!RandomCommand(bDriveNo, stParam, bCmdCode, bDataMode, bSecPerBlock))
                return PHASE_FAILED;
            if (TestAborted()) return PHASE_ABORTED;
            // nCmdCnt stops at 999, so this matches at 100 to 900 and paints nine cells; the tenth
            // needs the call after the loop.
            if (nCmdCnt == nIncrement) {
                PaintProgressCell(WORD(nXPos + bTemp), 20);
                ++bTemp;
                nIncrement += 100;
            }
        }
        PaintProgressCell(WORD(nXPos + 9), 20);
        return PHASE_DONE;
    };

    BYTE bPhase = Phase(kSeek, DATA_MODE_NONE, 0, 45);
    // An abort returns 1 just as a completed test does; only a failed command returns 0.
    if (bPhase != PHASE_DONE) return bPhase == PHASE_ABORTED ? 1 : 0;
    if (TestAborted()) return 1;

    BYTE bRdCmdCode, bWrCmdCode;
    const BYTE bSecPerBlock = SetupMultipleMode(bDriveNo, bRdCmdCode, bWrCmdCode);
    bPhase = Phase(bRdCmdCode, DATA_MODE_PIO_IN, bSecPerBlock, 55);
    if (bPhase != PHASE_DONE) return bPhase == PHASE_ABORTED ? 1 : 0;
    plat::delayMs(100);
    return 1;
}

BYTE CVetra::ButterflyRdTest(BYTE bDriveNo, BYTE bTestType) {
    const BYTE bPortOffset = PortOffset(bDriveNo);
    const int32_t lStartTime = int32_t(plat::biosTicks());

    const WORD nLastCyl = WORD(m_stIdentData.nCurLogCyl - 1);
    WORD nMinCyl = 0;
    WORD nMaxCyl = nLastCyl;
    // The turning point of the sweep. With 9 cylinders nLastCyl is 8 and nMidCyl is 4, and the
    // reads go to 0, 8, 1, 7, 2, 6, 3, 5, 4 and then 0 again.
    const WORD nMidCyl = WORD(nMaxCyl >> 1);
    WORD nCurCyl = nMinCyl;

    int32_t lTempTime = 0, lStep = 3;
    WORD nXPos = 0, nYPos = 0;
    if (bTestType == 1) {
        // Type 1 has cells due at 3, 6, ... 30 seconds, ten from column 25; type 2 has five, 6
        // seconds apart, from column 19.
        lTempTime = 3;
        nYPos = 20;
        nXPos = 25;
    } else if (bTestType == 2) {
        lTempTime = 6;
        lStep = 6;
        nYPos = 22;
        nXPos = 19;
    }
    BYTE bTemp = 0;

    BYTE bRdCmdCode, bWrCmdCode;
    const BYTE bSecPerBlock = SetupMultipleMode(bDriveNo, bRdCmdCode, bWrCmdCode);

    for (;;) {
        const int32_t lCurTime = int32_t(plat::biosTicks());
        if (TestAborted()) return 1;

        // PioDataIn sets m_bMultiBlocks back to 1 when it succeeds, so the block size has to be
        // set again before each read.
        m_bMultiBlocks = bSecPerBlock ? bSecPerBlock : 1;
        // Cylinder addressing: the LBA bit is clear in 0xA0, the head is 0 and sector numbers
        // start at 1. Cylinder 0x1234 goes out as low byte 0x34 and high byte 0x12.
        SetWriteHTFRegs(0, BYTE(kButSectorCount), 1, BYTE(nCurCyl & 0xFF), BYTE(nCurCyl >> 8),
                        BYTE(0xA0 | DeviceId(bDriveNo)), bRdCmdCode);
        if (!ExecuteIDECommand(bPortOffset, m_stWriteHTFRegs, DATA_MODE_PIO_IN)) return 0;

        // From one side of the range not yet read to the other, closing in
        // on the middle; after the middle the sweep starts again.
        if (nCurCyl < nMidCyl) {
            nCurCyl = nMaxCyl;
            ++nMinCyl;
        } else if (nCurCyl > nMidCyl) {
            nCurCyl = nMinCyl;
            --nMaxCyl;
        } else {
            nMinCyl = 0;
            nCurCyl = 0;
            nMaxCyl = nLastCyl;
        }

        const double fElapsed = ElapsedSeconds(ULONG(lStartTime), ULONG(lCurTime));
        const int32_t lInitTime = int32_t(fElapsed);
        // Tested before the time limit below, so the pass that ends the test can still paint the
        // cell due at 30 seconds.
        if (lInitTime >= lTempTime) {
            PaintProgressCell(WORD(nXPos + bTemp), nYPos);
            ++bTemp;
            lTempTime += lStep;
        }
        if (fElapsed > kPhaseSeconds) return 1;
    }
}

BYTE CVetra::RandomSkRdTest(BYTE bDriveNo) {
    CMD_PARAM stParam = {};
    BYTE bPhase = TimedRandomPhase(bDriveNo, stParam, int32_t(plat::biosTicks()), kSeek,
                                   DATA_MODE_NONE, 0, 55, 20);
    if (bPhase != PHASE_DONE) return bPhase == PHASE_ABORTED ? 1 : 0;

    // The read phase has its own 30 seconds, the set-up inside them.
    const int32_t lStartTime = int32_t(plat::biosTicks());
    BYTE bRdCmdCode, bWrCmdCode;
    const BYTE bSecPerBlock = SetupMultipleMode(bDriveNo, bRdCmdCode, bWrCmdCode);
    bPhase = TimedRandomPhase(bDriveNo, stParam, lStartTime, bRdCmdCode, DATA_MODE_PIO_IN,
                              bSecPerBlock, 60, 20);
    return bPhase == PHASE_FAILED ? 0 : 1;
}
