// The task-file engine against the simulated drive, for the command mix the
// diagnostic tests send.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ata/htf.h"
#include "devices/media.h"
#include "tests/support/drive_bench.h"

namespace {

using testpc::DriveBench;

// Nanoseconds in one second, the unit in which pc.now() is compared below.
constexpr uint64_t kSec = 1000000000ull;

// An engine with the main flow's two 64 KiB buffers.
struct Engine : CAta {
    // Both buffers get the same size. EXPECT_TRUE is used because gtest's fatal ASSERT macros
    // cannot stand in a constructor.
    Engine(uint32_t bytes = 65536) { EXPECT_TRUE(AllocateReadWriteBuffer(bytes, bytes)); }
    // Splits a 28-bit LBA as the task file wants it: bits 0-7, 8-15 and 16-23 go to the three
    // address registers and bits 24-27 to the low nibble of dev. With lba 0x012345 and dev 0xE0
    // they get 0x45, 0x23, 0x01 and 0xE0. The caller leaves the low nibble of dev at zero, or it
    // would be mixed into the address.
    BYTE run(BYTE port, BYTE fr, BYTE sc, uint32_t lba, BYTE dev, BYTE cmd, BYTE mode) {
        SetWriteHTFRegs(fr, sc, BYTE(lba), BYTE(lba >> 8), BYTE(lba >> 16), BYTE(dev | ((lba >> 24) & 0x0F)),
                        cmd);
        return ExecuteIDECommand(port, m_stWriteHTFRegs, mode);
    }
    // Sends an LBA command to the master on port 0. Mode is 0 for no data, 1 for data-in and 2 for
    // data-out, and has to match the opcode, as DriveErrorsGiveTheirCodeTextAndRegisters shows.
    BYTE lbaCmd(BYTE cmd, BYTE count, uint32_t lba, BYTE mode) { return run(0, 0, count, lba, 0xE0, cmd, mode); }
    // Puts the address together again from the registers read back, undoing the split in run().
    // After a success it is the last sector handled, after a drive error the sector that failed.
    uint32_t readLba() const {
        return uint32_t(m_stReadHTFRegs.bRDhReg & 0x0F) << 24 | uint32_t(m_stReadHTFRegs.bRChReg) << 16 |
               uint32_t(m_stReadHTFRegs.bRClReg) << 8 | m_stReadHTFRegs.bRSnReg;
    }
    // Sector i of the buffer is held against the pattern for lba + i, so a shifted or swapped
    // sector fails too. n * 512 must not exceed the read buffer size, as nothing here checks it.
    bool readBufferIsPattern(uint32_t lba, uint32_t n) const {
        uint8_t sec[512];
        for (uint32_t i = 0; i < n; ++i) {
            devices::fillPattern(lba + i, sec);
            if (std::memcmp(sec, m_pReadBufPtr + size_t(i) * 512, 512)) return false;
        }
        return true;
    }
};

TEST(EngineProtocols, EachProtocolSucceedsAndReadsTheRegistersBack) {
    DriveBench pc;
    pc.add(0, "sim,sectors=100000");
    Engine e;
    // Non-data.
    ASSERT_EQ(e.lbaCmd(0x40, 16, 0x012345, 0), 1) << e.m_szErrorStr;
    // The address registers stop on the last sector, not one past it: 0x012345 + 16 - 1 =
    // 0x012354.
    EXPECT_EQ(e.readLba(), 0x012354u);
    EXPECT_EQ(e.m_stReadHTFRegs.bRScReg, 0);
    // 0x50 is the ready and seek-complete bits with BSY, DRQ and ERR clear, the idle state after a
    // good command.
    EXPECT_EQ(e.m_stReadHTFRegs.bRStatusReg, 0x50);
    EXPECT_EQ(e.m_stReadHTFRegs.bRAltStatusReg, 0x50);
    EXPECT_EQ(e.m_stReadHTFRegs.bRErrorReg, 0);
    EXPECT_EQ(e.m_bErrorCode, 0);
    EXPECT_STREQ(e.m_szErrorStr, "");

    // Data-out, then data-in of the same sectors.
    for (int i = 0; i < 4 * 512; ++i) e.m_pWriteBufPtr[i] = BYTE(i * 13 + 1);
    // Writes sectors 777 to 780, so the address read back is 780.
    ASSERT_EQ(e.lbaCmd(0x30, 4, 777, 2), 1) << e.m_szErrorStr;
    EXPECT_EQ(e.readLba(), 780u);
    EXPECT_EQ(e.m_nSecXferCnt, 0);
    // Reads 776 to 781, one sector more on both sides. The written data therefore starts 512 bytes
    // into the read buffer, and sector 776 must still hold its original pattern.
    ASSERT_EQ(e.lbaCmd(0x20, 6, 776, 1), 1) << e.m_szErrorStr;
    EXPECT_EQ(std::memcmp(e.m_pReadBufPtr + 512, e.m_pWriteBufPtr, 4 * 512), 0);
    EXPECT_TRUE(e.readBufferIsPattern(776, 1));
    EXPECT_EQ(e.readLba(), 781u);
    EXPECT_EQ(e.m_stReadHTFRegs.bRStatusReg, 0x50);
    EXPECT_EQ(e.m_nSecXferCnt, 0);

    // READ/WRITE MULTIPLE in blocks of 8.
    ASSERT_EQ(e.run(0, 0, 8, 0x000001, 0xA0, 0xC6, 0), 1);
    // Has to agree with the block size just given to the drive with SET MULTIPLE MODE (0xC6, count
    // 8), since it tells the engine how many sectors to move per DRQ.
    e.m_bMultiBlocks = 8;
    // 20 sectors in blocks of 8 go as 8 + 8 + 4, so the short last block is covered in the write
    // and in the read.
    ASSERT_EQ(e.lbaCmd(0xC5, 20, 5000, 2), 1) << e.m_szErrorStr;
    // A successful transfer puts the block count back to 1, which is why it is set again before
    // the read.
    EXPECT_EQ(e.m_bMultiBlocks, 1);
    e.m_bMultiBlocks = 8;
    ASSERT_EQ(e.lbaCmd(0xC4, 20, 5000, 1), 1) << e.m_szErrorStr;
    EXPECT_EQ(e.m_bMultiBlocks, 1);
    EXPECT_EQ(std::memcmp(e.m_pReadBufPtr, e.m_pWriteBufPtr, 20 * 512), 0);
}

// In the 8-bit count register 0 stands for 256, so the last address is start + 255 for both the
// read and the verify.
TEST(EngineProtocols, CountZeroMovesTwoHundredFiftySixSectors) {
    DriveBench pc;
    pc.add(0, "sim,sectors=100000");
    // 131072 bytes is exactly 256 sectors of 512.
    Engine big(131072);
    ASSERT_EQ(big.lbaCmd(0x20, 0, 1000, 1), 1) << big.m_szErrorStr;
    EXPECT_TRUE(big.readBufferIsPattern(1000, 256));
    EXPECT_EQ(big.readLba(), 1255u);
    ASSERT_EQ(big.lbaCmd(0x40, 0, 2000, 0), 1);
    EXPECT_EQ(big.readLba(), 2255u);

    // With the 64 KiB buffers the first 128 sectors land and the rest of
    // the phase still runs to its end.
    Engine small;
    ASSERT_EQ(small.lbaCmd(0x20, 0, 3000, 1), 1) << small.m_szErrorStr;
    EXPECT_TRUE(small.readBufferIsPattern(3000, 128));
    // 3255 is 3000 + 255: the drive went through the whole transfer although the buffer holds just
    // 65536 / 512 = 128 sectors. Stopping early would leave the drive waiting with DRQ set.
    EXPECT_EQ(small.readLba(), 3255u);
}

TEST(EngineProtocols, LastBlockIsClampedAndTheBlockCountKeptAfterAFailure) {
    DriveBench pc;
    pc.add(0, "sim,sectors=100000,bad=9003");
    Engine e;
    // Sets 16 sectors per block on the drive; m_bMultiBlocks below is the engine's matching half.
    ASSERT_EQ(e.run(0, 0, 16, 1, 0xA0, 0xC6, 0), 1);
    // 5 sectors with 16 per block: one block of 5.
    e.m_bMultiBlocks = 16;
    ASSERT_EQ(e.lbaCmd(0xC4, 5, 100, 1), 1) << e.m_szErrorStr;
    EXPECT_TRUE(e.readBufferIsPattern(100, 5));
    EXPECT_EQ(e.m_bMultiBlocks, 1);
    // A failing transfer leaves the block count as it was: callers set it
    // before every command.
    e.m_bMultiBlocks = 16;
    // The first block covers 8987 to 9002, and the bad sector 9003 is the first one of the second
    // block. So 16 whole sectors arrive before the error.
    EXPECT_EQ(e.lbaCmd(0xC4, 20, 8987, 1), 0);
    EXPECT_EQ(e.m_bMultiBlocks, 16);
    EXPECT_TRUE(e.readBufferIsPattern(8987, 16));  // the first block arrived
    EXPECT_EQ(e.readLba(), 9003u);
    EXPECT_STREQ(e.m_szErrorStr, "Uncorrectable Error");
}

TEST(EngineProtocols, DmaOpcodesFailAtOnceWithoutTouchingTheDriveOrTheErrorState) {
    DriveBench pc;
    pc.add(0, "sim,sectors=100000,abort=20");
    Engine e;
    // The abort key names an opcode in hex, so this read fails and leaves a known error state for
    // the DMA opcodes to be compared with.
    ASSERT_EQ(e.lbaCmd(0x20, 1, 0, 1), 0);
    ASSERT_STREQ(e.m_szErrorStr, "Aborted Command");
    const uint64_t t = pc.now();
    // A copy of the whole register block. Comparing it after the DMA opcodes shows that the engine
    // did not read the registers again.
    const HTF_READ_REGS before = e.m_stReadHTFRegs;
    for (BYTE cmd : {0xC8, 0xCA}) {
        EXPECT_EQ(e.lbaCmd(cmd, 1, 500, 1), 0);
        EXPECT_EQ(e.m_bErrorCode, ERR_DEVICE_ERROR);
        EXPECT_STREQ(e.m_szErrorStr, "Aborted Command");
        EXPECT_EQ(std::memcmp(&before, &e.m_stReadHTFRegs, sizeof before), 0);
    }
    // Virtual time stands still, so the refusal came without a wait.
    EXPECT_EQ(pc.now(), t);
    // Nothing was written to the drive: its registers still show the abort.
    EXPECT_EQ(pc.in(0, 1), 0x04);
    // The DMA commands asked for LBA 500. The drive still shows 0 from the aborted read, so the
    // address never reached it.
    EXPECT_EQ(pc.lba(0), 0u);
}

// ---- failures

TEST(EngineErrors, DriveErrorsGiveTheirCodeTextAndRegisters) {
    // One failing command and what it must leave behind. The field reported is the LBA read back
    // afterwards. For 10 sectors from 9995 on a 10000-sector drive it is 10000, the first address
    // that does not exist. A count of 0 from 1200 spans 1200 to 1455 and so meets the bad sector
    // 1234.
    struct Case {
        const char* name;
        const char* spec;
        BYTE cmd, count;
        uint32_t lba;
        BYTE mode;
        BYTE code;
        const char* text;
        BYTE errorReg;
        uint32_t reported;
    } cases[] = {
        {"aborted", "sim,sectors=10000,abort=40", 0x40, 1, 5, 0, ERR_DEVICE_ERROR, "Aborted Command", 0x04, 5},
        {"past the end", "sim,sectors=10000", 0x40, 10, 9995, 0, ERR_DEVICE_ERROR, "ID Not Found", 0x10, 10000},
        {"bad sector", "sim,sectors=10000,bad=1234", 0x40, 0, 1200, 0, ERR_DEVICE_ERROR, "Uncorrectable Error",
         0x40, 1234},
        {"bad sector in a read", "sim,sectors=10000,bad=1234", 0x20, 8, 1230, 1, ERR_DEVICE_ERROR,
         "Uncorrectable Error", 0x40, 1234},
        {"hard bad write", "sim,sectors=10000,hardbad=4321", 0x30, 4, 4320, 2, ERR_DEVICE_ERROR,
         "Uncorrectable Error", 0x40, 4321},
        {"read in data-out mode", "sim,sectors=10000", 0x20, 1, 7, 2, ERR_DATA_OVERRUN, "Data Overrun", 0, 7},
        {"write in data-in mode", "sim,sectors=10000", 0x30, 1, 7, 1, ERR_DATA_OVERRUN, "Data Overrun", 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive and engine per case, so no error state is carried from one row to the next.
        DriveBench pc;
        pc.add(0, c.spec);
        Engine e;
        EXPECT_EQ(e.lbaCmd(c.cmd, c.count, c.lba, c.mode), 0);
        EXPECT_EQ(e.m_bErrorCode, c.code);
        EXPECT_STREQ(e.m_szErrorStr, c.text);
        EXPECT_EQ(e.m_stReadHTFRegs.bRErrorReg, c.errorReg);
        EXPECT_EQ(e.readLba(), c.reported);
        // In the overrun rows the engine finds the wrong data direction and the drive itself
        // reports no error, so the ERR bit (0x51 instead of 0x50) is asked for only on device
        // errors.
        if (c.code == ERR_DEVICE_ERROR) {
            EXPECT_EQ(e.m_stReadHTFRegs.bRStatusReg, 0x51);
        }
        // The next command clears the error state.
        EXPECT_EQ(e.lbaCmd(0x20, 1, 0, 1), 1);
        EXPECT_EQ(e.m_bErrorCode, 0);
        EXPECT_STREQ(e.m_szErrorStr, "");
    }
}

// A device that ends every command with ERR and a fixed error register:
// the values a real drive may report that the simulated one never does.
class ErrorDevice : public IdeDevice {
public:
    explicit ErrorDevice(uint8_t error) : error_(error) {}
    uint8_t readRegister(int reg) override {
        if (reg == kRegStatus) return status_;
        // The error value shows only while ERR is set, that is after the first command. The other
        // registers read as 0.
        return reg == kRegError ? (status_ & kStatusErr ? error_ : 0) : 0;
    }
    void writeRegister(int reg, uint8_t) override {
        // Whatever the opcode, the command ends at once with ERR and without BSY or DRQ. In the
        // data modes the engine must therefore notice ERR instead of waiting for a data phase that
        // does not come.
        if (reg == kRegCommand) status_ = kStatusDrdy | kStatusDsc | kStatusErr;
    }
    uint8_t readAltStatus() override { return status_; }
    void writeDeviceControl(uint8_t) override {}
    void readData(uint16_t*, size_t) override {}
    void writeData(const uint16_t*, size_t) override {}

private:
    uint8_t error_;
    // Starts out ready and without ERR, so the engine gets as far as sending its command.
    uint8_t status_ = kStatusDrdy | kStatusDsc;
};

// A text belongs to one exact register value, not to single bits: 0x84 is 0x80 and 0x04 together,
// both known alone, and yet gives "Unknown Error". So does 0x00, where ERR is set with no reason
// given.
TEST(EngineErrors, ErrorRegisterIsDecodedByItsWholeValue) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0x01, "Addr Mark Not Found"}, {0x02, "Track 0 Not Found"}, {0x04, "Aborted Command"},
        {0x10, "ID Not Found"},        {0x40, "Uncorrectable Error"}, {0x80, "CRC Error Occured"},
        {0x84, "Unknown Error"},       {0x41, "Unknown Error"},       {0x00, "Unknown Error"},
        {0x20, "Unknown Error"},
    };
    for (auto [value, text] : cases) {
        testpc::TestMachine pc;
        pc.bus.attach(0, std::make_unique<ErrorDevice>(value));
        Engine e;
        // The same value must give the same text in the three transfer modes, which see the error
        // at different points of the protocol.
        for (BYTE mode : {0, 1, 2}) {
            EXPECT_EQ(e.lbaCmd(0x20, 1, 0, mode), 0);
            EXPECT_EQ(e.m_bErrorCode, ERR_DEVICE_ERROR);
            EXPECT_STREQ(e.m_szErrorStr, text) << std::hex << int(value) << " mode " << int(mode);
            EXPECT_EQ(e.m_stReadHTFRegs.bRErrorReg, value);
        }
    }
}

// Calls ErrorHandler directly, with no drive attached, since these codes get their text without a
// drive's error register. Code 7 has no text and comes last, so it must also wipe the "Recovered
// Error" left by the code before it.
TEST(EngineErrors, CodesWithoutADriveErrorHaveTheirFixedTexts) {
    testpc::TestMachine pc;
    Engine e;
    const std::pair<BYTE, const char*> cases[] = {
        {1, "DRQ Assert Timeout"}, {2, "BSY Clear Timeout"}, {3, "Device Not Ready"}, {5, "Data Underrun"},
        {6, "Data Overrun"},       {20, "DMA Data Overrun"}, {30, "Recovered Error"}, {7, ""},
    };
    for (auto [code, text] : cases) {
        EXPECT_EQ(e.ErrorHandler(0, code), 0);
        EXPECT_EQ(e.m_bErrorCode, code);
        EXPECT_STREQ(e.m_szErrorStr, text);
    }
}

// ---- time-outs in virtual time

TEST(EngineTimeouts, BusyDriveTimesOutAfterTheCommandTimeout) {
    // The limits are in seconds of virtual time, so the 60-second case does not take a minute to
    // run.
    for (WORD limit : {2, 60}) {
        DriveBench pc;
        pc.add(0, "sim,sectors=10000,stuck=bsy");
        Engine e;
        e.SetCommandTimeout(limit);
        const double t0 = pc.seconds();
        EXPECT_EQ(e.lbaCmd(0x40, 1, 0, 0), 0);
        EXPECT_EQ(e.m_bErrorCode, ERR_BSY_TIMEOUT);
        EXPECT_STREQ(e.m_szErrorStr, "BSY Clear Timeout");
        // 0x80 is BSY alone: the registers are read back after a time-out too.
        EXPECT_EQ(e.m_stReadHTFRegs.bRStatusReg, 0x80);
        const double waited = pc.seconds() - t0;
        // Counted in whole BIOS ticks of 55 ms from wherever the tick stood.
        EXPECT_GT(waited, limit - 0.06);
        EXPECT_LT(waited, limit + 0.2);
    }
}

TEST(EngineTimeouts, DriveThatNeverGetsReadyIsNotReady) {
    DriveBench pc;
    // Position 2 is the master of the second channel, hence port 1 in run().
    pc.add(2, "sim,sectors=10000,stuck=notready");
    Engine e;
    e.SetCommandTimeout(2);
    const double t0 = pc.seconds();
    EXPECT_EQ(e.run(1, 0, 1, 0, 0xE0, 0x40, 0), 0);
    EXPECT_EQ(e.m_bErrorCode, ERR_NOT_READY);
    EXPECT_STREQ(e.m_szErrorStr, "Device Not Ready");
    // Neither BSY nor ready is set. With BSY clear the failure is reported as ERR_NOT_READY and
    // not as a BSY time-out.
    EXPECT_EQ(e.m_stReadHTFRegs.bRStatusReg, 0x00);
    EXPECT_GT(pc.seconds() - t0, 2.0 - 0.06);
}

// With a 90-second spin-up, a limit of 60 gives up, 120 is enough, and 0 means waiting without a
// limit.
TEST(EngineTimeouts, LongSpinUpEndsTheWaitOnlyWhenTheLimitAllows) {
    struct Case {
        WORD limit;
        BYTE ok;
    } cases[] = {{60, 0}, {0, 1}, {120, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        DriveBench pc;
        pc.add(0, "sim,sectors=10000,spinup=90");
        Engine e;
        // STANDBY IMMEDIATE stops the drive, so that the read below has to wait for the spin-up.
        // It is sent before t0 is taken and is not part of the measured time.
        ASSERT_EQ(e.run(0, 0, 0, 0, 0xA0, 0x94, 0), 1);
        e.SetCommandTimeout(c.limit);
        const double t0 = pc.seconds();
        EXPECT_EQ(e.lbaCmd(0x20, 1, 0, 1), c.ok) << e.m_szErrorStr;
        const double took = pc.seconds() - t0;
        if (c.ok) {
            EXPECT_GE(took, 90.0);
            EXPECT_LT(took, 90.1);
        } else {
            EXPECT_STREQ(e.m_szErrorStr, "BSY Clear Timeout");
            EXPECT_GT(took, 60.0 - 0.06);
            EXPECT_LT(took, 60.2);
        }
    }
}

// After a soft reset a drive shows its signature: count 1, sector number 1 and device register 0.
// The clear device register also proves that the master is selected again after the 0xF0 command
// went to the slave.
TEST(EngineTimeouts, SoftResetThenReadyWaitSeesTheReadyDrive) {
    DriveBench pc;
    pc.add(0, "sim,sectors=10000");
    pc.add(1, "sim,sectors=20000");
    Engine e;
    e.SetCommandTimeout(2);
    // Select the slave first: the reset puts the channel back on the master.
    ASSERT_EQ(e.run(0, 0, 1, 0, 0xF0, 0x40, 0), 1);
    e.SoftReset(0);
    EXPECT_EQ(e.WaitDeviceReady(0), 1);
    // The checks look at m_stReadHTFRegs, so the registers are fetched once more after the reset
    // and the wait.
    e.ReadHostTaskfiles(0);
    EXPECT_EQ(e.m_stReadHTFRegs.bRScReg, 1);
    EXPECT_EQ(e.m_stReadHTFRegs.bRSnReg, 1);
    EXPECT_EQ(e.m_stReadHTFRegs.bRDhReg, 0);
    // Time since the bench was made, not since the reset. It must include at least 50 ms and stay
    // well below the 2-second limit, so the ready wait did not run into its time-out.
    EXPECT_GE(pc.now(), 50 * 1000000ull);
    EXPECT_LT(pc.now(), kSec);
}

}  // namespace
