// The write tests: the rewrite of the scan's bad sectors, the random
// read-write-read compare and the zero fill of the two areas.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/vetra.h"
#include "devices/media.h"
#include "tests/support/recorded_bench.h"

namespace {

using namespace testpc;

// Adds a view of the media below the drive, so that a test can judge what was really stored and
// not only which commands were sent. These reads go straight to the media and leave the recorded
// command list alone.
struct WriteBench : RecordedBench {
    using RecordedBench::RecordedBench;
    // The sector as the media holds it.
    std::vector<uint8_t> sector(uint32_t lba) {
        std::vector<uint8_t> data(512);
        drive.drive().media().read(lba, 1, data.data());
        return data;
    }
    // Compares the sector with the pattern that belongs to its address. A sector that was
    // overwritten with the same bytes also counts as untouched, which the read-write-read tests
    // depend on.
    bool untouched(uint32_t lba) {
        uint8_t pattern[512];
        devices::fillPattern(lba, pattern);
        return std::memcmp(sector(lba).data(), pattern, 512) == 0;
    }
    bool zero(uint32_t lba) {
        const std::vector<uint8_t> data = sector(lba);
        for (uint8_t b : data)
            if (b) return false;
        return true;
    }
};

// ---- WriteRecoveryCheck

TEST(WriteRecoveryCheck, EmptyListPassesWithoutTouchingTheDrive) {
    // A new bench has recorded no scan errors, so there is nothing to rewrite and not even a setup
    // command may go out.
    WriteBench w("sim,sectors=100000");
    EXPECT_EQ(w.v.WriteRecoveryCheck(0), 1);
    EXPECT_TRUE(w.drive.commands.empty());
}

TEST(WriteRecoveryCheck, RewritesEachRecordedSectorAndVerifiesIt) {
    WriteBench w("sim,sectors=100000,bad=5000,bad=0x12FF", 3);
    // The scan has to come first: it fills the error list that WriteRecoveryCheck works from. The
    // recorded commands are then cleared, so that the counts below cover the rewrite alone.
    ASSERT_EQ(w.v.MediaScanAllArea(3, 2), 1);
    ASSERT_EQ(w.v.m_bErrorCnt, 2);
    w.drive.commands.clear();
    // The data is whatever the write buffer holds.
    std::memset(w.v.m_pWriteBufPtr, 0xA5, 512);

    EXPECT_EQ(w.v.WriteRecoveryCheck(3), 1);
    // 0x12FF is 4863, so the scan meets it before 5000. The rewrite follows the order of the list,
    // not that of the drive description.
    const uint32_t lbas[2] = {0x12FF, 5000};
    // Two commands per entry, the rewrite directly followed by the verify of the same sector.
    ASSERT_EQ(w.drive.commands.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const AtaCommand& rewrite = w.drive.commands[size_t(2 * i)];
        const AtaCommand& check = w.drive.commands[size_t(2 * i + 1)];
        EXPECT_EQ(rewrite.op, 0x3C);
        EXPECT_EQ(rewrite.count, 1);
        EXPECT_EQ(rewrite.lba(), lbas[i]);
        // 0xF0 is LBA mode (0xE0) plus the drive bit 0x10, which is set for drive 3.
        EXPECT_EQ(rewrite.device, 0xF0) << "as the drive reported it";
        EXPECT_EQ(rewrite.wordsOut, 256u);
        EXPECT_EQ(check.op, 0x40);
        EXPECT_EQ(check.count, 1);
        EXPECT_EQ(check.lba(), lbas[i]);
        EXPECT_EQ(check.dataMode(), 0);
        EXPECT_EQ(w.sector(lbas[i]), std::vector<uint8_t>(512, 0xA5));
    }
    EXPECT_EQ(w.v.m_bErrorCnt, 2) << "the list is left as it was";
    // A new scan starts its list afresh, and with both sectors readable again nothing is recorded.
    ASSERT_EQ(w.v.MediaScanAllArea(3, 2), 1);
    EXPECT_EQ(w.v.m_bErrorCnt, 0) << "the sectors are repaired";
}

TEST(WriteRecoveryCheck, SectorThatCannotBeWrittenFailsAtItsEntry) {
    // Unlike the bad sectors of the test before, these stay bad when written.
    WriteBench w("sim,sectors=100000,hardbad=5000,hardbad=9000");
    ASSERT_EQ(w.v.MediaScanAllArea(0, 2), 1);
    ASSERT_EQ(w.v.m_bErrorCnt, 2);
    w.drive.commands.clear();
    EXPECT_EQ(w.v.WriteRecoveryCheck(0), 0);
    // The rewrite of the first entry fails, so neither its verify nor the rewrite of 9000 is sent.
    ASSERT_EQ(w.drive.commands.size(), 1u);
    EXPECT_EQ(w.drive.commands[0].lba(), 5000u);
    EXPECT_STREQ(w.v.m_szErrorStr, "Uncorrectable Error");
}

// ---- RandomWRwithDataComp

const char kSeekReadName[] = "Random Seek Read Test (30 sec)";
// Both names are compared with screen text cut by its first and last column, inclusive: this one
// has 46 characters for columns 17 to 62, the other 30 for columns 17 to 46. A new wording needs
// new columns in the tests.
const char kCompareName[] = "Random Read-Write-Read w/ Data Compare (5 min)";

// The passes of the read-write-read phase, after SMART RETURN STATUS: read,
// write back and read again of the same 128 sectors.
struct Triplet {
    AtaCommand read, write, reread;
};
// Skips ahead to SMART RETURN STATUS (0xB0 with feature 0xDA) and groups what follows in threes. A
// last pass of one or two commands is dropped, and without the SMART command the result is empty.
std::vector<Triplet> triplets(const std::vector<AtaCommand>& cmds) {
    size_t i = 0;
    while (i < cmds.size() && !(cmds[i].op == 0xB0 && cmds[i].features == 0xDA)) ++i;
    std::vector<Triplet> out;
    for (i += 1; i + 2 < cmds.size(); i += 3) out.push_back({cmds[i], cmds[i + 1], cmds[i + 2]});
    return out;
}

// Runs fn once the virtual clock reaches the moment.
struct LookAt {
    // The clock is given a pointer to this object, so it must stay alive and in place until the
    // moment is reached. The callback is a plain function, which is why the object travels as its
    // context.
    LookAt(plat::Clock& clock, double seconds, std::function<void()> fn) : fn_(std::move(fn)) {
        clock.setDeadline(uint64_t(seconds * double(plat::Clock::kNsPerSec)),
                          [](void* ctx) { static_cast<LookAt*>(ctx)->fn_(); }, this);
    }
    std::function<void()> fn_;
};

TEST(RandomWRwithDataComp, PassLeavesTheDataItTouchedUnchanged) {
    WriteBench w("sim,sectors=1000000");
    std::string sSeekRow, sCompareRow;
    uint8_t bSeekAttr = 0, bCompareAttr = 0, bMark = 0;
    // A look during the seek phase (a swallowed key at poll 5), and one
    // two minutes into the read-write-read phase.
    w.typist.pressAtPoll(5, key('x'));
    w.typist.beforePress = [&] {
        sSeekRow = w.bench.pc.text(18, 17, 46);
        // Mind the argument order: text takes the row first, while attr and ch take the column
        // first.
        bSeekAttr = w.bench.pc.attr(17, 18);
    };
    // 30 s of seeks and 30 s of reads come first, so 180 s after the start is two minutes into the
    // compare phase.
    LookAt look(w.bench.pc.machine.clock(), w.startSeconds + 180, [&] {
        sCompareRow = w.bench.pc.text(19, 17, 62);
        bCompareAttr = w.bench.pc.attr(17, 19);
        bMark = w.bench.pc.ch(14, 18);
    });
    EXPECT_EQ(w.v.RandomWRwithDataComp(0), 1);
    EXPECT_EQ(sSeekRow, kSeekReadName);
    EXPECT_EQ(bSeekAttr, 0xAF);
    EXPECT_EQ(sCompareRow, kCompareName);
    EXPECT_EQ(bCompareAttr, 0xAF);
    // 0xFB is the check mark of code page 437. The first entry is already ticked off while the
    // second is still highlighted with 0xAF.
    EXPECT_EQ(bMark, 0xFB);

    const auto& cmds = w.drive.commands;
    const auto seeks = w.drive.withOp(0x70);
    const auto smart = w.drive.withOp(0xB0);
    ASSERT_EQ(smart.size(), 2u);
    ASSERT_EQ(w.drive.withOp(0xC6).size(), 1u);
    // The first draw is 167,805,670, and reduced by the drive's size it gives 805,670.
    EXPECT_EQ(seeks[0].lba(), ((10u << 24) + (130u << 8) + 0xE6) % 1000000u);
    // Seek phase, then the read phase's own 30 seconds, then 300 seconds
    // of read-write-read.
    std::vector<AtaCommand> reads;
    // The compare phase reads with 0xC4 as well, so collecting stops at the first SMART command;
    // otherwise its reads would be counted in the 30-second phase.
    for (const AtaCommand& c : cmds) {
        if (c.op == 0xB0) break;
        if (c.op == 0xC4) reads.push_back(c);
    }
    ASSERT_GE(seeks.size(), 2u);
    ASSERT_GE(reads.size(), 2u);
    const double tick = 1 / 18.2;
    // As in the timed phases of the seek tests, the last command starts after the limit and the
    // one before it within the limit, give or take one clock tick.
    EXPECT_GT(seeks.back().seconds() - w.startSeconds, 30.0 - tick);
    EXPECT_LT(seeks[seeks.size() - 2].seconds() - w.startSeconds, 30.0 + tick);
    const double readStart = w.drive.withOp(0xC6)[0].seconds();
    EXPECT_GT(reads.back().seconds() - readStart, 30.0 - tick);
    EXPECT_LT(reads[reads.size() - 2].seconds() - readStart, 30.0 + tick);

    const std::vector<Triplet> passes = triplets(cmds);
    ASSERT_GE(passes.size(), 2u);
    // Accounts for every command: the seeks, one SET MULTIPLE, the reads, two SMART commands and
    // three per pass. Anything extra breaks the sum.
    EXPECT_EQ(cmds.size(), seeks.size() + 1 + reads.size() + 2 + 3 * passes.size());
    // The five minutes are measured from the second SMART command, the last one before the first
    // pass.
    const double rwrStart = smart[1].seconds();
    EXPECT_GT(passes.back().read.seconds() - rwrStart, 300.0 - tick);
    EXPECT_LT(passes[passes.size() - 2].read.seconds() - rwrStart, 300.0 + tick);
    for (const Triplet& p : passes) {
        ASSERT_EQ(p.read.op, 0xC4);
        ASSERT_EQ(p.write.op, 0xC5);
        ASSERT_EQ(p.reread.op, 0xC4);
        ASSERT_EQ(p.read.count, 128);
        ASSERT_EQ(p.write.lba(), p.read.lba());
        ASSERT_EQ(p.reread.lba(), p.read.lba());
        ASSERT_EQ(p.write.count, 128);
        ASSERT_EQ(p.write.wordsOut, 128u * 256);
        ASSERT_EQ(p.reread.wordsIn, 128u * 256);
        // The write-back stores what the first read returned, so each sector must still hold its
        // pattern although it was written.
        for (uint32_t lba = p.write.lba(); lba < p.write.lba() + 128; ++lba)
            ASSERT_TRUE(w.untouched(lba)) << "sector " << lba << " changed";
    }

    // Both entries ticked off on rows 18 and 19, the bar filled to 54.
    for (int row : {18, 19}) {
        EXPECT_EQ(w.bench.pc.ch(14, row), 0xFB);
        EXPECT_EQ(w.bench.pc.attr(14, row), 0x28);
        EXPECT_EQ(w.bench.pc.attr(17, row), 0x28);
    }
    EXPECT_EQ(w.bench.pc.text(18, 17, 46), kSeekReadName);
    EXPECT_EQ(w.bench.pc.text(19, 17, 62), kCompareName);
    // Twenty cells from column 35 end at column 54.
    EXPECT_EQ(cells(w.bench.pc, 22), bar(35, 20));
    EXPECT_EQ(w.v.m_stDrvInfo[0].bSMARTStatus[TEST_COMPRE_WRITE], 1);
    EXPECT_EQ(w.v.m_stDrvInfo[0].bSubTestNo[TEST_COMPRE_WRITE], 0) << "untouched on a pass";
}

TEST(RandomWRwithDataComp, WithoutMultipleSupportUsesSingleSectorCommands) {
    WriteBench w("sim,sectors=1000000,multi=0");
    EXPECT_EQ(w.v.RandomWRwithDataComp(0), 1);
    EXPECT_EQ(w.drive.withOp(0xC6).size(), 0u);
    EXPECT_EQ(w.drive.withOp(0xC4).size(), 0u);
    EXPECT_EQ(w.drive.withOp(0xC5).size(), 0u);
    const std::vector<Triplet> passes = triplets(w.drive.commands);
    ASSERT_FALSE(passes.empty());
    // Without multiple support each step of a pass falls back to its plain opcode, 0x20 to read
    // and 0x30 to write.
    for (const Triplet& p : passes) {
        ASSERT_EQ(p.read.op, 0x20);
        ASSERT_EQ(p.write.op, 0x30);
        ASSERT_EQ(p.reread.op, 0x20);
    }
    for (uint32_t lba = passes[0].write.lba(); lba < passes[0].write.lba() + 128; ++lba)
        ASSERT_TRUE(w.untouched(lba));
}

TEST(RandomWRwithDataComp, FailuresRecordTheirSubTestAndDetails) {
    struct Case {
        const char* psName;
        const char* psDrive;
        BYTE bSubTest;
        const char* psText;
        BYTE bSMARTErr;
    };
    // Failures up to and including the SMART check are recorded as sub-test 7, those of the
    // read-write-read phase as 8. The last case has no error text because the drive reports
    // success and only the comparison finds the difference.
    const Case cases[] = {
        {"seek refused", "sim,sectors=1000000,abort=70", 7, "Aborted Command", 0},
        {"read fails", "sim,sectors=1000000,bad=0+1000000", 7, "Uncorrectable Error", 0},
        {"SMART threshold", "sim,sectors=1000000,smart=threshold", 7, "", 1},
        {"write-back refused", "sim,sectors=1000000,abort=C5", 8, "Aborted Command", 0},
        {"second read differs", "sim,sectors=1000000,flaky=0+1000000", 8, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        WriteBench w(c.psDrive);
        DRV_INFO& d = w.v.m_stDrvInfo[0];
        // Old text in the entry shows that a failure replaces it, also with an empty string where
        // the drive gave no error.
        std::strcpy(d.stErrInfo[TEST_COMPRE_WRITE].szErrorStr, "stale");
        EXPECT_EQ(w.v.RandomWRwithDataComp(0), 0);
        EXPECT_EQ(d.bSubTestNo[TEST_COMPRE_WRITE], c.bSubTest);
        EXPECT_STREQ(d.stErrInfo[TEST_COMPRE_WRITE].szErrorStr, c.psText);
        EXPECT_EQ(d.bSMARTErrFlag[TEST_COMPRE_WRITE], c.bSMARTErr);
        // Row 19 is reached only by the read-write-read phase.
        EXPECT_EQ(w.bench.pc.text(19, 17, 20) == "Rand", c.bSubTest == 8);
        // A SMART failure comes after the seeks and reads have passed, so their entry is ticked
        // off even though it is the sub-test recorded as failed.
        EXPECT_EQ(w.bench.pc.ch(14, 18) == 0xFB, c.bSubTest == 8 || c.bSMARTErr);
        EXPECT_NE(w.bench.pc.ch(14, 19), 0xFB);
    }
}

TEST(RandomWRwithDataComp, SmartFailureCapturesTheRegistersAfterTheSmartCommands) {
    WriteBench w("sim,sectors=1000000,smart=threshold");
    EXPECT_EQ(w.v.RandomWRwithDataComp(0), 0);
    const DRV_INFO& d = w.v.m_stDrvInfo[0];
    EXPECT_EQ(d.bSMARTStatus[TEST_COMPRE_WRITE], 3);
    // 0xF4 and 0x2C are the values with which SMART RETURN STATUS reports an exceeded threshold.
    // They are only there if the registers are captured after that command and before any other.
    EXPECT_EQ(d.stErrInfo[TEST_COMPRE_WRITE].bRClReg, 0xF4);
    EXPECT_EQ(d.stErrInfo[TEST_COMPRE_WRITE].bRChReg, 0x2C);
    EXPECT_EQ(w.drive.commands.back().op, 0xB0);
}

TEST(RandomWRwithDataComp, CompareFailureCapturesTheSecondRead) {
    WriteBench w("sim,sectors=1000000,flaky=0+1000000");
    EXPECT_EQ(w.v.RandomWRwithDataComp(0), 0);
    const AtaCommand& last = w.drive.commands.back();
    EXPECT_EQ(last.op, 0xC4);
    // The write-back went through, so the failure belongs to the read after it.
    EXPECT_EQ(w.drive.commands[w.drive.commands.size() - 2].op, 0xC5);
    const ERROR_INFO& e = w.v.m_stDrvInfo[0].stErrInfo[TEST_COMPRE_WRITE];
    // 0x50 is drive ready and seek complete with the error bit clear: for the drive this read was
    // a success.
    EXPECT_EQ(e.bRStatusReg, 0x50);
    EXPECT_EQ(e.bRErrorReg, 0);
    // The registers name the last sector the second read moved.
    EXPECT_EQ(uint32_t(e.bRDhReg & 0x0F) << 24 | uint32_t(e.bRChReg) << 16 |
                  uint32_t(e.bRClReg) << 8 | e.bRSnReg,
              last.lba() + 127);
}

TEST(RandomWRwithDataComp, FailedReadIsNeverWrittenBack) {
    // Where the first pass of the read-write-read phase reads; every bench
    // draws the same addresses at the same moments.
    uint32_t lba = 0;
    {
        // A run on a good drive supplies the address. With at(0), a run without any pass throws
        // here and does not go on with a made-up address.
        WriteBench dry("sim,sectors=1000000");
        ASSERT_EQ(dry.v.RandomWRwithDataComp(0), 1);
        lba = triplets(dry.drive.commands).at(0).read.lba();
    }
    // The bad sector is the sixth of the 128 that the first pass reads, so that read must fail in
    // the middle.
    WriteBench w("sim,sectors=1000000,bad=" + std::to_string(lba + 5));
    EXPECT_EQ(w.v.RandomWRwithDataComp(0), 0);
    EXPECT_EQ(w.v.m_stDrvInfo[0].bSubTestNo[TEST_COMPRE_WRITE], 8);
    EXPECT_STREQ(w.v.m_stDrvInfo[0].stErrInfo[TEST_COMPRE_WRITE].szErrorStr, "Uncorrectable Error");
    EXPECT_EQ(w.drive.commands.back().op, 0xC4);
    EXPECT_EQ(w.drive.commands.back().lba(), lba);
    // A write after the failed read would put a buffer with incomplete data on the media, so not a
    // single one may be sent.
    EXPECT_EQ(w.drive.withOp(0xC5).size(), 0u);
}

// ---- WriteOuterInnerArea

TEST(WriteOuterInnerArea, ZerosExactlyTheTwoAreas) {
    const uint32_t total = 1000000;
    WriteBench w("sim,sectors=1000000");
    // Fills all 64 KB that one 128-sector write sends, so zeros on the media can only come from
    // the test clearing the buffer itself.
    std::memset(w.v.m_pWriteBufPtr, 0x5A, 65536);
    EXPECT_EQ(w.v.WriteOuterInnerArea(0), 1);

    // Commands: SET MULTIPLE, then 800 + 800 writes of 128 sectors.
    const auto& cmds = w.drive.commands;
    ASSERT_EQ(cmds.size(), 1601u);
    EXPECT_EQ(cmds[0].op, 0xC6);
    for (size_t i = 1; i < cmds.size(); ++i) {
        // The second area starts 204800 sectors before the end but is only 800 x 128 = 102400
        // long. Write 801 therefore goes to 795200, and the last 102400 sectors of the drive are
        // left alone.
        const uint32_t first = i <= 800 ? 0 : total - 204800;
        const uint32_t k = uint32_t(i <= 800 ? i - 1 : i - 801);
        ASSERT_EQ(cmds[i].op, 0xC5);
        ASSERT_EQ(cmds[i].count, 128);
        ASSERT_EQ(cmds[i].lba(), first + 128 * k);
        ASSERT_EQ(cmds[i].wordsOut, 128u * 256);
    }

    auto& media = static_cast<devices::SparseMedia&>(w.drive.drive().media());
    // 204800 is the two areas of 102400 sectors together. The media keeps count of stored sectors,
    // so one stray write anywhere on the drive would show.
    EXPECT_EQ(media.storedSectors(), 204800u) << "nothing else written";
    for (uint32_t lba = 0; lba < 102400; ++lba) ASSERT_TRUE(w.zero(lba)) << lba;
    for (uint32_t lba = total - 204800; lba < total - 102400; ++lba) ASSERT_TRUE(w.zero(lba)) << lba;
    // The neighbours of both areas: 102400 follows the first, 795199 precedes the second and
    // 897600 follows it. The last two addresses watch the end of the drive.
    for (uint32_t lba : {102400u, total - 204801, total - 102400, total - 10, total - 1})
        EXPECT_TRUE(w.untouched(lba)) << lba;

    EXPECT_EQ(cells(w.bench.pc, 22), bar(55, 10));
    EXPECT_EQ(w.v.m_pWriteBufPtr[65535], 0) << "the buffer is left all zeros";
}

TEST(WriteOuterInnerArea, SmallDrivesStayWithinTheDrive) {
    for (uint32_t total : {1000u, 150000u}) {
        SCOPED_TRACE(total);
        WriteBench w("sim,multi=0,sectors=" + std::to_string(total));
        EXPECT_EQ(w.v.WriteOuterInnerArea(0), 1);
        const auto writes = w.drive.withOp(0x30);
        ASSERT_FALSE(writes.empty());
        for (const AtaCommand& c : writes) ASSERT_LE(uint64_t(c.lba()) + c.sectors(), total);
        // The first area reaches the end of a drive it covers; the second
        // starts at 0 instead of wrapping round.
        const uint32_t firstEnd = total < 102400 ? total : 102400;
        for (uint32_t lba = 0; lba < firstEnd; ++lba) ASSERT_TRUE(w.zero(lba)) << lba;
        size_t i = 0;
        while (i < writes.size() && writes[i].lba() + writes[i].sectors() < firstEnd) ++i;
        // The loop stops at the write that completes the first area, and there must be another one
        // after it. That one starts at 0 because total - 204800 would be negative for both sizes.
        ASSERT_LT(i + 1, writes.size());
        EXPECT_EQ(writes[i + 1].lba(), 0u);
    }
}

TEST(WriteOuterInnerArea, FailedWriteEndsTheTest) {
    WriteBench w("sim,sectors=1000000,hardbad=50000");
    EXPECT_EQ(w.v.WriteOuterInnerArea(0), 0);
    const AtaCommand& last = w.drive.commands.back();
    // Writes of 128 sectors starting at 0 put sector 50000 in the one for 49920 to 50047. It must
    // be the last command, so the second area is never begun.
    EXPECT_LE(last.lba(), 50000u);
    EXPECT_GT(last.lba() + 128, 50000u);
    EXPECT_STREQ(w.v.m_szErrorStr, "Uncorrectable Error");
}

}  // namespace
