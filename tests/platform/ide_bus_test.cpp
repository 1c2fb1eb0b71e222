#include <gtest/gtest.h>

#include "ata/htf.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

// With nothing on a channel the waits of the engine end by their time-out in
// virtual time, as on a real empty bus.
TEST(IdeBus, EmptyChannelTimesOutInVirtualTime) {
    testpc::TestMachine pc;
    CAta ata;
    ata.SetCommandTimeout(2);
    EXPECT_EQ(plat::inportb(0x1F7), 0xFF);  // floating bus
    const uint32_t start = plat::biosTicks();
    EXPECT_EQ(ata.WaitBusyBitClear(0), 0);
    const double seconds = (plat::biosTicks() - start) / 18.2;
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 2.2);
}

TEST(IdeBus, UnknownPortsReadAsNothingConnected) {
    testpc::TestMachine pc;
    EXPECT_EQ(plat::inportb(0x1E0), 0xFF);
    plat::outportb(0x1E0, 0x12);  // ignored
    EXPECT_EQ(plat::inport(0x3F0), 0xFFFF);
}

}  // namespace
