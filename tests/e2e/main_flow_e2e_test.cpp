// Whole runs of txvetra on simulated benches, headless, checked through the
// snapshots, the report files, the drives' image files and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::RunResult;
using e2e::ScratchDir;
using e2e::Screen;

constexpr int kExitNormal = 0, kExitScriptUsedUp = 3;

// The list lines stand on rows 10 to 13 from column 8.
std::string listLine(const Screen& s, int n, size_t len) {
    return s.text(10 + n, 8, 8 + int(len) - 1);
}

std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// The line of a supported drive: prefix, 20 model characters, the serial
// without its leading spaces, SEQUENCE and STATUS.
std::string supportedLine(int pos, const std::string& model, const std::string& serial,
                          const std::string& sequence, const std::string& status) {
    std::string sSerial = pad(serial, 20);
    sSerial.erase(0, sSerial.find_first_not_of(' '));
    return "->Drive " + std::to_string(pos) + ": " + pad(model, 20) + " " + sSerial + sequence +
           status;
}

std::vector<std::string> drives(const std::vector<std::pair<int, std::string>>& list) {
    std::vector<std::string> args;
    for (const auto& [pos, spec] : list) {
        args.push_back("--drive");
        args.push_back(std::to_string(pos) + "=" + spec);
    }
    return args;
}

// Timed snapshots every `step` seconds up to `until`: screens that change
// during a run without the program waiting for a key.
std::string timedSnaps(double step, double until) {
    std::string s;
    char buf[32];
    for (double t = step; t <= until; t += step) {
        std::snprintf(buf, sizeof buf, " @%.1f:SNAP", t);
        s += buf;
    }
    return s;
}

class MainFlow : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& bench, const std::string& keys) {
        RunResult r = e2e::runHeadless(dir, bench, keys);
        if (r.status != kExitNormal && r.status != kExitScriptUsedUp)
            ADD_FAILURE() << "exit status " << r.status << "\nstderr: " << r.err;
        return r;
    }

    ScratchDir dir;
};

// ---- the disclaimer

TEST_F(MainFlow, RefusingTheDisclaimerTouchesNoDriveAndShowsTheClosingScreen) {
    // A dead drive would cost seconds of probing: a run that ends within a
    // second has probed nothing.
    const auto bench = drives({{0, "sim,stuck=bsy"}, {2, "sim,model=TAMBRIX TX-2000,serial=D1"}});
    for (const char* keys : {"ESC", "TAB ENTER", "RIGHT ENTER"}) {
        SCOPED_TRACE(keys);
        const RunResult r = run(bench, keys);
        EXPECT_EQ(r.status, kExitNormal);
        const Screen& s = r.last();
        EXPECT_EQ(s.text(2, 3, 30), "Thank you for using TXVETRA.") << s.dump();
        EXPECT_EQ(s.text(1, 2, 2), "┌");
        EXPECT_EQ(s.text(3, 31, 31), "┘");
        EXPECT_FALSE(s.has("HDD")) << "no discovery screen";
        EXPECT_LT(s.seconds, 1.0);
    }
}

TEST_F(MainFlow, KeysTypedBeforeTheDisclaimerStandAreDiscarded) {
    // The ESC reaches the buffer before the screen is drawn; had it counted,
    // the program would have ended at the closing screen.
    const RunResult r = run(drives({{0, "sim,model=TAMBRIX TX-2000,serial=K1"}}), "@0:ESC ENTER");
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    EXPECT_TRUE(r.last().has(" HDD System Configuration ")) << r.last().dump();
}

// ---- discovery and the configuration list

struct ListCase {
    const char* name;
    std::vector<std::pair<int, std::string>> bench;
    const char* counts;
    std::vector<std::string> lines;  // as shown, one per position
};

class ConfigurationList : public MainFlow, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ConfigurationList, ShowsEveryPositionAndTheCounts) {
    const ListCase& c = GetParam();
    const RunResult r = run(drives(c.bench), "ENTER");
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    const Screen& s = r.last();
    EXPECT_EQ(s.text(20, 8, 62), c.counts) << s.dump();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(listLine(s, n, c.lines[n].size()), c.lines[n]) << n;
    EXPECT_EQ(s.text(2, 13, 68), "TX-IDE Vetra Disk Check Tool (TXVetra Tool) Version 2.50");
}

std::string none(int n) { return pad("  Drive " + std::to_string(n) + ": None", 64); }

INSTANTIATE_TEST_SUITE_P(
    Benches, ConfigurationList,
    ::testing::Values(
        // Nothing answers: a drive that never leaves BSY counts as absent.
        ListCase{"NoDriveAnswers",
                 {{3, "sim,stuck=bsy"}},
                 "0 TAMBRIX HDD(s) and 0 HDD(s) (Other Supplier) present.",
                 {none(0), none(1), none(2), none(3)}},
        ListCase{"OtherSupplierAtPosition1",
                 {{1, "sim,model=WESTLAND WL-200,serial=W1"}},
                 "0 TAMBRIX HDD(s) and 1 HDD(s) (Other Supplier) present.",
                 {none(0), pad("  Drive 1: NON-TAMBRIX HDD", 30), none(2), none(3)}},
        // Before any choice "    N/A" follows the serial, which shows
        // without its leading spaces; the short model keeps its padding.
        ListCase{
            "MakerDriveBeforeAnyChoice",
            {{0, "sim,model=TAMBRIX 7,serial=      5512AB"},
             {3, "sim,model=TAMBRIX TX-4000AB LONG NAME,serial=ABCDEFGHIJ0123456789"}},
            "2 TAMBRIX HDD(s) and 0 HDD(s) (Other Supplier) present.",
            {supportedLine(0, "TAMBRIX 7", "      5512AB", "", "    N/A"), none(1), none(2),
             supportedLine(3, "TAMBRIX TX-4000AB LO", "ABCDEFGHIJ0123456789", "", "    N/A")}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// ---- runs of the quick set

TEST_F(MainFlow, QuickSetTestsBothDrivesInTurnAndSavesTheirReports) {
    // Right-aligned serial numbers name the report files by their last
    // eight characters.
    const std::string serialA = "            QT000001", serialB = "            QT000002";
    const auto bench = drives({{0, "sim,model=TAMBRIX TX-2000,serial=" + serialA},
                               {2, "sim,model=TAMBRIX TX-2000,serial=" + serialB}});
    // Select Test, Quick Test, Save To Floppy; screens every 2 s of the run;
    // then OK on the two "Successfully Saved!" boxes.
    const RunResult r =
        run(bench, "ENTER ENTER ENTER DOWN ENTER" + timedSnaps(2, 400) + " ENTER ENTER");
    EXPECT_EQ(r.status, kExitScriptUsedUp);

    size_t nFirst = 0, nSecond = 0;
    for (size_t i = 0; i < r.screens.size(); ++i) {
        const Screen& s = r.screens[i];
        if (!nFirst && s.has("Testing 1 of 2 Hard Disk Drive(s)")) {
            nFirst = i + 1;
            EXPECT_EQ(s.text(6, 9, 24), "Drive No.    : 0");
        }
        if (!nSecond && s.has("Testing 2 of 2 Hard Disk Drive(s)")) {
            nSecond = i + 1;
            EXPECT_EQ(s.text(6, 9, 24), "Drive No.    : 2");
        }
    }
    EXPECT_GT(nFirst, 0u);
    EXPECT_GT(nSecond, nFirst) << "the second drive is tested after the first";

    const Screen& s = r.last();
    const std::string wantA = supportedLine(0, "TAMBRIX TX-2000", serialA, "    Q    ", "   PASS");
    const std::string wantB = supportedLine(2, "TAMBRIX TX-2000", serialB, "    Q    ", "   PASS");
    EXPECT_EQ(listLine(s, 0, wantA.size()), wantA) << s.dump();
    EXPECT_EQ(listLine(s, 2, wantB.size()), wantB);

    std::vector<std::string> reports = dir.filesEndingIn(".vtr");
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<std::string>{"QT000001.vtr", "QT000002.vtr"}));
    for (const std::string& name : reports)
        EXPECT_NE(e2e::readFile(dir.file(name))
                      .find("=     Test Results Log File generated by TX-IDE Vetra Disk Check Tool "
                            "   =\r\n"),
                  std::string::npos)
            << name;
}

// ---- F1 and F4 from the menu

struct BoxCase {
    const char* keys;
    const char* box;  // expected on the last screen, or null for the menu
};

class MenuKeys : public MainFlow, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MenuKeys, ShowOneBoxPerSupportedDrive) {
    const RunResult r = run(drives({{0, "sim,model=TAMBRIX TX-2000,serial=B1"},
                                    {1, "sim,model=OTHERCO 1,serial=O1"},
                                    {3, "sim,model=TAMBRIX TX-2000,serial=B2"}}),
                            GetParam().keys);
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    const Screen& s = r.last();
    if (GetParam().box) {
        EXPECT_TRUE(s.has(GetParam().box)) << s.dump();
        EXPECT_TRUE(s.has(" ERROR "));
    } else {
        EXPECT_FALSE(s.has(" ERROR ")) << s.dump();
        EXPECT_TRUE(s.has("Read Results from Drive"));
    }
}

// Two supported drives and one of another supplier: two boxes, then the menu.
INSTANTIATE_TEST_SUITE_P(BeforeAnyChoice, MenuKeys,
                         ::testing::Values(BoxCase{"ENTER F1", " No Error Log"},
                                           BoxCase{"ENTER DOWN DOWN F1 ENTER", " No Error Log"},
                                           BoxCase{"ENTER F1 ENTER ENTER", nullptr},
                                           BoxCase{"ENTER F4", " Test Not Yet Performed on HDD! "},
                                           BoxCase{"ENTER F4 ENTER",
                                                   " Test Not Yet Performed on HDD! "},
                                           BoxCase{"ENTER DOWN F4 ENTER ENTER", nullptr}));

TEST_F(MainFlow, TestResultsAfterARunShowTheResultsScreen) {
    const auto bench = drives({{0, "sim,model=TAMBRIX TX-2000,serial=F4"}});
    const RunResult r = run(bench, "ENTER ENTER ENTER ENTER F4 SNAP ESC");
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    ASSERT_GE(r.screens.size(), 2u);
    const Screen& results = r.screens[r.screens.size() - 2];
    EXPECT_TRUE(results.has(" TEST RESULTS ")) << results.dump();
    EXPECT_TRUE(results.has("QUICK TEST"));
    EXPECT_TRUE(results.has("- Passed"));
    // ESC leaves it for the menu.
    const std::string want = supportedLine(0, "TAMBRIX TX-2000", "F4", "    Q    ", "   PASS");
    EXPECT_EQ(listLine(r.last(), 0, want.size()), want) << r.last().dump();
}

// ---- the set with write

const char* const kWriteSet = "ENTER ENTER DOWN DOWN ENTER";  // accept, Select Test, third item

TEST_F(MainFlow, EscInTheSaveOptionKeepsTheChoiceOfSet) {
    const RunResult r =
        run(drives({{0, "sim,model=TAMBRIX TX-2000,serial=C1"}}), std::string(kWriteSet) + " ESC");
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    EXPECT_EQ(listLine(r.last(), 0, 68),
              supportedLine(0, "TAMBRIX TX-2000", "C1", "    CW   ", "    N/A"))
        << r.last().dump();
}

TEST_F(MainFlow, CancellingTheWriteWarningWritesNothing) {
    // An image whose every byte is set, so that any write shows.
    const uint32_t kSectors = 4096;
    std::string content(size_t(kSectors) * 512, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(0x5A ^ (i * 7));
    dir.write("disk.img", content);
    const auto bench =
        drives({{2, "image:" + dir.file("disk.img") + ",model=TAMBRIX TX-2000,serial=I1"}});

    for (const char* answer : {"TAB ENTER", "ESC"}) {
        SCOPED_TRACE(answer);
        // Dont Save, then the warning's Cancel (or ESC).
        const RunResult r = run(bench, std::string(kWriteSet) + " ENTER SNAP " + answer);
        EXPECT_EQ(r.status, kExitScriptUsedUp);
        ASSERT_GE(r.screens.size(), 2u);
        const Screen& warning = r.screens[r.screens.size() - 2];
        EXPECT_TRUE(warning.has(" WARNING ")) << warning.dump();
        EXPECT_TRUE(warning.has("This test includes write to disk. All data will be lost!"));
        EXPECT_TRUE(warning.has(" Do you want to continue?"));
        EXPECT_EQ(listLine(r.last(), 2, 68),
                  supportedLine(2, "TAMBRIX TX-2000", "I1", "    CW   ", "    N/A"))
            << r.last().dump();
        EXPECT_TRUE(e2e::readFile(dir.file("disk.img")) == content) << "a sector was written";
    }
}

// A small drive for the set with write: its runs take minutes of simulated
// time, which the fast clock turns into seconds.
std::string writeSetDrive(const std::string& serial, const std::string& extra = "") {
    return "sim,model=TAMBRIX TX-3000,serial=" + serial + ",sectors=450000" + extra;
}

TEST_F(MainFlow, ReadResultsFromDriveShowsTheRecordStoredByTheSetWithWrite) {
    // Dont Save, OK on the warning; after the run F1 shows the record.
    const RunResult r = run(drives({{0, writeSetDrive("LOG00001")}}),
                            std::string(kWriteSet) + " ENTER ENTER SNAP F1");
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    ASSERT_GE(r.screens.size(), 2u);
    const Screen& menu = r.screens[r.screens.size() - 2];
    const std::string line = listLine(menu, 0, 68);
    EXPECT_EQ(line.substr(0, 61), supportedLine(0, "TAMBRIX TX-3000", "LOG00001", "    CW   ", ""))
        << menu.dump();
    const std::string status = line.substr(61);
    EXPECT_TRUE(status == "   PASS" || status == "   FAIL") << status;

    const Screen& log = r.last();
    EXPECT_TRUE(log.has(" LOG RESULTS FROM DRIVE ")) << log.dump();
    EXPECT_TRUE(log.has("TAMBRIX TX-3000"));
    EXPECT_TRUE(log.has("LOG00001"));
    EXPECT_TRUE(log.has(status == "   PASS" ? "Passed" : "Failed"));
}

TEST_F(MainFlow, FailingLogWriteAndStandbyShowTheirBoxesAndTheRunGoesOn) {
    // Both drives fail their buffer test quickly (WRITE BUFFER aborted); the
    // first also rejects WRITE SECTORS (the log) and STANDBY IMMEDIATE.
    const auto bench = drives(
        {{0, writeSetDrive("E1", ",abort=E8/30/94")}, {2, writeSetDrive("E2", ",abort=E8")}});
    const RunResult r = run(bench, std::string(kWriteSet) + " ENTER ENTER SNAP ENTER SNAP ENTER");
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    ASSERT_GE(r.screens.size(), 3u);
    const Screen& logBox = r.screens[r.screens.size() - 3];
    EXPECT_TRUE(logBox.has(" Error Writing Log to User Area! ")) << logBox.dump();
    EXPECT_TRUE(logBox.has("Testing 1 of 2 Hard Disk Drive(s)"));
    const Screen& standbyBox = r.screens[r.screens.size() - 2];
    EXPECT_TRUE(standbyBox.has(" Error Issuing StandBy ")) << standbyBox.dump();
    EXPECT_TRUE(standbyBox.has("Testing 1 of 2 Hard Disk Drive(s)"));

    // The second drive was tested after the boxes, and needed none.
    const Screen& s = r.last();
    EXPECT_EQ(listLine(s, 0, 68), supportedLine(0, "TAMBRIX TX-3000", "E1", "    CW   ", "   FAIL"))
        << s.dump();
    EXPECT_EQ(listLine(s, 2, 68),
              supportedLine(2, "TAMBRIX TX-3000", "E2", "    CW   ", "   FAIL"));
    EXPECT_FALSE(s.has(" ERROR "));
}

TEST_F(MainFlow, ConfirmedAbortDuringTheSecondOfThreeDrivesStopsTheRun) {
    // How long the set with write takes on one drive, so that F10 can be
    // pressed in the middle of the second.
    const RunResult single =
        run(drives({{0, writeSetDrive("T0")}}), std::string(kWriteSet) + " ENTER ENTER");
    const double oneDrive = single.last().seconds;
    ASSERT_GT(oneDrive, 10.0);
    char f10[32];
    std::snprintf(f10, sizeof f10, " @%.1f:F10", oneDrive * 1.5);

    const auto bench = drives({{0, writeSetDrive("AB000001")},
                               {2, writeSetDrive("AB000002")},
                               {3, writeSetDrive("AB000003")}});
    // Save To Floppy, OK on the warning, F10 and Yes; then F1 for the logs:
    // the first drive's record, and none on the second.
    const RunResult r = run(bench, std::string(kWriteSet) + " DOWN ENTER ENTER" + f10 +
                                       " SNAP ENTER SNAP F1 SNAP ENTER");
    EXPECT_EQ(r.status, kExitScriptUsedUp);
    ASSERT_GE(r.screens.size(), 4u);
    const Screen& question = r.screens[r.screens.size() - 4];
    EXPECT_TRUE(question.has("Are you sure you want to quit?")) << question.dump();
    EXPECT_TRUE(question.has("Testing 2 of 3 Hard Disk Drive(s)"));

    const Screen& menu = r.screens[r.screens.size() - 3];
    const std::string first = listLine(menu, 0, 68);
    EXPECT_EQ(first.substr(0, 61), supportedLine(0, "TAMBRIX TX-3000", "AB000001", "    CW   ", ""))
        << menu.dump();
    EXPECT_TRUE(first.substr(61) == "   PASS" || first.substr(61) == "   FAIL") << first;
    EXPECT_EQ(listLine(menu, 2, 68),
              supportedLine(2, "TAMBRIX TX-3000", "AB000002", "    CW   ", "    N/A"));
    EXPECT_EQ(listLine(menu, 3, 68),
              supportedLine(3, "TAMBRIX TX-3000", "AB000003", "    CW   ", "    N/A"));

    EXPECT_TRUE(r.screens[r.screens.size() - 2].has(" LOG RESULTS FROM DRIVE "))
        << r.screens[r.screens.size() - 2].dump();
    EXPECT_TRUE(r.last().has(" NO LOG FILE PRESENT!")) << r.last().dump();
    EXPECT_TRUE(dir.filesEndingIn(".vtr").empty()) << "an aborted run writes no report";
}

}  // namespace
