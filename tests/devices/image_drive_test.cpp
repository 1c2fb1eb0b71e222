// A simulated drive whose media is a raw image file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "devices/media.h"
#include "devices/sim_drive.h"
#include "tests/support/drive_bench.h"

namespace {

using testpc::DriveBench;

// With 512-byte sectors this makes a 2 MiB image. Addresses in the tests, such as 4000 with 20
// sectors or the cut at 3000, must stay below it.
constexpr uint32_t kSectors = 4096;

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Each test gets its own directory and image file, with original_ as the reference copy in memory.
// Tests drive the simulated drive through the bench's registers and then compare the file itself
// with that copy.
class ImageDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/txvetra-image-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/disk.img";
        std::string bytes(size_t(kSectors) * 512, '\0');
        // A fixed seed gives the same image in each run. The top byte of the 32-bit state is used
        // because the low bits of such a generator repeat after short periods, which could make
        // different sectors look alike.
        uint32_t x = 12345;
        for (char& c : bytes) c = char((x = x * 1103515245u + 12345u) >> 24);
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before a test opens it.
        std::ofstream(path_, std::ios::binary) << bytes;
        original_ = bytes;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    // keys is appended to the path as it stands and must therefore begin with a comma, as in
    // ",bad=300". The config and the media are built separately, both from path_.
    devices::SimDrive& attach(DriveBench& pc, const std::string& keys = "") {
        devices::DriveConfig cfg;
        std::string error;
        EXPECT_TRUE(devices::parseDriveSpec("image:" + path_ + keys, cfg, error)) << error;
        auto media = devices::ImageMedia::open(path_, error);
        EXPECT_NE(media, nullptr) << error;
        auto drive = std::make_unique<devices::SimDrive>(pc.machine.clock(), cfg, std::move(media));
        // Taken before the move, because drive is empty afterwards. The reference is good only
        // while the bus keeps the drive.
        devices::SimDrive& ref = *drive;
        pc.bus.attach(0, std::move(drive));
        return ref;
    }

    // Runs a command to its end; data-in blocks are read, data-out blocks
    // sent from out. The final status.
    uint8_t run(DriveBench& pc, uint8_t cmd, uint8_t count, uint32_t lba, std::vector<uint16_t>* in = nullptr,
                const std::vector<uint16_t>* out = nullptr, uint32_t block = 1, uint8_t features = 0) {
        pc.command(0, cmd, 0xE0, count, lba, features);
        // A sector count of 0 stands for 256, as in 28-bit ATA commands. left counts 16-bit words,
        // 256 to a sector.
        size_t sent = 0, left = size_t(count ? count : 256) * 256;
        for (;;) {
            const uint8_t s = pc.waitNotBusy(0);
            // DRQ (0x08) means another block is due. Once it is clear the command has ended, well
            // (0x50) or with an error (0x51), so a failing read returns here after the blocks that
            // did arrive.
            if (!(s & 0x08)) return s;
            // The last block of a multiple transfer holds what is left.
            const size_t words = std::min(size_t(block) * 256, left);
            // For 20 sectors in blocks of 8 the passes move 2048, 2048 and 1024 words.
            left -= words;
            if (out) {
                pc.writeWords(0, std::vector<uint16_t>(out->begin() + long(sent), out->begin() + long(sent + words)));
                sent += words;
            } else {
                // The block is read even if the caller wants no data, since the drive does not go
                // on until it has been taken.
                auto w = pc.readWords(0, words);
                if (in) in->insert(in->end(), w.begin(), w.end());
            }
        }
    }

    std::string dir_, path_, original_;
};

TEST_F(ImageDrive, ReadOnlyCommandsLeaveTheFileByteIdentical) {
    {
        DriveBench pc;
        devices::SimDrive& d = attach(pc);
        EXPECT_EQ(d.sectors(), kSectors);
        std::vector<uint16_t> data;
        EXPECT_EQ(run(pc, 0x20, 3, 10, &data), 0x50);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), 3 * 512),
                  original_.substr(10 * 512, 3 * 512));
        // SET MULTIPLE MODE has to come before the READ MULTIPLE below, and its 8 has to match the
        // block size given to run there.
        EXPECT_EQ(run(pc, 0xC6, 8, 0), 0x50);
        data.clear();
        EXPECT_EQ(run(pc, 0xC4, 20, 4000, &data, nullptr, 8), 0x50);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), 20 * 512),
                  original_.substr(4000 * 512, 20 * 512));
        // Count 0 verifies 256 sectors, so sixteen commands cover all 4096.
        for (uint32_t lba = 0; lba < kSectors; lba += 256) EXPECT_EQ(run(pc, 0x40, 0, lba), 0x50);
        EXPECT_EQ(run(pc, 0x40, 10, kSectors - 5), 0x51);  // past the end
        EXPECT_EQ(run(pc, 0x20, 10, kSectors - 5), 0x51);
        EXPECT_EQ(run(pc, 0x70, 0, 2000), 0x50);
        // IDENTIFY transfers one sector whatever the count, but run sizes its transfer from the
        // count, hence the 1.
        EXPECT_EQ(run(pc, 0xEC, 1, 0), 0x50);
        const std::vector<uint16_t> buf(256, 0xA55A);
        EXPECT_EQ(run(pc, 0xE8, 1, 0, nullptr, &buf), 0x50);  // the drive's buffer, not the media
        EXPECT_EQ(run(pc, 0xE4, 1, 0), 0x50);
        // The address carries the SMART signature: C2 lands in the high cylinder register and 4F
        // in the low one, with subcommand DA in features.
        EXPECT_EQ(run(pc, 0xB0, 0, 0xC24F00, nullptr, nullptr, 1, 0xDA), 0x50);
        EXPECT_EQ(run(pc, 0xE2, 10, 0), 0x50);
        EXPECT_EQ(run(pc, 0x94, 0, 0), 0x50);
        // Setting and then clearing SRST (0x04) is a complete soft reset.
        pc.control(0, 0x04);
        pc.control(0, 0x00);
        EXPECT_EQ(pc.waitNotBusy(0), 0x50);
    }
    // Compared after the inner scope has destroyed the drive, so a write delayed until closing
    // would show as well. EXPECT_TRUE keeps a mismatch from printing 2 MiB of bytes.
    EXPECT_TRUE(readFile(path_) == original_);
}

TEST_F(ImageDrive, WritesChangeExactlyTheSectorsWritten) {
    std::set<uint32_t> written;
    std::string expected = original_;
    {
        DriveBench pc;
        attach(pc, ",bad=300");
        // Writes n sectors and records the first lands of them as expected in the file. lands is
        // smaller than n when the drive stops part way. The words start at lba * 31 and count up,
        // so data put at the wrong address is noticed.
        auto put = [&](uint8_t cmd, uint32_t lba, uint32_t n, uint32_t block, uint8_t status, uint32_t lands) {
            std::vector<uint16_t> w(size_t(n) * 256);
            for (size_t i = 0; i < w.size(); ++i) w[i] = uint16_t(lba * 31 + i);
            EXPECT_EQ(run(pc, cmd, uint8_t(n), lba, nullptr, &w, block), status);
            for (uint32_t i = 0; i < lands; ++i) {
                written.insert(lba + i);
                expected.replace(size_t(lba + i) * 512, 512, reinterpret_cast<const char*>(&w[i * 256]), 512);
            }
        };
        put(0x30, 5, 2, 1, 0x50, 2);
        put(0x3C, 63, 1, 1, 0x50, 1);
        put(0x30, 300, 1, 1, 0x50, 1);  // writing a bad sector repairs it
        EXPECT_EQ(run(pc, 0xC6, 4, 0), 0x50);
        put(0xC5, 1000, 10, 4, 0x50, 10);
        put(0x30, kSectors - 1, 2, 1, 0x51, 1);  // the part past the end is refused
        EXPECT_EQ(run(pc, 0x40, 1, 300), 0x50);
    }
    const std::string now = readFile(path_);
    ASSERT_EQ(now.size(), original_.size());
    // The loop names any sector that changed without being written or was written without
    // changing; the whole comparison after it also catches wrong contents.
    for (uint32_t s = 0; s < kSectors; ++s) {
        const bool changed = now.compare(size_t(s) * 512, 512, original_, size_t(s) * 512, 512) != 0;
        EXPECT_EQ(changed, written.count(s) == 1) << "sector " << s;
    }
    EXPECT_TRUE(now == expected);
}

TEST_F(ImageDrive, AnUnreadableRegionOfTheFileIsAMediaError) {
    DriveBench pc;
    attach(pc);
    // The file loses its second half under the drive: those sectors can no
    // longer be read.
    ASSERT_EQ(truncate(path_.c_str(), 3000 * 512), 0);
    // Count 0 checks 2900 to 3155, which crosses the cut. The error must be UNC (0x40), with the
    // address of the first missing sector, 3000.
    EXPECT_EQ(run(pc, 0x40, 0, 2900), 0x51);
    EXPECT_EQ(pc.in(0, 1), 0x40);
    EXPECT_EQ(pc.lba(0), 3000u);
    std::vector<uint16_t> data;
    EXPECT_EQ(run(pc, 0x20, 4, 2998, &data), 0x51);
    // Sectors 2998 and 2999 still exist and are delivered before the error.
    EXPECT_EQ(data.size(), 2u * 256);
    EXPECT_EQ(pc.lba(0), 3000u);
    EXPECT_EQ(run(pc, 0x40, 0, 0), 0x50);
}

TEST_F(ImageDrive, ACompletedWriteIsInTheFileEvenIfTheProcessIsKilled) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DriveBench pc;
        attach(pc);
        const std::vector<uint16_t> w(256, 0x4242);
        pc.command(0, 0x30, 0xE0, 1, 77);
        pc.waitNotBusy(0);
        pc.writeWords(0, w);
        const bool ok = pc.waitNotBusy(0) == 0x50;
        // SIGKILL cannot be caught, so no destructor or buffer flush runs in the child. Whatever
        // the parent finds in the file got there before this line.
        raise(SIGKILL);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string now = readFile(path_);
    // Both bytes of each word are 0x42, so byte order plays no part. The two checks after it cover
    // the rest of the file on either side of sector 77.
    EXPECT_EQ(now.substr(77 * 512, 512), std::string(512, '\x42'));
    EXPECT_EQ(now.substr(0, 77 * 512), original_.substr(0, 77 * 512));
    EXPECT_EQ(now.substr(78 * 512), original_.substr(78 * 512));
}

TEST_F(ImageDrive, ReadOnlyFileRefusesWritesWithAbort) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any file for writing";
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    DriveBench pc;
    attach(pc);
    const std::vector<uint16_t> w(256, 1);
    // Attaching a file without write permission must still work; the refusal comes with the write
    // command, as ABRT (0x04) in the error register.
    EXPECT_EQ(run(pc, 0x30, 1, 5, nullptr, &w), 0x51);
    EXPECT_EQ(pc.in(0, 1), 0x04);
    EXPECT_TRUE(readFile(path_) == original_);
}

}  // namespace
