/*
 * Takes drive descriptions through two steps and checks what comes out of each. parseDriveSpec
 * turns the text into a DriveConfig or returns false with a message in error, before the size of
 * the drive is known. checkAgainstCapacity and resolveGeometry then take a config together with a
 * sector count, because fault ranges and geometry can be judged only against a size. Most inputs
 * sit in tables, so a new rule usually needs one more row and no new code.
 */
#include "devices/drive_spec.h"

#include <gtest/gtest.h>

namespace {

using devices::DriveConfig;
using devices::parseDriveSpec;

TEST(DriveSpec, EveryKeyLandsInTheConfig) {
    DriveConfig c;
    std::string error;
    // Numbers may be decimal or 0x hex, while abort takes hex opcodes separated by slashes with
    // the 0x optional: E4/0x20/b0 sets the three bits E4, 20 and B0.
    ASSERT_TRUE(parseDriveSpec("sim,model=TAMBRIX TX-9,serial=   42,firmware=FW01,sectors=0x100000,cyl=1000,"
                               "heads=16,spt=63,multi=32,rate=55.5,seek=12,spinup=3.5,bad=10+4,bad=99,"
                               "hardbad=0x20,flaky=7+2,smart=threshold,abort=E4/0x20/b0,bufbad,stuck=bsy,slow=2",
                               c, error))
        << error;
    EXPECT_EQ(c.kind, DriveConfig::Kind::kSim);
    EXPECT_EQ(c.model, "TAMBRIX TX-9");
    EXPECT_EQ(c.serial, "   42");  // leading spaces kept: a right-aligned serial
    EXPECT_EQ(c.firmware, "FW01");
    EXPECT_TRUE(c.modelGiven && c.serialGiven && c.firmwareGiven);
    EXPECT_EQ(c.sectors, 0x100000u);
    EXPECT_EQ(c.cyl, 1000);
    EXPECT_EQ(c.heads, 16);
    EXPECT_EQ(c.spt, 63);
    EXPECT_EQ(c.multi, 32);
    EXPECT_DOUBLE_EQ(c.rateMBps, 55.5);
    EXPECT_DOUBLE_EQ(c.seekMs, 12);
    EXPECT_DOUBLE_EQ(c.spinupS, 3.5);
    // A repeated key adds a range and does not replace the earlier one. 10+4 is a first sector and
    // a count; a bare 99 gets the count 1.
    ASSERT_EQ(c.bad.size(), 2u);
    EXPECT_EQ(c.bad[0].first, 10u);
    EXPECT_EQ(c.bad[0].count, 4u);
    EXPECT_EQ(c.bad[1].count, 1u);
    ASSERT_EQ(c.hardbad.size(), 1u);
    EXPECT_EQ(c.hardbad[0].first, 0x20u);
    EXPECT_EQ(c.flaky[0].count, 2u);
    EXPECT_EQ(c.smart, DriveConfig::Smart::kThreshold);
    EXPECT_EQ(c.abortOps.count(), 3u);
    EXPECT_TRUE(c.abortOps.test(0xE4) && c.abortOps.test(0x20) && c.abortOps.test(0xB0));
    EXPECT_TRUE(c.bufbad);
    EXPECT_EQ(c.stuck, DriveConfig::Stuck::kBsy);
    EXPECT_DOUBLE_EQ(c.slow, 2);

    ASSERT_TRUE(parseDriveSpec("image:/tmp/disk.img,sectors=100", c, error)) << error;
    EXPECT_EQ(c.kind, DriveConfig::Kind::kImage);
    EXPECT_EQ(c.path, "/tmp/disk.img");
    ASSERT_TRUE(parseDriveSpec("sg:/dev/sdb", c, error)) << error;
    EXPECT_EQ(c.kind, DriveConfig::Kind::kSg);
    EXPECT_EQ(c.path, "/dev/sdb");
    ASSERT_TRUE(parseDriveSpec("sim", c, error));
    // The first parse left multi=32 and a model in this same c. Finding 16 and false here shows
    // that old values do not leak into a later parse.
    EXPECT_EQ(c.multi, 16);
    EXPECT_FALSE(c.modelGiven);
}

TEST(DriveSpec, BadDescriptionsNameTheCulprit) {
    // Each row pairs a description with text its message must contain. Several rows sit one past a
    // limit: 0x10000000 sectors, 17 heads, and a model, serial and firmware of 41, 21 and 9
    // characters, where the IDENTIFY fields hold 40, 20 and 8.
    const std::pair<const char*, const char*> cases[] = {
        {"floppy", "floppy"},
        {"image:", "no path"},
        {"sg:/dev/sdb,model=X", "takes no keys"},
        {"sim,colour=red", "'colour'"},
        {"sim,model", "model"},
        {"sim,=3", "empty key"},
        {"sim,sectors=abc", "sectors"},
        {"sim,sectors=0", "sectors=0"},
        {"sim,sectors=0x10000000", "0x0FFFFFFF"},
        {"sim,sectors=99999999999999999999", "sectors"},
        {"sim,sectors=-5", "sectors"},
        {"sim,heads=17", "heads"},
        {"sim,spt=0", "spt"},
        {"sim,cyl=65536", "cyl"},
        {"sim,multi=129", "multi"},
        {"sim,rate=0", "rate"},
        {"sim,seek=fast", "seek"},
        {"sim,spinup=-1", "spinup"},
        {"sim,slow=0", "slow"},
        // The limit is named, so a value above it is not told "above 0".
        {"sim,rate=20000", "at most 10000"},
        {"sim,seek=1001", "from 0 to 1000"},
        {"sim,spinup=601", "from 0 to 600"},
        {"sim,slow=2000000", "at most 1000000"},
        {"sim,bad=", "bad"},
        {"sim,bad=10+0", "bad"},
        {"sim,hardbad=1+x", "hardbad"},
        {"sim,flaky=0x", "flaky"},
        {"sim,smart=maybe", "smart"},
        {"sim,abort=E4/", "abort"},
        {"sim,abort=123", "abort"},
        {"sim,stuck=yes", "stuck"},
        {"sim,bufbad=1", "bufbad"},
        {"sim,model=12345678901234567890123456789012345678901", "model"},
        {"sim,serial=123456789012345678901", "serial"},
        {"sim,firmware=123456789", "firmware"},
        {"sim,model=caf\xc3\xa9", "model"},
    };
    for (auto [spec, culprit] : cases) {
        DriveConfig c;
        std::string error;
        EXPECT_FALSE(parseDriveSpec(spec, c, error)) << spec;
        EXPECT_NE(error.find(culprit), std::string::npos) << spec << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(DriveSpec, CapacityChecksGeometryAndFaultRanges) {
    struct Case {
        const char* spec;
        uint32_t sectors;
        bool ok;
        const char* culprit;
    } cases[] = {
        {"sim", 1000000, true, ""},
        {"sim,bad=999999", 1000000, true, ""},
        {"sim,bad=999999+2", 1000000, false, "bad=999999+2"},
        {"sim,hardbad=1000000", 1000000, false, "hardbad"},
        {"sim,flaky=5+10", 10, false, "flaky"},
        {"sim,cyl=100,heads=16,spt=63", 100800, true, ""},
        {"sim,cyl=101,heads=16,spt=63", 100800, false, "geometry 101/16/63"},
        {"sim,heads=16,spt=63", 500, false, "geometry"},
        {"sim", 1, true, ""},  // a tiny drive still gets a geometry
    };
    // Worked ranges: 999999+2 reaches sector 1000000, one past the last of 1000000 sectors.
    // 100*16*63 is exactly 100800 and fits, 101 cylinders need 101808, and a single cylinder of
    // 16*63 needs 1008, more than 500.
    for (const Case& c : cases) {
        DriveConfig cfg;
        std::string error;
        // Parsing has to succeed for the refused rows too, since the parser has no capacity to
        // compare with; the refusal belongs to the next call.
        ASSERT_TRUE(parseDriveSpec(c.spec, cfg, error)) << error;
        EXPECT_EQ(devices::checkAgainstCapacity(cfg, c.sectors, error), c.ok) << c.spec << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.culprit), std::string::npos) << error;
        }
    }
}

// 8388608/1008 rounds down to 8322 cylinders, and large drives stop at 16383. Below 1008 sectors
// the heads shrink first (500/63 gives 7), then the sectors per track (40).
TEST(DriveSpec, DefaultGeometryFollowsTheCapacity) {
    const struct {
        uint32_t sectors;
        uint16_t cyl, heads, spt;
    } cases[] = {
        {8388608, 8322, 16, 63},   // 4 GiB
        {0x0FFFFFFF, 16383, 16, 63},
        {1008, 1, 16, 63},
        {500, 1, 7, 63},
        {40, 1, 1, 40},
    };
    for (const auto& c : cases) {
        const devices::Geometry g = devices::resolveGeometry(DriveConfig{}, c.sectors);
        EXPECT_EQ(g.cyl, c.cyl) << c.sectors;
        EXPECT_EQ(g.heads, c.heads) << c.sectors;
        EXPECT_EQ(g.spt, c.spt) << c.sectors;
        // The product is taken in 64 bits so that three wrong 16-bit values cannot wrap round and
        // pass as small enough.
        EXPECT_LE(uint64_t(g.cyl) * g.heads * g.spt, c.sectors);
    }
}

}  // namespace
