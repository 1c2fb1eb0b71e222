// IDENTIFY DEVICE through the engine to the simulated drives, and its
// decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ident/identinf.h"
#include "platform/pc/machine.h"
#include "tests/support/drive_bench.h"

namespace {

using testpc::DriveBench;

// Runs CIdent against simulated drives that DriveBench attaches at positions 0 to 3, and checks
// both the raw 512-byte sector and the fields decoded from it. IdentDev() returns 1 with the
// sector in m_pReadBufPtr, or 0 with the reason in m_szErrorStr. GetIdenInfo() then decodes that
// buffer into m_stIdentData, so it has to follow each successful IdentDev() whose fields are
// wanted, and it overwrites the fields of the drive before. The constructor allocates the transfer
// buffers, which must exist before the first command.
struct Ident : CIdent {
    Ident() { EXPECT_TRUE(AllocateReadWriteBuffer(65536, 65536)); }
};

TEST(Ident, StringsArriveHighByteFirstAndKeepTheirPadding) {
    DriveBench pc;
    pc.add(0, "sim,sectors=100000,model=ABCD model,serial=  RIGHT-ALIGNED,firmware=F1");
    Ident id;
    ASSERT_EQ(id.IdentDev(0), 1) << id.m_szErrorStr;
    // Word 27 arrives as B, A (low byte first), word 28 as D, C.
    EXPECT_EQ(id.m_pReadBufPtr[54], 'B');
    EXPECT_EQ(id.m_pReadBufPtr[55], 'A');
    EXPECT_EQ(id.m_pReadBufPtr[56], 'D');
    EXPECT_EQ(id.m_pReadBufPtr[57], 'C');
    id.GetIdenInfo();
    const IDENT_INFO& d = id.m_stIdentData;
    EXPECT_EQ(std::string(d.sModelNo), "ABCD model" + std::string(30, ' '));
    // Two leading spaces, 13 characters and five trailing spaces fill the 20 characters of the
    // serial number; nothing is trimmed on either side.
    EXPECT_EQ(std::string(d.sSerialNo), "  RIGHT-ALIGNED     ");
    EXPECT_EQ(std::string(d.sFWRevNo), "F1      ");
    EXPECT_EQ(std::string(d.sProductName), "ABCD model" + std::string(14, ' '));
    EXPECT_EQ(d.bDeviceStatus, 0);
    EXPECT_EQ(d.nTXInternalID, 0);
}

TEST(Ident, FortyCharacterModelIsKeptWholeAndTheProductNameIsItsFirstTwentyFour) {
    const std::string model = "TAMBRIX TX-40000A ABCDEFGHIJKLMNOPQRSTUV";
    ASSERT_EQ(model.size(), 40u);
    DriveBench pc;
    pc.add(0, "sim,sectors=100000,model=" + model);
    Ident id;
    ASSERT_EQ(id.IdentDev(0), 1);
    id.GetIdenInfo();
    EXPECT_EQ(std::string(id.m_stIdentData.sModelNo), model);
    // The model fills all 40 characters of its field, so the terminator needs a 41st byte in the
    // structure.
    EXPECT_EQ(id.m_stIdentData.sModelNo[40], '\0');
    EXPECT_EQ(std::string(id.m_stIdentData.sProductName), model.substr(0, 24));
}

TEST(Ident, NumbersComeFromTheirWords) {
    DriveBench pc;
    pc.add(0, "sim,sectors=0x51234,multi=16");
    Ident id;
    ASSERT_EQ(id.IdentDev(0), 1);
    // Word n lies at bytes 2n and 2n + 1, low byte first. Word 60 is the low half of the sector
    // count and word 61 the high half: 0x0005 and 0x1234 give 0x51234.
    EXPECT_EQ(id.m_pReadBufPtr[120] | id.m_pReadBufPtr[121] << 8, 0x1234);  // word 60
    EXPECT_EQ(id.m_pReadBufPtr[122] | id.m_pReadBufPtr[123] << 8, 0x0005);  // word 61
    id.GetIdenInfo();
    const IDENT_INFO& d = id.m_stIdentData;
    EXPECT_EQ(d.lTotalLBASec, 0x51234u);  // 332340 sectors
    // 332340 / (16 * 63) = 329 cylinders.
    EXPECT_EQ(d.nMaxLogCyl, 329);
    EXPECT_EQ(d.nMaxLogHead, 16);
    EXPECT_EQ(d.nMaxLogSec, 63);
    EXPECT_EQ(d.nCurLogCyl, 329);
    // 329 * 16 * 63 = 331632, which is 708 sectors short of the total, because the last partial
    // cylinder is not counted.
    EXPECT_EQ(d.lCurSecCapacity, 329u * 16 * 63);
    EXPECT_EQ(d.nMaxSecPerBlock & 0xFF, 16);
    EXPECT_EQ(d.nSecPerBlkSet, 0);  // multiple mode off after power-on
    EXPECT_TRUE(d.nCmdSetSup82 & 0x0001);  // SMART

    // SET MULTIPLE MODE shows in word 59; the integrity word sums to zero.
    id.SetWriteHTFRegs(0, 8, 1, 0, 0, 0xA0, 0xC6);
    // The drive's state has to change before the next IDENTIFY, since that command reports the
    // setting in force when it runs.
    ASSERT_EQ(id.ExecuteIDECommand(0, id.m_stWriteHTFRegs, 0), 1);
    ASSERT_EQ(id.IdentDev(0), 1);
    id.GetIdenInfo();
    // The low byte is the 8 sectors per block just set, and bit 8 marks the setting as valid.
    EXPECT_EQ(id.m_stIdentData.nSecPerBlkSet, 0x0108);
    uint8_t sum = 0;
    for (int i = 0; i < 512; ++i) sum = uint8_t(sum + id.m_pReadBufPtr[i]);
    EXPECT_EQ(sum, 0);
    // Byte 510 is the signature that announces a checksum; byte 511 is chosen so that all 512
    // bytes add up to zero modulo 256.
    EXPECT_EQ(id.m_pReadBufPtr[510], 0xA5);
}

TEST(Ident, DefaultsAreADriveOfTheMakerWithTheEraGeometry) {
    DriveBench pc;
    pc.add(0, "sim");
    pc.add(1, "sim,smart=off,multi=0");
    Ident id;
    ASSERT_EQ(id.IdentDev(0), 1);
    id.GetIdenInfo();
    EXPECT_EQ(std::string(id.m_stIdentData.sModelNo).substr(0, 7), "TAMBRIX");
    EXPECT_FALSE(std::isdigit(uint8_t(id.m_stIdentData.sModelNo[9])));
    EXPECT_EQ(id.m_stIdentData.lTotalLBASec, 8388608u);
    // 8388608 / (16 * 63) is 8322 with 32 sectors left over.
    EXPECT_EQ(id.m_stIdentData.nMaxLogCyl, 8322);
    // Copied into a string because decoding the second drive overwrites m_stIdentData.
    const std::string serial0 = id.m_stIdentData.sSerialNo;
    ASSERT_EQ(id.IdentDev(1), 1);
    id.GetIdenInfo();
    EXPECT_EQ(id.m_stIdentData.nMaxSecPerBlock & 0xFF, 0);
    EXPECT_FALSE(id.m_stIdentData.nCmdSetSup82 & 0x0001);
    EXPECT_NE(std::string(id.m_stIdentData.sSerialNo), serial0);

}

TEST(Ident, LargeDrivesReportSixteenThousandCylindersAndTheFullLbaCapacity) {
    DriveBench pc;
    pc.add(0, "sim,sectors=0x0FFFFFFF");
    Ident id;
    ASSERT_EQ(id.IdentDev(0), 1);
    id.GetIdenInfo();
    // 0x0FFFFFFF sectors would make 266305 cylinders, so the field stops at its ceiling of 16383.
    // The total sector count in the LBA words is not limited by it.
    EXPECT_EQ(id.m_stIdentData.nMaxLogCyl, 16383);
    EXPECT_EQ(id.m_stIdentData.lCurSecCapacity, 16383u * 16 * 63);
    EXPECT_EQ(id.m_stIdentData.lTotalLBASec, 0x0FFFFFFFu);
}

// Records every byte written to the ports, then forwards to the bus.
struct PortLog {
    // The wrapped bus. Its functions must be called with its own ctx, because the ctx they arrive
    // with is this log.
    plat::PortBus inner;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    // The returned bus holds a pointer to this object, so the log must stay in place for as long
    // as the machine uses that bus.
    plat::PortBus bus() {
        plat::PortBus b = inner;
        b.ctx = this;
        b.inb = [](void* c, uint16_t p) {
            auto* l = static_cast<PortLog*>(c);
            return l->inner.inb(l->inner.ctx, p);
        };
        b.outb = [](void* c, uint16_t p, uint8_t v) {
            auto* l = static_cast<PortLog*>(c);
            l->writes.emplace_back(p, v);
            l->inner.outb(l->inner.ctx, p, v);
        };
        b.insw = [](void* c, uint16_t p, uint16_t* d, size_t n) {
            auto* l = static_cast<PortLog*>(c);
            l->inner.insw(l->inner.ctx, p, d, n);
        };
        return b;
    }
};

TEST(Ident, SlaveOnTheSecondaryChannelIsAddressedWithB0AtOneSeventy) {
    DriveBench pc;
    pc.add(2, "sim,sectors=1000,model=MASTER TWO");
    pc.add(3, "sim,sectors=3000,model=SLAVE THREE");
    PortLog log{pc.bus.portBus(), {}};
    pc.machine.setPortBus(log.bus());
    Ident id;
    ASSERT_EQ(id.IdentDev(3), 1) << id.m_szErrorStr;
    id.GetIdenInfo();
    // The first 11 characters are compared, which leaves out the padding and still tells the slave
    // from the master.
    EXPECT_EQ(std::string(id.m_stIdentData.sModelNo, 11), "SLAVE THREE");
    EXPECT_EQ(id.m_stIdentData.lTotalLBASec, 3000u);
    // The device register is written first to select the drive and again with the task file. The
    // command goes last because writing it starts the drive. 0xB0 is 0xA0 with bit 4 set, which
    // selects the slave.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x176, 0xB0}, {0x171, 0}, {0x172, 1}, {0x173, 1}, {0x174, 0}, {0x175, 0}, {0x176, 0xB0}, {0x177, 0xEC}};
    EXPECT_EQ(log.writes, expected);
}

TEST(Ident, FailedIdentifyReportsWhyAndAnAbsentPositionTimesOut) {
    DriveBench pc;
    pc.add(0, "sim,sectors=1000,abort=EC");
    Ident id;
    EXPECT_EQ(id.IdentDev(0), 0);
    EXPECT_STREQ(id.m_szErrorStr, "Aborted Command");
    id.SetCommandTimeout(2);
    const double t0 = pc.seconds();
    // The time-out of 2 passes on the machine's clock, which is why the elapsed time is taken from
    // pc.seconds().
    EXPECT_EQ(id.IdentDev(1), 0);  // no slave
    EXPECT_STREQ(id.m_szErrorStr, "Device Not Ready");
    EXPECT_GT(pc.seconds() - t0, 2.0 - 0.06);  // counted in whole BIOS ticks of 55 ms
}

}  // namespace
