// The F10 abort question, the real-time-clock reader and the DOS
// critical-error handler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/vetra.h"
#include "platform/platform.h"
#include "tests/support/poll_typist.h"
#include "tests/support/vetra_fixture.h"

namespace {

using namespace testpc;

// Text mode holds two bytes a cell, the character and then its attribute: 4000 bytes for 80 by 25.
constexpr size_t kScreenBytes = 80 * 25 * 2;

// Fills the screen with cells that all differ from their neighbours, so a
// restore that misses or shifts anything shows.
std::vector<uint8_t> paintScreen(TestMachine& pc) {
    uint8_t* video = pc.machine.console().video();
    // Characters repeat after 90 cells ('!' to 'z') and attributes after 111 (0x10 to 0x7E). The
    // pair repeats only after 3330 cells, so all 2000 on the screen are different.
    for (size_t i = 0; i < kScreenBytes / 2; ++i) {
        video[2 * i] = uint8_t('!' + i % 90);
        video[2 * i + 1] = uint8_t(0x10 + i % 0x6F);
    }
    // The copy is what later comparisons start from, so tests must take it before the code under
    // test draws.
    return std::vector<uint8_t>(video, video + kScreenBytes);
}

std::vector<uint8_t> screen(TestMachine& pc) {
    const uint8_t* video = pc.machine.console().video();
    return std::vector<uint8_t>(video, video + kScreenBytes);
}

// ---- StopKeyPressed

TEST(StopKey, NoKeyWaitingReturnsAtOnceAndDrawsNothing) {
    VetraBench bench;
    PollTypist typist(bench.pc);
    const auto before = paintScreen(bench.pc);
    EXPECT_EQ(bench.vetra.StopKeyPressed(), 0);
    // One poll is the whole budget: the call has to look once and return rather than wait for a
    // key.
    EXPECT_EQ(typist.polls, 1);
    EXPECT_EQ(screen(bench.pc), before);
}

TEST(StopKey, KeysOtherThanF10AreSwallowed) {
    struct Case {
        const char* psName;
        uint16_t nKey;
    };
    // A key is a 16-bit code with the scan code in the high byte. The last case has the scan code
    // of F10, 0x44, but a non-zero low byte, so testing the high byte alone would wrongly open the
    // question.
    const Case cases[] = {
        {"letter", key('a')}, {"ESC", kEsc},   {"ENTER", kEnter},
        {"arrow", kLeft},     {"F1", kF1},     {"F10 with an ASCII byte", uint16_t(0x4400 | 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        // A new bench for each case keeps a key left over from one case out of the next.
        VetraBench bench;
        PollTypist typist(bench.pc);
        const auto before = paintScreen(bench.pc);
        bench.pc.machine.pushKey(c.nKey);
        EXPECT_EQ(bench.vetra.StopKeyPressed(), 0);
        EXPECT_EQ(bench.pc.machine.keysBuffered(), 0u) << "the key stays in the buffer";
        EXPECT_EQ(screen(bench.pc), before);
    }
}

TEST(StopKey, QuestionShowsItsStatusLineAndBox) {
    VetraBench bench;
    PollTypist typist(bench.pc);
    paintScreen(bench.pc);
    // Checks inside a hook pass silently if the hook never runs; this flag, tested at the end,
    // rules that out.
    bool bLooked = false;
    typist.beforeAnswer = [&] {
        bLooked = true;
        TestMachine& pc = bench.pc;
        // Columns count from 1, so ENTER fills 2 to 6, Yes 8 to 10, ESC 15 to 17 and No 19 to 20.
        // Keys are red on grey (0x74), their meanings black on grey (0x70). Note the argument
        // orders: text takes the row first, attrsAre takes column before row.
        EXPECT_EQ(pc.text(25, 1, 22), " ENTER Yes    ESC No  ");
        EXPECT_TRUE(pc.attrsAre(2, 25, 6, 25, 0x74));
        EXPECT_TRUE(pc.attrsAre(8, 25, 10, 25, 0x70));
        EXPECT_TRUE(pc.attrsAre(15, 25, 17, 25, 0x74));
        EXPECT_TRUE(pc.attrsAre(19, 25, 20, 25, 0x70));
        // A 30-character question in a grey box, blue text, Yes and No.
        EXPECT_EQ(pc.text(12, 26, 55), "Are you sure you want to quit?");
        EXPECT_TRUE(pc.attrsAre(26, 12, 55, 12, 0x71));
        EXPECT_EQ(pc.text(14, 33, 35), "Yes");
        EXPECT_EQ(pc.text(14, 45, 46), "No");
    };
    // F10 goes straight into the buffer so that the first look finds it; ENTER is left to the
    // typist, which gives it once the question waits for an answer.
    bench.pc.machine.pushKey(kF10);
    typist.answer({kEnter});
    EXPECT_EQ(bench.vetra.StopKeyPressed(), 1);
    EXPECT_TRUE(bLooked);
}

TEST(StopKey, AnswersRestoreTheScreenExactly) {
    struct Case {
        const char* psName;
        std::initializer_list<uint16_t> answers;
        BYTE bResult;
    };
    // Yes is preselected, so ENTER alone returns 1. Right or TAB moves to No, and Left moves back
    // again.
    const Case cases[] = {
        {"Yes", {kEnter}, 1},
        {"No by arrow", {kRight, kEnter}, 0},
        {"No by TAB", {kTab, kEnter}, 0},
        {"ESC", {kEsc}, 0},
        {"back to Yes", {kRight, kLeft, kEnter}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psName);
        VetraBench bench;
        PollTypist typist(bench.pc);
        const auto before = paintScreen(bench.pc);
        bench.pc.machine.pushKey(kF10);
        typist.answer(c.answers);
        EXPECT_EQ(bench.vetra.StopKeyPressed(), c.bResult);
        EXPECT_EQ(screen(bench.pc), before);
        // The caller, not the question, sets the abort flags.
        EXPECT_EQ(bench.vetra.m_bAbortFlag, 0);
    }
}

TEST(StopKey, WithoutMemoryForTheCopyStillAsksAndLeavesTheQuestion) {
    VetraBench bench;
    PollTypist typist(bench.pc);
    paintScreen(bench.pc);
    // With this allocation refused there is no saved screen to put back. The question and its
    // status line therefore remain after the call, where the last two checks read them.
    bench.pc.machine.failAllocationAt(1);
    bench.pc.machine.pushKey(kF10);
    typist.answer({kEnter});
    EXPECT_EQ(bench.vetra.StopKeyPressed(), 1);
    EXPECT_EQ(bench.pc.text(12, 26, 55), "Are you sure you want to quit?");
    EXPECT_EQ(bench.pc.text(25, 2, 6), "ENTER");
}

// ---- GetRealTimeClock

struct ClockMembers {
    // The braces in start, stop and current reject narrowing, so these widths have to hold every
    // value of the CVetra members they copy.
    int8_t day, month;
    int16_t year;
    int8_t hour, minute, second;
};

// The three readers share one signature so that the mode table below can hold them as function
// pointers.
ClockMembers start(const CVetra& v) {
    return {v.m_bStartDay, v.m_bStartMonth, v.m_nStartYear,
            v.m_bStartHour, v.m_bStartMinute, v.m_bStartSecond};
}
ClockMembers stop(const CVetra& v) {
    return {v.m_bStopDay, v.m_bStopMonth, v.m_nStopYear,
            v.m_bStopHour, v.m_bStopMinute, v.m_bStopSecond};
}
ClockMembers current(const CVetra& v) {
    return {v.m_bCurrentDay, v.m_bCurrentMonth, v.m_nCurrentYear,
            v.m_bCurrentHour, v.m_bCurrentMinute, v.m_bCurrentSecond};
}

bool same(const ClockMembers& a, const ClockMembers& b) {
    // Compared member by member because the seven bytes of data are padded to an even size, and
    // memcmp would also compare the padding.
    return a.day == b.day && a.month == b.month && a.year == b.year && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so December 1999 becomes 99 and 11.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value leaves it to mktime to work out whether summer time applies.
    t.tm_isdst = -1;
    return t;
}

TEST(RealTimeClock, StoresPackedBcdInTheMembersOfItsMode) {
    const ClockMembers none = {0, 0, 0, 0, 0, 0};
    // Packed BCD gives each decimal digit four bits: day 25 is stored as 0x25, not 0x19, and
    // minute 5 as 0x05.
    const ClockMembers christmas = {0x25, 0x12, 0x1999, 0x14, 0x05, 0x09};
    struct Case {
        BYTE bMode;
        ClockMembers (*read)(const CVetra&);
    };
    const Case cases[] = {{0, start}, {1, stop}, {2, current}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bMode));
        VetraBench bench;
        bench.pc.machine.clock().setStartTime(localTime(1999, 12, 25, 14, 5, 9));
        bench.vetra.GetRealTimeClock(c.bMode);
        // All three groups are read after each call, so a mode that also wrote into another mode's
        // members would fail here.
        for (const Case& other : cases)
            EXPECT_TRUE(same(other.read(bench.vetra), other.bMode == c.bMode ? christmas : none))
                << "members of mode " << int(other.bMode);
    }
}

TEST(RealTimeClock, OtherModesStoreNothing) {
    VetraBench bench;
    bench.pc.machine.clock().setStartTime(localTime(1999, 12, 25, 14, 5, 9));
    // 3 is the first value past the known modes and 255 the largest a BYTE can hold.
    bench.vetra.GetRealTimeClock(3);
    bench.vetra.GetRealTimeClock(255);
    const ClockMembers none = {0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(same(start(bench.vetra), none));
    EXPECT_TRUE(same(stop(bench.vetra), none));
    EXPECT_TRUE(same(current(bench.vetra), none));
}

TEST(RealTimeClock, CenturyGoesIntoTheHighByteOfTheYear) {
    VetraBench bench;
    // In 2000 the two-digit year is 00, so the whole stored value, 0x2000, comes from the century
    // byte.
    bench.pc.machine.clock().setStartTime(localTime(2000, 1, 1, 0, 0, 0));
    bench.vetra.GetRealTimeClock(2);
    EXPECT_EQ(bench.vetra.m_nCurrentYear, 0x2000);
    EXPECT_EQ(bench.vetra.m_bCurrentDay, 0x01);
    EXPECT_EQ(bench.vetra.m_bCurrentMonth, 0x01);
}

// ---- handler

// Runs the handler for errval with the given answers; the message row's
// text and attribute where the message starts come back through the refs.
int runHandler(int errval, std::initializer_list<uint16_t> answers, std::string& sRow12,
               std::string& sTitleRow, uint8_t& bMsgAttr, const char* psMsg) {
    VetraBench bench;
    PollTypist typist(bench.pc);
    typist.answer(answers);
    // The row is read while the question still waits; after the handler returns it may no longer
    // be on the screen.
    typist.beforeAnswer = [&] {
        sRow12 = bench.pc.text(12);
        sTitleRow = bench.pc.text(10);
        // find counts from 0 and screen columns from 1, hence the + 1. A missing message yields
        // attribute 0, which also fails the caller's colour check.
        const size_t at = sRow12.find(psMsg);
        bMsgAttr = at == std::string::npos ? 0 : bench.pc.attr(int(at) + 1, 12);
    };
    const int nAnswer = handler(errval, 0x1234, 0x5678, 0x9ABC);
    EXPECT_EQ(bench.pc.machine.console().cursorType(), plat::NOCURSOR);
    return nAnswer;
}

TEST(CriticalError, NamesTheErrorAndAsksForRetry) {
    struct Case {
        int errval;
        const char* psMsg;
    };
    // Codes 13 and 255 have no text of their own and show their number in decimal. 0x7F02 has to
    // read like 2, since 0x7F02 & 0xFF is 2.
    const Case cases[] = {
        {0, "Disk is write-protected. Retry?"},
        {2, "Drive not ready. Retry?"},
        {10, "Device Write Fault. Retry?"},
        {12, "General device failure. Retry?"},
        {0x7F02, "Drive not ready. Retry?"},  // only the low byte counts
        {13, "Critical error 13. Retry?"},
        {0xFF, "Critical error 255. Retry?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psMsg);
        std::string sRow12, sTitleRow;
        uint8_t bAttr = 0;
        EXPECT_EQ(runHandler(c.errval, {kEnter}, sRow12, sTitleRow, bAttr, c.psMsg), plat::kCritRetry);
        EXPECT_NE(sRow12.find(c.psMsg), std::string::npos) << sRow12;
        EXPECT_NE(sTitleRow.find("ERROR"), std::string::npos) << sTitleRow;
        EXPECT_EQ(bAttr, 0x47) << "light grey on red";
    }
}

TEST(CriticalError, NoOrEscFailTheCall) {
    const std::initializer_list<uint16_t> answers[] = {{kRight, kEnter}, {kTab, kEnter}, {kEsc}};
    for (const auto& a : answers) {
        std::string sRow12, sTitleRow;
        uint8_t bAttr = 0;
        EXPECT_EQ(runHandler(2, a, sRow12, sTitleRow, bAttr, "Drive not ready. Retry?"),
                  plat::kCritFail);
    }
}

// A file created through the platform in a directory of its own, with the
// handler installed as the report writer installs it.
class CriticalFile : public ::testing::Test {
protected:
    CriticalFile() {
        // mkdtemp writes the final name over the X's, so it needs a writable array and not a
        // string literal.
        char templ[] = "/tmp/txvetra-crit-XXXXXX";
        const char* psDir = mkdtemp(templ);
        // EXPECT and not ASSERT: the latter returns from the function, which a constructor does
        // not allow.
        EXPECT_NE(psDir, nullptr);
        dir = psDir ? psDir : "/tmp";
        bench.pc.machine.setFileDirectory(dir);
        plat::harderr(handler);
    }
    ~CriticalFile() override {
        // The file has to go first, since rmdir refuses a directory that is not empty.
        std::remove((dir + "/REPORT.VTR").c_str());
        rmdir(dir.c_str());
    }

    bool fileExists() const { return access((dir + "/REPORT.VTR").c_str(), F_OK) == 0; }

    VetraBench bench;
    // Members are built in the order of declaration, so bench must stay above the typist that
    // refers to its machine.
    PollTypist typist{bench.pc};
    std::string dir;
};

// A host refusing the create with EROFS (a read-only file system) is what
// a write-protected floppy was. As root a chmod'ed directory does not
// refuse, so the refusal is injected; the retry is then a real create.
TEST_F(CriticalFile, WriteProtectedRetriedWithYesCreatesTheFile) {
    // Just one create is refused, so the retry after Yes reaches the host and makes the file.
    bench.pc.machine.injectFileError('c', EROFS, 1);
    std::string sShown;
    typist.beforeAnswer = [&] { sShown = bench.pc.text(12); };
    typist.answer({kEnter});
    plat::TextFile* f = plat::fileCreate("REPORT.VTR");
    // ASSERT stops here on null, before fileClose is given the pointer.
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(plat::fileClose(f));
    EXPECT_TRUE(fileExists());
    EXPECT_NE(sShown.find("Disk is write-protected. Retry?"), std::string::npos) << sShown;
}

TEST_F(CriticalFile, NoMakesTheCreateFail) {
    // The script uses up two refusals, the first create and one retry. The third keeps an unwanted
    // further retry from succeeding unnoticed.
    bench.pc.machine.injectFileError('c', ENXIO, 3);
    typist.answer({kEnter, kRight, kEnter});  // retry once, then give up
    EXPECT_EQ(plat::fileCreate("REPORT.VTR"), nullptr);
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(typist.forcedEscapes, 0);
}

}  // namespace
