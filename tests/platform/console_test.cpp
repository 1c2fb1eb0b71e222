/*
 * Checks the text console, the clock and the allocator of the platform layer. Each test begins
 * with a TestMachine of its own, which the plat calls then act on, so it has to be declared before
 * the first of them. Console tests write through plat and read the cells back through the machine.
 * Mind the order of arguments: text() takes the row first, while gotoxy(), ch() and attr() take
 * the column first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

TEST(Console, WritesAdvanceWrapAndScrollAtTheLastCell) {
    testpc::TestMachine pc;
    plat::textattr(0x1E);
    plat::gotoxy(79, 24);
    plat::cputs("ab");  // fills columns 79 and 80 of row 24, wraps to row 25
    EXPECT_EQ(pc.text(24, 79, 80), "ab");
    EXPECT_EQ(plat::wherex(), 1);
    EXPECT_EQ(plat::wherey(), 25);
    plat::gotoxy(80, 25);
    plat::putch('z');  // the last cell scrolls the screen up one row
    EXPECT_EQ(pc.text(23, 79, 80), "ab");
    EXPECT_EQ(pc.ch(80, 24), 'z');
    EXPECT_EQ(pc.text(25), std::string(80, ' '));
    EXPECT_EQ(pc.attr(1, 25), 0x1E);  // the new row is blank in the current attribute
}

TEST(Console, PositionsOutsideTheScreenAreIgnored) {
    testpc::TestMachine pc;
    plat::gotoxy(10, 5);
    // Each pair lies one step beyond one edge of the screen.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
        plat::gotoxy(x, y);
        EXPECT_EQ(plat::wherex(), 10);
        EXPECT_EQ(plat::wherey(), 5);
    }
}

TEST(Console, SavedRectangleRestoresCellsAndAttributes) {
    testpc::TestMachine pc;
    plat::textattr(0x4F);
    plat::gotoxy(5, 3);
    plat::cputs("hello");
    // 80 * 25 cells of two bytes each.
    std::vector<uint8_t> copy(4000);
    ASSERT_TRUE(plat::gettext(1, 1, 80, 25, copy.data()));
    plat::textattr(0x07);
    plat::clrscr();
    EXPECT_EQ(pc.text(3, 5, 9), "     ");
    ASSERT_TRUE(plat::puttext(1, 1, 80, 25, copy.data()));
    EXPECT_EQ(pc.text(3, 5, 9), "hello");
    EXPECT_EQ(pc.attr(5, 3), 0x4F);
    // The video memory is the same cells, two bytes each.
    EXPECT_EQ(plat::videoMemory()[((3 - 1) * 80 + 4) * 2], 'h');
}

TEST(Clock, TicksRunAtEighteenPointTwoAndPassMidnight) {
    testpc::TestMachine pc;
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 31 December 1999.
    t.tm_year = 99;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 50;
    pc.machine.clock().setStartTime(t);
    const uint32_t start = plat::biosTicks();
    EXPECT_EQ(start, uint32_t((23 * 3600 + 59 * 60 + 50) * 182 / 10));
    plat::delayMs(20000);  // across midnight
    // 20 s * 18.2 = 364. The plain difference holds across midnight because the tick count does
    // not start again at zero.
    EXPECT_EQ(plat::biosTicks() - start, 364u);
    EXPECT_EQ(plat::runtimeClock(), 364u);
    plat::RtcDate d = plat::rtcDate();
    plat::RtcTime tm = plat::rtcTime();
    // Clock values are packed decimal: second 0x10 means 10, from 23:59:50 plus 20 s.
    EXPECT_EQ(d.day, 0x01);
    EXPECT_EQ(d.month, 0x01);
    EXPECT_EQ(d.century, 0x20);
    EXPECT_EQ(d.year, 0x00);
    EXPECT_EQ(tm.hour, 0x00);
    EXPECT_EQ(tm.minute, 0x00);
    EXPECT_EQ(tm.second, 0x10);
}

TEST(Memory, TheNthAllocationFails) {
    testpc::TestMachine pc;
    // Allocations count from 1, and the one after the failure succeeds again.
    pc.machine.failAllocationAt(2);
    void* a = plat::zalloc(16);
    void* b = plat::zalloc(16);
    void* c = plat::zalloc(16);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(a)[15], 0);
    plat::zfree(a);
    plat::zfree(c);
}

}  // namespace
