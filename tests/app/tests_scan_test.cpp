// The media scans: what they verify, the progress cells they paint, the
// error list of the whole-area scan and its resume after a bad sector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/vetra.h"
#include "tests/support/recorded_bench.h"

namespace {

using namespace testpc;

// The READ VERIFY commands cover [first, end) one after the other, each
// within the drive; every one is non-data with the LBA bit set.
void expectContiguous(const std::vector<AtaCommand>& cmds, uint32_t first, uint32_t end,
                      uint32_t total) {
    // The address that the next command must start at. Since each command has to begin exactly
    // where the one before ended, a gap, an overlap or a repeated command stops the check at the
    // first wrong address.
    uint32_t next = first;
    for (const AtaCommand& c : cmds) {
        ASSERT_EQ(c.op, 0x40);
        ASSERT_EQ(c.lba(), next);
        // Widened to 64 bits so that a start near the top of the 32-bit range cannot wrap and pass
        // as a small end address.
        ASSERT_LE(uint64_t(c.lba()) + c.sectors(), total) << "past the end at " << c.lba();
        ASSERT_EQ(c.device & 0xF0, 0xE0);
        ASSERT_EQ(c.dataMode(), 0);
        next = c.lba() + c.sectors();
    }
    // Catches a scan that stops early, and also an empty command list: the loop then never runs
    // and next is still first.
    EXPECT_EQ(next, end);
}

// The range is half open: a command at 4864 with 256 sectors covers 4864 to 5119, but not 5120.
bool covers(const AtaCommand& c, uint32_t lba) {
    return c.lba() <= lba && lba < uint64_t(c.lba()) + c.sectors();
}

using ScanBench = RecordedBench;

// ---- first and last 100 MiB

TEST(MediaScanOuter, VerifiesTheFirst204800SectorsAndPaintsTenCells) {
    ScanBench s("sim,sectors=1000000");
    // After 77 commands (LBA 19712, 10.09 MB) the first cell is there, not
    // before; a letter typed meanwhile is swallowed.
    std::string sBefore, sAfter;
    // The snapshot runs just before the key is delivered. 76 commands verify 76 x 256 x 512 =
    // 9,961,472 bytes, just short of 10 MB; the 77th brings it to 10,092,544. So poll 77 must
    // still show an empty bar and poll 78 one cell.
    s.typist.pressAtPoll(77, key('q'));
    s.typist.beforePress = [&] { sBefore = cells(s.bench.pc, 20); };
    EXPECT_EQ(s.v.MediaScanOuter(0), 1);
    EXPECT_EQ(sBefore, bar(25, 0));
    // 204800 sectors at 256 per command make 800 commands. The drive is much larger, so the scan
    // has to stop on its own limit and not at the end of the drive.
    EXPECT_EQ(s.drive.commands.size(), 800u);
    expectContiguous(s.drive.commands, 0, 204800, 1000000);
    for (const AtaCommand& c : s.drive.commands) ASSERT_EQ(c.count, 0) << "256 sectors as 0";
    EXPECT_EQ(cells(s.bench.pc, 20), bar(25, 10));
    // The typed letter must not count as a request to stop.
    EXPECT_EQ(s.v.m_bAbortFlag, 0);

    // A fresh bench repeats the same run and looks one poll later, which pins the first cell to a
    // single command.
    ScanBench later("sim,sectors=1000000");
    later.typist.pressAtPoll(78, key('q'));
    later.typist.beforePress = [&] { sAfter = cells(later.bench.pc, 20); };
    EXPECT_EQ(later.v.MediaScanOuter(0), 1);
    EXPECT_EQ(sAfter, bar(25, 1));
}

TEST(MediaScanInner, VerifiesTheLast204800SectorsAndPaintsTenCells) {
    // 1000000 leaves 64 over when divided by 256, so the area starts at 795200, off a 256-sector
    // boundary. 1000448 is 3908 x 256 and starts on one. The start must come from the drive's size
    // without rounding.
    for (uint32_t total : {1000000u, 1000448u}) {
        SCOPED_TRACE(total);
        ScanBench s("sim,sectors=" + std::to_string(total));
        EXPECT_EQ(s.v.MediaScanInner(0), 1);
        EXPECT_EQ(s.drive.commands.size(), 800u);
        expectContiguous(s.drive.commands, total - 204800, total, total);
        // The area itself is a multiple of 256, so the last command is a full one (count 0) even
        // when the start is not aligned.
        EXPECT_EQ(s.drive.commands.back().count, 0);
        EXPECT_EQ(cells(s.bench.pc, 20), bar(35, 10));
    }
}

// Sector 0x10203 lies in the command for 0x10200 to 0x102FF. 258 commands pass before it, so the
// failing one is number 259 and nothing may follow it.
TEST(MediaScanOuter, BadSectorEndsTheScanWithItsAddress) {
    ScanBench s("sim,sectors=1000000,bad=0x10203");
    EXPECT_EQ(s.v.MediaScanOuter(0), 0);
    EXPECT_EQ(s.drive.commands.back().lba(), 0x10200u);
    EXPECT_EQ(s.drive.commands.size(), 0x10200u / 256 + 1);
    EXPECT_STREQ(s.v.m_szErrorStr, "Uncorrectable Error");
    // The three registers hold the failing sector, not the start of the command: 03, 02, 01 are
    // the bytes of 0x010203, lowest first.
    EXPECT_EQ(s.v.m_stReadHTFRegs.bRSnReg, 0x03);
    EXPECT_EQ(s.v.m_stReadHTFRegs.bRClReg, 0x02);
    EXPECT_EQ(s.v.m_stReadHTFRegs.bRChReg, 0x01);
    EXPECT_EQ(s.typist.forcedEscapes, 0) << "no message box";
}

TEST(MediaScanInner, BadSectorEndsTheScan) {
    ScanBench s("sim,sectors=1000000,bad=999000");
    EXPECT_EQ(s.v.MediaScanInner(0), 0);
    // Commands count from 795200 here, so the failing one starts at 998976 and not at a multiple
    // of 256. Testing the range avoids spelling that out.
    EXPECT_TRUE(covers(s.drive.commands.back(), 999000));
    EXPECT_STREQ(s.v.m_szErrorStr, "Uncorrectable Error");
}

// ---- whole area

TEST(MediaScanAllArea, CoversTheDriveWithTheLayoutOfItsSet) {
    // nRow, nX and nCells give the bar's row, first column and final length. bLastCount is the raw
    // count register of the last command, where 0 stands for 256 sectors.
    struct Case {
        const char* psName;
        uint32_t total;
        BYTE bType;
        int nRow, nX, nCells;
        BYTE bLastCount;
    };
    // The last count is the remainder of the size divided by 256: 1000448 leaves 0, 1000000 leaves
    // 64 and 3000000 leaves 192. Type 1 and type 2 paint on different rows and columns, so both
    // layouts need a case.
    const Case cases[] = {
        // 512 MB: nothing to round to, a cell after each of the first 7
        // commands while the megabytes are still 0.
        {"multiple of 256, under 1000 MB", 1000448, 1, 20, 35, 7, 0},
        {"not a multiple of 256, under 1000 MB", 1000000, 2, 22, 24, 7, 64},
        // 1536 MB rounds to 1000: 50 MB a cell, or 100 MB.
        {"1536 MB, comprehensive", 3000000, 1, 20, 35, 20, 192},
        {"1536 MB, with write", 3000000, 2, 22, 24, 10, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        ScanBench s("sim,sectors=" + std::to_string(c.total));
        EXPECT_EQ(s.v.MediaScanAllArea(0, c.bType), 1);
        expectContiguous(s.drive.commands, 0, c.total, c.total);
        EXPECT_EQ(s.drive.commands.back().count, c.bLastCount);
        EXPECT_EQ(cells(s.bench.pc, c.nRow), bar(c.nX, c.nCells));
        EXPECT_EQ(s.v.m_bErrorCnt, 0);
    }
}

TEST(MediaScanAllArea, SmallDriveCellsComeWithTheFirstSevenCommands) {
    ScanBench s("sim,sectors=1000000");
    std::string sAt3;
    // Polls follow the commands here: poll k comes after command k.
    s.typist.pressAtPoll(3, key('q'));
    s.typist.beforePress = [&] { sAt3 = cells(s.bench.pc, 20); };
    EXPECT_EQ(s.v.MediaScanAllArea(0, 1), 1);
    // Three commands give three cells, and the final seven show that painting stops there although
    // the whole drive takes 3907 commands.
    EXPECT_EQ(sAt3, bar(35, 3));
    EXPECT_EQ(cells(s.bench.pc, 20), bar(35, 7));
}

// Sector 5000 falls in the command that starts at 4864 (19 x 256). Sector 6000 would be met two
// commands of 256 after that start or later, so a last command at 4864 shows that this type does
// not go on.
TEST(MediaScanAllArea, ComprehensiveStopsAtTheFirstBadSectorWithAMessage) {
    ScanBench s("sim,sectors=1000000,bad=5000,bad=6000");
    // The list is emptied (registers only) but not filled.
    for (MEDIASCAN_ERROR& e : s.v.m_stMediaScanError) {
        // Leftovers from an earlier scan: non-zero registers, a text and a count of 3. The text is
        // copied after the fill, which would otherwise overwrite it.
        std::memset(&e, 0x11, sizeof e);
        std::strcpy(e.szErrorStr, "old text");
    }
    s.v.m_bErrorCnt = 3;
    std::string sRow12, sRow10;
    s.typist.answer({kEnter});
    // The rows are read while the message is still on the screen, before Enter closes it.
    s.typist.beforeAnswer = [&] {
        sRow12 = s.bench.pc.text(12);
        sRow10 = s.bench.pc.text(10);
    };
    EXPECT_EQ(s.v.MediaScanAllArea(0, 1), 0);
    EXPECT_NE(sRow12.find(" Media Scan Error "), std::string::npos) << sRow12;
    EXPECT_NE(sRow10.find("ERROR"), std::string::npos) << sRow10;
    EXPECT_EQ(s.drive.commands.back().lba(), 4864u);
    EXPECT_EQ(s.v.m_bErrorCnt, 0);
    for (const MEDIASCAN_ERROR& e : s.v.m_stMediaScanError) {
        EXPECT_EQ(e.bRSnReg, 0);
        EXPECT_EQ(e.bRStatusReg, 0);
        EXPECT_STREQ(e.szErrorStr, "old text");
    }
    // The failure stays in the engine for the caller's capture.
    EXPECT_STREQ(s.v.m_szErrorStr, "Uncorrectable Error");
    // 5000 is 0x1388, so the low address byte is 0x88.
    EXPECT_EQ(s.v.m_stReadHTFRegs.bRSnReg, 5000 & 0xFF);
}

// Rebuilds the 28-bit address from a list entry. Only the low four bits of bRDhReg belong to it;
// the upper four select LBA mode and the drive. For 0x12FF the bytes are bRSnReg 0xFF, bRClReg
// 0x12 and bRChReg 0.
uint32_t lbaOf(const MEDIASCAN_ERROR& e) {
    return uint32_t(e.bRDhReg & 0x0F) << 24 | uint32_t(e.bRChReg) << 16 | uint32_t(e.bRClReg) << 8 |
           e.bRSnReg;
}

TEST(MediaScanAllArea, WithWriteRecordsUpToFourBadSectorsAndGoesOn) {
    struct Case {
        const char* psName;
        std::vector<uint32_t> bad;
        BYTE bResult;
    };
    // Four bad sectors are tolerated and the fifth ends the scan with 0. The fifth is still
    // recorded and counted, so the list must have room for five entries.
    const Case cases[] = {
        {"none", {}, 1},
        {"four, one ending in 0xFF", {0x12FF, 500000, 600001, 700002}, 1},
        {"five", {0x12FF, 500000, 600001, 700002, 800003}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        std::string desc = "sim,sectors=1000000";
        for (uint32_t b : c.bad) desc += ",bad=" + std::to_string(b);
        ScanBench s(desc);
        std::string sRow12;
        // Only the failing scan waits on a message box, so only that case needs an answer queued.
        if (c.bResult == 0) {
            s.typist.answer({kEnter});
            s.typist.beforeAnswer = [&] { sRow12 = s.bench.pc.text(12); };
        }
        EXPECT_EQ(s.v.MediaScanAllArea(0, 2), c.bResult);
        EXPECT_EQ(s.v.m_bErrorCnt, c.bad.size());
        EXPECT_EQ(s.typist.forcedEscapes, 0);
        for (size_t i = 0; i < c.bad.size(); ++i) {
            SCOPED_TRACE(i);
            const MEDIASCAN_ERROR& e = s.v.m_stMediaScanError[i];
            EXPECT_EQ(lbaOf(e), c.bad[i]);
            EXPECT_EQ(e.bRDhReg, 0xE0);
            // 0x40 is the uncorrectable data bit of the ATA error register.
            EXPECT_EQ(e.bRErrorReg, 0x40);
            EXPECT_STREQ(e.szErrorStr, "Uncorrectable Error");
            // The scan resumes at the very next sector.
            bool bResumed = false;
            for (const AtaCommand& cmd : s.drive.commands) bResumed |= cmd.lba() == c.bad[i] + 1;
            // The fifth entry is excused because the scan ends there and never resumes.
            EXPECT_TRUE(bResumed || i == 4);
        }
        if (c.bResult == 1) {
            EXPECT_EQ(uint64_t(s.drive.commands.back().lba()) + s.drive.commands.back().sectors(),
                      1000000u);
        } else {
            EXPECT_NE(sRow12.find(" Media Scan Error "), std::string::npos);
            EXPECT_TRUE(covers(s.drive.commands.back(), 800003)) << "the failing command is the last";
        }
    }
}

TEST(MediaScanAllArea, ResumeAfterLowByte0xFFCarriesIntoTheNextByte) {
    ScanBench s("sim,sectors=1000000,bad=0x12FF");
    EXPECT_EQ(s.v.MediaScanAllArea(0, 2), 1);
    size_t i = 0;
    while (s.drive.commands[i].lba() != 0x1200) ++i;
    // The failed sector is the last one of its command, so the next address is 0x1300. Adding one
    // to the low byte alone would give 0x1200 and verify the same range again.
    EXPECT_EQ(s.drive.commands[i + 1].sector, 0x00);
    EXPECT_EQ(s.drive.commands[i + 1].cylLow, 0x13);
    EXPECT_EQ(s.drive.commands[i + 1].count, 0);
}

TEST(MediaScanAllArea, BadSectorsNearTheEndNeverSendTheScanPastIt) {
    struct Case {
        const char* psName;
        uint32_t bad;
        BYTE bResumedCount;  // sectors of the command after the resume, 0: none
    };
    // 1000000 - 999901 = 99, so the command after the resume has to be cut short; a full one would
    // run 157 sectors past the end.
    const Case cases[] = {
        // In the command of 999680..999935: the rest, 99 sectors, follows.
        {"before the last command", 999900, 99},
        // In the last command itself: the scan ends with it.
        {"in the last command", 999990, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        ScanBench s("sim,sectors=1000000,bad=" + std::to_string(c.bad));
        EXPECT_EQ(s.v.MediaScanAllArea(0, 2), 1);
        EXPECT_EQ(s.v.m_bErrorCnt, 1);
        for (const AtaCommand& cmd : s.drive.commands)
            ASSERT_LE(uint64_t(cmd.lba()) + cmd.sectors(), 1000000u);
        const AtaCommand& last = s.drive.commands.back();
        if (c.bResumedCount) {
            EXPECT_EQ(last.lba(), c.bad + 1);
            EXPECT_EQ(last.count, c.bResumedCount);
        } else {
            // 999936 starts the final 64-sector command. The sectors behind 999990 get no command
            // of their own.
            EXPECT_EQ(last.lba(), 999936u);
        }
    }
}

// ---- drives smaller than a scan's area

TEST(MediaScans, SmallDrivesAreScannedToTheirEndAndNoFurther) {
    using Scan = BYTE (*)(CVetra&);
    struct ScanCase {
        const char* psName;
        Scan run;
    };
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can run
    // all the scans.
    const ScanCase scans[] = {
        {"outer", [](CVetra& v) { return v.MediaScanOuter(0); }},
        {"inner", [](CVetra& v) { return v.MediaScanInner(0); }},
        {"whole, comprehensive", [](CVetra& v) { return v.MediaScanAllArea(0, 1); }},
        {"whole, with write", [](CVetra& v) { return v.MediaScanAllArea(0, 2); }},
    };
    // The sizes are less than one command, exactly one command, several with a short last one (3 x
    // 256 + 232), and more than that but below the 204800 sectors of the outer and inner areas.
    for (uint32_t total : {100u, 256u, 1000u, 150000u}) {
        for (const ScanCase& sc : scans) {
            SCOPED_TRACE(std::string(sc.psName) + ", " + std::to_string(total) + " sectors");
            ScanBench s("sim,sectors=" + std::to_string(total));
            EXPECT_EQ(sc.run(s.v), 1);
            // For the inner scan too the first address is 0: on these drives, total - 204800 would
            // wrap round below zero.
            expectContiguous(s.drive.commands, 0, total, total);
        }
    }
}

}  // namespace
