// What the tests share: the error capture, the random addresses, the
// megabyte measure and the multiple-sector set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/vetra.h"
#include "tests/support/command_log.h"
#include "tests/support/vetra_fixture.h"

namespace {

using namespace testpc;

// ---- GetErrorStruct

TEST(ErrorCapture, FailedCommandLeavesItsRegistersAndText) {
    VetraBench bench;
    bench.attach(2, "sim,sectors=100000,bad=0x12345");
    CVetra& v = bench.vetra;
    ASSERT_EQ(v.IssueLBACommand(2, 0x12300, 256, 0x40, DATA_MODE_NONE), 0);
    v.GetErrorStruct(2, TEST_COMPRE);
    const ERROR_INFO& e = v.m_stDrvInfo[2].stErrInfo[TEST_COMPRE];
    // The drive names the failing sector and what was left to verify.
    EXPECT_EQ(e.bRSnReg, 0x45);
    EXPECT_EQ(e.bRClReg, 0x23);
    EXPECT_EQ(e.bRChReg, 0x01);
    EXPECT_EQ(e.bRDhReg, 0xE0);
    EXPECT_EQ(e.bRScReg, 256 - 0x45);
    EXPECT_EQ(e.bRErrorReg, 0x40);
    EXPECT_EQ(e.bRStatusReg & 0x01, 0x01);
    EXPECT_STREQ(e.szErrorStr, "Uncorrectable Error");
    // Only the record of that set is written.
    EXPECT_EQ(v.m_stDrvInfo[2].stErrInfo[TEST_QUICK].bRErrorReg, 0);
    EXPECT_EQ(v.m_stDrvInfo[0].stErrInfo[TEST_COMPRE].bRErrorReg, 0);
}

TEST(ErrorCapture, SuccessfulCommandLeavesItsRegistersAndAnEmptyText) {
    VetraBench bench;
    bench.attach(1, "sim,sectors=100000");
    CVetra& v = bench.vetra;
    ERROR_INFO& e = v.m_stDrvInfo[1].stErrInfo[TEST_QUICK];
    std::memset(e.szErrorStr, 'x', sizeof e.szErrorStr);
    ASSERT_EQ(v.IssueLBACommand(1, 1000, 16, 0x40, DATA_MODE_NONE), 1);
    v.GetErrorStruct(1, TEST_QUICK);
    EXPECT_EQ(e.bRSnReg, BYTE(1015 & 0xFF));
    EXPECT_EQ(e.bRClReg, BYTE(1015 >> 8));
    EXPECT_EQ(e.bRDhReg, 0xF0);
    EXPECT_EQ(e.bRStatusReg, 0x50);
    EXPECT_EQ(e.bRErrorReg, 0);
    const char zeros[sizeof e.szErrorStr] = {};
    EXPECT_EQ(std::memcmp(e.szErrorStr, zeros, sizeof zeros), 0) << "all 20 bytes cleared";
}

// ---- random addresses

// The generator's first results from its state at program start are 346,
// 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948: three make an address.

TEST(RandomLBA, FirstAddressesForADriveOf4GiB) {
    VetraBench bench;
    bench.vetra.m_stIdentData.lTotalLBASec = 8388608;
    // (head, cylinder, sector) of each draw: 10/130/0xE6, 2/11656/0xCD,
    // 11/6415/0xA4, taken modulo the capacity.
    const ULONG expected[3] = {33510, 2984141, 1642404};
    for (ULONG lExpected : expected) {
        CMD_PARAM p = {};
        EXPECT_EQ(bench.vetra.RandomLBA(p, 128), lExpected);
        EXPECT_EQ(p.bSec, BYTE(lExpected & 0xFF));
        EXPECT_EQ(p.nCyl, WORD(lExpected >> 8));
        EXPECT_EQ(p.bHd, 0);
    }
}

TEST(RandomLBA, ModuloAndClampToTheEnd) {
    // The first raw address is 10 x 2^24 + 130 x 2^8 + 0xE6 = 167805670.
    struct Case {
        const char* psName;
        ULONG lTotal;
        ULONG lExpected;
    };
    const Case cases[] = {
        {"more sectors than the raw address", 200000000, 167805670},
        {"raw address a multiple of the capacity", 83902835, 0},
        {"lands 50 sectors before the end", 83902860, 83902860 - 128},
        {"lands exactly 128 before the end", 83902899, 83902899 - 128},
        {"fewer sectors than a transfer", 100, 0},
        {"no capacity at all", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        VetraBench bench;
        bench.vetra.m_stIdentData.lTotalLBASec = c.lTotal;
        CMD_PARAM p = {};
        const ULONG lLBA = bench.vetra.RandomLBA(p, 128);
        EXPECT_EQ(lLBA, c.lExpected);
        EXPECT_EQ(ULONG(p.bHd) << 24 | ULONG(p.nCyl) << 8 | p.bSec, c.lExpected);
    }
}

TEST(RandomLBA, EveryRunOfTheProgramDrawsTheSameSequence) {
    auto draw = [](int n) {
        VetraBench bench;  // a fresh run of the program
        bench.vetra.m_stIdentData.lTotalLBASec = 0x0FFFFFFF;
        std::vector<ULONG> lbas;
        CMD_PARAM p = {};
        for (int i = 0; i < n; ++i) lbas.push_back(bench.vetra.RandomLBA(p, 128));
        return lbas;
    };
    const std::vector<ULONG> first = draw(200);
    EXPECT_EQ(first, draw(200));
    // The sequence goes on rather than repeating its start.
    EXPECT_NE(first[0], first[1]);
}

TEST(RandomLBA, SequenceContinuesAcrossObjectsAndDrives) {
    VetraBench bench;
    bench.vetra.m_stIdentData.lTotalLBASec = 0x0FFFFFFF;
    CMD_PARAM p = {};
    const ULONG lFirst = bench.vetra.RandomLBA(p, 128);
    CVetra other;
    other.m_stIdentData.lTotalLBASec = 0x0FFFFFFF;
    // Results 4-6 (1090, 11656, 7117): head 2, cylinder 11656, sector 0xCD.
    EXPECT_EQ(other.RandomLBA(p, 128), (2ul << 24) + (11656ul << 8) + 0xCD);
    EXPECT_EQ(lFirst, (10ul << 24) + (130ul << 8) + 0xE6);
}

// ---- megabytes

TEST(ScanMB, TruncatesAndComesOutOneLessAtExactMultiples) {
    struct Case {
        ULONG lLBA, lMB;
    };
    const Case cases[] = {
        {0, 0},
        {1792, 0},             // 0.917504
        {2048, 1},             // 1.048576
        {15624, 7},            // 7.999488
        {15625, 7},            // exactly 8
        {15626, 8},            // 8.000512
        {204800, 104},         // 104.8576
        {1953125, 999},        // exactly 1000
        {1953126, 1000},
        {3906250, 1999},       // exactly 2000
        {0x0FFFFFFF, 137438},  // 137438.953...
        {4294953125u, 2199015},  // exactly 2199016, near the top of 32 bits
        {0xFFFFFFFF, 2199023},   // 2199023.255...
    };
    for (const Case& c : cases) EXPECT_EQ(CVetra::ScanMB(c.lLBA), c.lMB) << c.lLBA;
}

// The single-precision factor times the LBA, formed in extended precision
// and truncated: checked across the 32-bit range, and at every LBA whose
// exact product is whole, where the result is that number minus 1.
TEST(ScanMB, MatchesTheSinglePrecisionFactorInExtendedPrecision) {
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no extended precision";
    const long double fFactor = 0.000512f;
    for (uint64_t l = 0; l <= 0xFFFFFFFFu; l += 65521) {
        const ULONG lLBA = ULONG(l);
        ASSERT_EQ(CVetra::ScanMB(lLBA), ULONG(fFactor * lLBA)) << lLBA;
    }
    for (uint64_t l = 15625; l <= 0xFFFFFFFFu; l += 15625)
        ASSERT_EQ(CVetra::ScanMB(ULONG(l)), ULONG(l * 512 / 1000000 - 1)) << l;
}

// ---- multiple-sector set-up

TEST(MultipleSetup, BlockAndOpcodesFollowTheDrive) {
    struct Case {
        const char* psName;
        const char* psDrive;
        int nPosition;
        bool bSent;
        BYTE bBlock, bRd, bWr;
    };
    const Case cases[] = {
        {"working block size", "sim,sectors=100000", 0, true, 16, 0xC4, 0xC5},
        {"slave of the secondary channel", "sim,sectors=100000,multi=8", 3, true, 8, 0xC4, 0xC5},
        {"no multiple support", "sim,sectors=100000,multi=0", 1, false, 0, 0x20, 0x30},
        {"SET MULTIPLE refused", "sim,sectors=100000,abort=C6", 2, true, 0, 0x20, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        VetraBench bench;
        RecordingDrive& d = attachRecorded(bench, c.nPosition, c.psDrive);
        ASSERT_TRUE(bench.identify(c.nPosition));
        d.commands.clear();
        BYTE bRd = 0, bWr = 0;
        EXPECT_EQ(bench.vetra.SetupMultipleMode(BYTE(c.nPosition), bRd, bWr), c.bBlock);
        EXPECT_EQ(bRd, c.bRd);
        EXPECT_EQ(bWr, c.bWr);
        ASSERT_EQ(d.commands.size(), c.bSent ? 1u : 0u);
        if (!c.bSent) continue;
        const AtaCommand& cmd = d.commands[0];
        EXPECT_EQ(cmd.op, 0xC6);
        EXPECT_EQ(cmd.features, 0);
        EXPECT_EQ(cmd.count, bench.vetra.m_stIdentData.nMaxSecPerBlock & 0xFF);
        EXPECT_EQ(cmd.sector, 1);
        EXPECT_EQ(cmd.cylLow, 0);
        EXPECT_EQ(cmd.cylHigh, 0);
        EXPECT_EQ(cmd.device, 0xA0 | (c.nPosition % 2) * 0x10);
        EXPECT_EQ(cmd.dataMode(), 0);
    }
}

}  // namespace
