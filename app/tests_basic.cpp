// The short checks that a drive answers at all: reset and ready, identify,
// the power-save cycle, the sector buffer, SMART status and standby.
#include <cstring>

#include "app/vetra.h"
#include "platform/platform.h"

namespace {

BYTE PortNo(BYTE bDriveNo) { return bDriveNo / 2; }
BYTE PortOffset(BYTE bDriveNo) { return bDriveNo >= 2 ? ATA_SECONDARY_OFFSET : 0; }
BYTE DeviceHead(BYTE bDriveNo) { return BYTE(0xA0 | (bDriveNo % 2) * 0x10); }

// The longest spin-up plus first read a healthy drive may take, seconds.
constexpr float kSpinUpLimit = 20.0f;

// The buffer test's three patterns.
void FillPattern(BYTE* pBuf, int nPattern) {
    for (int i = 0; i < 512; ++i)
        pBuf[i] = nPattern == 0 ? 0x00 : nPattern == 1 ? 0xFF : BYTE(i % 16);
}

}  // namespace

BYTE CVetra::SoftResetReadyCheck(BYTE bDriveNo) {
    const BYTE bPortOffset = PortOffset(bDriveNo);
    SoftReset(PortNo(bDriveNo));
    // The device is not selected first: the wait sees whichever device the
    // channel presents after the reset.
    if (!WaitDeviceReady(bPortOffset)) {
        ErrorHandler(bPortOffset, ERR_NOT_READY);
        return 0;
    }
    if (TestAborted()) return 1;
    ReadHostTaskfiles(bPortOffset);
    return 1;
}

BYTE CVetra::IdentifyDevice(BYTE bDriveNo) {
    if (!IdentDev(bDriveNo)) return 0;
    if (TestAborted()) return 1;
    GetIdenInfo();
    TestAborted();
    return 1;
}

BYTE CVetra::PowerSaveModeTest(BYTE bDriveNo) {
    const BYTE bPortNo = PortNo(bDriveNo);
    // Sector count 10: the standby timer of 10 x 5 seconds.
    SetWriteHTFRegs(0, 10, 0, 0, 0, DeviceHead(bDriveNo), 0xE2);
    if (!ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_NONE)) return 0;

    SetWriteHTFRegs(0, 1, 0, 0, 0, BYTE(DeviceHead(bDriveNo) | 0x40), 0x20);
    const ULONG lStart = plat::runtimeClock();
    const BYTE bOk = ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_PIO_IN);
    const ULONG lEnd = plat::runtimeClock();
    if (!bOk) return 0;

    m_fTimeElapsed = float(double(lEnd - lStart) / 18.2);
    if (m_fTimeElapsed > kSpinUpLimit) {
        MessageBox(" Time Out Error! ", 1, 4, 15, 2, 14, 1, 0, 2, 0, 14, 14, nullptr);
        return 0;
    }
    return 1;
}

BYTE CVetra::BufferWRTest(BYTE bDriveNo) {
    const BYTE bPortNo = PortNo(bDriveNo);
    for (int nPattern = 0; nPattern < 3; ++nPattern) {
        for (int nRep = 0; nRep < 5; ++nRep) {
            FillPattern(m_pWriteBufPtr, nPattern);
            SetWriteHTFRegs(0, 1, 0, 0, 0, DeviceHead(bDriveNo), 0xE8);
            if (!ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_PIO_OUT)) return 0;
            SetWriteHTFRegs(0, 1, 0, 0, 0, DeviceHead(bDriveNo), 0xE4);
            if (!ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_PIO_IN)) return 0;
            // A difference leaves no error text: the caller captures the
            // registers of the READ BUFFER, which succeeded.
            if (std::memcmp(m_pReadBufPtr, m_pWriteBufPtr, 512) != 0) return 0;
            if (TestAborted()) return 1;
        }
        if (TestAborted()) return 1;
    }
    return 1;
}

BYTE CVetra::SmartDACheck(BYTE bDriveNo) {
    const BYTE bPortNo = PortNo(bDriveNo);
    // A drive without SMART refuses the commands and so passes.
    SetWriteHTFRegs(0xD8, 0, 0, 0x4F, 0xC2, DeviceHead(bDriveNo), 0xB0);
    if (!ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_NONE)) return 1;
    SetWriteHTFRegs(0xDA, 0, 0, 0x4F, 0xC2, DeviceHead(bDriveNo), 0xB0);
    if (!ExecuteIDECommand(bPortNo, m_stWriteHTFRegs, DATA_MODE_NONE)) return 1;
    // 0xF4/0x2C in the cylinders: a threshold is exceeded.
    if (m_stReadHTFRegs.bRClReg == 0xF4 && m_stReadHTFRegs.bRChReg == 0x2C) return 3;
    return 1;
}

BYTE CVetra::StandByImmediate(BYTE bDriveNo) {
    SetWriteHTFRegs(0, 0, 0, 0, 0, DeviceHead(bDriveNo), 0x94);
    return ExecuteIDECommand(PortNo(bDriveNo), m_stWriteHTFRegs, DATA_MODE_NONE) ? 1 : 0;
}
