// The results screen of one drive: each block layout by its cells and
// attributes, the verdict, the status line and the wait for ESC.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"
#include "tests/support/screen_text.h"

namespace {

using namespace testpc;

// Checks what ShowTestResults draws for one drive, from records and scan lists filled by hand. The
// fixture's show() queues a copy of the screen ahead of each key, adds the ESC that ends the wait,
// and then calls the program, so later checks read the screen as it was left. Layout cases pair a
// way of filling the record with the complete list of texts expected in the panel; separate tests
// cover the window heading, the status line and the keys that must do nothing.
ERROR_INFO Err(BYTE sn, BYTE cl, BYTE ch, BYTE dh, BYTE err, BYTE sts, const char* text) {
    return apptest::ErrorRecord(0, sn, cl, ch, dh, err, sts, text);
}

// Registers of failed commands: an uncorrectable error at LBA 0x1234567,
// an aborted command at cylinder 0x1234, head 5, sector 0x3f, and entries
// of the scan's error list.
const ERROR_INFO kUnc1234567 = Err(0x67, 0x45, 0x23, 0xE1, 0x40, 0x51, "Uncorrectable Error");
const ERROR_INFO kAbrtChs = Err(0x3F, 0x34, 0x12, 0xA5, 0x04, 0x51, "Aborted Command");
const ERROR_INFO kAbrtCyl0 = Err(0x01, 0x00, 0x00, 0xB0, 0x04, 0x51, "Aborted Command");
// 0xFFFFFFF is the highest address 28 bits can hold; the high half of 0xEF is not part of it.
const ERROR_INFO kIdnfAtEnd = Err(0xFF, 0xFF, 0xFF, 0xEF, 0x10, 0x51, "ID Not Found");
const ERROR_INFO kUnc1f3a0 = Err(0xA0, 0xF3, 0x01, 0xE0, 0x40, 0x51, "Uncorrectable Error");
const ERROR_INFO kUncA0ff00 = Err(0x00, 0xFF, 0xA0, 0xE0, 0x40, 0x51, "Uncorrectable Error");

// Marks one set as stopped at the zero-based sub-test sub. Without e the error record is all
// zeros. The SMART status becomes 1, so a case that needs another value must write it after this
// call.
void Failed(DRV_INFO& d, BYTE set, BYTE sub, const ERROR_INFO& e = {}) {
    d.bTestStatus[set] = 0;
    d.bSubTestNo[set] = sub;
    d.bSMARTStatus[set] = 1;
    d.stErrInfo[set] = e;
    d.bDriveTestStatus = DRV_STATUS_FAIL;
}

// A text the screen must show at (x, y) in attribute a.
struct Cell {
    // Positions count from 1, column before row, whereas pc.text() takes the row first.
    int x, y;
    const char* text;
    uint8_t attr;
};

// A text-mode attribute holds the background in its high half and the letter colour in its low
// half. All three share background 1, so only the letters differ.
constexpr uint8_t kNormal = 0x1F, kPassed = 0x13, kFailure = 0x1E;
// Row 22 is the last row the layout test compares. The passed verdict is expected in the same
// attribute, so colour does not tell the two apart.
const Cell kFailedVerdict = {10, 22, "<FAILED>  The drive has failed the test !!", kFailure};

struct LayoutCase {
    const char* name;
    std::function<void(DRV_INFO&, CVetra&)> setup;
    std::vector<Cell> cells;  // everything inside the panel below the heading
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ResultsTest : public apptest::AppBench {
protected:
    // Shows drive pos's results; the screen is kept as it stood while the
    // program waited for each key, then ESC leaves.
    void show(BYTE pos, std::vector<uint16_t> keys = {}) {
        // ESC is put last to close the screen, so the caller's keys must be ones that leave it
        // open.
        keys.push_back(kEsc);
        for (uint16_t k : keys) {
            // The copy is queued ahead of its key, so screens[0] shows the state before any key
            // and screens[n] the state after n keys.
            typist.look([this] { screens.push_back(screenText(pc, 1, 1, 80, 25)); });
            typist.type({k});
        }
        v.ShowTestResults(pos);
        EXPECT_TRUE(typist.done());
        EXPECT_EQ(typist.forcedEscapes, 0);
    }
    std::vector<std::string> screens;
};

class ResultsLayouts : public ResultsTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ResultsLayouts, ShowTheBlockOfTheChosenSet) {
    DRV_INFO& d = v.m_stDrvInfo[0];
    // Set before the case's own setup, so that Failed() can overwrite it; a case that does not
    // call Failed() keeps the passing state.
    d.bDriveTestStatus = DRV_STATUS_PASS;
    GetParam().setup(d, v);
    show(0);

    // The panel's text area below the heading holds exactly the expected
    // texts, each in its attribute.
    std::vector<std::string> expected(14, std::string(66, ' '));  // rows 9-22, columns 8-73
    // A cell at column 13, row 10 goes to offset 5 of element 1. Replacing exactly as many
    // characters as the text has keeps the row 66 wide.
    for (const Cell& c : GetParam().cells)
        expected[c.y - 9].replace(c.x - 8, std::strlen(c.text), c.text);
    for (int y = 9; y <= 22; ++y)
        EXPECT_EQ(pc.text(y, 8, 73), expected[y - 9]) << "row " << y;
    // Attributes are checked only under the listed texts, not under blanks. The end column is
    // inclusive: eight characters from column 60 end at 67.
    for (const Cell& c : GetParam().cells) {
        const int x2 = c.x + int(std::strlen(c.text)) - 1;
        EXPECT_TRUE(pc.attrsAre(c.x, c.y, x2, c.y, c.attr)) << c.text;
    }
}

// A block has its number, title and result in one row and any error details in the rows below. The
// verdict stays in row 22 however many blocks there are.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ResultsLayouts,
    ::testing::Values(
        LayoutCase{"QuickPassed",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       d.bTestStatus[TEST_QUICK] = 1;
                       d.bSubTestNo[TEST_QUICK] = 7;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "QUICK TEST", kNormal},
                    {60, 10, "- Passed", kPassed},
                    {10, 22, "<PASSED>  The drive has passed the test !!", kFailure}}},
        LayoutCase{"QuickBufferFailureShowsAnLba",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       // Sub-test 3 is shown by its name. The address 0x1234567 is padded to eight
                       // digits, and the status and error registers take two each.
                       Failed(d, TEST_QUICK, 3, kUnc1234567);
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "QUICK TEST", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR -> Buffer Write/Read Test", kFailure},
                    {13, 12, "LBA: 01234567   STS: 51   ERR: 40", kFailure},
                    {13, 13, "DESCRIPTION: Uncorrectable Error", kFailure},
                    kFailedVerdict}},
        LayoutCase{"ComprehensiveBufferFailureShowsCylinderHeadSector",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_COMPRE);
                       // The same sub-test in another set is expected as cylinder, head and
                       // sector, in four, one and two hex digits.
                       Failed(d, TEST_COMPRE, 3, kAbrtChs);
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "COMPREHENSIVE TEST", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR -> Buffer Write/Read Test", kFailure},
                    {13, 12, "CHS: 1234-5-3f   STS: 51   ERR: 04", kFailure},
                    {13, 13, "DESCRIPTION: Aborted Command", kFailure},
                    kFailedVerdict}},
        LayoutCase{"PowerSaveFailureOfTheWriteSetShowsCylinderHeadSector",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_COMPRE_WRITE);
                       Failed(d, TEST_COMPRE_WRITE, 2, kAbrtCyl0);
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "COMPREHENSIVE TEST WITH WRITE", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR -> Power Save Mode Test", kFailure},
                    {13, 12, "CHS: 0000-0-01   STS: 51   ERR: 04", kFailure},
                    {13, 13, "DESCRIPTION: Aborted Command", kFailure},
                    kFailedVerdict}},
        LayoutCase{"WriteSetScanListsItsBadBlocks",
                   [](DRV_INFO& d, CVetra& v) {
                       apptest::ChooseSet(TEST_COMPRE_WRITE);
                       // The block's details come from the scan list, not from this error: a
                       // heading in row 12, then one row for each of the three entries, with no
                       // separate LBA or DESCRIPTION line.
                       Failed(d, TEST_COMPRE_WRITE, 5, kIdnfAtEnd);
                       v.m_stMediaScanError[0] = kUnc1f3a0;
                       v.m_stMediaScanError[1] = kUncA0ff00;
                       v.m_stMediaScanError[2] = kIdnfAtEnd;
                       v.m_bErrorCnt = 3;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "COMPREHENSIVE TEST WITH WRITE", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR -> Media Scan for all Data Area", kFailure},
                    {13, 12, "  LBA     STS   ERR     DESCRIPTION     ", kFailure},
                    {13, 13, "0001f3a0   51   40   Uncorrectable Error", kNormal},
                    {13, 14, "00a0ff00   51   40   Uncorrectable Error", kNormal},
                    {13, 15, "0fffffff   51   10   ID Not Found", kNormal},
                    kFailedVerdict}},
        LayoutCase{"WriteSetScanWithNoBlocksShowsTheHeadingOnly",
                   [](DRV_INFO& d, CVetra& v) {
                       apptest::ChooseSet(TEST_COMPRE_WRITE);
                       Failed(d, TEST_COMPRE_WRITE, 5);
                       // A count of zero gives no rows although the set failed at its scan; the
                       // heading is still expected.
                       v.m_bErrorCnt = 0;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "COMPREHENSIVE TEST WITH WRITE", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR -> Media Scan for all Data Area", kFailure},
                    {13, 12, "  LBA     STS   ERR     DESCRIPTION     ", kFailure},
                    kFailedVerdict}},
        LayoutCase{"ComprehensiveScanFailureShowsOneLba",
                   [](DRV_INFO& d, CVetra& v) {
                       apptest::ChooseSet(TEST_COMPRE);
                       Failed(d, TEST_COMPRE, 5, kUnc1234567);
                       // This list entry must not appear. For this set the block takes its address
                       // from the record's own error, so 0001f3a0 on the screen would fail the
                       // case.
                       v.m_stMediaScanError[0] = kUnc1f3a0;
                       v.m_bErrorCnt = 1;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "COMPREHENSIVE TEST", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR -> Media Scan for all Data Area", kFailure},
                    {13, 12, "LBA: 01234567   STS: 51   ERR: 40", kFailure},
                    {13, 13, "DESCRIPTION: Uncorrectable Error", kFailure},
                    kFailedVerdict}},
        LayoutCase{"PerformanceFailure",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_COMPRE);
                       Failed(d, TEST_COMPRE, 5);
                       // Without this flag sub-test 5 would be shown by name, as in the scan
                       // cases. With it, one fixed line replaces the name and registers.
                       d.bPerfErrFlag[TEST_COMPRE] = 1;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "COMPREHENSIVE TEST", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR: PERFORMANCE ERROR", kFailure},
                    kFailedVerdict}},
        LayoutCase{"SmartThresholdExceeded",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       Failed(d, TEST_QUICK, 1);
                       // The flag selects a SMART message and the status its wording: 3 gives the
                       // threshold line, 0 the execute error in the next case.
                       d.bSMARTErrFlag[TEST_QUICK] = 1;
                       d.bSMARTStatus[TEST_QUICK] = 3;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "QUICK TEST", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR: SMART THRESHOLD EXCEEDED", kFailure},
                    kFailedVerdict}},
        LayoutCase{"SmartExecuteError",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_COMPRE);
                       Failed(d, TEST_COMPRE, 6);
                       d.bSMARTErrFlag[TEST_COMPRE] = 1;
                       d.bSMARTStatus[TEST_COMPRE] = 0;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "COMPREHENSIVE TEST", kNormal},
                    {60, 10, "- Failed", kFailure},
                    {13, 11, "ERROR: EXECUTE SMART ERROR", kFailure},
                    kFailedVerdict}},
        LayoutCase{"SmartFailureWithAnotherStatusShowsNoErrorLine",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       // The registers hold a real address here, yet none of it may be shown: the
                       // SMART flag hides it, and status 1 has no message of its own.
                       Failed(d, TEST_QUICK, 1, kUnc1234567);
                       d.bSMARTErrFlag[TEST_QUICK] = 1;
                       d.bSMARTStatus[TEST_QUICK] = 1;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "QUICK TEST", kNormal},
                    {60, 10, "- Failed", kFailure},
                    kFailedVerdict}},
        LayoutCase{"EachLaterSetGetsABlockFourRowsDown",
                   [](DRV_INFO& d, CVetra&) {
                       // Writes the global directly to choose two sets at once. Their blocks start
                       // in rows 10 and 14 and are numbered 1 and 2.
                       g_stTestInfo = {0, {1, 1, 0}};
                       d.bTestStatus[TEST_QUICK] = 1;
                       Failed(d, TEST_COMPRE, 5);
                       d.bPerfErrFlag[TEST_COMPRE] = 1;
                   },
                   {{10, 10, "1.", kNormal},
                    {13, 10, "QUICK TEST", kNormal},
                    {60, 10, "- Passed", kPassed},
                    {10, 14, "2.", kNormal},
                    {13, 14, "COMPREHENSIVE TEST", kNormal},
                    {60, 14, "- Failed", kFailure},
                    {13, 15, "ERROR: PERFORMANCE ERROR", kFailure},
                    kFailedVerdict}},
        LayoutCase{"NoSetChosenShowsTheHeadingOnly", [](DRV_INFO&, CVetra&) { g_stTestInfo = {}; },
                   {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(ResultsTest, WindowHeadingAndStatusLine) {
    apptest::ChooseSet(TEST_QUICK);
    // With position 2, the drive number in the status line cannot be a fixed 0 that happens to
    // match.
    v.m_stDrvInfo[2].bTestStatus[TEST_QUICK] = 1;
    show(2);

    EXPECT_NE(pc.text(6, 5, 76).find(" TEST RESULTS "), std::string::npos) << pc.text(6);
    EXPECT_EQ(pc.text(8, 10, 62), "The following tests have been performed on the drive:");
    EXPECT_TRUE(pc.attrsAre(10, 8, 62, 8, kNormal));

    EXPECT_EQ(pc.text(25, 5, 20), "ESC Back or Next");
    EXPECT_EQ(pc.text(25, 28, 48), "DRIVE: 2 Test Results");
    // 0x74 and 0x70 share a background and differ in letter colour. ESC and "DRIVE: " get the
    // first, the words after them the second. Column 8, the blank after ESC, is not checked.
    EXPECT_TRUE(pc.attrsAre(5, 25, 7, 25, 0x74));
    EXPECT_TRUE(pc.attrsAre(9, 25, 20, 25, 0x70));
    EXPECT_TRUE(pc.attrsAre(28, 25, 34, 25, 0x74));
    EXPECT_TRUE(pc.attrsAre(35, 25, 49, 25, 0x70));
}

TEST_F(ResultsTest, KeysOtherThanEscChangeNothing) {
    apptest::ChooseSet(TEST_QUICK);
    Failed(v.m_stDrvInfo[0], TEST_QUICK, 4, kUnc1234567);
    show(0, {key('x'), kEnter, kF1, kDown});

    // Four keys and the final ESC make five copies. Fewer would mean that a key closed the screen
    // early, leaving the loop with too little to compare.
    ASSERT_EQ(screens.size(), 5u);
    for (size_t n = 1; n < screens.size(); ++n)
        EXPECT_EQ(screens[n], screens[0]) << "after key " << n;
}

}  // namespace
