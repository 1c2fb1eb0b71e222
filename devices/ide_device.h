// What can sit on an IDE channel: a device answering the ATA register block.
//
// The channel (platform/pc/ide_bus.h) owns the routing: register writes reach
// both devices on the channel (each latches the device register and decides
// from bit 4 whether a command is its own), reads and data-port transfers
// reach the selected device only, device control reaches both.
#pragma once

#include <cstddef>
#include <cstdint>

// Command-block register offsets from the channel's base port (0x1F0/0x170).
enum AtaRegister : int {
    kRegData = 0,      // r/w 16 bits
    kRegError = 1,     // r: error          w: features
    kRegFeatures = 1,
    kRegNSect = 2,     // r/w sector count
    kRegSector = 3,    // r/w sector number, LBA 0-7
    kRegCylLow = 4,    // r/w cylinder low, LBA 8-15
    kRegCylHigh = 5,   // r/w cylinder high, LBA 16-23
    kRegDevice = 6,    // r/w drive/head: bit 4 device, bit 6 LBA, 0-3 head / LBA 24-27
    kRegStatus = 7,    // r: status (reading it clears a pending interrupt)
    kRegCommand = 7,   // w: command
};

// Status bits.
enum : uint8_t {
    kStatusErr = 0x01,
    kStatusDrq = 0x08,
    kStatusDsc = 0x10,
    kStatusDf = 0x20,
    kStatusDrdy = 0x40,
    kStatusBsy = 0x80,
};

// Command opcodes (written to the command register).
enum : uint8_t {
    kCmdReadSectors = 0x20,
    kCmdReadSectorsNoRetry = 0x21,
    kCmdReadDmaExt = 0x25,
    kCmdWriteSectors = 0x30,
    kCmdWriteSectorsNoRetry = 0x31,
    kCmdWriteDmaExt = 0x35,
    kCmdWriteVerify = 0x3C,
    kCmdReadVerify = 0x40,
    kCmdSeek = 0x70,
    kCmdInitDevParams = 0x91,
    kCmdStandbyImmediate = 0x94,
    kCmdSmart = 0xB0,
    kCmdReadMultiple = 0xC4,
    kCmdWriteMultiple = 0xC5,
    kCmdSetMultiple = 0xC6,
    kCmdReadDma = 0xC8,
    kCmdReadDmaNoRetry = 0xC9,
    kCmdWriteDma = 0xCA,
    kCmdWriteDmaNoRetry = 0xCB,
    kCmdStandby = 0xE2,
    kCmdReadBuffer = 0xE4,
    kCmdWriteBuffer = 0xE8,
    kCmdIdentify = 0xEC,
};

// SMART sub-commands (features register) and the status signatures in the
// cylinder registers.
enum : uint8_t {
    kSmartReadData = 0xD0,
    kSmartReadThresholds = 0xD1,
    kSmartReadLog = 0xD5,
    kSmartWriteLog = 0xD6,
    kSmartEnable = 0xD8,
    kSmartDisable = 0xD9,
    kSmartStatus = 0xDA,
};
constexpr uint8_t kSmartSigLow = 0x4F, kSmartSigHigh = 0xC2;   // threshold not exceeded
constexpr uint8_t kSmartBadLow = 0xF4, kSmartBadHigh = 0x2C;   // threshold exceeded

// Error register bits.
enum : uint8_t {
    kErrAmnf = 0x01,
    kErrTk0nf = 0x02,
    kErrAbort = 0x04,
    kErrIdnf = 0x10,
    kErrUnc = 0x40,
    kErrIcrc = 0x80,
};

// Device control bits.
enum : uint8_t {
    kCtlNIen = 0x02,
    kCtlSrst = 0x04,
};

class IdeDevice {
public:
    virtual ~IdeDevice() = default;

    // Register read (offsets 1-7) while this device is selected.
    virtual uint8_t readRegister(int reg) = 0;
    // Register write (offsets 1-7); every device on the channel sees it.
    virtual void writeRegister(int reg, uint8_t value) = 0;
    // Alternate status: status without side effects.
    virtual uint8_t readAltStatus() = 0;
    // Device control write; both devices see it (SRST resets both).
    virtual void writeDeviceControl(uint8_t value) = 0;
    // Data-port transfers while selected; ignored by a device without DRQ.
    virtual void readData(uint16_t* words, size_t count) = 0;
    virtual void writeData(const uint16_t* words, size_t count) = 0;
    // The channel tells the device its position when it is attached (0
    // master, 1 slave), as the jumper of a real drive would.
    virtual void setUnit(int unit) { (void)unit; }
};
