// The basic device tests: reset and ready, identify, the power-save cycle,
// the sector buffer, SMART status and standby.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/vetra.h"
#include "tests/support/command_log.h"
#include "tests/support/poll_typist.h"
#include "tests/support/vetra_fixture.h"

namespace {

using namespace testpc;

// ---- SoftResetReadyCheck

TEST(SoftResetReadyCheck, SlaveResetsTheChannelAndWaitsWithoutSelecting) {
    VetraBench bench;
    RecordingDrive& master = attachRecorded(bench, 0, "sim,sectors=100000");
    RecordingDrive& slave = attachRecorded(bench, 1, "sim,sectors=100000");
    // Positions 0 and 1 share a channel, so resetting for position 1 reaches the master too and
    // each drive counts one reset. No write to the device register may occur, since the method
    // waits without choosing a drive.
    EXPECT_EQ(bench.vetra.SoftResetReadyCheck(1), 1);
    EXPECT_EQ(master.resets, 1);
    EXPECT_EQ(slave.resets, 1);
    EXPECT_EQ(master.deviceWrites + slave.deviceWrites, 0);
    EXPECT_TRUE(master.commands.empty() && slave.commands.empty());
    // The registers after the reset: the signature of a drive.
    EXPECT_EQ(bench.vetra.m_stReadHTFRegs.bRScReg, 1);
    EXPECT_EQ(bench.vetra.m_stReadHTFRegs.bRSnReg, 1);
    // 0x50 is ready (0x40) plus seek complete (0x10), with busy (0x80) clear.
    EXPECT_EQ(bench.vetra.m_stReadHTFRegs.bRStatusReg, 0x50);
}

TEST(SoftResetReadyCheck, SecondaryChannelOnly) {
    VetraBench bench;
    RecordingDrive& primary = attachRecorded(bench, 0, "sim,sectors=100000");
    RecordingDrive& secondary = attachRecorded(bench, 2, "sim,sectors=100000");
    // Position 2 is the master of the other channel, so the drive at position 0 must see no reset.
    EXPECT_EQ(bench.vetra.SoftResetReadyCheck(2), 1);
    EXPECT_EQ(primary.resets, 0);
    EXPECT_EQ(secondary.resets, 1);
}

TEST(SoftResetReadyCheck, DriveThatNeverGetsReadyFailsAfterTheTimeout) {
    VetraBench bench;
    bench.attach(0, "sim,sectors=100000,stuck=bsy");
    EXPECT_EQ(bench.vetra.SoftResetReadyCheck(0), 0);
    EXPECT_EQ(bench.vetra.m_bErrorCode, ERR_NOT_READY);
    EXPECT_STREQ(bench.vetra.m_szErrorStr, "Device Not Ready");
    // The two bounds pin the wait to between 60 and 61 seconds on the bench's clock, so a changed
    // timeout fails here.
    EXPECT_GT(bench.seconds(), 60.0);
    EXPECT_LT(bench.seconds(), 61.0);
}

// ---- IdentifyDevice

TEST(IdentifyDevice, DecodesTheDrive) {
    VetraBench bench;
    RecordingDrive& d = attachRecorded(bench, 3, "sim,sectors=123456,model=TAMBRIX TX-TEST");
    EXPECT_EQ(bench.vetra.IdentifyDevice(3), 1);
    EXPECT_EQ(bench.vetra.m_stIdentData.lTotalLBASec, 123456u);
    // The model name given above has 15 characters; whatever follows them in the field is not
    // compared.
    EXPECT_EQ(std::string(bench.vetra.m_stIdentData.sModelNo).substr(0, 15), "TAMBRIX TX-TEST");
    ASSERT_EQ(d.commands.size(), 1u);
    EXPECT_EQ(d.commands[0].op, 0xEC);
    // 0xB0 is 0xA0 plus the drive bit 0x10: position 3 is odd, so it is the slave of its channel.
    EXPECT_EQ(d.commands[0].device, 0xB0);
    EXPECT_EQ(d.commands[0].dataMode(), 1);
}

TEST(IdentifyDevice, FailureKeepsTheDataOfTheDriveIdentifiedBefore) {
    VetraBench bench;
    bench.attach(0, "sim,sectors=123456");
    bench.attach(1, "sim,sectors=100000,abort=EC");
    ASSERT_EQ(bench.vetra.IdentifyDevice(0), 1);
    // Both calls fill the one m_stIdentData, which is not kept per position. After a failure it
    // still describes position 0, and only the returned 0 tells the caller so.
    EXPECT_EQ(bench.vetra.IdentifyDevice(1), 0);
    EXPECT_STREQ(bench.vetra.m_szErrorStr, "Aborted Command");
    EXPECT_EQ(bench.vetra.m_stIdentData.lTotalLBASec, 123456u);
}

// ---- PowerSaveModeTest

TEST(PowerSaveModeTest, StandbyThenATimedReadOfSectorZero) {
    VetraBench bench;
    RecordingDrive& d = attachRecorded(bench, 1, "sim,sectors=100000,spinup=7");
    EXPECT_EQ(bench.vetra.PowerSaveModeTest(1), 1);
    ASSERT_EQ(d.commands.size(), 2u);
    const AtaCommand& standby = d.commands[0];
    EXPECT_EQ(standby.op, 0xE2);
    // In the ATA standby timer a count of 10 means 10 x 5 = 50 seconds; the command also spins the
    // drive down at once, which is why the following read has to wait for the spin-up.
    EXPECT_EQ(standby.count, 10);
    EXPECT_EQ(standby.features, 0);
    EXPECT_EQ(standby.device, 0xB0);
    EXPECT_EQ(standby.dataMode(), 0);
    const AtaCommand& read = d.commands[1];
    EXPECT_EQ(read.op, 0x20);
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(read.lba(), 0u);
    // 0xF0 is the slave's 0xB0 with the LBA bit 0x40 added, so the zero address means the first
    // sector of the drive.
    EXPECT_EQ(read.device, 0xF0);
    EXPECT_EQ(read.wordsIn, 256u);
    EXPECT_NEAR(bench.vetra.m_fTimeElapsed, 7.0, 0.1);
}

// The two spin-up times bracket the limit of 20 seconds from either side. Only the slow case puts
// a message on the screen and needs a key to go on.
TEST(PowerSaveModeTest, SpinUpOf19_9SecondsPassesAnd20_5Fails) {
    {
        VetraBench bench;
        bench.attach(0, "sim,sectors=100000,spinup=19.9");
        EXPECT_EQ(bench.vetra.PowerSaveModeTest(0), 1);
        EXPECT_GT(bench.vetra.m_fTimeElapsed, 19.8f);
        EXPECT_LE(bench.vetra.m_fTimeElapsed, 20.0f);
    }
    {
        VetraBench bench;
        PollTypist typist(bench.pc);
        bench.attach(0, "sim,sectors=100000,spinup=20.5");
        std::string sRow;
        uint8_t bAttr = 0;
        // The row is captured just before the key is given, while the message is still up; after
        // the call returns it may no longer be on the screen.
        typist.beforeAnswer = [&] {
            sRow = bench.pc.text(12);
            bAttr = bench.pc.attr(40, 12);
        };
        typist.answer({kEnter});
        EXPECT_EQ(bench.vetra.PowerSaveModeTest(0), 0);
        EXPECT_NE(sRow.find(" Time Out Error! "), std::string::npos) << sRow;
        // 0x4F is bright white on red in text mode.
        EXPECT_EQ(bAttr, 0x4F);
        EXPECT_GT(bench.vetra.m_fTimeElapsed, 20.4f);
        // The time-out is the test's own: the read succeeded.
        EXPECT_STREQ(bench.vetra.m_szErrorStr, "");
        EXPECT_EQ(typist.forcedEscapes, 0);
    }
}

TEST(PowerSaveModeTest, FailedStandbySendsNoRead) {
    VetraBench bench;
    RecordingDrive& d = attachRecorded(bench, 0, "sim,sectors=100000,abort=E2");
    EXPECT_EQ(bench.vetra.PowerSaveModeTest(0), 0);
    // The one command is the refused standby itself. A read sent after it would time a drive that
    // had never spun down.
    EXPECT_EQ(d.commands.size(), 1u);
    EXPECT_STREQ(bench.vetra.m_szErrorStr, "Aborted Command");
}

TEST(PowerSaveModeTest, DoesNotLookAtTheKeyboard) {
    VetraBench bench;
    bench.attach(0, "sim,sectors=100000");
    // The key is waiting before the test starts. One key still buffered afterwards shows that it
    // was never taken, so no stop question could arise.
    bench.pc.machine.pushKey(kF10);
    EXPECT_EQ(bench.vetra.PowerSaveModeTest(0), 1);
    EXPECT_EQ(bench.pc.machine.keysBuffered(), 1u);
    EXPECT_EQ(bench.vetra.m_bAbortFlag, 0);
}

// ---- BufferWRTest

TEST(BufferWRTest, FifteenWriteReadPairsOfThreePatterns) {
    VetraBench bench;
    RecordingDrive& d = attachRecorded(bench, 2, "sim,sectors=100000");
    EXPECT_EQ(bench.vetra.BufferWRTest(2), 1);
    // Three patterns x five pairs x two commands make 30. Writes stand at even indexes and each
    // pattern covers ten commands, so i / 10 picks the pattern: the write at 14 gives 1, the 0xFF
    // one.
    ASSERT_EQ(d.commands.size(), 30u);
    const uint8_t patterns[3][4] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 1, 2, 3}};
    for (size_t i = 0; i < 30; i += 2) {
        SCOPED_TRACE(i);
        const AtaCommand& w = d.commands[i];
        const AtaCommand& r = d.commands[i + 1];
        EXPECT_EQ(w.op, 0xE8);
        EXPECT_EQ(w.count, 1);
        EXPECT_EQ(w.device, 0xA0);
        EXPECT_EQ(w.wordsOut, 256u);
        EXPECT_EQ(std::memcmp(w.firstOut, patterns[i / 10], 4), 0);
        EXPECT_EQ(r.op, 0xE4);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.wordsIn, 256u);
    }
    // Command 20 is the first write of the third pattern. Only four bytes are compared in the
    // loop, so byte 15 shows that the count goes on rising.
    EXPECT_EQ(d.commands[20].firstOut[15], 0x0F);
}

TEST(BufferWRTest, CompareFailureStopsAtOnceWithoutErrorText) {
    VetraBench bench;
    RecordingDrive& d = attachRecorded(bench, 0, "sim,sectors=100000,bufbad");
    EXPECT_EQ(bench.vetra.BufferWRTest(0), 0);
    // One write and one read: the first mismatch ends the test before the second pair.
    EXPECT_EQ(d.commands.size(), 2u);
    bench.vetra.GetErrorStruct(0, TEST_QUICK);
    const ERROR_INFO& e = bench.vetra.m_stDrvInfo[0].stErrInfo[TEST_QUICK];
    // An empty text with a good status marks a compare failure; a refused command leaves "Aborted
    // Command" instead.
    EXPECT_STREQ(e.szErrorStr, "");
    EXPECT_EQ(e.bRStatusReg, 0x50) << "the READ BUFFER succeeded";
}

TEST(BufferWRTest, RefusedWriteBufferFails) {
    VetraBench bench;
    RecordingDrive& d = attachRecorded(bench, 0, "sim,sectors=100000,abort=E8");
    EXPECT_EQ(bench.vetra.BufferWRTest(0), 0);
    EXPECT_EQ(d.commands.size(), 1u);
    EXPECT_STREQ(bench.vetra.m_szErrorStr, "Aborted Command");
}

// ---- SmartDACheck

TEST(SmartDACheck, StatusFromTheSignature) {
    struct Case {
        const char* psSmart;
        BYTE bStatus;
        size_t nCommands;
    };
    // With "off" the test stops after its first command and still returns 1, so a 1 does not prove
    // that the status was asked for. Only an exceeded threshold gives 3.
    const Case cases[] = {{"ok", 1, 2}, {"threshold", 3, 2}, {"off", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psSmart);
        VetraBench bench;
        RecordingDrive& d =
            attachRecorded(bench, 1, std::string("sim,sectors=100000,smart=") + c.psSmart);
        EXPECT_EQ(bench.vetra.SmartDACheck(1), c.bStatus);
        ASSERT_EQ(d.commands.size(), c.nCommands);
        // Order matters: 0xD8 enables SMART, then 0xDA asks for the status.
        const BYTE features[2] = {0xD8, 0xDA};
        for (size_t i = 0; i < c.nCommands; ++i) {
            const AtaCommand& cmd = d.commands[i];
            EXPECT_EQ(cmd.op, 0xB0);
            EXPECT_EQ(cmd.features, features[i]);
            EXPECT_EQ(cmd.count, 0);
            EXPECT_EQ(cmd.sector, 0);
            // 0x4F and 0xC2 are the key that SMART commands require in the cylinder registers. The
            // drive answers 0xDA in the same two registers, leaving them unchanged when all is
            // well.
            EXPECT_EQ(cmd.cylLow, 0x4F);
            EXPECT_EQ(cmd.cylHigh, 0xC2);
            EXPECT_EQ(cmd.device, 0xB0);
            EXPECT_EQ(cmd.dataMode(), 0);
        }
    }
}

// ---- StandByImmediate

TEST(StandByImmediate, PutsTheDriveIntoStandby) {
    VetraBench bench;
    RecordingDrive& d = attachRecorded(bench, 3, "sim,sectors=100000");
    EXPECT_EQ(bench.vetra.StandByImmediate(3), 1);
    EXPECT_TRUE(d.drive().inStandby());
    ASSERT_EQ(d.commands.size(), 1u);
    EXPECT_EQ(d.commands[0].op, 0x94);
    EXPECT_EQ(d.commands[0].device, 0xB0);

    // A second bench keeps the refusal apart from the drive already in standby; here only the
    // return value is checked.
    VetraBench refusing;
    refusing.attach(0, "sim,sectors=100000,abort=94");
    EXPECT_EQ(refusing.vetra.StandByImmediate(0), 0);
}

}  // namespace
