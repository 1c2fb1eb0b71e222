// The report file: its text byte for byte, its name from the serial number,
// and what the user is told when the file cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"

namespace {

using namespace testpc;

// Checks the text file that SaveTestResults writes for one drive, with results filled into the
// drive record by hand instead of coming from real test runs. The fixture gives each test a fresh
// temporary directory and a fixed clock, and its save() queues the answers to the message boxes
// before calling the program. Contents are compared with stored reports, file names with the
// serial number in the record, and failure messages with errors injected into the simulated
// machine. The record must be complete before save().
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened inserts nothing, so the result is an empty string, which
    // Expected() uses to notice a missing data file.
    s << in.rdbuf();
    return s.str();
}

// An expected report, stored with LF line ends; the program writes CR LF.
std::string Expected(const std::string& name) {
    const std::string lf = ReadFile(std::string(TXVETRA_SOURCE_DIR) + "/tests/app/data/" + name);
    EXPECT_FALSE(lf.empty()) << "missing expected file " << name;
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Short texts are followed by NULs; a text as long as the field, such as the 20-character default
// serial, gets no terminator. The text must fit, since its full length is copied.
void SetText(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::strlen(text));
}

// The first four values are the address registers, low byte first. Read as an LBA, 0x67, 0x45,
// 0x23, 0xE1 give 0x1234567, the low four bits of the last byte being the top digit. Read as
// cylinder, head and sector, 0x3F, 0x34, 0x12, 0xA5 give 0x1234, 5 and 0x3F.
ERROR_INFO Err(BYTE sn, BYTE cl, BYTE ch, BYTE dh, BYTE err, BYTE sts, const char* text) {
    return apptest::ErrorRecord(1, sn, cl, ch, dh, err, sts, text);
}

// Results of a set as the sequence and the dispatch loop leave them.
void Passed(DRV_INFO& d, BYTE set) {
    // Indexed by set. A passed set stores its full count, one past its last zero-based sub-test.
    static const BYTE kCounts[3] = {7, 7, 10};
    d.bTestStatus[set] = 1;
    d.bSubTestNo[set] = kCounts[set];
    d.bSMARTStatus[set] = 1;
    d.bDriveTestStatus = DRV_STATUS_PASS;
}
// sub is the zero-based sub-test where the set stopped, so 3 means that three came before it. The
// SMART status becomes 1 here, so a case that needs another value must write it after this call.
void Failed(DRV_INFO& d, BYTE set, BYTE sub, const ERROR_INFO& e) {
    d.bTestStatus[set] = 0;
    d.bSubTestNo[set] = sub;
    d.bSMARTStatus[set] = 1;
    d.stErrInfo[set] = e;
    d.bDriveTestStatus = DRV_STATUS_FAIL;
}

class ReportTest : public apptest::AppBench {
protected:
    ReportTest() {
        char tmpl[] = "/tmp/txvetra-report-XXXXXX";
        // mkdtemp fills in the X's in place, so the template must be a writable array. A fresh
        // directory lets files() list exactly what the program made.
        dir = mkdtemp(tmpl);
        pc.machine.setFileDirectory(dir);
        // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 mean December 1999, here two
        // seconds before midnight.
        std::tm t = {};
        t.tm_year = 99;
        t.tm_mon = 11;
        t.tm_mday = 31;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 58;
        pc.machine.clock().setStartTime(t);
    }
    ~ReportTest() override {
        for (const std::string& f : files()) std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }

    // The drive at a position as discovery records it; right-aligned serial.
    DRV_INFO& drive(BYTE pos, const char* model = "TAMBRIX TX-4000A                        ",
                    const char* serial = "            Q1R2S3T4", const char* fw = "TX1.05  ") {
        DRV_INFO& d = v.m_stDrvInfo[pos];
        SetText(d.sModelNo, sizeof d.sModelNo, model);
        SetText(d.sSerialNo, sizeof d.sSerialNo, serial);
        SetText(d.sFWRevNo, sizeof d.sFWRevNo, fw);
        d.bFlag = DRV_SUPPORTED;
        d.bSelectFlag = 1;
        d.bTestFlag = 1;
        return d;
    }

    std::set<std::string> files() const {
        std::set<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::string file(const std::string& name) const { return ReadFile(dir + "/" + name); }

    // Saves with the typist answering the message boxes; each box's message
    // row (row 12 for the short messages here) is kept in `boxes`.
    BYTE save(BYTE pos, std::initializer_list<std::vector<uint16_t>> answers = {{kEnter}}) {
        // Each inner list answers one box. The look is queued ahead of that box's keys, so the row
        // is copied while the box is still open. The vector is not emptied here: a second save in
        // the same test appends to it.
        for (const auto& keys : answers) {
            typist.look([this] { boxes.push_back(pc.text(12)); });
            for (uint16_t k : keys) typist.type({k});
        }
        const BYTE result = v.SaveTestResults(pos);
        EXPECT_TRUE(typist.done()) << "a message box the test expected was not shown";
        EXPECT_EQ(typist.forcedEscapes, 0);
        return result;
    }
    bool boxSays(size_t n, const std::string& text) const {
        return n < boxes.size() && boxes[n].find(text) != std::string::npos;
    }

    std::string dir;
    std::vector<std::string> boxes;
};

struct ReportCase {
    const char* name;
    std::function<void(DRV_INFO&, CVetra&)> setup;
    const char* expected;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportContents : public ReportTest, public ::testing::WithParamInterface<ReportCase> {};

// The record is copied after setup and before the save, so the final memcmp sees only what saving
// did. Comparing files() also shows that no second file was made.
TEST_P(ReportContents, MatchesTheExpectedFileByteForByte) {
    DRV_INFO& d = drive(0);
    GetParam().setup(d, v);
    const DRV_INFO before = d;

    EXPECT_EQ(save(0), 1);
    EXPECT_EQ(files(), std::set<std::string>{"Q1R2S3T4.vtr"});
    EXPECT_EQ(file("Q1R2S3T4.vtr"), Expected(GetParam().expected));
    EXPECT_TRUE(boxSays(0, "Q1R2S3T4.vtr Successfully Saved!.")) << boxes[0];
    EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0) << "the report must not change the record";
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ReportContents,
    ::testing::Values(
        ReportCase{"QuickPassedListsEveryTestUnderPassed",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       Passed(d, TEST_QUICK);
                   },
                   "report_quick_passed.txt"},
        ReportCase{"FailureAtTheFirstTestHasNoPassedPart",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       Failed(d, TEST_QUICK, 0,
                              Err(0x01, 0, 0, 0xA0, 0x00, 0x80, "Device Not Ready"));
                   },
                   "report_quick_failed_reset.txt"},
        ReportCase{"PowerSaveFailureShowsTheAddressAsCylinderHeadSector",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       Failed(d, TEST_QUICK, 2,
                              Err(0x3F, 0x34, 0x12, 0xA5, 0x04, 0x51, "Aborted Command"));
                   },
                   "report_quick_failed_powersave.txt"},
        ReportCase{"BufferFailureOfTheQuickSetShowsAnLba",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       // Error register and text are both empty: the command itself succeeded and
                       // only the comparison of the data failed.
                       Failed(d, TEST_QUICK, 3, Err(0x67, 0x45, 0x23, 0xE1, 0, 0x50, ""));
                   },
                   "report_quick_failed_buffer.txt"},
        ReportCase{"BufferFailureOfAComprehensiveSetShowsCylinderHeadSector",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_COMPRE);
                       // The sub-test number is the same as in the quick case before, yet the
                       // address form differs, so the number alone does not settle it.
                       Failed(d, TEST_COMPRE, 3, Err(0x3F, 0x34, 0x12, 0xA5, 0, 0x50, ""));
                   },
                   "report_compre_failed_buffer.txt"},
        ReportCase{"SmartThresholdAfterIdentifyCountsIdentifyAsPassed",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_QUICK);
                       // Stale registers of an earlier failure must not show.
                       Failed(d, TEST_QUICK, 1,
                              Err(0x11, 0x22, 0x33, 0xE0, 0x40, 0x51, "Uncorrectable Error"));
                       // These lines must follow Failed(), which has just stored SMART status 1.
                       // With the flag set, sub-test 1 is the one after which the SMART check
                       // failed, so it still counts as passed.
                       d.bSMARTErrFlag[TEST_QUICK] = 1;
                       d.bSMARTStatus[TEST_QUICK] = 3;
                   },
                   "report_quick_smart_threshold.txt"},
        ReportCase{"FinalSmartFailureLeavesNothingNotYetPerformed",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_COMPRE);
                       Failed(d, TEST_COMPRE, 6, Err(0, 0x4F, 0xC2, 0xA0, 0, 0x50, ""));
                       d.bSMARTErrFlag[TEST_COMPRE] = 1;
                       d.bSMARTStatus[TEST_COMPRE] = 0;
                   },
                   "report_compre_final_smart.txt"},
        ReportCase{"PerformanceFailureNamesNoTest",
                   [](DRV_INFO& d, CVetra&) {
                       apptest::ChooseSet(TEST_COMPRE);
                       Failed(d, TEST_COMPRE, 5, Err(0, 0, 0, 0xE0, 0, 0x50, ""));
                       // This flag separates the case from an ordinary failure of sub-test 5,
                       // which would be reported by name.
                       d.bPerfErrFlag[TEST_COMPRE] = 1;
                   },
                   "report_compre_performance.txt"},
        ReportCase{"FiveBadSectorsOfTheWriteSetEachGetTheirOwnLines",
                   [](DRV_INFO& d, CVetra& v) {
                       apptest::ChooseSet(TEST_COMPRE_WRITE);
                       Failed(d, TEST_COMPRE_WRITE, 5,
                              Err(0xFF, 0xFF, 0xFF, 0xEF, 0x10, 0x51, "ID Not Found"));
                       const ERROR_INFO list[5] = {
                           Err(0xA0, 0xF3, 0x01, 0xE0, 0x40, 0x51, "Uncorrectable Error"),
                           Err(0xA7, 0xF3, 0x01, 0xE0, 0x40, 0x51, "Uncorrectable Error"),
                           Err(0x00, 0xFF, 0xA0, 0xE0, 0x40, 0x51, "Uncorrectable Error"),
                           Err(0x00, 0xFF, 0xFF, 0xEF, 0x40, 0x51, "Uncorrectable Error"),
                           Err(0xFF, 0xFF, 0xFF, 0xEF, 0x10, 0x51, "ID Not Found"),
                       };
                       // Only the shared list is filled here, and m_bErrorCnt says how many
                       // entries count. The record's own error repeats the fifth entry.
                       std::memcpy(v.m_stMediaScanError, list, sizeof list);
                       v.m_bErrorCnt = 5;
                   },
                   "report_write_five_bad_sectors.txt"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Both records are filled before either is saved, so a report that took data from the wrong
// position would not match its file. The second drive's registers 0xE8, 0x03, 0x00, 0xE0 are LBA
// 0x3E8, or 1000.
TEST_F(ReportTest, TwoDrivesGiveTwoFilesEachWithItsOwnDrive) {
    choose(TEST_QUICK);
    Passed(drive(0), TEST_QUICK);
    DRV_INFO& second = drive(2, "TAMBRIX TX-8000B", "            77AB12CD", "TX2.00");
    Failed(second, TEST_QUICK, 4, Err(0xE8, 0x03, 0x00, 0xE0, 0x40, 0x51, "Uncorrectable Error"));

    EXPECT_EQ(save(0), 1);
    EXPECT_EQ(save(2), 1);
    EXPECT_EQ(files(), (std::set<std::string>{"Q1R2S3T4.vtr", "77AB12CD.vtr"}));
    EXPECT_EQ(file("Q1R2S3T4.vtr"), Expected("report_quick_passed.txt"));
    EXPECT_EQ(file("77AB12CD.vtr"), Expected("report_second_drive_outer_scan.txt"));
}

// The whole-area scan's list is shared by all drives; a later drive's scan
// must not replace the bad sectors in an earlier drive's report.
TEST_F(ReportTest, WriteSetListsTheBadSectorsOfItsOwnDrive) {
    choose(TEST_COMPRE_WRITE);
    DRV_INFO& d = drive(0);
    Failed(d, TEST_COMPRE_WRITE, 5, Err(0xFF, 0xFF, 0xFF, 0xEF, 0x10, 0x51, "ID Not Found"));
    // The drive's own list holds one sector and is marked as recorded. The report must use it even
    // though the shared list, filled below, has more entries.
    CVetra::DRIVE_SCAN_ERRORS& own = v.m_stDrvScanErrors[0];
    own.stError[0] = Err(0xA0, 0xF3, 0x01, 0xE0, 0x40, 0x51, "Uncorrectable Error");
    own.bErrorCnt = 1;
    own.bRecorded = 1;
    // What the next drive's scan left in the shared list.
    v.m_stMediaScanError[0] = Err(0x55, 0x44, 0x33, 0xE2, 0x40, 0x51, "Uncorrectable Error");
    v.m_stMediaScanError[1] = Err(0x56, 0x44, 0x33, 0xE2, 0x40, 0x51, "Uncorrectable Error");
    v.m_bErrorCnt = 2;

    EXPECT_EQ(save(0), 1);
    const std::string text = file("Q1R2S3T4.vtr");
    // The two absent strings are the shared entries, LBA 0x2334455 and 0x2334456, in the same
    // eight-digit form. If the report's number format changes, they must change too, or the
    // absence checks would pass whatever was written.
    EXPECT_NE(text.find("LBA Address      \t: 0001f3a0\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("02334455"), std::string::npos) << text;
    EXPECT_EQ(text.find("02334456"), std::string::npos) << text;
}

struct NameCase {
    const char* name;
    const char* serial;  // up to 20 characters; shorter ones end in NULs
    const char* file;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ReportFileNames : public ReportTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ReportFileNames, ComeFromTheLastEightPositionsOfTheSerialNumber) {
    choose(TEST_QUICK);
    DRV_INFO& d = drive(1);
    // The default serial must be cleared first, or a short one such as "X7Y" would be followed by
    // the old characters.
    std::memset(d.sSerialNo, 0, sizeof d.sSerialNo);
    std::memcpy(d.sSerialNo, GetParam().serial, std::strlen(GetParam().serial));
    Passed(d, TEST_QUICK);

    EXPECT_EQ(save(1), 1);
    EXPECT_EQ(files(), std::set<std::string>{GetParam().file});
    EXPECT_TRUE(boxSays(0, std::string(GetParam().file) + " Successfully Saved!.")) << boxes[0];
}

// A full 20-character serial keeps indexes 12 to 19. The eight positions are taken before spaces
// are dropped: "         AB12 C  D 3" ends in "2 C  D 3", which gives "2CD3" and does not reach
// back for more. Slashes, backslashes, control and non-ASCII bytes become underscores, as do dots
// when nothing else is left. The split literal keeps C from being read as a digit of the hex
// escape before it.
INSTANTIATE_TEST_SUITE_P(
    Serials, ReportFileNames,
    ::testing::Values(
        NameCase{"RightAligned", "            Q1R2S3T4", "Q1R2S3T4.vtr"},
        NameCase{"LongerThanEightKeepsTheEnd", "ABCDEFGHIJKLMNOPQRST", "MNOPQRST.vtr"},
        NameCase{"SpacesAmongTheLastEightAreSkipped", "         AB12 C  D 3", "2CD3.vtr"},
        NameCase{"ShorterThanEight", "X7Y", "X7Y.vtr"},
        NameCase{"PaddedAtItsEndGivesNoBase", "ABCDEFGH1234        ", ".vtr"},
        NameCase{"SlashesCannotLeaveTheDirectory", "        ../../etc/pw", "._etc_pw.vtr"},
        NameCase{"Backslash", "            AB\\CD\\EF", "AB_CD_EF.vtr"},
        NameCase{"ControlAndNonAsciiBytes", "            A\tB\x1b" "C\x7f\xff", "A_B_C__.vtr"},
        NameCase{"OnlyDots", "                  ..", "__.vtr"},
        NameCase{"DotsAmongOtherCharactersStay", "           SN.12..34", "N.12..34.vtr"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// The expected file of a passed quick set for the drive at position 0.
class ReportFailures : public ReportTest {
protected:
    ReportFailures() {
        choose(TEST_QUICK);
        Passed(drive(0), TEST_QUICK);
    }
};

TEST_F(ReportFailures, WriteProtectedDiskAnsweredNoShowsTheCreateFailure) {
    // 'c' makes one file creation fail. Tab moves off the preselected answer, so the retry is
    // declined, and the second box reports the failure without the drive's file name.
    pc.machine.injectFileError('c', EROFS, 1);
    const DRV_INFO before = v.m_stDrvInfo[0];

    EXPECT_EQ(save(0, {{kTab, kEnter}, {kEnter}}), 0);
    EXPECT_TRUE(boxSays(0, "Disk is write-protected. Retry?")) << boxes[0];
    EXPECT_TRUE(boxSays(1, "Failed to save Test Results File")) << boxes[1];
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(std::memcmp(&before, &v.m_stDrvInfo[0], sizeof before), 0);
    EXPECT_EQ(pc.machine.critErrHandler(), &handler) << "the handler stays installed";
}

TEST_F(ReportFailures, WriteProtectedDiskRetriedWritesTheWholeReport) {
    // The first attempt uses up the error, so accepting the retry with Enter lets the second
    // attempt succeed within the same save.
    pc.machine.injectFileError('c', EROFS, 1);

    EXPECT_EQ(save(0, {{kEnter}, {kEnter}}), 1);
    EXPECT_TRUE(boxSays(0, "Disk is write-protected. Retry?")) << boxes[0];
    EXPECT_TRUE(boxSays(1, "Q1R2S3T4.vtr Successfully Saved!.")) << boxes[1];
    EXPECT_EQ(file("Q1R2S3T4.vtr"), Expected("report_quick_passed.txt"));
}

TEST_F(ReportFailures, FullDiskIsReportedAtTheCloseAndASecondSaveIsComplete) {
    // 'w' makes a write fail. No retry box is expected for a full disk: the single queued answer
    // closes the final message.
    pc.machine.injectFileError('w', ENOSPC, 1);
    const DRV_INFO before = v.m_stDrvInfo[0];

    EXPECT_EQ(save(0), 0);
    EXPECT_TRUE(boxSays(0, "Failed to save Q1R2S3T4.vtr !")) << boxes[0];
    EXPECT_EQ(files(), std::set<std::string>{"Q1R2S3T4.vtr"}) << "the partial file stays";
    EXPECT_EQ(std::memcmp(&before, &v.m_stDrvInfo[0], sizeof before), 0);

    // Nothing of the results is lost: with room on the disk again the
    // report is written in full.
    boxes.clear();
    // The partial file still exists under the same name. Byte equality shows that the new report
    // replaces it and is not appended to it.
    EXPECT_EQ(save(0), 1);
    EXPECT_EQ(file("Q1R2S3T4.vtr"), Expected("report_quick_passed.txt"));
}

TEST_F(ReportFailures, FailingCloseIsReportedWithTheFileName) {
    // 'x' makes the close fail. Unlike the full disk, this error first offers a retry; once that
    // is declined, the second box names the file.
    pc.machine.injectFileError('x', EIO, 1);

    EXPECT_EQ(save(0, {{kTab, kEnter}, {kEnter}}), 0);
    EXPECT_TRUE(boxSays(0, "Device Write Fault. Retry?")) << boxes[0];
    EXPECT_TRUE(boxSays(1, "Failed to save Q1R2S3T4.vtr !")) << boxes[1];
}

}  // namespace
