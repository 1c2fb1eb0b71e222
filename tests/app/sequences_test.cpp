// The three test sets on simulated drives: what they tick off, where they
// stop, what they record, their SMART and time-limit checks, and F10.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"
#include "tests/support/screen_text.h"

namespace {

using namespace testpc;
using apptest::HookedDrive;

constexpr BYTE kCounts[3] = {7, 7, 10};
// A drive just over 1000 MB keeps the scans short and still gets every cell
// of the whole-area scan; slow seeks keep the timed tests to fewer
// commands. The model has a letter at index 9, so time limits apply.
const std::string kDrive = "sim,sectors=2100000,seek=30,model=TAMBRIX TX-4000A,serial=SQ0001";

const char* const kNames[3][10] = {
    {"Soft Reset and Ready Check", "Identify Device Check", "Power save mode Test",
     "Buffer Write/Read Test", "Media Scan for Outer Area (LBA first 100MB)",
     "Media Scan for Inner Area (LBA last 100MB)",
     "Fundamental Seek Test (Random Seek and Random Read)"},
    {"Soft Reset and Ready Check", "Identify Device Check", "Power save mode Test",
     "Buffer Write/Read Test", "Butterfly Read Test (30 sec)", "Media Scan for all Data Area",
     "Random Seek Read Test (30 sec)"},
    {"Soft Reset and Ready Check", "Identify Device Check", "Power save mode Test",
     "Buffer Write/Read Test", "Butterfly Read Test (30 sec)", "Media Scan for all Data Area",
     "Write Recovery Check", "Random Seek Read Test (30 sec)",
     "Random Read-Write-Read w/ Data Compare (5 min)",
     "Write 00 Data to first 100MB and last 100MB"},
};

// What no capture leaves in the record.
ERROR_INFO Sentinel() {
    ERROR_INFO e;
    std::memset(&e, 0xEE, sizeof e);
    std::strcpy(e.szErrorStr, "untouched");
    return e;
}

// Makes the drive's Nth SMART RETURN STATUS answer "threshold exceeded".
void SmartTurnsBadAt(HookedDrive& d, int nth) {
    auto count = std::make_shared<int>(0);
    d.onCommand = [&d, count, nth](const HookedDrive::Command& c) {
        if (c.opcode == 0xB0 && c.features == 0xDA && ++*count == nth)
            d.readOverrides = {{kRegCylLow, 0xF4}, {kRegCylHigh, 0x2C}};
        return c.opcode;
    };
}

// The drive rejects writes to LBA 0, which only the zero fill makes.
void RejectWritesAtZero(HookedDrive& d) {
    d.onCommand = [](const HookedDrive::Command& c) -> uint8_t {
        const bool write = c.opcode == 0x30 || c.opcode == 0xC5;
        return write && c.lba() == 0 ? 0x00 : c.opcode;
    };
}

class SequenceTest : public apptest::AppBench {
protected:
    BYTE run(BYTE set, BYTE pos = 0, BYTE count = 1, BYTE total = 1) {
        v.m_stDrvInfo[pos].stErrInfo[set] = Sentinel();
        if (set == TEST_QUICK) return v.QuickTest(pos, count, total);
        if (set == TEST_COMPRE) return v.CompreRTest(pos, count, total);
        return v.CompreRWTest(pos, count, total);
    }

    static int row(BYTE set, int n) { return (set == TEST_COMPRE_WRITE ? 11 : 12) + n; }
    // The sub-test's line shows the check mark and its name no longer
    // blinks (only the mark when a message box covers the names).
    bool ticked(BYTE set, int n, bool wholeLine = true) const {
        const int y = row(set, n);
        const int x2 = 17 + int(std::strlen(kNames[set][n])) - 1;
        const bool mark = pc.ch(14, y) == 0xFB && pc.attrsAre(14, y, 14, y, 0x28);
        return mark && (!wholeLine || (pc.text(y, 17, x2) == kNames[set][n] &&
                                       pc.attrsAre(17, y, x2, y, 0x28)));
    }
    // Still "[ ]" and never started.
    bool untouched(BYTE set, int n) const {
        const int y = row(set, n);
        return pc.text(y, 13, 16) == "[ ] " && pc.attr(17, y) == 0x2F;
    }
    static bool captured(const ERROR_INFO& e) {
        const ERROR_INFO s = Sentinel();
        return std::memcmp(&e, &s, sizeof e) != 0;
    }
};

struct PassCase {
    BYTE set;
    const char* title;
    int barRow;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << "set " << int(c.set); }

class PassingSets : public SequenceTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassingSets, TickOffEverySubTestAndFillTheBar) {
    const BYTE set = GetParam().set;
    attach(2, kDrive);
    choose(set);
    v.m_bSaveTest = 1;

    EXPECT_EQ(run(set, 2, 2, 3), 1);
    const DRV_INFO& d = v.m_stDrvInfo[2];
    EXPECT_EQ(d.bSubTestNo[set], kCounts[set]);
    EXPECT_EQ(d.bSMARTStatus[set], 1);
    EXPECT_EQ(d.bSMARTErrFlag[set], 0);
    EXPECT_EQ(d.bPerfErrFlag[set], 0);
    EXPECT_EQ(v.m_bAbortFlag, 0);
    EXPECT_EQ(v.m_bSaveTest, 1);
    for (int n = 0; n < kCounts[set]; ++n) EXPECT_TRUE(ticked(set, n)) << kNames[set][n];

    const int y = GetParam().barRow;
    EXPECT_TRUE(pc.attrsAre(14, y, 64, y, 0x99))
        << "bar row " << y << ": "
        << testpc::attrText(pc, 14, y, 64, y, {{0x99, '#'}, {0x2F, '.'}});
    EXPECT_EQ(pc.text(y + 1, 14, 67), "0%        20%       40%       60%       80%       100%");
    EXPECT_NE(pc.text(8).find(GetParam().title), std::string::npos) << pc.text(8);
    EXPECT_EQ(pc.text(5, 23, 55), "Testing 2 of 3 Hard Disk Drive(s)");
    EXPECT_EQ(pc.text(6, 9, 24), "Drive No.    : 2");
    EXPECT_EQ(pc.text(7, 9, 29), "Serial Number: SQ0001");
    EXPECT_TRUE(pc.attrsAre(9, 7, 23, 7, 0x30) && pc.attrsAre(24, 7, 29, 7, 0x31));
    EXPECT_EQ(pc.text(6, 40, 70), "Model Number : TAMBRIX TX-4000A");
    EXPECT_TRUE(pc.attrsAre(40, 6, 54, 6, 0x30) && pc.attrsAre(55, 6, 70, 6, 0x31));
    // The comprehensive set keeps the status line the dispatch loop drew.
    EXPECT_EQ(pc.text(25, 2, 23),
              set == TEST_COMPRE ? std::string(22, ' ') : "F10 Abort Current Test");

    // The set with write keeps the state of its last command for the log.
    if (set == TEST_COMPRE_WRITE) {
        EXPECT_TRUE(captured(d.stErrInfo[set]));
        EXPECT_EQ(d.stErrInfo[set].bRStatusReg, 0x50);
        EXPECT_EQ(d.stErrInfo[set].bRErrorReg, 0x00);
        EXPECT_STREQ(d.stErrInfo[set].szErrorStr, "");
    } else {
        EXPECT_FALSE(captured(d.stErrInfo[set]));
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, PassingSets,
                         ::testing::Values(PassCase{TEST_QUICK, " QUICK TEST ", 20},
                                           PassCase{TEST_COMPRE, " COMPREHENSIVE TEST ", 20},
                                           PassCase{TEST_COMPRE_WRITE,
                                                    " COMPREHENSIVE TEST WITH WRITE ", 22}),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                             return std::to_string(info.param.set);
                         });

struct FailCase {
    const char* name;
    BYTE set;
    std::string spec;            // appended to kDrive
    std::function<void(HookedDrive&)> hook;
    BYTE sub;                    // expected sub-test number
    const char* text;            // error text captured; null: nothing captured
    BYTE smartFlag, perfFlag;
    std::vector<uint16_t> keys;  // answers to boxes the tests show
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FailingSets : public SequenceTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailingSets, StopAtTheFailingSubTestAndRecordIt) {
    const FailCase& c = GetParam();
    HookedDrive& drive = attach(0, kDrive + c.spec);
    if (c.hook) c.hook(drive);
    choose(c.set);
    for (uint16_t k : c.keys) typist.type({k});

    EXPECT_EQ(run(c.set), 0);
    EXPECT_TRUE(typist.done());
    const DRV_INFO& d = v.m_stDrvInfo[0];
    EXPECT_EQ(d.bSubTestNo[c.set], c.sub);
    EXPECT_EQ(d.bSMARTErrFlag[c.set], c.smartFlag);
    EXPECT_EQ(d.bPerfErrFlag[c.set], c.perfFlag);
    if (c.text) {
        EXPECT_TRUE(captured(d.stErrInfo[c.set]));
        EXPECT_STREQ(d.stErrInfo[c.set].szErrorStr, c.text);
    } else {
        EXPECT_FALSE(captured(d.stErrInfo[c.set])) << "nothing is captured for this failure";
    }

    // A SMART check follows a test that passed; any other failure leaves
    // its own line unticked. A test's error box stays over the names.
    const bool boxShown = !c.keys.empty();
    for (int n = 0; n < kCounts[c.set]; ++n) {
        if (n < c.sub || (c.smartFlag && n == c.sub)) {
            EXPECT_TRUE(ticked(c.set, n, !boxShown)) << kNames[c.set][n];
        } else if (n > c.sub && !boxShown) {
            EXPECT_TRUE(untouched(c.set, n)) << kNames[c.set][n];
        }
    }
    if (!c.smartFlag) {
        EXPECT_EQ(pc.text(row(c.set, c.sub), 13, 16), "[ ] ");
    }
}

const char* const kNoCapture = nullptr;
const char* const kUnc = "Uncorrectable Error";
const char* const kAbrt = "Aborted Command";
constexpr BYTE Q = TEST_QUICK, C = TEST_COMPRE, W = TEST_COMPRE_WRITE;
const std::vector<uint16_t> kOk = {kEnter};
const std::function<void(HookedDrive&)> kNoHook;
std::function<void(HookedDrive&)> SmartBadAt(int nth) {
    return [nth](HookedDrive& d) { SmartTurnsBadAt(d, nth); };
}

INSTANTIATE_TEST_SUITE_P(
    SubTests, FailingSets,
    ::testing::Values(
        FailCase{"QuickSoftReset", Q, ",stuck=bsy", kNoHook, 0, "Device Not Ready", 0, 0, {}},
        FailCase{"QuickIdentify", Q, ",abort=EC", kNoHook, 1, kAbrt, 0, 0, {}},
        FailCase{"QuickSmartThreshold", Q, ",smart=threshold", kNoHook, 1, kNoCapture, 1, 0, {}},
        FailCase{"QuickPowerSave", Q, ",abort=E2", kNoHook, 2, kAbrt, 0, 0, {}},
        FailCase{"QuickBufferCompare", Q, ",bufbad", kNoHook, 3, "", 0, 0, {}},
        FailCase{"QuickOuterScan", Q, ",bad=1000", kNoHook, 4, kUnc, 0, 0, {}},
        FailCase{"QuickInnerScan", Q, ",bad=2099000", kNoHook, 5, kUnc, 0, 0, {}},
        FailCase{"QuickFundamentalSeek", Q, ",abort=70", kNoHook, 6, kAbrt, 0, 0, {}},
        FailCase{"CompreButterfly", C, ",bad=1", kNoHook, 4, kUnc, 0, 0, {}},
        FailCase{"CompreWholeScan", C, ",bad=1050300", kNoHook, 5, kUnc, 0, 0, kOk},
        FailCase{"CompreRandomSeekRead", C, ",abort=70", kNoHook, 6, kAbrt, 0, 0, {}},
        FailCase{"CompreFinalSmart", C, "", SmartBadAt(2), 6, kNoCapture, 1, 0, {}},
        FailCase{"WriteSetSmartThreshold", W, ",smart=threshold", kNoHook, 1, kNoCapture, 1, 0, {}},
        FailCase{"WriteSetWholeScanFiveErrors", W, ",bad=1050300+5", kNoHook, 5, kUnc, 0, 0, kOk},
        FailCase{"WriteSetWriteRecovery", W, ",hardbad=1050300", kNoHook, 6, kUnc, 0, 0, {}},
        FailCase{"WriteSetRandomSeek", W, ",abort=70", kNoHook, 7, kAbrt, 0, 0, {}},
        FailCase{"WriteSetSmartInsideRandomTest", W, "", SmartBadAt(2), 7, "", 1, 0, {}},
        FailCase{"WriteSetDataCompare", W, ",flaky=0+2100000", kNoHook, 8, "", 0, 0, {}},
        FailCase{"WriteSetZeroFill", W, "", RejectWritesAtZero, 9, kAbrt, 0, 0, {}},
        FailCase{"WriteSetFinalSmart", W, "", SmartBadAt(3), 9, kNoCapture, 1, 0, {}}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_F(SequenceTest, SmartFailureAfterIdentifyRunsNoPowerSaveTest) {
    HookedDrive& drive = attach(0, kDrive + ",smart=threshold");
    bool standby = false;
    drive.onCommand = [&standby](const HookedDrive::Command& c) {
        standby = standby || c.opcode == 0xE2;
        return c.opcode;
    };
    choose(TEST_QUICK);

    EXPECT_EQ(run(TEST_QUICK), 0);
    EXPECT_EQ(v.m_stDrvInfo[0].bSMARTStatus[TEST_QUICK], 3);
    EXPECT_FALSE(standby);
    EXPECT_TRUE(pc.attrsAre(14, 20, 23, 20, 0x2F)) << "no part of the bar is filled";
}

// The whole-area scan's error list is shared; each drive's results must
// still show the bad blocks of its own scan.
TEST_F(SequenceTest, BadBlocksOfTheWriteSetStayWithTheirDrive) {
    attach(0, kDrive + ",bad=1050300+5");
    attach(2, kDrive + ",bad=700000");
    choose(TEST_COMPRE_WRITE);
    typist.type({kEnter});  // the first drive's " Media Scan Error "
    ASSERT_EQ(run(TEST_COMPRE_WRITE, 0), 0);
    ASSERT_EQ(v.m_stDrvInfo[0].bSubTestNo[TEST_COMPRE_WRITE], 5);
    v.m_stDrvInfo[0].bDriveTestStatus = DRV_STATUS_FAIL;
    // The second drive's scan finds one sector, which the write recovery
    // then repairs.
    ASSERT_EQ(run(TEST_COMPRE_WRITE, 2), 1);
    ASSERT_EQ(v.m_bErrorCnt, 1);

    typist.type({kEsc});
    v.ShowTestResults(0);
    for (int n = 0; n < 5; ++n) {
        char lba[9];
        std::snprintf(lba, sizeof lba, "%08x", 1050300 + n);
        EXPECT_EQ(pc.text(13 + n, 13, 20), lba);
    }
}

// Makes one scan of 256-sector commands take exactly `ticks` of the
// runtime clock, counted from its first command to its last (the sequence
// times it from just before the call to just after the abort poll, which
// take no simulated time). The time is spread over the commands, since a
// drive left idle for long would go into standby and spin up again.
void ScanTakes(testpc::TestMachine& pc, HookedDrive& d, uint32_t firstLba, uint32_t lastLba,
               uint64_t ticks) {
    struct Schedule {
        uint64_t startNs = 0, endNs = 0;
        uint32_t done = 0;
    };
    auto at = std::make_shared<Schedule>();
    const uint32_t commands = (lastLba - firstLba) / 256 + 1;
    d.onCommand = [&pc, at, firstLba, commands, ticks](const HookedDrive::Command& c) {
        if (c.opcode != 0x40) return c.opcode;
        plat::Clock& clock = pc.machine.clock();
        if (c.lba() == firstLba) {
            at->startNs = clock.now();
            // Half a tick into the target tick, so the last command's own
            // time cannot reach the next one.
            const double endTick = double(plat::Clock::ticksAt(at->startNs) + ticks) + 0.5;
            at->endNs = uint64_t(endTick * 1e10 / 182.0);
            at->done = 0;
        }
        if (at->done < commands) {
            const double share = commands > 1 ? double(at->done) / double(commands - 1) : 1.0;
            clock.advanceTo(at->startNs + uint64_t(share * double(at->endNs - at->startNs)));
            ++at->done;
        }
        return c.opcode;
    };
}

struct TimeCase {
    const char* name;
    BYTE set;
    std::string spec;
    uint32_t firstLba, lastLba;  // of the scan's first and last command
    uint64_t ticks;
    BYTE result;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeLimits : public SequenceTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeLimits, FailAScanThatTakesLongerThanItsLimit) {
    const TimeCase& c = GetParam();
    HookedDrive& drive = attach(0, c.spec);
    ScanTakes(pc, drive, c.firstLba, c.lastLba, c.ticks);
    choose(c.set);

    EXPECT_EQ(run(c.set), c.result);
    const DRV_INFO& d = v.m_stDrvInfo[0];
    EXPECT_EQ(d.bPerfErrFlag[c.set], c.result ? 0 : 1);
    EXPECT_EQ(d.bSubTestNo[c.set], c.result ? kCounts[c.set] : (c.set == TEST_QUICK ? 4 : 5));
    EXPECT_FALSE(captured(d.stErrInfo[c.set])) << "a time-limit failure captures nothing";
}

// 1820 ticks are 100.0 seconds, 1821 ticks 100.05; 43680 ticks are 2400.0.
INSTANTIATE_TEST_SUITE_P(
    Scans, TimeLimits,
    ::testing::Values(
        TimeCase{"OuterScanOf100SecondsPasses", TEST_QUICK, kDrive, 0, 204544, 1820, 1},
        TimeCase{"OuterScanJustOver100SecondsFails", TEST_QUICK, kDrive, 0, 204544, 1821, 0},
        TimeCase{"DigitAtIndex9IsNeverTooSlow", TEST_QUICK,
                 "sim,sectors=1000000,seek=30,model=TAMBRIX T4000A", 0, 204544, 9000, 1},
        TimeCase{"WholeScanOf2400SecondsOn10240MBPasses", TEST_COMPRE,
                 "sim,sectors=20000000,seek=30,model=TAMBRIX TX-10G", 0, 19999744, 43680, 1},
        TimeCase{"WholeScanJustOver2400SecondsOn10240MBFails", TEST_COMPRE,
                 "sim,sectors=20000000,seek=30,model=TAMBRIX TX-10G", 0, 19999744, 43681, 0}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

struct AbortCase {
    const char* name;
    uint8_t opcode;  // F10 is pressed when the drive gets this command
    uint32_t lba;
    std::vector<uint16_t> answer;
    bool confirmed;
    int lastTicked;  // quick-set row ticked last before the sequence stops
};
void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class AbortingSets : public SequenceTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortingSets, StopAtOnceOnAConfirmedF10) {
    const AbortCase& c = GetParam();
    HookedDrive& drive = attach(0, kDrive);
    bool pressed = false;
    drive.onCommand = [this, &c, &pressed](const HookedDrive::Command& cmd) {
        if (!pressed && cmd.opcode == c.opcode && cmd.lba() == c.lba) {
            pressed = true;
            pc.machine.pushKey(kF10);
        }
        return cmd.opcode;
    };
    choose(TEST_QUICK);
    v.m_bSaveTest = 1;
    for (uint16_t k : c.answer) typist.type({k});

    EXPECT_EQ(run(TEST_QUICK), 1);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(typist.done());
    EXPECT_EQ(v.m_bAbortFlag, c.confirmed ? 1 : 0);
    EXPECT_EQ(v.m_bSaveTest, c.confirmed ? 0 : 1);
    EXPECT_EQ(v.m_stDrvInfo[0].bSubTestNo[TEST_QUICK], 7);
    for (int n = 0; n < 7; ++n) {
        if (n <= c.lastTicked) {
            EXPECT_TRUE(ticked(TEST_QUICK, n)) << kNames[0][n];
        } else {
            EXPECT_TRUE(untouched(TEST_QUICK, n)) << kNames[0][n];
        }
    }
}

// The power-save test does not poll the keyboard, so an F10 pressed during
// its STANDBY is seen between it and the buffer test.
INSTANTIATE_TEST_SUITE_P(
    F10, AbortingSets,
    ::testing::Values(AbortCase{"YesBetweenTwoTests", 0xE2, 0, {kEnter}, true, 2},
                      AbortCase{"NoBetweenTwoTestsGoesOn", 0xE2, 0, {kTab, kEnter}, false, 6},
                      AbortCase{"YesInsideAScan", 0x40, 25600, {kEnter}, true, 4}),
    [](const ::testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

}  // namespace
