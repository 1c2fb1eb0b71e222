// The seek tests: the random seeks and reads, the butterfly sweep, their
// timed phases and progress cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/vetra.h"
#include "tests/support/recorded_bench.h"

namespace {

using namespace testpc;

using SeekBench = RecordedBench;

// Every command of the list is the random LBA command op with count.
void expectRandomLBA(const std::vector<AtaCommand>& cmds, uint8_t op, uint8_t count, int mode,
                     uint32_t total) {
    // An empty list passes this loop, so callers check the number of commands themselves where it
    // matters.
    for (const AtaCommand& c : cmds) {
        ASSERT_EQ(c.op, op);
        ASSERT_EQ(c.count, count);
        ASSERT_EQ(c.features, 0);
        ASSERT_EQ(c.device & 0xF0, 0xE0);
        ASSERT_EQ(c.dataMode(), mode);
        // Seeks are held to the same bound as reads, although they move no data: every address
        // must leave room for a 128-sector transfer. The sum is 64 bits wide so it cannot wrap.
        ASSERT_LE(uint64_t(c.lba()) + 128, total);
    }
}

// A timed phase ends after the first pass that starts more than limit
// seconds in: the last command starts after it, the one before within it
// (one tick of the BIOS clock, 1/18.2 s, of slack).
void expectPhaseEnds(const std::vector<AtaCommand>& cmds, double start, double limit) {
    // Both of the last two commands are looked at, and with fewer than two the index size() - 2
    // would wrap round.
    ASSERT_GE(cmds.size(), 2u);
    const double tick = 1 / 18.2;
    // With a limit of 30 s, the last command must start after about 29.945 s and the one before it
    // ahead of about 30.055 s. Together they show that the phase neither stops early nor runs an
    // extra pass.
    EXPECT_GT(cmds.back().seconds() - start, limit - tick);
    EXPECT_LT(cmds[cmds.size() - 2].seconds() - start, limit + tick);
}

// ---- FundamentalSkTest

TEST(FundamentalSkTest, ThousandSeeksThenThousandMultipleReads) {
    SeekBench s("sim");  // 8,388,608 sectors
    std::string sAt102, sBetween;
    s.typist.pressAtPoll(102, key('x'));
    s.typist.beforePress = [&] { sAt102 = cells(s.bench.pc, 20); };
    EXPECT_EQ(s.v.FundamentalSkTest(0), 1);

    const auto& cmds = s.drive.commands;
    // 1000 seeks, one SET MULTIPLE and 1000 reads. The command at index 1000 is the setup, so the
    // reads are sliced from 1001.
    ASSERT_EQ(cmds.size(), 2001u);
    const std::vector<AtaCommand> seeks(cmds.begin(), cmds.begin() + 1000);
    const std::vector<AtaCommand> reads(cmds.begin() + 1001, cmds.end());
    expectRandomLBA(seeks, 0x70, 0, 0, 8388608);
    expectRandomLBA(reads, 0xC4, 128, 1, 8388608);
    // 128 sectors of 256 words each, the full 64 KB.
    for (const AtaCommand& r : reads) ASSERT_EQ(r.wordsIn, 128u * 256);
    EXPECT_EQ(cmds[1000].op, 0xC6);
    EXPECT_EQ(cmds[1000].count, 16);
    // The program's first random addresses on this drive.
    EXPECT_EQ(seeks[0].lba(), 33510u);
    // The addresses are fixed for a given drive size, so a change in how they are drawn, or an
    // extra draw before the first seek, shows up here.
    EXPECT_EQ(seeks[1].lba(), 2984141u);
    EXPECT_EQ(seeks[2].lba(), 1642404u);
    // The 101st seek paints the first cell, after its poll.
    EXPECT_EQ(sAt102, bar(45, 1));
    EXPECT_EQ(cells(s.bench.pc, 20), bar(45, 20));
}

TEST(FundamentalSkTest, ReadOpcodeFollowsTheMultipleSetup) {
    struct Case {
        const char* psName;
        const char* psDrive;
        size_t nSetMultiple;
    };
    // In the first case SET MULTIPLE is not sent at all. In the second it is sent once and its
    // refusal does not fail the test. Both must fall back to plain reads (0x20) of the same 128
    // sectors.
    const Case cases[] = {
        {"no multiple support", "sim,sectors=1000000,multi=0", 0},
        {"SET MULTIPLE refused", "sim,sectors=1000000,abort=C6", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        SeekBench s(c.psDrive);
        EXPECT_EQ(s.v.FundamentalSkTest(0), 1);
        EXPECT_EQ(s.drive.withOp(0xC6).size(), c.nSetMultiple);
        EXPECT_EQ(s.drive.withOp(0xC4).size(), 0u);
        const auto reads = s.drive.withOp(0x20);
        EXPECT_EQ(reads.size(), 1000u);
        expectRandomLBA(reads, 0x20, 128, 1, 1000000);
    }
}

TEST(FundamentalSkTest, FailuresEndTheTest) {
    {
        SeekBench s("sim,sectors=1000000,abort=70");
        EXPECT_EQ(s.v.FundamentalSkTest(0), 0);
        EXPECT_EQ(s.drive.commands.size(), 1u);
        EXPECT_STREQ(s.v.m_szErrorStr, "Aborted Command");
    }
    {
        // Seeks do not read: the first read finds the bad media.
        SeekBench s("sim,sectors=1000000,bad=0+1000000");
        EXPECT_EQ(s.v.FundamentalSkTest(0), 0);
        // 1000 seeks, SET MULTIPLE and the first read, which fails. The seek half of the bar, ten
        // of its twenty cells, is already painted by then.
        EXPECT_EQ(s.drive.commands.size(), 1002u);
        EXPECT_STREQ(s.v.m_szErrorStr, "Uncorrectable Error");
        EXPECT_EQ(cells(s.bench.pc, 20), bar(45, 10));
    }
}

// ---- ButterflyRdTest

TEST(ButterflyRdTest, OddCylinderCountSweepsFromBothEndsToTheMiddle) {
    // 7 cylinders, m = 3: 0, 6, 1, 5, 2, 4, 3, then again from 0.
    SeekBench s("sim,cyl=7,heads=16,spt=63,sectors=7056", 1);
    EXPECT_EQ(s.v.ButterflyRdTest(1, 1), 1);
    const auto reads = s.drive.withOp(0xC4);
    // More than 21 reads means at least three full sweeps, so the restart from cylinder 0 is
    // really exercised.
    ASSERT_GT(reads.size(), 21u);
    const uint16_t order[7] = {0, 6, 1, 5, 2, 4, 3};
    for (size_t i = 0; i < reads.size(); ++i) {
        // The middle cylinder is read once per sweep, not once from each end; a second read of it
        // would shift all that follow.
        ASSERT_EQ(reads[i].cylinder(), order[i % 7]) << "read " << i;
        ASSERT_EQ(reads[i].count, 64);
        ASSERT_EQ(reads[i].sector, 1);
        // 0xB0 has the LBA bit (0x40) clear and the drive bit (0x10) set. In CHS mode sectors
        // count from 1, hence the sector number above.
        ASSERT_EQ(reads[i].device, 0xB0) << "CHS, head 0, slave";
        ASSERT_EQ(reads[i].wordsIn, 64u * 256);
    }
    EXPECT_EQ(s.drive.commands.size(), reads.size() + 1) << "SET MULTIPLE first";
    expectPhaseEnds(reads, s.startSeconds, 30.0);
}

TEST(ButterflyRdTest, ProgressLayoutOfEachSet) {
    struct Case {
        BYTE bType;
        int nRow, nX, nCells;
    };
    const Case cases[] = {{1, 20, 25, 10}, {2, 22, 19, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bType));
        SeekBench s("sim,sectors=1000000");
        EXPECT_EQ(s.v.ButterflyRdTest(0, c.bType), 1);
        EXPECT_EQ(cells(s.bench.pc, c.nRow), bar(c.nX, c.nCells));
    }
}

TEST(ButterflyRdTest, BadSectorAtACylinderFailsIt) {
    // Cylinder 3 starts at LBA 3 x 16 x 63 = 3024.
    SeekBench s("sim,cyl=7,heads=16,spt=63,sectors=7056,multi=0,bad=3030");
    EXPECT_EQ(s.v.ButterflyRdTest(0, 2), 0);
    const auto reads = s.drive.withOp(0x20);
    ASSERT_EQ(reads.size(), 7u);
    EXPECT_EQ(reads.back().cylinder(), 3);
    EXPECT_STREQ(s.v.m_szErrorStr, "Uncorrectable Error");
}

// ---- RandomSkRdTest

TEST(RandomSkRdTest, ThirtySecondsOfSeeksThenThirtyOfReads) {
    SeekBench s("sim");
    EXPECT_EQ(s.v.RandomSkRdTest(0), 1);
    const auto seeks = s.drive.withOp(0x70);
    const auto reads = s.drive.withOp(0xC4);
    const auto setMultiple = s.drive.withOp(0xC6);
    ASSERT_EQ(setMultiple.size(), 1u);
    EXPECT_EQ(s.drive.commands.size(), seeks.size() + reads.size() + 1);
    expectRandomLBA(seeks, 0x70, 0, 0, 8388608);
    expectRandomLBA(reads, 0xC4, 128, 1, 8388608);
    EXPECT_EQ(seeks[0].lba(), 33510u);
    expectPhaseEnds(seeks, s.startSeconds, 30.0);
    // The read phase has its own clock, started around SET MULTIPLE and not carried over from the
    // seeks.
    expectPhaseEnds(reads, setMultiple[0].seconds(), 30.0);
    EXPECT_EQ(cells(s.bench.pc, 20), bar(55, 10));
}

TEST(RandomSkRdTest, CommandsLongerThanAStepLeaveTheBarShort) {
    // A 128-sector read takes about 10 s: one cell per pass at most.
    SeekBench s("sim,sectors=1000000,slow=6000");
    EXPECT_EQ(s.v.RandomSkRdTest(0), 1);
    const std::string row = cells(s.bench.pc, 20);
    // Screen columns count from 1 and string positions from 0, so the bar at column 55 starts at
    // position 54. The first five cells belong to the seeks and the next five to the reads.
    EXPECT_EQ(row.substr(54, 5), "#####") << row;
    const std::string readCells = row.substr(59, 5);
    EXPECT_EQ(readCells.substr(0, 1), "#") << row;
    // Reads start at roughly 0, 10, 20 and 30 s, too few passes to paint all five cells. The
    // missing ones are not filled in afterwards.
    EXPECT_NE(readCells.find('.'), std::string::npos) << row;
    // The last painted cell must sit right before the first empty one. For "###.." that is 2 + 1 =
    // 3.
    EXPECT_EQ(readCells.find_last_of('#') + 1, readCells.find('.')) << "painted left to right";
}

TEST(RandomSkRdTest, FailedReadEndsTheTest) {
    SeekBench s("sim,sectors=1000000,bad=0+1000000");
    EXPECT_EQ(s.v.RandomSkRdTest(0), 0);
    EXPECT_EQ(s.drive.commands.back().op, 0xC4);
    EXPECT_EQ(s.drive.withOp(0xC4).size(), 1u);
    EXPECT_STREQ(s.v.m_szErrorStr, "Uncorrectable Error");
    // The five seek cells stay, and the failed read adds none.
    EXPECT_EQ(cells(s.bench.pc, 20), bar(55, 5));
}

}  // namespace
