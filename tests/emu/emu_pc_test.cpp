// Checks of the runs on the emulated PC (tests/emu/run.sh), read from the
// files that the boots brought back. Skipped unless TXVETRA_EMU_DIR names
// the run's work directory.
//
// The emulated IDE disk answers STANDBY with status 0x40: ready, but
// without seek complete. The engine waits for DRDY and DSC before every
// command, so the READ SECTORS of the power-save test and the STANDBY
// IMMEDIATE after the set each end in "Device Not Ready" after the full
// 60-second time-out; the quick test fails at the power-save test, the
// buffer test (whose commands the disk would abort) is never reached, and
// no command writes. Through SG_IO the same status comes back in the ATA
// registers, with the same outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::Screen;

std::string emuDir() {
    const char* d = std::getenv("TXVETRA_EMU_DIR");
    return d ? d : "";
}

// One boot's results: name=value statuses and the files of out/.
struct Boot {
    std::string dir;
    std::map<std::string, std::string> status;
    std::vector<Screen> screens;

    explicit Boot(const std::string& name) : dir(emuDir() + "/" + name) {
        std::istringstream in(e2e::readFile(dir + "/out/status.txt"));
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) status[line.substr(0, eq)] = line.substr(eq + 1);
        }
        screens = e2e::readSnapshots(dir + "/out/snapshot.txt");
    }
    std::string file(const std::string& name) const { return e2e::readFile(dir + "/out/" + name); }
    std::string image(const std::string& name, const char* when) const {
        return e2e::readFile(emuDir() + "/" + name + "." + when);
    }
    const Screen& screen(size_t n) const {
        static const Screen blank = [] {
            Screen s;
            s.rows.assign(25, std::u32string(80, U' '));
            s.attrs.assign(25, std::string(160, '0'));
            return s;
        }();
        return n < screens.size() ? screens[n] : blank;
    }
};

class EmuPc : public ::testing::Test {
protected:
    void SetUp() override {
        if (emuDir().empty()) GTEST_SKIP() << "TXVETRA_EMU_DIR not set (tests/emu/run.sh sets it)";
    }
};

bool contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

// The list line of a drive of the maker, as far as the serial number.
std::string makerLine(int pos, const std::string& serial) {
    return "->Drive " + std::to_string(pos) + ": TAMBRIX TX-2000 EMU  " + serial;
}

void expectLogWindow(const Screen& s, const std::string& serial) {
    EXPECT_TRUE(s.has(" LOG RESULTS FROM DRIVE ")) << s.dump();
    EXPECT_TRUE(s.has("Model Number    : TAMBRIX TX-2000 EMU")) << s.dump();
    EXPECT_TRUE(s.has("Serial No. : " + serial)) << s.dump();
    EXPECT_TRUE(s.has("Test Result     : Passed"));
    EXPECT_TRUE(s.has("Error LBA       : N/A"));
    EXPECT_TRUE(s.has("(00) - No Error"));
    EXPECT_TRUE(s.has("Completion Date : 12/25/1999"));
    EXPECT_TRUE(s.has("Completion Time : 13:45:30"));
}

// The drive's progress screen when STANDBY IMMEDIATE failed after the set.
void expectStandbyFailed(const Screen& s, int pos) {
    EXPECT_TRUE(s.has("Drive No.    : " + std::to_string(pos))) << s.dump();
    EXPECT_TRUE(s.has(" Error Issuing StandBy ")) << s.dump();
    EXPECT_TRUE(s.has("[√] Soft Reset"));
    EXPECT_TRUE(s.has("[√] Identify"));
}

void expectReport(const std::string& text, int pos, const std::string& serial) {
    EXPECT_TRUE(contains(text, "Drive no.           :   " + std::to_string(pos) + "\r\n")) << text;
    EXPECT_TRUE(contains(text, "Serial Number       :   " + serial + "\r\n"));
    EXPECT_TRUE(contains(text, "Test Performed      :   QUICK TEST"));
    EXPECT_TRUE(contains(text,
                         "----- PASSED ------\r\nSoft Reset and Ready Check\r\nIdentify Device Check\r\n"
                         "\r\n----- FAILED ------\r\nPower Save Mode Test\r\n"));
    EXPECT_TRUE(contains(text, "STATUS REGISTER  \t: 40\r\n"));
    EXPECT_TRUE(contains(text, "ERROR DESCRIPTION\t: Device Not Ready\r\n"));
    EXPECT_TRUE(contains(text, "----- NOT YET PERFORMED ------\r\nBuffer Write/Read Test\r\n"));
}

TEST_F(EmuPc, LegacyChannelsThroughThePorts) {
    const Boot b("ide");
    ASSERT_EQ(b.status.count("main"), 1u) << "the guest did not run the program";
    EXPECT_EQ(b.status.at("main"), "0") << b.file("stderr.txt");
    ASSERT_EQ(b.screens.size(), 9u);

    // Discovery: two drives of the maker, another supplier's, an empty
    // position, and the counts.
    const Screen& config = b.screen(0);
    EXPECT_EQ(config.text(10, 8, 59), makerLine(0, "EMU-TEST-00-EMU00001")) << config.dump();
    EXPECT_EQ(config.text(11, 8, 33), "  Drive 1: NON-TAMBRIX HDD");
    EXPECT_EQ(config.text(12, 8, 59), makerLine(2, "EMU-TEST-00-EMU00002"));
    EXPECT_EQ(config.text(13, 8, 22), "  Drive 3: None");
    EXPECT_TRUE(config.has("2 TAMBRIX HDD(s) and 1 HDD(s) (Other Supplier) present."));

    // F1: the record left on drive 0, none on drive 2.
    expectLogWindow(b.screen(1), "EMU-TEST-00-EMU00001");
    EXPECT_TRUE(b.screen(2).has("NO LOG FILE PRESENT!")) << b.screen(2).dump();

    // The quick test on both drives, each standby refused by the wait.
    expectStandbyFailed(b.screen(3), 0);
    expectStandbyFailed(b.screen(4), 2);
    EXPECT_TRUE(b.screen(5).has("EMU00001.vtr Successfully Saved!.")) << b.screen(5).dump();
    EXPECT_TRUE(b.screen(6).has("EMU00002.vtr Successfully Saved!.")) << b.screen(6).dump();
    const Screen& after = b.screen(7);
    EXPECT_EQ(after.text(10, 8, 75), makerLine(0, "EMU-TEST-00-EMU00001") + "    Q       FAIL")
        << after.dump();
    EXPECT_EQ(after.text(12, 8, 75), makerLine(2, "EMU-TEST-00-EMU00002") + "    Q       FAIL");
    EXPECT_TRUE(b.screen(8).has("Thank you for using TXVETRA."));

    // Four waits of 60 real seconds each.
    EXPECT_GE(std::stoi(b.status.at("seconds")), 240);

    expectReport(b.file("report_EMU00001.vtr"), 0, "EMU-TEST-00-EMU00001");
    expectReport(b.file("report_EMU00002.vtr"), 2, "EMU-TEST-00-EMU00002");

    // Nothing was written to any disk.
    for (const char* d : {"ide/d0", "ide/d1", "ide/d2"}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(b.image(d, "before"), b.image(d, "after"));
    }
}

TEST_F(EmuPc, PortsAreRefusedWithoutRootAndWhenADriverHoldsThem) {
    const Boot b("ide");
    ASSERT_EQ(b.status.count("taken"), 1u);
    EXPECT_EQ(b.status.at("nonroot"), "2");
    EXPECT_EQ(b.file("nonroot.txt"), "txvetra: --ports needs root (direct access to the IDE ports)\n");
    EXPECT_TRUE(contains(b.file("ioports-taken.txt"), "ata_piix")) << "the driver did not load";
    EXPECT_EQ(b.status.at("taken"), "2");
    EXPECT_TRUE(contains(b.file("taken.txt"), "--ports: a kernel driver holds the IDE ports ("))
        << b.file("taken.txt");
    EXPECT_TRUE(contains(b.file("taken.txt"), ": ata_piix in /proc/ioports); unload it first"));
}

TEST_F(EmuPc, AhciDiskThroughSgIo) {
    const Boot b("sg");
    ASSERT_EQ(b.status.count("main"), 1u) << "the guest did not run the program";
    EXPECT_EQ(b.status.at("main"), "0") << b.file("stderr.txt") << b.file("insmod.txt");
    ASSERT_EQ(b.screens.size(), 6u);

    const Screen& config = b.screen(0);
    EXPECT_EQ(config.text(10, 8, 59), makerLine(0, "EMU-TEST-00-EMU00003")) << config.dump();
    EXPECT_EQ(config.text(11, 8, 22), "  Drive 1: None");
    EXPECT_TRUE(config.has("1 TAMBRIX HDD(s) and 0 HDD(s) (Other Supplier) present."));

    expectLogWindow(b.screen(1), "EMU-TEST-00-EMU00003");
    expectStandbyFailed(b.screen(2), 0);
    EXPECT_TRUE(b.screen(3).has("EMU00003.vtr Successfully Saved!.")) << b.screen(3).dump();
    EXPECT_EQ(b.screen(4).text(10, 8, 75), makerLine(0, "EMU-TEST-00-EMU00003") + "    Q       FAIL")
        << b.screen(4).dump();
    EXPECT_TRUE(b.screen(5).has("Thank you for using TXVETRA."));

    expectReport(b.file("report_EMU00003.vtr"), 0, "EMU-TEST-00-EMU00003");
    EXPECT_EQ(b.image("sg/d0", "before"), b.image("sg/d0", "after"));
}

TEST_F(EmuPc, SgRefusesWhatItMustNotOpen) {
    const Boot b("sg");
    ASSERT_EQ(b.status.count("notdisk"), 1u);
    EXPECT_EQ(b.status.at("nonroot"), "2");
    EXPECT_TRUE(contains(b.file("nonroot.txt"),
                         "/dev/sda: permission denied (a pass-through drive needs root)\n"))
        << b.file("nonroot.txt");
    EXPECT_EQ(b.status.at("swapon"), "0");
    for (const char* name : {"busy", "busysg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(b.status.at(name), "2");
        EXPECT_TRUE(contains(b.file(std::string(name) + ".txt"),
                             "is busy (mounted or in use by another program); not opened"))
            << b.file(std::string(name) + ".txt");
    }
    EXPECT_EQ(b.status.at("notdisk"), "2");
    EXPECT_TRUE(contains(b.file("notdisk.txt"), "is not a disk (SCSI peripheral type 0x05)"))
        << b.file("notdisk.txt");
}

}  // namespace
