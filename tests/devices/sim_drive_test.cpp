// The simulated drive through its ports, as a hardware test bench drives a
// real one: register writes, status polls, data-port blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/media.h"
#include "devices/sim_drive.h"
#include "tests/support/drive_bench.h"

namespace {

using testpc::DriveBench;

// Exercises simulated ATA drives through the register interface and checks status, error, count
// and address registers, the data moved and the simulated time taken. The helpers share one path:
// a command is written, the status is polled until busy clears, and while DRQ is set blocks go
// through the data port. The registers are judged once that exchange has ended, since they then
// describe the last or failing sector. The port tests build their own benches with a drive spec
// string that sets size, faults and timing. The last two tests leave the ports and call the sparse
// media and sector set classes directly.
constexpr uint8_t kReady = 0x50;       // DRDY | DSC
constexpr uint8_t kReadyErr = 0x51;    // DRDY | DSC | ERR
constexpr uint8_t kDrq = 0x08, kBsy = 0x80, kErr = 0x01;

// Expected contents of sectors that were not written since the drive was made. A sector is 256
// words, so sector i of the run starts at word i * 256, and the pattern depends on the absolute
// sector number, which exposes data read from a wrong address.
std::vector<uint16_t> patternWords(uint32_t lba, uint32_t n) {
    std::vector<uint16_t> w(size_t(n) * 256);
    for (uint32_t i = 0; i < n; ++i) devices::fillPattern(lba + i, reinterpret_cast<uint8_t*>(&w[size_t(i) * 256]));
    return w;
}

// A ramp in steps of 7 that wraps at 16 bits. The step is odd, so no value repeats within 65536
// words and a shifted word or swapped sector shows up: with seed 3 the second sector starts at 3 +
// 256 * 7 = 1795.
std::vector<uint16_t> fill(size_t sectors, uint16_t seed) {
    std::vector<uint16_t> w(sectors * 256);
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint16_t(seed + i * 7);
    return w;
}

// Runs a PIO data-in command already written: reads every DRQ block of
// blockSectors, returns the data and leaves the final status in status.
std::vector<uint16_t> readAll(DriveBench& pc, int ch, uint32_t blockSectors, uint8_t& status) {
    // blockSectors has to match the drive's real block size, because a whole block is read without
    // looking at DRQ again. A command that fails at once gives an empty result with the error
    // status in status.
    std::vector<uint16_t> data;
    for (;;) {
        status = pc.waitNotBusy(ch);
        if (!(status & kDrq)) return data;
        auto b = pc.readWords(ch, size_t(blockSectors) * 256);
        data.insert(data.end(), b.begin(), b.end());
    }
}

// The same for data-out: sends the blocks of data while DRQ asks for them.
size_t writeAll(DriveBench& pc, int ch, uint32_t blockSectors, const std::vector<uint16_t>& data,
                uint8_t& status) {
    // The result counts sectors handed to the port, not sectors stored: a block that the drive
    // takes and then fails to write is included.
    size_t sent = 0;
    for (;;) {
        status = pc.waitNotBusy(ch);
        // DRQ going away ends the loop when the drive finishes or fails. The size check ends it
        // when the data runs out first, and status then still shows DRQ.
        if (!(status & kDrq) || sent >= data.size()) return sent / 256;
        // The last block may be shorter than blockSectors: 5 sectors in blocks of 2 go out as 2, 2
        // and 1.
        const size_t words = std::min(size_t(blockSectors) * 256, data.size() - sent);
        std::vector<uint16_t> b(data.begin() + long(sent), data.begin() + long(sent + words));
        pc.writeWords(ch, b);
        sent += b.size();
    }
}

// Works on channel 0 only and moves no data. It also suits data commands that are expected to be
// refused, since those end without a data phase.
uint8_t nonData(DriveBench& pc, uint8_t cmd, uint8_t dev, uint8_t count = 0, uint32_t addr = 0,
                uint8_t features = 0) {
    pc.command(0, cmd, dev, count, addr, features);
    return pc.waitNotBusy(0);
}

// ---- protocols

TEST(SimDriveProtocol, NonDataCommandIsBusyOnAcceptanceThenReadyWithTheLastSector) {
    DriveBench pc;
    pc.add(0, "sim,sectors=100000");
    const uint64_t t0 = pc.now();
    pc.command(0, 0x40, 0xE0, 16, 1000);
    // This has to be the first poll after the command, while the drive is still working; DRDY and
    // DSC stay set beside BSY.
    EXPECT_EQ(pc.alt(0), kBsy | kReady);
    EXPECT_EQ(pc.waitNotBusy(0), kReady);
    EXPECT_GT(pc.now(), t0);
    EXPECT_EQ(pc.in(0, 1), 0);
    // The address registers stop on the last sector verified, not the one after it: 1000 + 16 - 1
    // = 1015. The count has run down to 0.
    EXPECT_EQ(pc.lba(0), 1015u);
    EXPECT_EQ(pc.in(0, 2), 0);
}

// The entries of blocks must add up to the sectors that count asks for, where a count of 0 means
// 256. The test takes its total from blocks and derives the final address from it.
struct BlockCase {
    const char* name;
    int multiple;  // SET MULTIPLE MODE first, 0: not sent
    uint8_t cmd;
    uint8_t count;
    std::vector<uint32_t> blocks;  // DRQ block sizes in sectors
};

class SimDriveBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SimDriveBlocks, DrqComesPerBlockOfTheCurrentMultipleCount) {
    const BlockCase& c = GetParam();
    DriveBench pc;
    pc.add(0, "sim,sectors=100000,multi=16");
    if (c.multiple) {
        ASSERT_EQ(nonData(pc, 0xC6, 0xA0, uint8_t(c.multiple)), kReady);
    }
    // The direction is decided by opcode here, so a new read command in the case table must be
    // added to this line or it is driven as a write.
    const bool in = c.cmd == 0x20 || c.cmd == 0xC4;
    const uint32_t lba = 5000;
    uint32_t total = 0;
    for (uint32_t b : c.blocks) total += b;
    const auto data = fill(total, 0x1234);
    pc.command(0, c.cmd, 0xE0, c.count, lba);
    std::vector<uint16_t> got;
    size_t at = 0;
    for (uint32_t b : c.blocks) {
        ASSERT_EQ(pc.waitNotBusy(0), kReady | kDrq) << "before a block of " << b;
        const size_t words = size_t(b) * 256;
        // One word short of the block, DRQ stays; the last word ends it.
        if (in) {
            // Reading all but one word, then the last one separately, pins the exact end of the
            // block. For a single sector that is 255 words and then 1.
            auto w = pc.readWords(0, words - 1);
            EXPECT_TRUE(pc.alt(0) & kDrq);
            w.push_back(pc.readWords(0, 1)[0]);
            got.insert(got.end(), w.begin(), w.end());
        } else {
            pc.writeWords(0, std::vector<uint16_t>(data.begin() + long(at), data.begin() + long(at + words - 1)));
            EXPECT_TRUE(pc.alt(0) & kDrq);
            pc.writeWords(0, {data[at + words - 1]});
        }
        at += words;
    }
    // After the last block DRQ must be gone. A drive that split the transfer differently would
    // fail here or at the status check before a block.
    EXPECT_EQ(pc.waitNotBusy(0), kReady);
    EXPECT_EQ(pc.lba(0), lba + total - 1);
    EXPECT_EQ(pc.in(0, 2), 0);
    if (in) {
        EXPECT_EQ(got, patternWords(lba, total));
    } else {
        // Written data is checked by reading it back with READ SECTORS, which uses one-sector
        // blocks whatever multiple count is set, so readAll gets 1.
        pc.command(0, 0x20, 0xE0, uint8_t(total), lba);
        uint8_t s;
        EXPECT_EQ(readAll(pc, 0, 1, s), data);
    }
}

// READ and WRITE MULTIPLE cut the count into full blocks and a short rest: 10 sectors at 4 give 4,
// 4, 2, and count 0 at 16 gives 16 blocks of 16. Opcodes 0x20, 0x30 and 0x3C stay at one sector
// even with a multiple count set. The names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimDriveBlocks,
    ::testing::Values(BlockCase{"ReadSectorsIgnoresMultiple", 4, 0x20, 3, {1, 1, 1}},
                      BlockCase{"ReadMultipleLastBlockShort", 4, 0xC4, 10, {4, 4, 2}},
                      BlockCase{"ReadMultipleCountZeroIs256", 16, 0xC4, 0, std::vector<uint32_t>(16, 16)},
                      BlockCase{"WriteSectorsOneAtATime", 0, 0x30, 2, {1, 1}},
                      BlockCase{"WriteMultipleLastBlockShort", 2, 0xC5, 5, {2, 2, 1}},
                      BlockCase{"WriteVerifySingleSectors", 8, 0x3C, 3, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimDriveProtocol, SetMultipleModeAcceptsOnlyBlockSizesTheDriveOffers) {
    DriveBench pc;
    devices::SimDrive& d = pc.add(0, "sim,sectors=10000,multi=16");
    struct Case {
        uint8_t count;
        uint8_t status;
        int mode;
    } cases[] = {{8, kReady, 8}, {16, kReady, 16}, {3, kReadyErr, 0}, {4, kReady, 4},
                 {32, kReadyErr, 0}, {2, kReady, 2}, {0, kReady, 0}};
    // The cases run in order on one drive, and the order matters. A refused size switches multiple
    // mode off instead of keeping the old one: 16 is in force when 3 is refused, and the mode is
    // then 0. The closing 0 leaves the mode off for the loop below.
    for (const Case& c : cases) {
        EXPECT_EQ(nonData(pc, 0xC6, 0xA0, c.count), c.status) << int(c.count);
        EXPECT_EQ(d.multipleMode(), c.mode) << int(c.count);
        EXPECT_EQ(pc.in(0, 1), c.status & kErr ? 0x04 : 0);
    }
    // Multiple mode off: READ/WRITE MULTIPLE are refused.
    for (uint8_t cmd : {0xC4, 0xC5}) {
        EXPECT_EQ(nonData(pc, cmd, 0xE0, 4, 0), kReadyErr);
        EXPECT_EQ(pc.in(0, 1), 0x04);
    }
    DriveBench other;
    other.add(0, "sim,sectors=10000,multi=0");
    // With multi=0 the drive offers no block size at all, so even 1 is refused.
    EXPECT_EQ(nonData(other, 0xC6, 0xA0, 1), kReadyErr);
}

TEST(SimDriveProtocol, DataPortIsIgnoredWithoutDrq) {
    DriveBench pc;
    pc.add(0, "sim,sectors=10000");
    // With no command running, reads give zeros and writes are dropped without a change of status.
    // A read command afterwards must still deliver its sector from the first word.
    EXPECT_EQ(pc.readWords(0, 256), std::vector<uint16_t>(256, 0));
    pc.writeWords(0, fill(1, 9));
    EXPECT_EQ(pc.alt(0), kReady);
    pc.command(0, 0x20, 0xE0, 1, 0);
    uint8_t s;
    EXPECT_EQ(readAll(pc, 0, 1, s), patternWords(0, 1));
    // Reading past the end of the last block gets nothing either.
    EXPECT_EQ(pc.readWords(0, 4), std::vector<uint16_t>(4, 0));
}

TEST(SimDriveProtocol, UnknownAndDmaOpcodesAreAborted) {
    DriveBench pc;
    pc.add(0, "sim,sectors=10000");
    // Besides the DMA transfers 0xC8 and 0xCA, the list holds other opcodes this drive refuses.
    // The error register must show 0x04, the abort bit, each time.
    for (uint8_t cmd : {0x00, 0x10, 0x90, 0x91, 0xC8, 0xCA, 0xEF, 0xFF}) {
        EXPECT_EQ(nonData(pc, cmd, 0xA0), kReadyErr) << std::hex << int(cmd);
        EXPECT_EQ(pc.in(0, 1), 0x04);
    }
    // The next good command clears the error.
    EXPECT_EQ(nonData(pc, 0x40, 0xE0, 1, 0), kReady);
    EXPECT_EQ(pc.in(0, 1), 0);
}

// ---- reset and device select

TEST(SimDriveReset, SrstResetsBothDevicesToTheSignature) {
    DriveBench pc;
    pc.add(0, "sim,sectors=10000");
    pc.add(1, "sim,sectors=20000");
    // The slave is in the middle of a read when the reset comes.
    pc.command(0, 0x20, 0xF0, 4, 77);
    ASSERT_EQ(pc.waitNotBusy(0), kReady | kDrq);
    // Bit 0x04 of the control register holds both devices in reset until it is cleared, so busy is
    // checked on either selection in between.
    pc.control(0, 0x04);
    EXPECT_EQ(pc.alt(0), kBsy);  // the reset selects the master
    pc.out(0, 6, 0x10);
    EXPECT_EQ(pc.alt(0), kBsy);
    pc.out(0, 6, 0x00);
    pc.control(0, 0x00);
    // Releasing the bit does not make the drive ready at once: busy lasts for some simulated time
    // after this point.
    const uint64_t released = pc.now();
    EXPECT_EQ(pc.alt(0), kBsy);
    EXPECT_EQ(pc.waitNotBusy(0), kReady);
    EXPECT_GT(pc.now(), released);
    // Count 1, sector 1 and cylinder 0 are the signature of an ATA disk after reset. Both devices
    // must show it, including the slave whose read was cut off.
    for (uint8_t dev : {0x00, 0x10}) {
        pc.out(0, 6, dev);
        SCOPED_TRACE(int(dev));
        EXPECT_EQ(pc.waitNotBusy(0), kReady);  // no DRQ left from the read
        EXPECT_EQ(pc.in(0, 2), 1);
        EXPECT_EQ(pc.in(0, 3), 1);
        EXPECT_EQ(pc.in(0, 4), 0);
        EXPECT_EQ(pc.in(0, 5), 0);
    }
    // The loop left the slave selected, so the master is selected again before a second reset; the
    // device register must then read 0.
    pc.out(0, 6, 0x00);
    pc.control(0, 0x04);
    pc.control(0, 0x00);
    pc.waitNotBusy(0);
    EXPECT_EQ(pc.in(0, 6), 0x00);
}

TEST(SimDriveReset, DevicesAnswerOnlyTheirOwnSelection) {
    DriveBench pc;
    // Bench positions 2 and 3 are the master and slave of channel 1, which is why the calls below
    // pass channel 1.
    pc.add(2, "sim,sectors=1000,model=MASTER DRIVE");
    pc.add(3, "sim,sectors=2000,model=SLAVE DRIVE");
    pc.command(1, 0xEC, 0xB0);
    uint8_t s;
    auto id = readAll(pc, 1, 1, s);
    ASSERT_EQ(id.size(), 256u);
    EXPECT_EQ(s, kReady);
    // Word 60 of the identify data is the low half of the sector count. Word 27 starts the model
    // string, with the first character in the high byte, so the two drives can be told apart.
    EXPECT_EQ(id[60], 2000);
    EXPECT_EQ(id[27], ('S' << 8) | 'L');
    pc.out(1, 6, 0xA0);
    EXPECT_EQ(pc.alt(1), kReady);  // the master took no part

    // A command for an absent slave: the master ignores it.
    DriveBench alone;
    alone.add(0, "sim,sectors=1000");
    alone.command(0, 0xEC, 0xB0);
    // With no slave fitted, the selected but absent device reads as status 0. The master must show
    // no leftover DRQ or data once it is selected again.
    EXPECT_EQ(alone.alt(0), 0x00);
    alone.out(0, 6, 0xA0);
    EXPECT_EQ(alone.alt(0), kReady);
    EXPECT_EQ(alone.readWords(0, 1)[0], 0);
}

// ---- addressing

struct EndCase {
    const char* name;
    uint8_t cmd;
    uint32_t lba;
    uint8_t count;
    // Sectors that went through the data port, including one the drive accepted and then could not
    // store.
    uint32_t blocksMoved;
    uint8_t error;
    uint32_t reported;  // address in the registers afterwards
    // Sectors not completed, counting the failing one: verifying 5 sectors from 1500 on a drive of
    // 1000 leaves all 5.
    uint8_t countLeft;
};

class SimDriveEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SimDriveEnd, PastTheEndIsIdNotFoundAtTheFirstUnreachableSector) {
    const EndCase& c = GetParam();
    DriveBench pc;
    pc.add(0, "sim,sectors=1000");
    pc.command(0, c.cmd, 0xE0, c.count, c.lba);
    uint8_t s;
    uint32_t moved = 0;
    // Only these two opcodes have a data phase here. In the other cases moved stays 0 and the
    // status comes from a plain wait.
    if (c.cmd == 0x20)
        moved = uint32_t(readAll(pc, 0, 1, s).size() / 256);
    else if (c.cmd == 0x30)
        moved = uint32_t(writeAll(pc, 0, 1, fill(c.count, 3), s));
    else
        s = pc.waitNotBusy(0);
    EXPECT_EQ(moved, c.blocksMoved);
    EXPECT_EQ(s, c.error ? kReadyErr : kReady);
    EXPECT_EQ(pc.in(0, 1), c.error);
    EXPECT_EQ(pc.lba(0), c.reported);
    EXPECT_EQ(pc.in(0, 2), c.countLeft);
}

// Two write cases differ in when the bad address is noticed. From 999 with count 2, both sectors
// are taken from the host and the second then fails, so 2 moved and 1 is left. From 1000, the
// command fails before DRQ, so nothing moves. Error 0x10 is the ID-not-found bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimDriveEnd,
    ::testing::Values(EndCase{"VerifyLastSector", 0x40, 999, 1, 0, 0, 999, 0},
                      EndCase{"VerifyOneBeyond", 0x40, 999, 2, 0, 0x10, 1000, 1},
                      EndCase{"VerifyStartingAtTheEnd", 0x40, 1000, 1, 0, 0x10, 1000, 1},
                      EndCase{"VerifyFarBeyond", 0x40, 1500, 5, 0, 0x10, 1500, 5},
                      EndCase{"ReadDeliversWhatExists", 0x20, 998, 3, 2, 0x10, 1000, 1},
                      EndCase{"WriteTakesWhatFits", 0x30, 999, 2, 2, 0x10, 1000, 1},
                      EndCase{"WriteStartingBeyond", 0x30, 1000, 1, 0, 0x10, 1000, 1},
                      EndCase{"SeekBeyond", 0x70, 1000, 0, 0, 0x10, 1000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimDriveAddressing, ChsGoesThroughTheLogicalGeometry) {
    DriveBench pc;
    // The geometry covers 100 * 4 * 10 = 4000 sectors, deliberately fewer than the 5000 of the
    // drive, so the two limits can be told apart.
    devices::SimDrive& d = pc.add(0, "sim,sectors=5000,cyl=100,heads=4,spt=10");
    EXPECT_EQ(d.geometry().cyl, 100);
    // Device value 0xA0 leaves the LBA bit 0x40 clear, which selects CHS addressing. The command
    // register is written last because that write starts the command with whatever the other
    // registers hold.
    auto chs = [&](uint16_t cyl, uint8_t head, uint8_t sec, uint8_t count) {
        pc.out(0, 6, uint8_t(0xA0 | head));
        pc.out(0, 2, count);
        pc.out(0, 3, sec);
        pc.out(0, 4, uint8_t(cyl));
        pc.out(0, 5, uint8_t(cyl >> 8));
        pc.out(0, 7, 0x20);
    };
    uint8_t s;
    chs(2, 3, 5, 1);  // (2 * 4 + 3) * 10 + 4
    EXPECT_EQ(readAll(pc, 0, 1, s), patternWords(114, 1));
    // Across the end of a track and a head: 9, 10, 11; registers end at
    // cylinder 0, head 1, sector 2.
    chs(0, 0, 10, 3);
    EXPECT_EQ(readAll(pc, 0, 1, s), patternWords(9, 3));
    EXPECT_EQ(s, kReady);
    EXPECT_EQ(pc.in(0, 3), 2);
    EXPECT_EQ(pc.in(0, 4), 0);
    EXPECT_EQ(pc.in(0, 6), 0xA1);
    // Addresses the geometry does not have.
    for (auto [cyl, head, sec] : {std::tuple{0, 0, 0}, {0, 0, 11}, {0, 4, 1}, {100, 0, 1}}) {
        chs(uint16_t(cyl), uint8_t(head), uint8_t(sec), 1);
        readAll(pc, 0, 1, s);
        EXPECT_EQ(s, kReadyErr);
        EXPECT_EQ(pc.in(0, 1), 0x10);
    }
    // The CHS range ends at 4000 sectors although the drive has 5000: the
    // failing address is cylinder 100, head 0, sector 1 in CHS form.
    chs(99, 3, 10, 2);
    EXPECT_EQ(readAll(pc, 0, 1, s).size(), 256u);
    EXPECT_EQ(pc.in(0, 1), 0x10);
    EXPECT_EQ(pc.in(0, 3), 1);
    EXPECT_EQ(pc.in(0, 4), 100);
    EXPECT_EQ(pc.in(0, 6), 0xA0);
}

// ---- buffer, SMART, power

TEST(SimDriveCommands, BufferCommandsKeepTheSectorBuffer) {
    for (bool bufbad : {false, true}) {
        DriveBench pc;
        pc.add(0, bufbad ? "sim,sectors=1000,bufbad" : "sim,sectors=1000");
        std::vector<uint16_t> data(256);
        // Byte k of the buffer holds k % 16, packed low byte first: word 1 covers bytes 2 and 3
        // and becomes 0x0302.
        for (size_t i = 0; i < 256; ++i) data[i] = uint16_t((2 * i) % 16 | ((2 * i + 1) % 16) << 8);
        pc.command(0, 0xE8, 0xA0, 1);
        uint8_t s;
        EXPECT_EQ(writeAll(pc, 0, 1, data, s), 1u);
        EXPECT_EQ(s, kReady);
        // A sector read in between does not touch it.
        pc.command(0, 0x20, 0xE0, 1, 3);
        readAll(pc, 0, 1, s);
        pc.command(0, 0xE4, 0xA0, 1);
        auto back = readAll(pc, 0, 1, s);
        ASSERT_EQ(back.size(), 256u);
        const auto* a = reinterpret_cast<const uint8_t*>(data.data());
        const auto* b = reinterpret_cast<const uint8_t*>(back.data());
        int differing = 0;
        for (int i = 0; i < 512; ++i) differing += a[i] != b[i];
        // With bufbad exactly one of the 512 bytes comes back changed, while both commands still
        // run to their end.
        EXPECT_EQ(differing, bufbad ? 1 : 0);
    }
}

TEST(SimDriveCommands, SmartAnswersBySettingAndSignature) {
    struct Case {
        const char* spec;
        uint8_t features, low, high;
        uint8_t status, error, outLow, outHigh;
    } cases[] = {
        {"sim", 0xDA, 0x4F, 0xC2, kReady, 0, 0x4F, 0xC2},
        {"sim,smart=ok", 0xD8, 0x4F, 0xC2, kReady, 0, 0x4F, 0xC2},
        {"sim,smart=threshold", 0xDA, 0x4F, 0xC2, kReady, 0, 0xF4, 0x2C},
        {"sim,smart=threshold", 0xD8, 0x4F, 0xC2, kReady, 0, 0x4F, 0xC2},
        {"sim,smart=off", 0xD8, 0x4F, 0xC2, kReadyErr, 0x04, 0x4F, 0xC2},
        {"sim,smart=off", 0xDA, 0x4F, 0xC2, kReadyErr, 0x04, 0x4F, 0xC2},
        {"sim", 0xDA, 0x00, 0xC2, kReadyErr, 0x04, 0x00, 0xC2},  // no signature
        {"sim", 0xD0, 0x4F, 0xC2, kReadyErr, 0x04, 0x4F, 0xC2},  // sub-command not offered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " features " + std::to_string(c.features));
        DriveBench pc;
        pc.add(0, std::string(c.spec) + ",sectors=1000");
        // The two signature bytes travel in the address: 0x4F and 0xC2 make 0xC24F00, whose middle
        // byte lands in register 4 and top byte in register 5. A drive past its threshold answers
        // by swapping them for 0xF4 and 0x2C, with no error status.
        EXPECT_EQ(nonData(pc, 0xB0, 0xA0, 0, uint32_t(c.high) << 16 | uint32_t(c.low) << 8, c.features),
                  c.status);
        EXPECT_EQ(pc.in(0, 1), c.error);
        EXPECT_EQ(pc.in(0, 4), c.outLow);
        EXPECT_EQ(pc.in(0, 5), c.outHigh);
    }
    // RETURN STATUS after DISABLE OPERATIONS is refused until enabled again.
    DriveBench pc;
    pc.add(0, "sim,sectors=1000");
    EXPECT_EQ(nonData(pc, 0xB0, 0xA0, 0, 0xC24F00, 0xD9), kReady);
    EXPECT_EQ(nonData(pc, 0xB0, 0xA0, 0, 0xC24F00, 0xDA), kReadyErr);
    EXPECT_EQ(nonData(pc, 0xB0, 0xA0, 0, 0xC24F00, 0xD8), kReady);
    EXPECT_EQ(nonData(pc, 0xB0, 0xA0, 0, 0xC24F00, 0xDA), kReady);
}

// Seconds a command takes from its write to the end of its data phase.
double timed(DriveBench& pc, uint8_t cmd, uint8_t count, uint32_t lba) {
    const double t0 = pc.seconds();
    pc.command(0, cmd, 0xE0, count, lba);
    uint8_t s;
    readAll(pc, 0, 1, s);
    EXPECT_EQ(s, kReady);
    return pc.seconds() - t0;
}

TEST(SimDrivePower, StandbySpinsDownAndTheNextMediaCommandSpinsUp) {
    DriveBench pc;
    devices::SimDrive& d = pc.add(0, "sim,sectors=100000,spinup=12");
    EXPECT_EQ(nonData(pc, 0x94, 0xA0), kReady);
    EXPECT_TRUE(d.inStandby());
    // Answered from the electronics: no spin-up.
    EXPECT_LT(timed(pc, 0xEC, 1, 0), 0.01);
    EXPECT_TRUE(d.inStandby());
    const double first = timed(pc, 0x20, 1, 0);
    // The 0.1 s above the spin-up time leaves room for the seek, rotation and transfer of the one
    // sector.
    EXPECT_GE(first, 12.0);
    EXPECT_LT(first, 12.1);
    EXPECT_FALSE(d.inStandby());
    EXPECT_LT(timed(pc, 0x20, 1, 50000), 0.05);

    // STANDBY with a timer: 1 = 5 seconds without a command.
    EXPECT_EQ(nonData(pc, 0xE2, 0xA0, 1), kReady);
    EXPECT_GE(timed(pc, 0x20, 1, 10), 12.0);
    pc.machine.clock().advance(4 * 1000000000ull);
    EXPECT_LT(timed(pc, 0x20, 1, 20), 0.05);
    pc.machine.clock().advance(6 * 1000000000ull);
    EXPECT_GE(timed(pc, 0x20, 1, 30), 12.0);
    // Timer 0 leaves the drive spinning once it is up.
    EXPECT_EQ(nonData(pc, 0xE2, 0xA0, 0), kReady);
    // Timer 0 still put the drive into standby, so this read brings it up first; its duration is
    // not checked. Only then does the idle hour show that no timer is running.
    timed(pc, 0x20, 1, 40);
    pc.machine.clock().advance(3600 * 1000000000ull);
    EXPECT_LT(timed(pc, 0x20, 1, 50), 0.05);
    // 254 is a reserved timer value.
    EXPECT_EQ(nonData(pc, 0xE2, 0xA0, 254), kReadyErr);
}

TEST(SimDrivePower, DefaultSpinUpPassesTheTwentySecondPowerSaveLimit) {
    DriveBench pc;
    pc.add(0, "sim");
    EXPECT_EQ(nonData(pc, 0xE2, 0xA0, 10), kReady);
    const double t = timed(pc, 0x20, 1, 0);
    EXPECT_GT(t, 3.0);
    EXPECT_LT(t, 20.0);
}

// ---- timing

TEST(SimDriveTiming, SeekGrowsWithDistanceAndStreamingRunsAtTheMediaRate) {
    DriveBench pc;
    pc.add(0, "sim");  // 4 GiB, 9 ms average seek, 40 MB/s
    auto seek = [&](uint32_t lba) {
        const double t0 = pc.seconds();
        EXPECT_EQ(nonData(pc, 0x70, 0xE0, 0, lba), kReady);
        return pc.seconds() - t0;
    };
    // The seeks depend on where the previous one ended, so the order is fixed: 0 to 2000 is the
    // short one, 2000 to 4000000 the middle one, and a return to 0 sets up the full stroke to the
    // last sector, 8388607.
    seek(0);
    const double near = seek(2000), mid = seek(4000000);
    seek(0);
    const double full = seek(8388607);
    EXPECT_LT(near, 0.002);
    EXPECT_GT(mid, near);
    EXPECT_GT(full, mid);
    EXPECT_GT(full, 0.012);
    EXPECT_LT(full, 0.020);

    // Sequential READ VERIFY streams: 16 MiB in about 0.42 s at 40 MB/s.
    nonData(pc, 0x40, 0xE0, 0, 0);
    const double t0 = pc.seconds();
    for (uint32_t lba = 256; lba < 256 + 32768; lba += 256) nonData(pc, 0x40, 0xE0, 0, lba);
    const double stream = pc.seconds() - t0;
    EXPECT_NEAR(stream, 32768 * 512 / 40e6, 0.02);

    // The interface moves PIO data at about 16 MB/s on top of the media.
    const double t1 = pc.seconds();
    pc.command(0, 0x20, 0xE0, 1, 40000);
    ASSERT_EQ(pc.waitNotBusy(0), kReady | kDrq);
    // Taken after DRQ appears, so media time is left out and only the port transfer is measured:
    // 512 bytes at 16.6 MB/s take about 31 microseconds.
    const double before = pc.seconds();
    pc.readWords(0, 256);
    EXPECT_NEAR(pc.seconds() - before, 512 / 16.6e6, 2e-6);
    EXPECT_GT(before, t1);
}

TEST(SimDriveTiming, RateSeekAndSlowKeysChangeTheDurations) {
    auto streamTime = [](const std::string& spec) {
        DriveBench pc;
        pc.add(0, spec + ",sectors=100000");
        nonData(pc, 0x40, 0xE0, 0, 0);
        const double t0 = pc.seconds();
        for (uint32_t lba = 256; lba < 256 * 20; lba += 256) nonData(pc, 0x40, 0xE0, 0, lba);
        return pc.seconds() - t0;
    };
    // The ratios compare like with like, 19 sequential commands per run: slow=4 stretches the time
    // fourfold, and rate=20 halves the default 40 MB/s and so doubles it.
    const double normal = streamTime("sim");
    EXPECT_NEAR(streamTime("sim,slow=4") / normal, 4.0, 0.3);
    EXPECT_NEAR(streamTime("sim,rate=20") / normal, 2.0, 0.2);

    auto fullSeek = [](const std::string& spec) {
        DriveBench pc;
        pc.add(0, spec);
        nonData(pc, 0x70, 0xE0, 0, 0);
        const double t0 = pc.seconds();
        nonData(pc, 0x70, 0xE0, 0, 8388607);
        return pc.seconds() - t0;
    };
    EXPECT_GT(fullSeek("sim,seek=18"), 1.8 * fullSeek("sim,seek=9"));
}

// ---- faults

TEST(SimDriveFaults, BadSectorsFailReadsUntilWrittenHardBadOnesFailWritesToo) {
    DriveBench pc;
    pc.add(0, "sim,sectors=10000,bad=500+3,hardbad=700");
    uint8_t s;
    // The verify covers 400 to 599 and stops at 500, the first of the bad sectors 500 to 502. That
    // leaves 600 - 500 = 100 sectors, the failing one included.
    EXPECT_EQ(nonData(pc, 0x40, 0xE0, 200, 400), kReadyErr);
    EXPECT_EQ(pc.in(0, 1), 0x40);
    EXPECT_EQ(pc.lba(0), 500u);
    EXPECT_EQ(pc.in(0, 2), 100);

    // READ SECTORS delivers 499, then fails at 500 with two left.
    const double t0 = pc.seconds();
    pc.command(0, 0x20, 0xE0, 3, 499);
    EXPECT_EQ(readAll(pc, 0, 1, s), patternWords(499, 1));
    EXPECT_EQ(s, kReadyErr);
    EXPECT_EQ(pc.in(0, 1), 0x40);
    EXPECT_EQ(pc.lba(0), 500u);
    EXPECT_EQ(pc.in(0, 2), 2);
    EXPECT_GT(pc.seconds() - t0, 0.5);  // the drive retried before it gave up

    // A write repairs a bad sector.
    pc.command(0, 0x30, 0xE0, 1, 500);
    writeAll(pc, 0, 1, fill(1, 5), s);
    EXPECT_EQ(s, kReady);
    // Only sector 500 was rewritten, so the same verify now gets one sector further and stops at
    // 501.
    EXPECT_EQ(nonData(pc, 0x40, 0xE0, 200, 400), kReadyErr);
    EXPECT_EQ(pc.lba(0), 501u);

    // Hard bad: the write of 699 succeeds, the one of 700 fails.
    pc.command(0, 0x30, 0xE0, 3, 699);
    // The drive accepts the data for 700 before the write fails, so 2 sectors were sent, while the
    // count register still holds 2 for the unfinished 700 and 701.
    EXPECT_EQ(writeAll(pc, 0, 1, fill(3, 5), s), 2u);
    EXPECT_EQ(s, kReadyErr);
    EXPECT_EQ(pc.in(0, 1), 0x40);
    EXPECT_EQ(pc.lba(0), 700u);
    EXPECT_EQ(pc.in(0, 2), 2);
    EXPECT_EQ(nonData(pc, 0x40, 0xE0, 1, 700), kReadyErr);
    pc.command(0, 0x3C, 0xE0, 1, 700);
    writeAll(pc, 0, 1, fill(1, 5), s);
    EXPECT_EQ(s, kReadyErr);
    EXPECT_EQ(pc.in(0, 1), 0x40);
}

TEST(SimDriveFaults, ReadMultipleFailsTheWholeBlockHoldingABadSector) {
    DriveBench pc;
    pc.add(0, "sim,sectors=10000,bad=1005");
    ASSERT_EQ(nonData(pc, 0xC6, 0xA0, 4), kReady);
    pc.command(0, 0xC4, 0xE0, 12, 1000);
    uint8_t s;
    // The blocks are 1000 to 1003 and 1004 to 1007. Sector 1004 is good but is withheld with its
    // block, yet the registers name the bad sector itself: 1005, with 12 - 5 = 7 left.
    EXPECT_EQ(readAll(pc, 0, 4, s), patternWords(1000, 4));
    EXPECT_EQ(s, kReadyErr);
    EXPECT_EQ(pc.lba(0), 1005u);
    EXPECT_EQ(pc.in(0, 2), 7);
}

TEST(SimDriveFaults, FlakySectorsReadBackDifferentDataAfterAWrite) {
    DriveBench pc;
    pc.add(0, "sim,sectors=10000,flaky=800");
    uint8_t s;
    // Before any write the flaky sector still reads correctly. Sector 801 is not flaky and serves
    // as the control for both reads.
    pc.command(0, 0x20, 0xE0, 2, 800);
    EXPECT_EQ(readAll(pc, 0, 1, s), patternWords(800, 2));
    const auto data = fill(2, 77);
    pc.command(0, 0x30, 0xE0, 2, 800);
    writeAll(pc, 0, 1, data, s);
    ASSERT_EQ(s, kReady);
    pc.command(0, 0x20, 0xE0, 2, 800);
    const auto back = readAll(pc, 0, 1, s);
    EXPECT_EQ(s, kReady);  // no error: just wrong data
    ASSERT_EQ(back.size(), 512u);
    EXPECT_NE(std::vector<uint16_t>(back.begin(), back.begin() + 256),
              std::vector<uint16_t>(data.begin(), data.begin() + 256));
    EXPECT_EQ(std::vector<uint16_t>(back.begin() + 256, back.end()),
              std::vector<uint16_t>(data.begin() + 256, data.end()));
}

TEST(SimDriveFaults, AbortListRejectsThoseOpcodesOnly) {
    DriveBench pc;
    // The opcodes are hexadecimal and separated by slashes. Both would normally open a data phase,
    // so the absence of DRQ shows they were refused before it.
    pc.add(0, "sim,sectors=1000,abort=E4/20");
    for (uint8_t cmd : {0xE4, 0x20}) {
        EXPECT_EQ(nonData(pc, cmd, 0xE0, 1, 0), kReadyErr);
        EXPECT_EQ(pc.in(0, 1), 0x04);
        EXPECT_FALSE(pc.alt(0) & kDrq);
    }
    EXPECT_EQ(nonData(pc, 0x40, 0xE0, 1, 0), kReady);
}

TEST(SimDriveFaults, StuckDrivesNeverClearBusyOrNeverGetReady) {
    DriveBench pc;
    pc.add(0, "sim,sectors=1000,stuck=bsy");
    pc.add(2, "sim,sectors=1000,stuck=notready");
    const uint64_t t0 = pc.now();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(pc.alt(0), kBsy);
    // Polling is what moves the clock here: 100 polls at 1000000 ns each.
    EXPECT_EQ(pc.now() - t0, 100 * 1000000ull);  // 1 ms a poll
    pc.control(0, 0x04);
    pc.control(0, 0x00);
    // A reset does not free the drive, so the wait needs its limit and returns with busy still
    // set.
    EXPECT_EQ(pc.waitNotBusy(0, 5000), kBsy);
    pc.command(0, 0x40, 0xE0, 1, 0);  // ignored
    // An accepted verify would have left 0 here; the unchanged 0x01 shows the command had no
    // effect.
    EXPECT_EQ(pc.in(0, 1), 0x01);

    EXPECT_EQ(pc.alt(1), 0x00);
    pc.control(1, 0x04);
    pc.control(1, 0x00);
    EXPECT_EQ(pc.waitNotBusy(1), 0x00);
    pc.command(1, 0x40, 0xE0, 1, 0);
    EXPECT_EQ(pc.waitNotBusy(1), kErr);  // refused, and still not ready
    EXPECT_EQ(pc.in(1, 1), 0x04);
}

TEST(SimDriveMedia, SparseMediaStoresOnlyWhatDiffersFromThePattern) {
    devices::SparseMedia m(1000);
    uint8_t sec[512], back[512];
    devices::fillPattern(5, sec);
    EXPECT_EQ(m.write(5, 1, sec), 1u);
    EXPECT_EQ(m.storedSectors(), 0u);
    std::memset(sec, 0, sizeof sec);
    m.write(6, 1, sec);
    sec[3] = 9;
    m.write(7, 1, sec);
    // Sectors 6 and 7 are both kept. An all-zero sector counts as data, since zeros are not what
    // an unwritten sector reads as.
    EXPECT_EQ(m.storedSectors(), 2u);
    m.read(7, 1, back);
    EXPECT_EQ(std::memcmp(sec, back, 512), 0);
    m.read(6, 1, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[511], 0);
    // Writing the pattern back forgets the sector.
    devices::fillPattern(7, sec);
    m.write(7, 1, sec);
    EXPECT_EQ(m.storedSectors(), 1u);
    // Different sectors have different patterns.
    devices::fillPattern(8, back);
    // Here sec still holds the pattern of sector 7 and back that of sector 8.
    EXPECT_NE(std::memcmp(sec, back, 512), 0);
}

TEST(SimDriveMedia, LbaSetKeepsRunsAndSplitsThem) {
    devices::LbaSet s;
    s.add(10, 5);   // 10-14
    s.add(15, 2);   // joins: 10-16
    s.add(30, 1);
    uint32_t f = 0;
    // The arguments are a start and a length, with the end excluded: 11 sectors from 0 reach
    // sector 10, while 10 sectors stop at 9.
    EXPECT_TRUE(s.firstIn(0, 11, f));
    EXPECT_EQ(f, 10u);
    EXPECT_FALSE(s.firstIn(0, 10, f));
    // A search that starts inside a run reports its own start, not the start of the run.
    EXPECT_TRUE(s.firstIn(12, 100, f));
    EXPECT_EQ(f, 12u);
    // Taking 12 out of the run 10 to 16 leaves 10 to 11 and 13 to 16, so the next search from 12
    // finds 13.
    s.remove(12);
    EXPECT_TRUE(s.contains(11));
    EXPECT_FALSE(s.contains(12));
    EXPECT_TRUE(s.firstIn(12, 10, f));
    EXPECT_EQ(f, 13u);
    // From 17, a length of 13 ends at 29 and misses the single sector 30; a length of 14 includes
    // it.
    EXPECT_FALSE(s.firstIn(17, 13, f));
    EXPECT_TRUE(s.firstIn(17, 14, f));
    EXPECT_EQ(f, 30u);
}

}  // namespace
