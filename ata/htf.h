// CAta: the host side of the ATA task file. Programs the registers of the two
// legacy IDE channels, runs one command at a time to completion by polling,
// moves sector data by programmed I/O between the drive and two transfer
// buffers, and turns every failure into a code and a fixed text.
#pragma once

#include <cstdint>

typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef uint8_t BOOL;
typedef uint16_t WORD;
typedef uint16_t UINT;
typedef uint16_t USHORT;
typedef uint32_t ULONG;

// Primary channel ports; the secondary channel lies 0x80 lower.
enum : uint16_t {
    ATA_DATA_REG = 0x1F0,        // r/w data, 16 bits
    ATA_ERROR_REG = 0x1F1,       // r error / w features
    ATA_SECCNT_REG = 0x1F2,      // r/w sector count
    ATA_SECNUM_REG = 0x1F3,      // r/w sector number (LBA 0-7)
    ATA_CYLLOW_REG = 0x1F4,      // r/w cylinder low (LBA 8-15)
    ATA_CYLHIGH_REG = 0x1F5,     // r/w cylinder high (LBA 16-23)
    ATA_DRVHEAD_REG = 0x1F6,     // r/w drive/head
    ATA_STATUS_REG = 0x1F7,      // r status / w command
    ATA_ALTSTATUS_REG = 0x3F6,   // r alternate status / w device control
    ATA_SECONDARY_OFFSET = 0x80,
};

// Status bits.
enum : BYTE {
    ATA_STAT_ERR = 0x01,
    ATA_STAT_DRQ = 0x08,
    ATA_STAT_DSC = 0x10,
    ATA_STAT_DF = 0x20,
    ATA_STAT_DRDY = 0x40,
    ATA_STAT_BSY = 0x80,
};

// Error codes recorded by ErrorHandler.
enum : BYTE {
    ERR_DRQ_TIMEOUT = 1,
    ERR_BSY_TIMEOUT = 2,
    ERR_NOT_READY = 3,
    ERR_DATA_UNDERRUN = 5,
    ERR_DATA_OVERRUN = 6,
    ERR_DEVICE_ERROR = 8,
    ERR_DMA_OVERRUN = 20,
    ERR_RECOVERED = 30,
};

// Data modes of ExecuteIDECommand.
enum : BYTE { DATA_MODE_NONE = 0, DATA_MODE_PIO_IN = 1, DATA_MODE_PIO_OUT = 2 };

// Registers written for one command.
struct HTF_WRITE_REGS {
    WORD nWDataReg;   // carried, never written by the engine
    BYTE bWFrReg;     // features
    BYTE bWScReg;     // sector count (0 means 256)
    BYTE bWSnReg;     // sector number
    BYTE bWClReg;     // cylinder low
    BYTE bWChReg;     // cylinder high
    BYTE bWDhReg;     // drive/head
    BYTE bWCmdReg;    // command
    BYTE bWDctrlReg;  // device control (SoftReset only)
};

// Registers read back after a command or at its failure.
struct HTF_READ_REGS {
    WORD nRDataReg;  // never read by the engine
    BYTE bRScReg;
    BYTE bRSnReg;
    BYTE bRClReg;
    BYTE bRChReg;
    BYTE bRDhReg;
    BYTE bRErrorReg;
    BYTE bRStatusReg;
    BYTE bRAltStatusReg;
};

class CAta {
public:
    CAta();
    ~CAta();
    CAta(const CAta&) = delete;
    CAta& operator=(const CAta&) = delete;

    void SetWriteHTFRegs(BYTE bWFrReg, BYTE bWScReg, BYTE bWSnReg, BYTE bWClReg, BYTE bWChReg,
                         BYTE bWDhReg, BYTE bWCmdReg);
    // bPort: 0 primary, any other value secondary; bDataMode 0 non-data,
    // 1 PIO data-in, 2 PIO data-out. 1 on success, 0 on failure.
    BYTE ExecuteIDECommand(BYTE bPort, HTF_WRITE_REGS stWriteHTFRegs, BYTE bDataMode);
    // Pulses SRST on the channel; does not wait for the drives.
    void SoftReset(BYTE bPortNo);
    BYTE WaitBusyBitClear(BYTE bPortOffset);
    BYTE WaitDeviceReady(BYTE bPortOffset);
    void ReadHostTaskfiles(BYTE bPortOffset);
    // Records a failure; always 0.
    BYTE ErrorHandler(BYTE bPortOffset, BYTE bErrCode);
    BYTE WriteHostTaskfiles(BYTE bPortOffset, HTF_WRITE_REGS stWriteHTFRegs);
    BYTE PioDataIn(BYTE bPortOffset);
    BYTE PioDataOut(BYTE bPortOffset);
    BYTE PioNonData(BYTE bPortOffset);
    BYTE AllocateReadWriteBuffer(ULONG lReadBufSize, ULONG lWriteBufSize);
    void DeallocateReadWriteBuffer();
    void SetCommandTimeout(WORD nSeconds) { m_nCommandTimeout = nSeconds; }

    BYTE ReadByteFromIOPort(WORD nPortAddr);
    void WriteByteToIOPort(WORD nPortAddr, BYTE bByteData);
    WORD ReadWordFromIOPort(WORD nPortAddr);
    void WriteWordToIOPort(WORD nPortAddr, WORD nWordData);

    BYTE* m_pReadBufPtr;
    BYTE* m_pWriteBufPtr;
    HTF_WRITE_REGS m_stWriteHTFRegs;
    HTF_READ_REGS m_stReadHTFRegs;
    BYTE m_bErrorCode;
    char m_szErrorStr[20];
    WORD m_nCommandTimeout;
    BYTE m_bMultiBlocks;
    ULONG m_lReadBufSize;
    ULONG m_lWriteBufSize;
    BYTE m_bBufferIsAllocated;
    WORD m_nSecXferCnt;

private:
    // True once m_nCommandTimeout seconds have passed since lStartTicks.
    bool TimedOut(ULONG lStartTicks) const;
    // Sectors of the data phase of the command in m_stWriteHTFRegs.
    WORD DataPhaseSectors(bool bDataIn) const;
    void BlockIn(BYTE bPortOffset, ULONG lOffset);
    void BlockOut(BYTE bPortOffset, ULONG lOffset);
};
