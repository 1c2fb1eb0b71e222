// The result record on the drive: its bytes in the sector at N - 10, the
// window that shows it again, and the paths without a record.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"
#include "tests/support/screen_text.h"

namespace {

using namespace testpc;
using apptest::HookedDrive;

// Has to match the sectors= value in kDrive, because the tests look for the record at kSectors -
// 10, sector 2099990. UnreadableRecordIsReported spells that number out in its bad= option, so a
// new size means changing all three.
constexpr uint32_t kSectors = 2100000;
const std::string kDrive =
    "sim,sectors=2100000,seek=30,model=TAMBRIX TX-4000A,serial=SQ0001,firmware=TX1.05";

using Sector = std::array<uint8_t, 512>;

// Goes to the medium directly, so looking at a sector sends the drive no command that a test's
// onCommand hook would count. The check is an EXPECT because gtest's ASSERT macros need a function
// that returns void.
Sector ReadSector(HookedDrive& d, uint32_t lba) {
    Sector s{};
    EXPECT_EQ(d.drive().media().read(lba, 1, s.data()), 1u);
    return s;
}

// A row of the log window (columns 9 to 75) from texts at their columns.
std::string Row(std::initializer_list<std::pair<int, std::string>> parts) {
    // Column x lands at index x - 9, so a text at column 27 starts at index 18. Each text
    // overwrites as many blanks as it is long, which keeps the row at 67 characters as long as the
    // text ends by column 75; a longer one would grow the row and never equal a seenRow.
    std::string row(67, ' ');
    for (const auto& [x, text] : parts) row.replace(size_t(x - 9), text.size(), text);
    return row;
}

class DriveLogTest : public apptest::AppBench {
protected:
    DriveLogTest() {
        std::tm t = {};
        // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 mean December 1999. The fixed
        // start lets the window cases expect 12/25/1999 and 14:05:09 as plain text.
        t.tm_year = 99;
        t.tm_mon = 11;
        t.tm_mday = 25;
        t.tm_hour = 14;
        t.tm_min = 5;
        t.tm_sec = 9;
        pc.machine.clock().setStartTime(t);
    }

    // The record of a set with write as the dispatch loop has it before it
    // writes the log.
    void result(BYTE pos, BYTE status, uint32_t lba, BYTE sts, BYTE err) {
        DRV_INFO& d = v.m_stDrvInfo[pos];
        d.bDriveTestStatus = status;
        ERROR_INFO& e = d.stErrInfo[TEST_COMPRE_WRITE];
        // The address is split low byte first over SN, CL and CH, and its top four bits share DH
        // with the 0xE0 bits. 0xABCDEF1 becomes F1, DE, BC and EA; bits above the 28th are
        // dropped.
        e.bRSnReg = BYTE(lba);
        e.bRClReg = BYTE(lba >> 8);
        e.bRChReg = BYTE(lba >> 16);
        e.bRDhReg = BYTE(0xE0 | ((lba >> 24) & 0x0F));
        e.bRStatusReg = sts;
        e.bRErrorReg = err;
    }

    // Shows drive pos's log; `seen` holds the screen while the program
    // waited for the key that closes it.
    void show(BYTE pos, uint16_t closeKey = kEnter) {
        // The screen has to be copied while the program waits for a key, because the window may be
        // gone once ReadAndDisplayLog returns. Clearing both members first means that a repeated
        // call leaves just the latest screen.
        typist.look([this] {
            rows.clear();
            for (int y = 1; y <= 25; ++y) rows.push_back(pc.text(y));
            seen.clear();
            for (const std::string& r : rows) seen += r + '\n';
        });
        // Goes behind keys the test has typed itself, so a test can put other keys in front of the
        // closing one.
        typist.type({closeKey});
        v.ReadAndDisplayLog(pos);
        EXPECT_TRUE(typist.done());
        EXPECT_EQ(typist.forcedEscapes, 0);
    }
    // Screen rows count from 1 and the vector from 0. The cut from index 8 covers columns 9 to 75,
    // the same 67 characters Row builds, so a comparison also proves the blanks. Without a
    // captured screen, at() throws.
    std::string seenRow(int y) const { return rows.at(size_t(y - 1)).substr(8, 67); }

    std::vector<std::string> rows;
    std::string seen;  // all rows, each ended by a line feed
};

TEST_F(DriveLogTest, RecordAfterAPassedWriteSetHoldsTheSetsLastRegisters) {
    HookedDrive& drive = attach(0, kDrive);
    choose(TEST_COMPRE_WRITE);
    v.m_pWriteBufPtr[25] = 0xA5;  // reserved bytes keep what the buffer held
    ASSERT_EQ(v.CompreRWTest(0, 1, 1), 1);
    v.m_stDrvInfo[0].bDriveTestStatus = DRV_STATUS_PASS;
    // Planted a second time, so that the check of byte 25 does not depend on what the write set
    // did to the buffer.
    v.m_pWriteBufPtr[25] = 0xA5;

    ASSERT_EQ(v.WriteLogFile(0), 1);
    // Taken from the clock right after the write, so the test need not know how long the set took.
    // Keep these reads next to WriteLogFile: if the second changes in between, the comparison
    // below fails.
    const plat::RtcDate date = plat::rtcDate();
    const plat::RtcTime time = plat::rtcTime();
    const ERROR_INFO& e = v.m_stDrvInfo[0].stErrInfo[TEST_COMPRE_WRITE];
    const Sector s = ReadSector(drive, kSectors - 10);

    const auto bytes = [&s](size_t at, size_t n) {
        return std::string(reinterpret_cast<const char*>(s.data()) + at, n);
    };
    // The explicit length keeps the zero byte in the expected string; built from the literal alone
    // it would end after four characters. The serial and firmware checks below need it for the
    // same reason.
    EXPECT_EQ(bytes(0, 5), std::string("TXVE\0", 5));
    // The 16 characters of the model are padded with blanks to 20. No zero follows them, since
    // byte 25 is the reserved one.
    EXPECT_EQ(bytes(5, 20), "TAMBRIX TX-4000A    ");
    EXPECT_EQ(s[25], 0xA5);
    EXPECT_EQ(bytes(26, 21), std::string("SQ0001              \0", 21));
    EXPECT_EQ(bytes(48, 9), std::string("TX1.05  \0", 9));
    EXPECT_EQ((std::vector<uint8_t>(s.begin() + 60, s.begin() + 67)),
              (std::vector<uint8_t>{date.day, date.month, date.century, date.year, time.hour,
                                    time.minute, time.second}));
    // The clock delivers BCD, so the 19 of 1999 is 0x19 and not decimal 19. The record stores
    // these bytes unconverted.
    EXPECT_EQ(date.century, 0x19);
    // The address is stored high byte first, the reverse of the order in which result() fills the
    // registers, and without the upper half of DH. Status is at byte 71, error at 72, and byte 73
    // is 0 for a passed drive.
    EXPECT_EQ((std::vector<uint8_t>(s.begin() + 67, s.begin() + 74)),
              (std::vector<uint8_t>{uint8_t(e.bRDhReg & 0x0F), e.bRChReg, e.bRClReg, e.bRSnReg,
                                    0x50, 0x00, 0x00}));
    EXPECT_EQ(e.bRStatusReg, 0x50);
    // ASSERT stops at the first wrong byte instead of reporting up to 438 of them.
    for (int n = 74; n < 512; ++n) ASSERT_EQ(s[size_t(n)], 0xFF) << "filler byte " << n;

    show(0);
    EXPECT_EQ(seenRow(14), Row({{9, "Error LBA       : "}, {27, "N/A"}}));
    EXPECT_EQ(seenRow(15), Row({{9, "Error Status    : "}, {27, "(00) - No Error"}}));
    // Only the label is compared, because the value depends on how far the clock ran during the
    // write set.
    EXPECT_EQ(seenRow(16).substr(0, 18), "Completion Date : ");
    EXPECT_EQ(seenRow(13), Row({{9, "Test Result     : "}, {27, "Passed"}}));
}

// One set of registers to store and the window it must produce. The test indexes rows without a
// bounds check, so every case needs all eight entries.
struct WindowCase {
    const char* name;
    BYTE status;  // drive test status
    uint32_t lba;
    BYTE sts, err;
    std::vector<std::string> rows;  // rows 10 to 17
    uint8_t statusAttr;             // of the value on row 15
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of WindowCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class LogWindows : public DriveLogTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(LogWindows, ShowTheRecordInEitherLayout) {
    const WindowCase& c = GetParam();
    attach(0, kDrive);
    // Characters 21 to 40 of the model never reach the record; spaces
    // anywhere in the serial number are dropped.
    DRV_INFO& d = v.m_stDrvInfo[0];
    // The 40 bytes are 39 characters and the literal's zero, and the first 20 end exactly after
    // XYZ. kModelRow matches only if WriteLogFile takes model and serial number from m_stDrvInfo
    // and not from what the drive reports.
    std::memcpy(d.sModelNo, "TAMBRIX TX-4000A-XYZ and more text here", 40);
    std::memcpy(d.sSerialNo, "  SN 12 34      AB  ", 20);
    result(0, c.status, c.lba, c.sts, c.err);
    ASSERT_EQ(v.WriteLogFile(0), 1);

    show(0, kEsc);
    for (int y = 10; y <= 17; ++y) EXPECT_EQ(seenRow(y), c.rows[size_t(y - 10)]) << "row " << y;
    EXPECT_NE(seen.find(" LOG RESULTS FROM DRIVE "), std::string::npos);
    EXPECT_TRUE(pc.attrsAre(9, 10, 25, 10, 0x71));
    EXPECT_TRUE(pc.attrsAre(9, 11, 26, 17, 0x71));
    EXPECT_TRUE(pc.attrsAre(47, 11, 59, 11, 0x71));
    EXPECT_TRUE(pc.attrsAre(27, 11, 46, 11, 0x7F));
    // Nine cells from column 27 lie inside even the shortest status text, "(00) - No Error", which
    // has 15 characters.
    EXPECT_TRUE(pc.attrsAre(27, 15, 27 + 8, 15, c.statusAttr));
    EXPECT_EQ(pc.text(25, 2, 27), "ENTER or ESC   To continue");
}

// The 20 characters of the model fill columns 27 to 46, right up to the next label. The serial
// number at column 60 is index 51 of a seenRow, the offset used for the two-drive test.
const std::string kModelRow = Row({{9, "Model Number    : "},
                                   {27, "TAMBRIX TX-4000A-XYZ"},
                                   {47, "Serial No. : "},
                                   {60, "SN1234AB"}});

// The pass or fail status decides only the word in row 13; the other rows follow the registers.
// Error byte 00 reads "No Error" beside status 0x50 but "Unknown Error" beside 0x58. The error
// byte is matched as a whole: 40 has a text, 41 has none although it contains the same bit.
// Addresses are seven lower-case hex digits, so 0x123456 shows as 0123456.
INSTANTIATE_TEST_SUITE_P(
    Records, LogWindows,
    ::testing::Values(
        WindowCase{"PassedRecord", DRV_STATUS_PASS, 0, 0x50, 0x00,
                   {Row({{9, "TXVETRA ver. 2.50"}}), kModelRow,
                    Row({{9, "Firmware Rev.   : "}, {27, "TX1.05"}}),
                    Row({{9, "Test Result     : "}, {27, "Passed"}}),
                    Row({{9, "Error LBA       : "}, {27, "N/A"}}),
                    Row({{9, "Error Status    : "}, {27, "(00) - No Error"}}),
                    Row({{9, "Completion Date : "}, {27, "12/25/1999"}}),
                    Row({{9, "Completion Time : "}, {27, "14:05:09"}})},
                   0x7F},
        WindowCase{"UncorrectableError", DRV_STATUS_FAIL, 0x123456, 0x51, 0x40,
                   {Row({{9, "TXVETRA ver. 2.50"}}), kModelRow,
                    Row({{9, "Firmware Rev.   : "}, {27, "TX1.05"}}),
                    Row({{9, "Test Result     : "}, {27, "Failed"}}),
                    Row({{9, "Error LBA       : "}, {27, "0123456"}}),
                    Row({{9, "Error Status    : "}, {27, "(40) - Uncorrectable Error"}}),
                    Row({{9, "Error Date      : "}, {27, "12/25/1999"}}),
                    Row({{9, "Error Time      : "}, {27, "14:05:09"}})},
                   0x74},
        WindowCase{"ErrorBitsWithoutTheirOwnText", DRV_STATUS_FAIL, 0xABCDEF1, 0x51, 0x41,
                   {Row({{9, "TXVETRA ver. 2.50"}}), kModelRow,
                    Row({{9, "Firmware Rev.   : "}, {27, "TX1.05"}}),
                    Row({{9, "Test Result     : "}, {27, "Failed"}}),
                    Row({{9, "Error LBA       : "}, {27, "abcdef1"}}),
                    Row({{9, "Error Status    : "}, {27, "(41) - Unknown Error"}}),
                    Row({{9, "Error Date      : "}, {27, "12/25/1999"}}),
                    Row({{9, "Error Time      : "}, {27, "14:05:09"}})},
                   0x74},
        // A passed drive whose last command did not end with status 0x50
        // gets the error layout all the same.
        WindowCase{"PassedWithAnotherStatus", DRV_STATUS_PASS, 0, 0x58, 0x00,
                   {Row({{9, "TXVETRA ver. 2.50"}}), kModelRow,
                    Row({{9, "Firmware Rev.   : "}, {27, "TX1.05"}}),
                    Row({{9, "Test Result     : "}, {27, "Passed"}}),
                    Row({{9, "Error LBA       : "}, {27, "0000000"}}),
                    Row({{9, "Error Status    : "}, {27, "(00) - Unknown Error"}}),
                    Row({{9, "Error Date      : "}, {27, "12/25/1999"}}),
                    Row({{9, "Error Time      : "}, {27, "14:05:09"}})},
                   0x74}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(DriveLogTest, OtherKeysKeepTheWindowOpen) {
    HookedDrive& drive = attach(0, kDrive);
    result(0, DRV_STATUS_PASS, 0, 0x50, 0);
    ASSERT_EQ(v.WriteLogFile(0), 1);
    // Counted after the write, so that resets made while storing the record do not add to the one
    // expected from the reader.
    const int resets = drive.softResets;

    // If one of these closed the window, the Enter queued behind them by show() would remain
    // unread and its done() check would fail.
    typist.type({key('a'), kF1, kTab});
    show(0, kEnter);
    EXPECT_EQ(seenRow(13), Row({{9, "Test Result     : "}, {27, "Passed"}}));
    EXPECT_EQ(drive.softResets, resets + 1) << "the reader ends with a soft reset";
}

TEST_F(DriveLogTest, OnlyTheFirstAndFourthSignatureBytesAreCompared) {
    HookedDrive& drive = attach(0, kDrive);
    Sector s{};
    // Bytes 1, 2 and 4 differ from the "TXVE" and zero that the writer stores, yet the record must
    // still be accepted.
    std::memcpy(s.data(), "TxyE\x07", 5);
    s[71] = 0x50;
    // Result byte 1 must read as Failed even though byte 71 holds the status of a good command.
    s[73] = 1;
    drive.drive().media().write(kSectors - 10, 1, s.data());

    show(0);
    EXPECT_NE(seen.find(" LOG RESULTS FROM DRIVE "), std::string::npos);
    EXPECT_EQ(seenRow(13), Row({{9, "Test Result     : "}, {27, "Failed"}}));
}

TEST_F(DriveLogTest, DriveWithoutARecordSaysSoAndGetsItsScreenBack) {
    HookedDrive& drive = attach(0, kDrive);
    // Every cell gets a visible character and an unusual attribute, so any cell the message fails
    // to restore shows up in the comparisons below.
    paintScreen(pc, 'x', 0x1E);
    const std::string before = screenText(pc, 1, 1, 80, 25);


    show(0);
    EXPECT_NE(seen.find(" NO LOG FILE PRESENT!"), std::string::npos) << seen;
    EXPECT_NE(seen.find("ERROR"), std::string::npos);
    EXPECT_EQ(screenText(pc, 1, 1, 80, 25), before);
    EXPECT_TRUE(pc.attrsAre(1, 1, 80, 25, 0x1E));
    EXPECT_EQ(drive.softResets, 1);
}

TEST_F(DriveLogTest, UnreadableRecordIsReported) {
    struct Case {
        const char* fault;
        int reads;  // of the record's sector
    };
    // A drive that does not identify has no known end, so its record is
    // not looked for anywhere.
    for (const Case c : {Case{",bad=2099990", 2}, Case{",abort=EC", 0}}) {
        SCOPED_TRACE(c.fault);
        HookedDrive& drive = attach(0, kDrive + c.fault);
        int reads = 0;
        drive.onCommand = [&reads](const HookedDrive::Command& cmd) {
            // 0x20 is READ SECTORS. Returning the opcode unchanged lets the command run, so the
            // hook only counts.
            if (cmd.opcode == 0x20) ++reads;
            return cmd.opcode;
        };

        show(0);
        EXPECT_NE(seen.find("Error Reading Log!"), std::string::npos) << seen;
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(drive.softResets, 1);
    }
}

TEST_F(DriveLogTest, WriterRetriesOnceAndReportsTwoFailures) {
    struct Case {
        int rejected;  // writes of the record the drive refuses
        BYTE result;
        int attempts;
    };
    // One refusal is made good by the second attempt, two refusals end in result 0 without a third
    // attempt, and a write accepted at once is not repeated.
    for (const Case c : {Case{1, 1, 2}, Case{2, 0, 2}, Case{0, 1, 1}}) {
        SCOPED_TRACE(c.rejected);
        HookedDrive& drive = attach(0, kDrive);
        int attempts = 0;
        drive.onCommand = [&attempts, c](const HookedDrive::Command& cmd) -> uint8_t {
            if (cmd.opcode != 0x30 || cmd.lba() != kSectors - 10) return cmd.opcode;
            // The drive carries out the opcode returned here, and 0x00 is NOP, which ATA drives
            // abort. With rejected = 1 the first attempt compares 1 <= 1 and is replaced; the
            // second compares 2 <= 1 and goes through as 0x30.
            return ++attempts <= c.rejected ? 0x00 : cmd.opcode;
        };
        result(0, DRV_STATUS_FAIL, 0x123456, 0x51, 0x40);

        EXPECT_EQ(v.WriteLogFile(0), c.result);
        EXPECT_EQ(attempts, c.attempts);
        const Sector s = ReadSector(drive, kSectors - 10);
        // The signature must be on the medium exactly when success was reported. This relies on
        // attach starting each pass without the record of the pass before.
        EXPECT_EQ(s[0] == 'T' && s[3] == 'E', c.result == 1);
    }

    HookedDrive& silent = attach(0, kDrive + ",abort=EC");
    int writes = 0;
    silent.onCommand = [&writes](const HookedDrive::Command& cmd) {
        // Counts writes to any sector, because a wrong guess at the drive's end could put the
        // record anywhere.
        writes += cmd.opcode == 0x30;
        return cmd.opcode;
    };
    EXPECT_EQ(v.WriteLogFile(0), 0) << "a drive that does not identify has no known end";
    EXPECT_EQ(writes, 0);
}

// Each drive's record sits at its own N - 10, whichever drive was
// identified last; a slave's record is on the slave.
TEST_F(DriveLogTest, DrivesOfDifferentSizeEachKeepTheirOwnRecord) {
    HookedDrive& master = attach(0, kDrive);
    HookedDrive& slave =
        attach(1, "sim,sectors=3000000,seek=30,model=TAMBRIX TX-6000A,serial=SL0002");
    result(0, DRV_STATUS_PASS, 0, 0x50, 0);
    result(1, DRV_STATUS_FAIL, 0x123456, 0x51, 0x40);

    // Makes the master the drive identified last, so a writer that used the latest size would put
    // the slave's record at 2099990 instead of 2999990. The check of that sector on the slave,
    // further down, would then fail.
    ASSERT_EQ(v.IdentDev(0), 1);
    v.GetIdenInfo();
    ASSERT_EQ(v.WriteLogFile(1), 1);
    EXPECT_EQ(ReadSector(slave, 3000000 - 10)[0], 'T');
    EXPECT_NE(ReadSector(master, kSectors - 10)[0], 'T');

    ASSERT_EQ(v.WriteLogFile(0), 1);
    EXPECT_EQ(ReadSector(master, kSectors - 10)[0], 'T');
    EXPECT_NE(ReadSector(slave, kSectors - 10)[0], 'T');

    // The slave identified last, the master's record is read; and the
    // other way round.
    show(0);
    // Six characters and ten blanks fill columns 60 to 75, the rest of the row. The serial number
    // proves which drive the record came from.
    EXPECT_EQ(seenRow(11).substr(51), std::string("SQ0001").append(10, ' ')) << seenRow(11);
    EXPECT_EQ(seenRow(13), Row({{9, "Test Result     : "}, {27, "Passed"}}));
    ASSERT_EQ(v.IdentDev(0), 1);
    v.GetIdenInfo();
    show(1);
    EXPECT_EQ(seenRow(11).substr(51), std::string("SL0002").append(10, ' ')) << seenRow(11);
    EXPECT_EQ(seenRow(14), Row({{9, "Error LBA       : "}, {27, "0123456"}}));
}

}  // namespace
