// F10 during the tests: Yes at a stop-key point makes the test return 1 at
// once with the abort flag set and the report cleared; No lets it go on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/vetra.h"
#include "tests/support/command_log.h"
#include "tests/support/poll_typist.h"
#include "tests/support/vetra_fixture.h"

namespace {

using namespace testpc;

using Run = BYTE (*)(CVetra&);
// The stop-key points to try, from a run without a key: its number of
// keyboard polls and its commands.
using Points = std::vector<long> (*)(long polls, const RecordingDrive& dry);

struct Case {
    const char* psName;
    const char* psDrive;
    Run run;
    Points points;
    bool bTimed = false;  // runs for a time rather than a count of commands
};

size_t count(const RecordingDrive& d, uint8_t op) { return d.withOp(op).size(); }

// Reads of the read phase: those before SMART (the read-write-read test's
// own reads come after it).
long readsBeforeSmart(const RecordingDrive& d) {
    long n = 0;
    for (const AtaCommand& c : d.commands) {
        if (c.op == 0xB0) break;
        n += c.op == 0xC4;
    }
    return n;
}

const Case kCases[] = {
    {"SoftResetReadyCheck", "sim,sectors=300000", [](CVetra& v) { return v.SoftResetReadyCheck(0); },
     [](long, const RecordingDrive&) { return std::vector<long>{1}; }},
    {"IdentifyDevice", "sim,sectors=300000", [](CVetra& v) { return v.IdentifyDevice(0); },
     [](long, const RecordingDrive&) { return std::vector<long>{1, 2}; }},
    // Five pairs of a pattern, then the poll after the pattern.
    {"BufferWRTest", "sim,sectors=300000", [](CVetra& v) { return v.BufferWRTest(0); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, 5, 6, 7, n}; }},
    {"MediaScanOuter", "sim,sectors=300000", [](CVetra& v) { return v.MediaScanOuter(0); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, 400, n}; }},
    {"MediaScanInner", "sim,sectors=300000", [](CVetra& v) { return v.MediaScanInner(0); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, n}; }},
    {"MediaScanAllArea 1", "sim,sectors=300000", [](CVetra& v) { return v.MediaScanAllArea(0, 1); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, n}; }},
    {"MediaScanAllArea 2", "sim,sectors=300000,bad=5000",
     [](CVetra& v) { return v.MediaScanAllArea(0, 2); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, n}; }},
    // 1000 seeks, the poll between the phases, 1000 reads.
    {"FundamentalSkTest", "sim,sectors=300000", [](CVetra& v) { return v.FundamentalSkTest(0); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, 1000, 1001, 1002, n}; }},
    {"ButterflyRdTest 1", "sim,sectors=300000", [](CVetra& v) { return v.ButterflyRdTest(0, 1); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, n}; }, true},
    {"ButterflyRdTest 2", "sim,sectors=300000", [](CVetra& v) { return v.ButterflyRdTest(0, 2); },
     [](long n, const RecordingDrive&) { return std::vector<long>{n}; }, true},
    {"RandomSkRdTest", "sim,sectors=300000", [](CVetra& v) { return v.RandomSkRdTest(0); },
     [](long n, const RecordingDrive& d) {
         const long seeks = long(count(d, 0x70));
         return std::vector<long>{1, seeks, seeks + 1, n};
     }, true},
    {"RandomWRwithDataComp", "sim,sectors=300000",
     [](CVetra& v) { return v.RandomWRwithDataComp(0); },
     [](long n, const RecordingDrive& d) {
         const long seeks = long(count(d, 0x70));
         const long reads = readsBeforeSmart(d);
         return std::vector<long>{1, seeks + 1, seeks + reads, seeks + reads + 1, n};
     }, true},
    // 800 writes of the first area, then 800 of the second.
    {"WriteOuterInnerArea", "sim,sectors=1000000", [](CVetra& v) { return v.WriteOuterInnerArea(0); },
     [](long n, const RecordingDrive&) { return std::vector<long>{1, 800, 801, n}; }},
};

const Case& find(const std::string& sName) {
    for (const Case& c : kCases)
        if (sName == c.psName) return c;
    ADD_FAILURE() << "no case " << sName;
    return kCases[0];
}

struct Bench {
    explicit Bench(const Case& c) : drive(attachRecorded(bench, 0, c.psDrive)) {
        EXPECT_TRUE(bench.identify(0));
        drive.commands.clear();
        bench.vetra.m_bSaveTest = 1;
    }
    VetraBench bench;
    PollTypist typist{bench.pc};
    RecordingDrive& drive;
};

std::vector<uint8_t> screen(TestMachine& pc) {
    const uint8_t* video = pc.machine.console().video();
    return std::vector<uint8_t>(video, video + 4000);
}

TEST(StopKeyInTests, YesAtEachPointReturnsOneAtOnce) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.psName);
        Bench dry(c);
        ASSERT_EQ(c.run(dry.bench.vetra), 1);
        ASSERT_GT(dry.typist.polls, 0);
        for (long nPoll : c.points(dry.typist.polls, dry.drive)) {
            SCOPED_TRACE("poll " + std::to_string(nPoll) + " of " + std::to_string(dry.typist.polls));
            Bench b(c);
            size_t nCommandsAtPress = 0;
            std::vector<uint8_t> before;
            b.typist.pressAtPoll(nPoll, kF10, {kEnter});
            b.typist.beforePress = [&] {
                nCommandsAtPress = b.drive.commands.size();
                before = screen(b.bench.pc);
            };
            EXPECT_EQ(c.run(b.bench.vetra), 1);
            EXPECT_TRUE(b.typist.pressed());
            EXPECT_EQ(b.bench.vetra.m_bAbortFlag, 1);
            EXPECT_EQ(b.bench.vetra.m_bSaveTest, 0);
            EXPECT_EQ(b.drive.commands.size(), nCommandsAtPress) << "a command after the abort";
            EXPECT_EQ(screen(b.bench.pc), before) << "the screen is not restored";
            EXPECT_EQ(b.typist.forcedEscapes, 0);
        }
    }
}

TEST(StopKeyInTests, NoLetsTheTestRunToItsEnd) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.psName);
        Bench dry(c);
        ASSERT_EQ(c.run(dry.bench.vetra), 1);
        Bench b(c);
        b.typist.pressAtPoll((dry.typist.polls + 1) / 2, kF10, {kRight, kEnter});
        EXPECT_EQ(c.run(b.bench.vetra), 1);
        EXPECT_TRUE(b.typist.pressed());
        EXPECT_EQ(b.bench.vetra.m_bAbortFlag, 0);
        EXPECT_EQ(b.bench.vetra.m_bSaveTest, 1);
        // The question takes time, so only the counted tests issue exactly
        // what they issue without the key.
        if (!c.bTimed) {
            EXPECT_EQ(b.drive.commands.size(), dry.drive.commands.size());
        }
    }
}

// What an abort leaves behind besides the flags.
TEST(StopKeyInTests, AbortKeepsWhatWasDoneBeforeIt) {
    {
        // Identify aborted before decoding leaves the record as it was.
        Bench b(find("IdentifyDevice"));
        b.bench.vetra.m_stIdentData.lTotalLBASec = 42;
        b.typist.pressAtPoll(1, kF10, {kEnter});
        EXPECT_EQ(b.bench.vetra.IdentifyDevice(0), 1);
        EXPECT_EQ(b.bench.vetra.m_stIdentData.lTotalLBASec, 42u);
    }
    {
        // The error list keeps the entries of the scan so far.
        Bench b(find("MediaScanAllArea 2"));
        b.typist.pressAtPoll(100, kF10, {kEnter});
        EXPECT_EQ(b.bench.vetra.MediaScanAllArea(0, 2), 1);
        EXPECT_EQ(b.bench.vetra.m_bErrorCnt, 1);
    }
    {
        // An abort in the read phase leaves the seek phase's cells.
        Bench dry(find("RandomSkRdTest"));
        ASSERT_EQ(dry.bench.vetra.RandomSkRdTest(0), 1);
        Bench b(find("RandomSkRdTest"));
        b.typist.pressAtPoll(long(count(dry.drive, 0x70)) + 3, kF10, {kEnter});
        EXPECT_EQ(b.bench.vetra.RandomSkRdTest(0), 1);
        for (int x = 55; x <= 59; ++x) EXPECT_EQ(b.bench.pc.attr(x, 20), 0x99) << x;
        EXPECT_NE(b.bench.pc.attr(60, 20), 0x99);
    }
    {
        // Every pass of the read-write-read phase that started has written
        // back what it read.
        Bench dry(find("RandomWRwithDataComp"));
        ASSERT_EQ(dry.bench.vetra.RandomWRwithDataComp(0), 1);
        Bench b(find("RandomWRwithDataComp"));
        const long nFirst = long(count(dry.drive, 0x70)) + readsBeforeSmart(dry.drive) + 1;
        b.typist.pressAtPoll(nFirst + 50, kF10, {kEnter});
        EXPECT_EQ(b.bench.vetra.RandomWRwithDataComp(0), 1);
        const auto writes = b.drive.withOp(0xC5);
        EXPECT_EQ(writes.size(), 50u);
        uint8_t got[512], want[512];
        for (const AtaCommand& w : writes)
            for (uint32_t lba = w.lba(); lba < w.lba() + 128; ++lba) {
                b.drive.drive().media().read(lba, 1, got);
                devices::fillPattern(lba, want);
                ASSERT_EQ(std::memcmp(got, want, 512), 0) << lba;
            }
    }
    {
        // Zeros written before the abort stay written.
        Bench b(find("WriteOuterInnerArea"));
        b.typist.pressAtPoll(801, kF10, {kEnter});
        EXPECT_EQ(b.bench.vetra.WriteOuterInnerArea(0), 1);
        auto& media = static_cast<devices::SparseMedia&>(b.drive.drive().media());
        EXPECT_EQ(media.storedSectors(), 102400u + 128);
    }
}

}  // namespace
