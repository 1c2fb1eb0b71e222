// Which /proc/ioports entries keep --ports from taking the IDE channels.
#include <gtest/gtest.h>

#include <string>

#include "platform/realports.h"

namespace {

// Gives idePortsHolder() the text of a port list and checks which entry it reports as holding an
// IDE channel. The ranges that matter are 0170-0177, 01f0-01f7, 0376 and 03f6. An overlap is
// enough, so 0100-01ff counts although it is wider than a channel, while 0178-017f does not touch
// one. Entries named after a PCI bus or a PCI address are passed over, even where they cover a
// channel.
TEST(RealPorts, IdePortsHolderFindsOnlyDriversOnTheChannels) {
    struct Case {
        const char* name;
        const char* ioports;
        // The expected line comes without its indentation; an empty string means that no driver
        // holds a channel.
        const char* holder;
    };
    const Case cases[] = {
        {"no IDE driver loaded: the PCI function only reserves its ports",
         "0000-0cf7 : PCI Bus 0000:00\n"
         "  0060-0060 : keyboard\n"
         "  0170-0177 : 0000:00:01.1\n"
         "  01f0-01f7 : 0000:00:01.1\n"
         "  0376-0376 : 0000:00:01.1\n"
         "  03f6-03f6 : 0000:00:01.1\n"
         "  03f8-03ff : serial\n"
         "0cf8-0cff : PCI conf1\n",
         ""},
        {"ata_piix bound to the primary channel",
         "0000-0cf7 : PCI Bus 0000:00\n"
         "  01f0-01f7 : 0000:00:01.1\n"
         "    01f0-01f7 : ata_piix\n",
         "01f0-01f7 : ata_piix"},
        {"a driver on the secondary control register alone",
         "  0376-0376 : ide1\n", "0376-0376 : ide1"},
        {"a range that covers a channel from outside",
         "  0100-01ff : pata_legacy\n", "0100-01ff : pata_legacy"},
        {"neighbours of the channels do not count",
         "  0178-017f : foo\n  03f7-03f7 : floppy DIR\n  03f0-03f5 : floppy\n", ""},
        {"unreadable lines are skipped", "garbage\n\n  01f0 : broken\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::idePortsHolder(c.ioports), c.holder);
    }
}

}  // namespace
