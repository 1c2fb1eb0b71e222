/*
 * Checks how drive options become drives on a simulated IDE bus. The options are built directly,
 * without the command-line parser, and handed to assembleBench with a test machine's clock and
 * bus; the tests then look at the bus positions or at the error text. Good benches must give the
 * right drive at the right position, with the capacity taken from the spec or the image file. A
 * refused bench must leave the bus empty and explain itself in one line.
 */
#include "cli/bench.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "devices/sim_drive.h"
#include "tests/support/test_machine.h"

namespace {

// Fills the options as the parser would for --drive arguments. The origin string matters because
// error messages quote it, as in "already given by --drive 0=sim". An empty list asks for the demo
// bench.
cli::Options withDrives(std::initializer_list<std::pair<int, std::string>> drives) {
    cli::Options o;
    for (const auto& [pos, spec] : drives) o.drives.push_back({pos, spec, "--drive"});
    o.demoBench = o.drives.empty();
    return o;
}

// Gives null for an empty position as well as for a device of another class, so a null check
// covers both.
devices::SimDrive* sim(plat::IdeBus& bus, int pos) { return dynamic_cast<devices::SimDrive*>(bus.device(pos)); }

TEST(DriveBenchAssembly, DemoBenchShowsEveryKindOfPosition) {
    testpc::TestMachine pc;
    std::string error;
    ASSERT_TRUE(cli::assembleBench(cli::Options{}, pc.machine.clock(), pc.bus, error)) << error;
    devices::SimDrive* healthy = sim(pc.bus, 0);
    devices::SimDrive* other = sim(pc.bus, 1);
    devices::SimDrive* damaged = sim(pc.bus, 2);
    ASSERT_TRUE(healthy && other && damaged);
    EXPECT_EQ(pc.bus.device(3), nullptr);
    // rfind with start 0 can match only at the beginning, so a result of 0 means the model starts
    // with this text.
    EXPECT_EQ(healthy->model().rfind("TAMBRIX", 0), 0u);
    EXPECT_EQ(damaged->model().rfind("TAMBRIX", 0), 0u);
    EXPECT_NE(other->model().rfind("TAMBRIX", 0), 0u);
    EXPECT_NE(healthy->serial(), damaged->serial());
    // Small enough that a whole-surface scan takes well under a minute at
    // the media rate, large enough for the tests' 100 MB areas.
    for (devices::SimDrive* d : {healthy, other, damaged}) {
        // 204800 sectors of 512 bytes are 100 MiB, so two such areas have to fit.
        EXPECT_GE(d->sectors(), 2u * 204800);
        EXPECT_LT(d->sectors() * 512.0 / 40e6, 60.0);
    }
    // The damaged drive fails a verify of its first bad sector (in the
    // first 100 MB, so a quick test finds it).
    pc.bus.outb(0x176, 0xE0);
    pc.bus.outb(0x172, 1);
    pc.bus.outb(0x173, 150000 & 0xFF);
    pc.bus.outb(0x174, (150000 >> 8) & 0xFF);
    pc.bus.outb(0x175, 150000 >> 16);
    pc.bus.outb(0x177, 0x40);
    // Polls the alternate status until BSY (0x80) clears, as the other bits mean nothing before
    // that.
    uint8_t s = pc.bus.inb(0x376);
    while (s & 0x80) s = pc.bus.inb(0x376);
    // 0x51 is ready with ERR set, and 0x40 in the error register is the uncorrectable-data bit.
    EXPECT_EQ(s, 0x51);
    EXPECT_EQ(pc.bus.inb(0x171), 0x40);
}

TEST(DriveBenchAssembly, DrivesGoToTheirPositions) {
    testpc::TestMachine pc;
    std::string error;
    // The higher position is given first, so drives placed by list order would fail here.
    ASSERT_TRUE(cli::assembleBench(withDrives({{3, "sim,sectors=5000,model=SLAVE"}, {0, "sim,sectors=7000"}}),
                                   pc.machine.clock(), pc.bus, error))
        << error;
    ASSERT_NE(sim(pc.bus, 3), nullptr);
    EXPECT_EQ(sim(pc.bus, 3)->sectors(), 5000u);
    EXPECT_EQ(sim(pc.bus, 0)->sectors(), 7000u);
    EXPECT_EQ(pc.bus.device(1), nullptr);
    EXPECT_EQ(pc.bus.device(2), nullptr);
}

class DriveBenchImages : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so it needs a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/txvetra-benchimg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    // Creates an image file of exactly this many bytes and returns its path. The checks are EXPECT
    // because the fatal macros cannot be used in a function that returns a value.
    std::string image(const std::string& name, uint64_t bytes) {
        const std::string path = dir_ + "/" + name;
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, off_t(bytes)), 0);  // sparse: no disk space used
        close(fd);
        return path;
    }
    std::string dir_;
};

TEST_F(DriveBenchImages, ImageSizesDecideTheCapacity) {
    const std::string img = image("a.img", 2000 * 512 + 100);  // a partial last sector is not used
    testpc::TestMachine pc;
    std::string error;
    // The second image holds 8192 sectors, but the sectors key limits the drive to 4096.
    ASSERT_TRUE(cli::assembleBench(withDrives({{0, "image:" + img}, {1, "image:" + image("b.img", 8192 * 512) +
                                                                         ",sectors=4096"}}),
                                   pc.machine.clock(), pc.bus, error))
        << error;
    EXPECT_EQ(sim(pc.bus, 0)->sectors(), 2000u);
    EXPECT_EQ(sim(pc.bus, 1)->sectors(), 4096u);
}

TEST_F(DriveBenchImages, BadBenchesAreRefusedWithNothingAttached) {
    const std::string small = image("small.img", 100 * 512);
    const std::string empty = image("empty.img", 100);
    // 0x10000000 sectors is one more than the 0x0FFFFFFF limit named in the error.
    const std::string huge = image("huge.img", uint64_t(0x10000000) * 512);
    // The culprit is the piece of the error text that tells the user what to change. Some rows put
    // a good drive before the bad one, and bad=100 is just past the end of a 100-sector image,
    // whose last sector is 99.
    struct Case {
        std::vector<std::pair<int, std::string>> drives;
        const char* culprit;
    } cases[] = {
        {{{0, "sim"}, {0, "sim,sectors=5000"}}, "already given by --drive 0=sim"},
        {{{1, "sim"}, {2, "image:" + dir_ + "/missing.img"}}, "missing.img"},
        {{{0, "sim"}, {1, "image:" + small + ",sectors=101"}}, "fewer than sectors=101"},
        {{{0, "image:" + empty}}, "smaller than one sector"},
        {{{0, "image:" + huge}}, "over 0x0FFFFFFF"},
        {{{0, "image:" + small}, {2, "image:" + small}}, "already used"},
        {{{0, "image:" + small + ",bad=100"}}, "bad=100"},
        {{{0, "sim,sectors=1000,cyl=2000"}}, "geometry"},
        {{{5, "sim"}}, "position"},
    };
    for (const Case& c : cases) {
        testpc::TestMachine pc;
        cli::Options o;
        for (const auto& [pos, spec] : c.drives) o.drives.push_back({pos, spec, "--drive"});
        o.demoBench = false;
        std::string error;
        EXPECT_FALSE(cli::assembleBench(o, pc.machine.clock(), pc.bus, error)) << c.culprit;
        EXPECT_NE(error.find(c.culprit), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // Holds for the good drives of a refused bench too: nothing may be attached until the
        // whole list has been accepted.
        for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(pc.bus.device(pos), nullptr) << c.culprit;
    }
    // A huge image is usable in part.
    testpc::TestMachine pc;
    std::string error;
    // The same file passes when the sectors key asks for exactly the largest allowed count.
    EXPECT_TRUE(cli::assembleBench(withDrives({{0, "image:" + huge + ",sectors=0x0FFFFFFF"}}), pc.machine.clock(),
                                   pc.bus, error))
        << error;
}

}  // namespace
