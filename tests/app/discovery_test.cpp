// The start of a run, drive discovery, the configuration list and the main
// menu's own reactions (the drive-select write, the quit question).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/vetra.h"
#include "devices/drive_spec.h"
#include "devices/sim_drive.h"
#include "tests/support/flow_typist.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_machine.h"

namespace {

using namespace testpc;

// A scratch directory for the files the program creates.
struct ScratchFiles {
    std::string path;
    ScratchFiles() {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/txvetra-flow-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~ScratchFiles() { std::filesystem::remove_all(path); }
    // Gives bare file names without the directory, in whatever order the file system lists them;
    // sort them before comparing several.
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(path))
            v.push_back(e.path().filename().string());
        return v;
    }
};

std::string pad(std::string s, size_t n) {
    // resize also cuts, so a string longer than n loses its end and the result is n characters
    // long in either case.
    s.resize(n, ' ');
    return s;
}

// ---- rebuilding the list lines (no drive needed)

class DriveLines : public ::testing::Test {
protected:
    DriveLines() {
        // vetra only borrows the fixture's array here; no allocation is involved.
        vetra.m_stDrvInfo = drives;
        for (int n = 0; n < 4; ++n) {
            // The marker text shows whether a line was rebuilt: a line that RebuildDriveLines
            // leaves alone still reads "untouched line n".
            std::snprintf(list.sLines[n], sizeof list.sLines[n], "%s", untouched(n).c_str());
            list.sDriveElements[n] = list.sLines[n];
        }
        list.nDriveGrp[0] = 4;
    }
    ~DriveLines() override {
        // The records are a member of the fixture and not a heap block, so the pointer is taken
        // back before vetra is destroyed.
        vetra.m_stDrvInfo = nullptr;
        // g_stTestInfo is global, and a set chosen in one test would otherwise still be chosen in
        // the next.
        g_stTestInfo = {};
    }

    static std::string untouched(int n) { return "untouched line " + std::to_string(n); }

    // A supported drive as discovery leaves it.
    DRV_INFO& supported(int n, const char* psModel, const char* psSerial) {
        DRV_INFO& d = drives[n];
        std::snprintf(d.sModelNo, sizeof d.sModelNo, "%s", psModel);
        std::snprintf(d.sSerialNo, sizeof d.sSerialNo, "%s", psSerial);
        d.bFlag = DRV_SUPPORTED;
        d.bSelectFlag = 1;
        d.bTestSelectFlag = 1;
        d.bDriveTestStatus = DRV_STATUS_NA;
        list.bSelectChange[n] = 1;
        return d;
    }

    CVetra vetra;
    DRV_INFO drives[4] = {};
    CVetra::DRIVE_LIST list = {};
};

TEST_F(DriveLines, SequenceColumnFollowsTheChoiceOfSets) {
    struct Case {
        BYTE q, c, w;
        const char* psSequence;
    };
    // No set adds nothing at all, a single set a 9-character column, and two or three sets an
    // 11-character one. The status that follows therefore shifts with the choice.
    const Case cases[] = {
        {0, 0, 0, ""},
        {1, 0, 0, "    Q    "},
        {0, 1, 0, "    C    "},
        {0, 0, 1, "    CW   "},
        {1, 1, 0, "     Q-C   "},
        {0, 1, 1, "     C-CW  "},
        {1, 0, 1, "     Q-CW  "},
        {1, 1, 1, "     Q-C-CW"},
    };
    supported(0, "TAMBRIX TX-4000     ", "A1B2C3D4");
    for (const Case& c : cases) {
        g_stTestInfo.bTestSts[0] = c.q;
        g_stTestInfo.bTestSts[1] = c.c;
        g_stTestInfo.bTestSts[2] = c.w;
        vetra.RebuildDriveLines(list);
        // The 15-character model is padded to 20 in the record, and one separator follows: six
        // spaces before the serial number.
        EXPECT_EQ(
            std::string(list.sLines[0]),
            std::string("->Drive 0: TAMBRIX TX-4000      A1B2C3D4") + c.psSequence + "    N/A")
            << int(c.q) << int(c.c) << int(c.w);
    }
}

TEST_F(DriveLines, StatusAndPrefixFollowTheRecord) {
    g_stTestInfo.bTestSts[0] = 1;
    struct Case {
        BYTE bSelectFlag, bTestSelectFlag, bStatus;
        const char* psLine;
    };
    // Every status text is 7 characters wide and set to the right: three spaces before PASS or
    // FAIL, four before N/A. The last case shows that clearing bSelectFlag removes the arrow but
    // leaves the sequence and the status.
    const Case cases[] = {
        {1, 1, DRV_STATUS_PASS, "->Drive 1: TAMBRIX M S    Q       PASS"},
        {1, 1, DRV_STATUS_FAIL, "->Drive 1: TAMBRIX M S    Q       FAIL"},
        {1, 1, DRV_STATUS_NA, "->Drive 1: TAMBRIX M S    Q        N/A"},
        // Without a chosen set the SEQUENCE column says so.
        {1, 0, DRV_STATUS_PASS, "->Drive 1: TAMBRIX M S     N/A   PASS"},
        {0, 1, DRV_STATUS_FAIL, "  Drive 1: TAMBRIX M S    Q       FAIL"},
    };
    for (const Case& c : cases) {
        DRV_INFO& d = supported(1, "TAMBRIX M", "S");
        d.bSelectFlag = c.bSelectFlag;
        d.bTestSelectFlag = c.bTestSelectFlag;
        d.bDriveTestStatus = c.bStatus;
        // Set in every case, the N/A one included, so the expected lines show the status following
        // bDriveTestStatus and not this flag.
        d.bTestFlag = 1;
        vetra.RebuildDriveLines(list);
        EXPECT_EQ(std::string(list.sLines[1]), c.psLine);
    }
}

TEST_F(DriveLines, SerialLosesItsLeadingSpacesAndAShortModelStaysShort) {
    // The rebuild adds no padding of its own: a 7-character model is followed by a single space.
    // The aligned columns of a real list come from the padded fields in the record.
    supported(2, "TAMBRIX", "     00417");
    // The model is cut after "LON", its 20th character. The serial number drops three leading
    // spaces and keeps two trailing ones, which with the four before N/A make six.
    supported(3, "TAMBRIX TX-8000A-LONG MODEL NAME", "   9Z 81  ");
    vetra.RebuildDriveLines(list);
    EXPECT_EQ(std::string(list.sLines[2]), "->Drive 2: TAMBRIX 00417    N/A");
    // At most 20 model characters; inner and trailing serial spaces stay.
    EXPECT_EQ(std::string(list.sLines[3]), "->Drive 3: TAMBRIX TX-8000A-LON 9Z 81      N/A");
}

TEST_F(DriveLines, LongestLineIsHeldWholeWithoutTouchingItsNeighbours) {
    // 20-character model and serial with the widest SEQUENCE text: 70
    // characters, more than the 64 of a padded "None" line.
    supported(1, "TAMBRIX TX-9000AB-XL", "SN0123456789ABCDEFGH").bDriveTestStatus = DRV_STATUS_FAIL;
    g_stTestInfo.bTestSts[0] = g_stTestInfo.bTestSts[1] = g_stTestInfo.bTestSts[2] = 1;
    vetra.RebuildDriveLines(list);
    // The 70 characters are 11 of prefix, 20 of model, 1 space, 20 of serial number, 11 of
    // sequence and 7 of status.
    EXPECT_EQ(std::string(list.sLines[1]),
              "->Drive 1: TAMBRIX TX-9000AB-XL SN0123456789ABCDEFGH     Q-C-CW   FAIL");
    EXPECT_EQ(std::string(list.sLines[0]), untouched(0));
    EXPECT_EQ(std::string(list.sLines[2]), untouched(2));
}

TEST_F(DriveLines, LinesOfOtherKindsAreNeverRebuilt) {
    drives[0].bFlag = DRV_OTHER;
    drives[1].bFlag = DRV_NOT_SUPPORTED;
    drives[2].bFlag = DRV_NONE;
    // With a set chosen, a line rebuilt by mistake would gain a sequence and could not pass for
    // the old text.
    g_stTestInfo.bTestSts[1] = 1;
    vetra.RebuildDriveLines(list);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(std::string(list.sLines[n]), untouched(n));
}

// ---- discovery and the main menu on a simulated bench

// The drive list's lines on the screen: rows 10 to 13 from column 8.
constexpr int kListRow = 10, kListX = 8;

class Bench : public ::testing::Test {
protected:
    ~Bench() override {
        // The records are still allocated when VetraTest returns, which lets the tests read them
        // afterwards; releasing them falls to the fixture. pc is still alive at this point,
        // because members are destroyed after this body.
        if (vetra.m_stDrvInfo) plat::zfree(vetra.m_stDrvInfo);
        vetra.m_stDrvInfo = nullptr;
        g_stTestInfo = {};
    }

    devices::SimDrive& attach(int position, const std::string& spec) {
        devices::DriveConfig cfg;
        std::string error;
        EXPECT_TRUE(devices::parseDriveSpec(spec, cfg, error)) << error;
        cfg.serialSeed = unsigned(position);
        auto drive = std::make_unique<devices::SimDrive>(pc.machine.clock(), cfg);
        // The reference is taken before the pointer is moved into the bus. The bus then owns the
        // drive, so the reference is good for as long as the drive stays attached.
        devices::SimDrive& d = *drive;
        pc.bus.attach(position, std::move(drive));
        return d;
    }

    // Line n of the drive list as shown, through the end of the text.
    std::string listLine(int n, size_t nLen) const {
        // Both columns are inclusive, hence the - 1: a length of 64 reads columns 8 to 71.
        return pc.text(kListRow + n, kListX, kListX + int(nLen) - 1);
    }
    // This is the simulated machine's time and not the host's, so limits on it do not depend on
    // how fast the test runs.
    double seconds() { return double(pc.machine.clock().now()) / double(plat::Clock::kNsPerSec); }

    // Runs the whole of VetraTest; `atMenu` looks at the first main menu.
    // The script then quits: ESC, and ENTER on the question's "Yes".
    void runToMenuAndQuit(std::function<void()> atMenu) {
        // VetraTest returns only after the quit, so the whole script must be queued before it is
        // called. Steps a test needs earlier, such as choosing a set, have to be queued before
        // this helper.
        typist.look(std::move(atMenu));
        typist.type({kEsc, kEnter});
        vetra.VetraTest();
        // A script that was not used up means the program ended early or took another path, and
        // some looks may not have run.
        EXPECT_TRUE(typist.done());
        EXPECT_EQ(typist.forcedEscapes, 0);
    }

    TestMachine pc;
    FlowTypist typist{pc};
    CVetra vetra;
};

TEST_F(Bench, NoDriveAtAllKeepsTheNoneLines) {
    runToMenuAndQuit([&] {
        EXPECT_EQ(pc.text(20, 8, 62), "0 TAMBRIX HDD(s) and 0 HDD(s) (Other Supplier) present.");
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(listLine(n, 64), pad("  Drive " + std::to_string(n) + ": None", 64));
    });
    // The records are checked as well as the screen, since both have to agree that nothing was
    // found.
    for (int n = 0; n < 4; ++n) EXPECT_EQ(vetra.m_stDrvInfo[n].bFlag, DRV_NONE);
}

TEST_F(Bench, SortsTheDrivesAndListsThem) {
    attach(0, "sim,model=TAMBRIX TX-2000,serial=      T2K0001");
    attach(1, "sim,model=OTHERCO HD-1,serial=OC1");
    attach(3, "sim,model=TAMBRIX TX-4000 SLAVE DRIVE,serial=ABCDEFGHIJ0123456789");

    runToMenuAndQuit([&] {
        EXPECT_EQ(pc.text(20, 8, 62), "2 TAMBRIX HDD(s) and 1 HDD(s) (Other Supplier) present.");
        // The text starts in column 8, so the word TAMBRIX covers columns 10 to 16 here and 56 to
        // 62 one row below; both stand out in 0x34, red on cyan.
        EXPECT_TRUE(pc.attrsAre(10, 20, 16, 20, 0x34));
        EXPECT_TRUE(pc.attrsAre(56, 21, 62, 21, 0x34));
        EXPECT_EQ(pc.text(21, 8, 73),
                  "Press ENTER to choose the test(s) to perform on TAMBRIX HDD(s) and");
        EXPECT_EQ(pc.text(22, 8, 36), "Choose OK to run the test(s).");

        // Before any choice: no SEQUENCE text, "    N/A" right after the
        // serial number, which shows without its leading spaces.
        EXPECT_EQ(listLine(0, 53), "->Drive 0: " + pad("TAMBRIX TX-2000", 20) + " " +
                                       pad("T2K0001", 14) + "    N/A");
        // Another supplier's drive is listed without its model or serial number, although its
        // record keeps the model, as checked after the run.
        EXPECT_EQ(listLine(1, 30), pad("  Drive 1: NON-TAMBRIX HDD", 30));
        EXPECT_EQ(listLine(2, 64), pad("  Drive 2: None", 64));
        // Here the model is cut to 20 characters, while the 20-character serial number shows in
        // full: 11 + 20 + 1 + 20 + 7 makes 59.
        EXPECT_EQ(listLine(3, 59), "->Drive 3: TAMBRIX TX-4000 SLAV ABCDEFGHIJ0123456789    N/A");

        EXPECT_NE(pc.text(7).find(" HDD System Configuration "), std::string::npos);
        EXPECT_NE(pc.text(9).find("DRIVE NO.       MODEL         SERIAL NO.   SEQUENCE   STATUS"),
                  std::string::npos);
        // Rows 1 to 4 keep the header drawn at discovery.
        EXPECT_EQ(pc.text(2, 13, 68), "TX-IDE Vetra Disk Check Tool (TXVetra Tool) Version 2.50");
    });

    // Indexed by position, matching the drives attached at 0, 1 and 3; only the supported ones
    // come preselected.
    const BYTE kinds[4] = {DRV_SUPPORTED, DRV_OTHER, DRV_NONE, DRV_SUPPORTED};
    for (int n = 0; n < 4; ++n) {
        const DRV_INFO& d = vetra.m_stDrvInfo[n];
        SCOPED_TRACE(n);
        EXPECT_EQ(d.bFlag, kinds[n]);
        EXPECT_EQ(d.bSelectFlag, kinds[n] == DRV_SUPPORTED);
        EXPECT_EQ(d.bTestSelectFlag, kinds[n] == DRV_SUPPORTED);
        EXPECT_EQ(d.bDriveTestStatus, DRV_STATUS_NA);
        EXPECT_EQ(d.bTestFlag, 0);
    }
    EXPECT_EQ(std::string(vetra.m_stDrvInfo[1].sModelNo), pad("OTHERCO HD-1", 40));
    // The record keeps the leading spaces and the padding to 20. Dropping the six leading spaces
    // only for display leaves the 14 characters expected in the list above.
    EXPECT_EQ(std::string(vetra.m_stDrvInfo[0].sSerialNo), pad("      T2K0001", 20));
    EXPECT_EQ(vetra.m_stDrvInfo[2].sModelNo[0], '\0');
    EXPECT_EQ(vetra.m_bSaveTest, 0);
}

TEST_F(Bench, ProbingGivesUpOnADeadPositionAfterTwoSeconds) {
    // A drive that stays busy never answers, so probing it can end only by time-out.
    attach(0, "sim,stuck=bsy");
    attach(2, "sim,model=TAMBRIX TX-2000,serial=X1");

    // While position 1 is probed, the bar shows position 0 done.
    typist.lookAt(1.0, [&] {
        EXPECT_NE(pc.text(10).find(" Identifying HDDs connected to your system..... "),
                  std::string::npos);
        EXPECT_EQ(pc.text(13, 15, 16), "0%");
        EXPECT_EQ(pc.text(13, 63, 66), "100%");
        // The bar takes 40 columns, 20 to 59, and each of the four positions is worth 10. One
        // position done fills columns 20 to 29.
        EXPECT_TRUE(pc.attrsAre(20, 13, 29, 13, 0x77));
        EXPECT_TRUE(pc.attrsAre(30, 13, 59, 13, 0x1B));
        // Both parts hold the same shade character. In the done part, grey on grey (0x77) hides
        // its pattern, so only the attribute tells progress.
        for (int x = 20; x <= 59; ++x) EXPECT_EQ(pc.ch(x, 13), 0xB1);
        EXPECT_EQ(pc.text(25, 2, 26), "Please wait for a moment.");
        EXPECT_TRUE(pc.attrsAre(2, 25, 26, 25, 0x74));
        // The message has 25 characters from column 2, so column 27 is the first one back in the
        // normal colour.
        EXPECT_EQ(pc.attr(27, 25), 0x70);
        EXPECT_EQ(vetra.m_nCommandTimeout, 2);
    });
    runToMenuAndQuit([&] {
        // The stuck master and the empty slave behind it cost a few
        // 2-second time-outs, not minutes.
        EXPECT_LT(seconds(), 12.0);
        // The short limit of 2 holds only while probing; by the time of the menu it has to be 60
        // again for the commands that follow.
        EXPECT_EQ(vetra.m_nCommandTimeout, 60);
        EXPECT_EQ(listLine(0, 64), pad("  Drive 0: None", 64));
        EXPECT_EQ(listLine(2, 34), "->Drive 2: " + pad("TAMBRIX TX-2000", 20) + " X1");
    });
    EXPECT_EQ(vetra.m_stDrvInfo[0].bFlag, DRV_NONE);
    EXPECT_EQ(vetra.m_stDrvInfo[2].bFlag, DRV_SUPPORTED);
}

TEST_F(Bench, KeysPressedDuringDiscoveryAreDiscarded) {
    // The busy drive keeps discovery running past the one-second mark at which the keys are
    // pushed.
    attach(0, "sim,stuck=bsy");
    typist.lookAt(1.0, [&] {
        // Left in the buffer, the first ESC and ENTER would open the quit question and confirm it,
        // ending the run before the look.
        for (uint16_t k : {kEsc, kEnter, kEsc, kF4}) pc.machine.pushKey(k);
    });
    // Had one of them survived, the menu would have taken it at once and
    // this look would see another screen.
    runToMenuAndQuit([&] {
        EXPECT_EQ(pc.machine.keysBuffered(), 0u);
        EXPECT_EQ(pc.text(25, 2, 20), "ENTER Select Test  ");
    });
}

TEST_F(Bench, MainMenuStatusLineAndQuitQuestion) {
    attach(0, "sim,model=TAMBRIX TX-2000,serial=Q1");
    std::string sMenu;
    typist.look([&] {
        EXPECT_EQ(pc.text(25),
                  pad(" ENTER Select Test   F1 Read Results from Drive   F4  Test Results   "
                      "ESC  Quit",
                      80));
        // Key names are red on grey and their descriptions black on grey. F1, for example, is in
        // columns 22 and 23 and its description in 25 to 47.
        for (auto [x1, x2] : {std::pair{2, 6}, {22, 23}, {51, 52}, {70, 72}})
            EXPECT_TRUE(pc.attrsAre(x1, 25, x2, 25, 0x74)) << x1;
        for (auto [x1, x2] : {std::pair{8, 18}, {25, 47}, {55, 66}, {75, 78}})
            EXPECT_TRUE(pc.attrsAre(x1, 25, x2, 25, 0x70)) << x1;
        // Rows 5 to 24 leave out the header and the status line. The lambda fills sMenu only when
        // the script runs, so it may be compared only in a later step.
        sMenu = screenText(pc, 1, 5, 80, 24);
    });
    typist.type({kEsc});
    typist.look([&] {
        EXPECT_EQ(pc.text(25, 2, 48), "ENTER Accept   ESC Cancel  TAB Change Selection");
        EXPECT_TRUE(pc.attrsAre(8, 25, 14, 25, 0x70));
        EXPECT_TRUE(pc.attrsAre(21, 25, 27, 25, 0x70));
        EXPECT_TRUE(pc.attrsAre(33, 25, 49, 25, 0x70));
        EXPECT_TRUE(pc.attrsAre(17, 25, 19, 25, 0x74));
        bool bQuestion = false;
        // The box's row does not matter to this test, so every row between header and status line
        // is searched.
        for (int y = 5; y <= 24; ++y)
            bQuestion |= pc.text(y).find("Are you sure you want to quit?") != std::string::npos;
        EXPECT_TRUE(bQuestion);
    });
    // TAB to "No": the menu comes back unchanged.
    typist.type({kTab, kEnter});
    // The first menu was used up by the look above, so this one sees the menu drawn again after
    // "No".
    runToMenuAndQuit([&] { EXPECT_EQ(screenText(pc, 1, 5, 80, 24), sMenu); });
    // Quitting released the transfer buffers.
    EXPECT_EQ(vetra.m_bBufferIsAllocated, 0);
    EXPECT_EQ(vetra.m_pReadBufPtr, nullptr);
}

// ---- runs over the supported drives

bool rowHas(const TestMachine& pc, int y, const std::string& s) {
    // Searches the whole row, so the conditions below need not know the column of the text.
    return pc.text(y).find(s) != std::string::npos;
}

TEST_F(Bench, QuickSetTestsEveryDriveInTurnAndPutsItIntoStandby) {
    devices::SimDrive& first = attach(0, "sim,model=TAMBRIX TX-2000,serial=R1");
    devices::SimDrive& second = attach(2, "sim,model=TAMBRIX TX-2000,serial=R2");
    typist.type({kEnter, kEnter, kEnter});  // Select Test, Quick Test, Dont Save
    // Set inside the hook and tested at the menu; otherwise a second drive that was never tested
    // would go unnoticed.
    bool bSecondAfterFirst = false;
    typist.lookWhen([&] { return rowHas(pc, 5, "Testing 1 of 2 Hard Disk Drive(s)"); },
                    [&] { EXPECT_EQ(pc.text(6, 9, 24), "Drive No.    : 0"); });
    typist.lookWhen([&] { return rowHas(pc, 5, "Testing 2 of 2 Hard Disk Drive(s)"); },
                    [&] {
                        bSecondAfterFirst = true;
                        // The number shown is the drive's position, 2, and not its turn in the
                        // run.
                        EXPECT_EQ(pc.text(6, 9, 24), "Drive No.    : 2");
                        // Checked while the second drive is under test: standby has to follow each
                        // drive's own test and not wait for the end of the run.
                        EXPECT_TRUE(first.inStandby());
                        EXPECT_EQ(pc.text(25, 2, 23), "F10 Abort Current Test");
                    });
    runToMenuAndQuit([&] {
        EXPECT_TRUE(bSecondAfterFirst);
        // n / 2 + 1 turns positions 0 and 2 into the serial numbers R1 and R2. The 68 characters
        // are 11 + 20 + 1 + 20, then 9 of sequence and 7 of status.
        for (int n : {0, 2})
            EXPECT_EQ(listLine(n, 68),
                      "->Drive " + std::to_string(n) + ": " + pad("TAMBRIX TX-2000", 20) + " " +
                          pad("R" + std::to_string(n / 2 + 1), 20) + "    Q    " + "   PASS");
    });
    EXPECT_TRUE(first.inStandby());
    EXPECT_TRUE(second.inStandby());
    for (int n : {0, 2}) {
        EXPECT_EQ(vetra.m_stDrvInfo[n].bTestFlag, 1);
        EXPECT_EQ(vetra.m_stDrvInfo[n].bTestStatus[TEST_QUICK], 1);
        EXPECT_EQ(vetra.m_stDrvInfo[n].bDriveTestStatus, DRV_STATUS_PASS);
    }
}

TEST_F(Bench, ConfirmedAbortStopsTheRunAndWritesNoReport) {
    ScratchFiles files;
    // Set before the run, so that a report written in spite of the abort would land in the scratch
    // directory and be found.
    pc.machine.setFileDirectory(files.path);
    devices::SimDrive& first = attach(0, "sim,model=TAMBRIX TX-2000,serial=A1");
    devices::SimDrive& second = attach(2, "sim,model=TAMBRIX TX-2000,serial=A2");
    devices::SimDrive& third = attach(3, "sim,model=TAMBRIX TX-2000,serial=A3");
    // Select Test, Quick Test, Save To Floppy; F10 once the second drive's
    // check list stands, and Yes.
    typist.type({kEnter, kEnter, kDown, kEnter});
    // Waiting for the heading makes sure that the first drive is finished and the third not begun
    // when F10 arrives.
    typist.typeWhen([&] { return rowHas(pc, 5, "Testing 2 of 3"); },
                    kF10);
    typist.type({kEnter});
    runToMenuAndQuit([&] {
        // Offset 52 skips the prefix, model, space and serial number (11 + 20 + 1 + 20). The next
        // 16 characters are the sequence and the status.
        EXPECT_EQ(pc.text(kListRow, kListX + 52, kListX + 67), "    Q       PASS");
        for (int n : {2, 3})
            EXPECT_EQ(pc.text(kListRow + n, kListX + 52, kListX + 67), "    Q        N/A") << n;
    });
    // Only the drive that finished its test is put into standby; the interrupted one and the one
    // never reached are left as they were.
    EXPECT_TRUE(first.inStandby());
    EXPECT_FALSE(second.inStandby());
    EXPECT_FALSE(third.inStandby());
    EXPECT_EQ(vetra.m_stDrvInfo[0].bTestFlag, 1);
    for (int n : {2, 3}) {
        EXPECT_EQ(vetra.m_stDrvInfo[n].bTestFlag, 0);
        EXPECT_EQ(vetra.m_stDrvInfo[n].bDriveTestStatus, DRV_STATUS_NA);
    }
    // Save To Floppy was chosen in the script, so a 0 here means that the abort withdrew the
    // choice.
    EXPECT_EQ(vetra.m_bSaveTest, 0);
    EXPECT_TRUE(files.names().empty()) << "no report after an abort";
}

// ---- the drive-select write after every choice in the list

// Records the byte writes to the two drive/head registers, passing every
// access on to the simulated channels.
struct SelectSpy {
    plat::PortBus inner;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    // Stays off through discovery, whose own drive selects would otherwise fill the list.
    bool recording = false;

    plat::PortBus bus() {
        // Changing ctx means replacing all six functions: one left over from inner would be handed
        // a SelectSpy where it expects its own context.
        plat::PortBus b = inner;
        // The bus holds a bare pointer to this object, which must therefore stay in place for as
        // long as the bus is in use.
        b.ctx = this;
        // The bus takes plain function pointers, so the lambdas capture nothing and find the spy
        // through ctx.
        b.inb = [](void* c, uint16_t p) {
            auto* s = static_cast<SelectSpy*>(c);
            return s->inner.inb(s->inner.ctx, p);
        };
        b.outb = [](void* c, uint16_t p, uint8_t v) {
            auto* s = static_cast<SelectSpy*>(c);
            // 0x1F6 and 0x176 are the drive/head registers of the primary and the secondary
            // channel. The write is noted first and then passed on unchanged.
            if (s->recording && (p == 0x1F6 || p == 0x176)) s->writes.push_back({p, v});
            s->inner.outb(s->inner.ctx, p, v);
        };
        b.inw = [](void* c, uint16_t p) {
            auto* s = static_cast<SelectSpy*>(c);
            return s->inner.inw(s->inner.ctx, p);
        };
        b.outw = [](void* c, uint16_t p, uint16_t v) {
            auto* s = static_cast<SelectSpy*>(c);
            s->inner.outw(s->inner.ctx, p, v);
        };
        b.insw = [](void* c, uint16_t p, uint16_t* d, size_t n) {
            auto* s = static_cast<SelectSpy*>(c);
            s->inner.insw(s->inner.ctx, p, d, n);
        };
        b.outsw = [](void* c, uint16_t p, const uint16_t* d, size_t n) {
            auto* s = static_cast<SelectSpy*>(c);
            s->inner.outsw(s->inner.ctx, p, d, n);
        };
        return b;
    }
};

TEST_F(Bench, EveryChoiceInTheListSelectsTheHighlightedDevice) {
    SelectSpy spy;
    // The channels' own bus has to be copied before bus() is called, since the spy forwards every
    // access through it.
    spy.inner = pc.bus.portBus();
    pc.machine.setPortBus(spy.bus());

    // Discovery done: record from the first menu on. F2 does nothing, so
    // each F2 shows only its select write; ESC (-1) keeps the sign of its
    // remainder and writes 0xF0 to the primary channel.
    typist.look([&] { spy.recording = true; });
    typist.type({kF2, kDown, kF2, kDown, kDown, kF2, kDown, kDown, kDown, kF2});
    typist.type({kEsc, kTab, kEnter});
    runToMenuAndQuit([] {});
    // The values equal the list's code % 2 times 16: 111 gives 0x10 and 112 gives 0x00, while -1
    // gives -16, which is 0xF0 as a byte.
    const std::vector<std::pair<uint16_t, uint8_t>> want = {
        {0x176, 0x00},  // F2 on line 0 gives 110: the secondary channel
        {0x176, 0x10},  // 111
        {0x176, 0x00},  // 112
        {0x176, 0x10},  // 113
        {0x1F6, 0xF0},  // ESC, then "No"
        {0x1F6, 0xF0},  // ESC, then "Yes"
    };
    // Comparing the whole list checks number and order too, so an extra select write from the quit
    // question would fail.
    EXPECT_EQ(spy.writes, want);
}

// ---- not enough memory at the start of the run

TEST(StartOfRunDeathTest, LackingMemoryEndsWithStatusOne) {
    // 1 and 2 are the transfer buffers (2 fails after the first was
    // obtained), 3 the drive records.
    for (int nFailing : {1, 2, 3}) {
        SCOPED_TRACE(nFailing);
        // The body runs in a child process, so the program's exit ends only that child. The
        // machine is built inside it and shares nothing with the next case.
        EXPECT_EXIT(
            {
                TestMachine pc;
                FlowTypist typist(pc);
                typist.onExit = [&](int) {
                    // The screen was painted with 'x' in 0x1E beforehand, so blank cells in 0x07
                    // can come only from a clear on the way out.
                    const bool bClear = pc.attrsAre(1, 1, 80, 25, 0x07) && pc.text(1, 1, 1) == " ";
                    // Only the exit status and stderr get back from the child, so the program's
                    // output and the screen's state are printed there for the pattern to match.
                    std::fprintf(stderr, "[%s] clear=%d cursor=%d", pc.out.c_str(), bClear,
                                 pc.machine.console().cursorType());
                };
                pc.machine.failAllocationAt(nFailing);
                paintScreen(pc, 'x', 0x1E);
                CVetra v;
                v.VetraTest();
            },
            ::testing::ExitedWithCode(1),
            "\\[Insufficient Memory for TXVETRA program.\n\\] clear=1 cursor=2");
    }
}

}  // namespace
