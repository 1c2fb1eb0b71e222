/*
 * Runs ATA commands by polling a drive's port registers, with no interrupts and no DMA. A caller
 * fills m_stWriteHTFRegs, sets m_bMultiBlocks for a data command and calls ExecuteIDECommand,
 * which writes the registers and then hands over to the data-in, data-out or non-data protocol.
 * Data moves between the drive and the two buffers, which have to be in place before a data
 * command. The protocols leave the registers read back in m_stReadHTFRegs, and a failure in them
 * also leaves a code and a text. Because the data phase takes its length from m_stWriteHTFRegs,
 * that member has to describe the command being sent.
 */
#include "ata/htf.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

// The two fixed delays of the protocol: settle after selecting a device,
// width of the reset pulse. volatile keeps the compiler from dropping them.
void BusyLoop(int nIterations) {
    // The empty asm statement with its memory clobber has to be kept by the compiler in each
    // iteration; a plain empty loop could be removed.
    for (int i = 0; i < nIterations; ++i) asm volatile("" ::: "memory");
}

struct ErrorText {
    BYTE bValue;
    const char* psText;
};

// Texts for the error codes of ErrorHandler.
constexpr ErrorText kCodeTexts[] = {
    {ERR_DRQ_TIMEOUT, "DRQ Assert Timeout"}, {ERR_BSY_TIMEOUT, "BSY Clear Timeout"},
    {ERR_NOT_READY, "Device Not Ready"},     {ERR_DATA_UNDERRUN, "Data Underrun"},
    {ERR_DATA_OVERRUN, "Data Overrun"},      {ERR_DMA_OVERRUN, "DMA Data Overrun"},
    {ERR_RECOVERED, "Recovered Error"},
};

// Texts for the whole value of the error register (code 8).
constexpr ErrorText kErrorRegTexts[] = {
    {0x01, "Addr Mark Not Found"}, {0x02, "Track 0 Not Found"}, {0x04, "Aborted Command"},
    {0x10, "ID Not Found"},        {0x40, "Uncorrectable Error"}, {0x80, "CRC Error Occured"},
};

}  // namespace

CAta::CAta()
    : m_pReadBufPtr(nullptr),
      m_pWriteBufPtr(nullptr),
      m_stWriteHTFRegs{0, 0, 0, 1, 0, 0, 0xA0, 0, 0},
      m_stReadHTFRegs{0, 0, 1, 0, 0, 0xA0, 0, 0, 0},
      m_bErrorCode(0),
      m_szErrorStr{},
      m_nCommandTimeout(60),
      m_bMultiBlocks(1),
      m_lReadBufSize(0),
      m_lWriteBufSize(0),
      m_bBufferIsAllocated(0),
      m_nSecXferCnt(256) {}

// The flag is set only once both buffers exist and is cleared by DeallocateReadWriteBuffer, so an
// earlier explicit release is not repeated here.
CAta::~CAta() {
    if (m_bBufferIsAllocated) DeallocateReadWriteBuffer();
}

// Only stores the values; no port is touched until ExecuteIDECommand is given the record. The
// device control value bWDctrlReg is left alone, as SoftReset manages it.
void CAta::SetWriteHTFRegs(BYTE bWFrReg, BYTE bWScReg, BYTE bWSnReg, BYTE bWClReg, BYTE bWChReg,
                           BYTE bWDhReg, BYTE bWCmdReg) {
    m_stWriteHTFRegs.bWFrReg = bWFrReg;
    m_stWriteHTFRegs.bWScReg = bWScReg;
    m_stWriteHTFRegs.bWSnReg = bWSnReg;
    m_stWriteHTFRegs.bWClReg = bWClReg;
    m_stWriteHTFRegs.bWChReg = bWChReg;
    m_stWriteHTFRegs.bWDhReg = bWDhReg;
    m_stWriteHTFRegs.bWCmdReg = bWCmdReg;
}

// ---- port primitives

BYTE CAta::ReadByteFromIOPort(WORD nPortAddr) { return plat::inportb(nPortAddr); }
void CAta::WriteByteToIOPort(WORD nPortAddr, BYTE bByteData) { plat::outportb(nPortAddr, bByteData); }
WORD CAta::ReadWordFromIOPort(WORD nPortAddr) { return plat::inport(nPortAddr); }
void CAta::WriteWordToIOPort(WORD nPortAddr, WORD nWordData) { plat::outport(nPortAddr, nWordData); }

// ---- waits

bool CAta::TimedOut(ULONG lStartTicks) const {
    // The tick count keeps counting past midnight, so the difference is
    // never negative.
    double fElapsed = double(plat::biosTicks() - lStartTicks) / 18.2;
    // A timeout of 0 switches the limit off, and the waits then poll for as long as the drive
    // takes. At 18.2 ticks a second, the initial 60 seconds are about 1092 ticks.
    return m_nCommandTimeout > 0 && fElapsed > double(m_nCommandTimeout);
}

// Polls the alternate status register, which by the ATA standard gives the status without clearing
// a pending interrupt. The last value read stays in bRAltStatusReg, and PioDataIn relies on it for
// its final DRQ check.
BYTE CAta::WaitBusyBitClear(BYTE bPortOffset) {
    const ULONG lStart = plat::biosTicks();
    for (;;) {
        if (TimedOut(lStart)) return 0;
        m_stReadHTFRegs.bRAltStatusReg = ReadByteFromIOPort(ATA_ALTSTATUS_REG - bPortOffset);
        if (!(m_stReadHTFRegs.bRAltStatusReg & ATA_STAT_BSY)) return 1;
    }
}

BYTE CAta::WaitDeviceReady(BYTE bPortOffset) {
    const ULONG lStart = plat::biosTicks();
    bool bTimedOut = false;
    for (;;) {
        if (TimedOut(lStart)) bTimedOut = true;
        BYTE bStatus = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
        m_stReadHTFRegs.bRStatusReg = bStatus;
        // BSY and DF must be clear while DRDY and DSC are set; other bits are ignored. With the
        // standard bit positions 0x50 is ready and so is 0x58 with DRQ, but 0x70 is not, because
        // DF is set.
        bool bReady = (bStatus & (ATA_STAT_BSY | ATA_STAT_DRDY | ATA_STAT_DF | ATA_STAT_DSC)) ==
                      (ATA_STAT_DRDY | ATA_STAT_DSC);
        if (bReady || bTimedOut) break;
    }
    // Once the limit has passed the result is 0, even if the last status read showed the device
    // ready.
    return bTimedOut ? 0 : 1;
}

// ---- registers

void CAta::ReadHostTaskfiles(BYTE bPortOffset) {
    // A snapshot of the task file after a command. After a failed one, the sector, cylinder and
    // drive/head values are what MediaScanAllArea turns into the failing LBA.
    m_stReadHTFRegs.bRStatusReg = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
    m_stReadHTFRegs.bRDhReg = ReadByteFromIOPort(ATA_DRVHEAD_REG - bPortOffset);
    m_stReadHTFRegs.bRChReg = ReadByteFromIOPort(ATA_CYLHIGH_REG - bPortOffset);
    m_stReadHTFRegs.bRClReg = ReadByteFromIOPort(ATA_CYLLOW_REG - bPortOffset);
    m_stReadHTFRegs.bRSnReg = ReadByteFromIOPort(ATA_SECNUM_REG - bPortOffset);
    m_stReadHTFRegs.bRScReg = ReadByteFromIOPort(ATA_SECCNT_REG - bPortOffset);
    m_stReadHTFRegs.bRErrorReg = ReadByteFromIOPort(ATA_ERROR_REG - bPortOffset);
    m_stReadHTFRegs.bRAltStatusReg = ReadByteFromIOPort(ATA_ALTSTATUS_REG - bPortOffset);
}

// Takes the register snapshot first, since the text for a device error depends on the error
// register just read. The result is fixed at 0 so that a protocol can return this call directly as
// its failure.
BYTE CAta::ErrorHandler(BYTE bPortOffset, BYTE bErrCode) {
    ReadHostTaskfiles(bPortOffset);
    m_bErrorCode = bErrCode;
    std::memset(m_szErrorStr, 0, sizeof m_szErrorStr);
    const char* psText = "";
    // The error register is compared as a whole: 0x40 gives "Uncorrectable Error", while 0x44,
    // with two bits set, matches no row and stays "Unknown Error". A code missing from the other
    // table leaves the text empty.
    if (bErrCode == ERR_DEVICE_ERROR) {
        psText = "Unknown Error";
        for (const ErrorText& t : kErrorRegTexts)
            if (t.bValue == m_stReadHTFRegs.bRErrorReg) psText = t.psText;
    } else {
        for (const ErrorText& t : kCodeTexts)
            if (t.bValue == bErrCode) psText = t.psText;
    }
    // One byte less than the field is copied, so the zero from the memset above stays as the
    // terminator.
    std::strncpy(m_szErrorStr, psText, sizeof m_szErrorStr - 1);
    return 0;
}

BYTE CAta::WriteHostTaskfiles(BYTE bPortOffset, HTF_WRITE_REGS stRegs) {
    // Clears the result of the previous command, so that a code or text found afterwards belongs
    // to this one.
    m_bErrorCode = 0;
    std::memset(m_szErrorStr, 0, sizeof m_szErrorStr);
    if (!WaitBusyBitClear(bPortOffset)) return ErrorHandler(bPortOffset, ERR_BSY_TIMEOUT);
    // The device is selected before the ready wait because the status register answers for the
    // selected device; without this the wait could look at the other drive on the channel.
    WriteByteToIOPort(ATA_DRVHEAD_REG - bPortOffset, stRegs.bWDhReg);
    BusyLoop(100);
    if (!WaitDeviceReady(bPortOffset)) return ErrorHandler(bPortOffset, ERR_NOT_READY);
    WriteByteToIOPort(ATA_ERROR_REG - bPortOffset, stRegs.bWFrReg);
    WriteByteToIOPort(ATA_SECCNT_REG - bPortOffset, stRegs.bWScReg);
    WriteByteToIOPort(ATA_SECNUM_REG - bPortOffset, stRegs.bWSnReg);
    WriteByteToIOPort(ATA_CYLLOW_REG - bPortOffset, stRegs.bWClReg);
    WriteByteToIOPort(ATA_CYLHIGH_REG - bPortOffset, stRegs.bWChReg);
    WriteByteToIOPort(ATA_DRVHEAD_REG - bPortOffset, stRegs.bWDhReg);
    // The command goes last because writing it starts execution, so the other registers must
    // already hold their values. On a write this port is the command register, just as the error
    // port above takes the features value.
    WriteByteToIOPort(ATA_STATUS_REG - bPortOffset, stRegs.bWCmdReg);
    return 1;
}

// ---- protocols

// One DRQ block of m_bMultiBlocks sectors at byte lOffset of a buffer. A
// command longer than the allocated buffer (a count of 0 is 256 sectors,
// twice the 64 KiB) must not run past its end: what does not fit is read
// and dropped, or sent as zeros.
void CAta::BlockIn(BYTE bPortOffset, ULONG lOffset) {
    const ULONG lBytes = ULONG(m_bMultiBlocks) * 512;
    // The size check applies only to buffers from AllocateReadWriteBuffer. With a 65536-byte
    // buffer and 16-sector blocks, the block at offset 57344 still fits exactly, and the one at
    // 65536 takes the path below.
    if (!m_bBufferIsAllocated || lOffset + lBytes <= m_lReadBufSize) {
        inmblk(m_bMultiBlocks, ATA_DATA_REG - bPortOffset, m_pReadBufPtr + lOffset);
        return;
    }
    // The whole block is still taken from the drive, which expects all of its words to be read
    // before it goes on.
    std::vector<BYTE> block(lBytes);
    inmblk(m_bMultiBlocks, ATA_DATA_REG - bPortOffset, block.data());
    if (lOffset < m_lReadBufSize)
        std::memcpy(m_pReadBufPtr + lOffset, block.data(), m_lReadBufSize - lOffset);
}

void CAta::BlockOut(BYTE bPortOffset, ULONG lOffset) {
    const ULONG lBytes = ULONG(m_bMultiBlocks) * 512;
    if (!m_bBufferIsAllocated || lOffset + lBytes <= m_lWriteBufSize) {
        outmblk(m_bMultiBlocks, ATA_DATA_REG - bPortOffset, m_pWriteBufPtr + lOffset);
        return;
    }
    // Starts as zeros, so whatever lies beyond the write buffer is sent as zeros and the drive
    // still gets a full block.
    std::vector<BYTE> block(lBytes, 0);
    if (lOffset < m_lWriteBufSize)
        std::memcpy(block.data(), m_pWriteBufPtr + lOffset, m_lWriteBufSize - lOffset);
    outmblk(m_bMultiBlocks, ATA_DATA_REG - bPortOffset, block.data());
}

WORD CAta::DataPhaseSectors(bool bDataIn) const {
    const BYTE bCmd = m_stWriteHTFRegs.bWCmdReg;
    // For SMART (0xB0) and IDENTIFY DEVICE (0xEC) the count register does not give the transfer
    // length, so one sector is assumed. Otherwise a count of 0 means 256 sectors, by ATA
    // convention.
    if (bCmd == 0xB0 || (bDataIn && bCmd == 0xEC)) return 1;
    return m_stWriteHTFRegs.bWScReg ? m_stWriteHTFRegs.bWScReg : 256;
}

BYTE CAta::PioDataIn(BYTE bPortOffset) {
    m_nSecXferCnt = DataPhaseSectors(true);
    ULONG lWordCount = 0;
    if (!WaitBusyBitClear(bPortOffset)) return ErrorHandler(bPortOffset, ERR_BSY_TIMEOUT);
    for (;;) {
        m_stReadHTFRegs.bRStatusReg = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
        if (m_stReadHTFRegs.bRStatusReg & ATA_STAT_DRQ) {
            // Cuts the last block to what is left: 20 sectors in blocks of 16 move as 16 and then
            // 4.
            if (m_bMultiBlocks > m_nSecXferCnt) m_bMultiBlocks = BYTE(m_nSecXferCnt);
            // lWordCount counts 16-bit words, 256 to a sector, so doubling it gives the byte
            // offset in the buffer.
            BlockIn(bPortOffset, lWordCount * 2);
            lWordCount += ULONG(m_bMultiBlocks) * 256;
        }
        // Status is read again after the block, so when the drive reports an error with DRQ set,
        // that block has already reached the read buffer.
        m_stReadHTFRegs.bRStatusReg = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
        if (m_stReadHTFRegs.bRStatusReg & ATA_STAT_ERR)
            return ErrorHandler(bPortOffset, ERR_DEVICE_ERROR);
        // A pass without DRQ still counts a whole block. When that block is
        // larger than what is left, the count would wrap and the phase never
        // end; it ends here instead, as if the last block had been moved.
        m_nSecXferCnt = m_bMultiBlocks >= m_nSecXferCnt ? 0 : WORD(m_nSecXferCnt - m_bMultiBlocks);
        if (!WaitBusyBitClear(bPortOffset)) return ErrorHandler(bPortOffset, ERR_BSY_TIMEOUT);
        if (m_nSecXferCnt == 0) break;
    }
    // The count is used up, so a DRQ still set in the alternate status of the last wait means the
    // drive has more data than was asked for.
    if (m_stReadHTFRegs.bRAltStatusReg & ATA_STAT_DRQ)
        return ErrorHandler(bPortOffset, ERR_DATA_OVERRUN);
    // Back to single-sector blocks for the next command; a caller that wants larger ones sets the
    // value before each command.
    m_bMultiBlocks = 1;
    ReadHostTaskfiles(bPortOffset);
    return 1;
}

BYTE CAta::PioDataOut(BYTE bPortOffset) {
    m_nSecXferCnt = DataPhaseSectors(false);
    ULONG lWordCount = 0;
    for (;;) {
        if (!WaitBusyBitClear(bPortOffset)) return ErrorHandler(bPortOffset, ERR_BSY_TIMEOUT);
        m_stReadHTFRegs.bRStatusReg = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
        // Checked before any data is sent, so a command the drive rejects at once ends here
        // without a block going out.
        if (m_stReadHTFRegs.bRStatusReg & ATA_STAT_ERR)
            return ErrorHandler(bPortOffset, ERR_DEVICE_ERROR);
        m_stReadHTFRegs.bRStatusReg = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
        if (m_stReadHTFRegs.bRStatusReg & ATA_STAT_DRQ) {
            if (m_bMultiBlocks > m_nSecXferCnt) m_bMultiBlocks = BYTE(m_nSecXferCnt);
            BlockOut(bPortOffset, lWordCount * 2);
            lWordCount += ULONG(m_bMultiBlocks) * 256;
        }
        m_stReadHTFRegs.bRStatusReg = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
        if (m_stReadHTFRegs.bRStatusReg & ATA_STAT_ERR)
            return ErrorHandler(bPortOffset, ERR_DEVICE_ERROR);
        if (!WaitBusyBitClear(bPortOffset)) return ErrorHandler(bPortOffset, ERR_BSY_TIMEOUT);
        // Read after BSY has cleared, when the drive has dealt with the block, so an error from
        // that block is caught before the next one. The same value serves the DRQ check after the
        // loop.
        m_stReadHTFRegs.bRAltStatusReg = ReadByteFromIOPort(ATA_ALTSTATUS_REG - bPortOffset);
        if (m_stReadHTFRegs.bRAltStatusReg & ATA_STAT_ERR)
            return ErrorHandler(bPortOffset, ERR_DEVICE_ERROR);
        // As in PioDataIn: a count that would wrap ends the phase.
        m_nSecXferCnt = m_bMultiBlocks >= m_nSecXferCnt ? 0 : WORD(m_nSecXferCnt - m_bMultiBlocks);
        if (m_nSecXferCnt == 0) break;
    }
    if (m_stReadHTFRegs.bRAltStatusReg & ATA_STAT_DRQ)
        return ErrorHandler(bPortOffset, ERR_DATA_OVERRUN);
    m_bMultiBlocks = 1;
    ReadHostTaskfiles(bPortOffset);
    return 1;
}

// For commands without data, such as the seeks and READ VERIFY: the command is over when BSY
// clears, and ERR then tells whether it worked.
BYTE CAta::PioNonData(BYTE bPortOffset) {
    if (!WaitBusyBitClear(bPortOffset)) return ErrorHandler(bPortOffset, ERR_BSY_TIMEOUT);
    m_stReadHTFRegs.bRStatusReg = ReadByteFromIOPort(ATA_STATUS_REG - bPortOffset);
    if (m_stReadHTFRegs.bRStatusReg & ATA_STAT_ERR)
        return ErrorHandler(bPortOffset, ERR_DEVICE_ERROR);
    ReadHostTaskfiles(bPortOffset);
    return 1;
}

BYTE CAta::ExecuteIDECommand(BYTE bPort, HTF_WRITE_REGS stRegs, BYTE bDataMode) {
    // Any nonzero bPort selects the secondary channel, so callers may pass a channel number or the
    // port offset itself.
    const BYTE bPortOffset = bPort ? ATA_SECONDARY_OFFSET : 0;
    // No bus-master DMA channel is ever set up: DMA commands are refused
    // before the drive is touched.
    if (stRegs.bWCmdReg == 0xC8 || stRegs.bWCmdReg == 0xCA) return 0;
    if (!WriteHostTaskfiles(bPortOffset, stRegs)) return 0;
    BYTE bOk = 1;
    switch (bDataMode) {
    case DATA_MODE_PIO_IN:
        bOk = PioDataIn(bPortOffset);
        break;
    case DATA_MODE_PIO_OUT:
        bOk = PioDataOut(bPortOffset);
        break;
    case DATA_MODE_NONE:
        bOk = PioNonData(bPortOffset);
        break;
    // With any other mode the command is sent and 1 is returned without waiting for it to finish.
    default:
        break;
    }
    return bOk ? 1 : 0;
}

void CAta::SoftReset(BYTE bPortNo) {
    const BYTE bPortOffset = bPortNo ? ATA_SECONDARY_OFFSET : 0;
    std::memset(m_szErrorStr, 0, sizeof m_szErrorStr);
    // 0x04 is the software reset bit of the device control register, which shares its port with
    // the alternate status. It resets both devices on the channel.
    m_stWriteHTFRegs.bWDctrlReg = 0x04;
    WriteByteToIOPort(ATA_ALTSTATUS_REG - bPortOffset, m_stWriteHTFRegs.bWDctrlReg);
    BusyLoop(1001);
    m_stWriteHTFRegs.bWDctrlReg = 0x00;
    // Clearing the bit ends the pulse. The method returns without waiting for the drives to come
    // back, so the caller has to wait for readiness.
    WriteByteToIOPort(ATA_ALTSTATUS_REG - bPortOffset, m_stWriteHTFRegs.bWDctrlReg);
}

// ---- buffers

BYTE CAta::AllocateReadWriteBuffer(ULONG lReadBufSize, ULONG lWriteBufSize) {
    m_pReadBufPtr = static_cast<BYTE*>(plat::zalloc(lReadBufSize));
    if (!m_pReadBufPtr) return 0;
    m_pWriteBufPtr = static_cast<BYTE*>(plat::zalloc(lWriteBufSize));
    if (!m_pWriteBufPtr) return 0;
    // The sizes are recorded and the flag set only after both allocations have succeeded; BlockIn
    // and BlockOut use the sizes as limits only while the flag is set.
    m_lReadBufSize = lReadBufSize;
    m_lWriteBufSize = lWriteBufSize;
    m_bBufferIsAllocated = 1;
    return 1;
}

void CAta::DeallocateReadWriteBuffer() {
    plat::zfree(m_pReadBufPtr);
    plat::zfree(m_pWriteBufPtr);
    m_pReadBufPtr = nullptr;
    m_pWriteBufPtr = nullptr;
    m_bBufferIsAllocated = 0;
}
