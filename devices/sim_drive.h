// A simulated ATA hard disk of the early 2000s on an IDE channel: task-file
// registers, the PIO protocols, a mechanism whose commands take virtual
// time, media in memory or in an image file, and the faults real drives
// show.
//
// Construct and attach:
//
//     devices::DriveConfig cfg;                 // or devices::parseDriveSpec("sim,...")
//     bus.attach(0, std::make_unique<devices::SimDrive>(machine.clock(), cfg));
//
// The channel tells the drive whether it is master or slave (setUnit). A
// drive on an image file takes its media: SimDrive(clock, cfg, std::move(media)).
// Generated serial numbers depend on cfg.serialSeed (the bench sets the
// position), so two default drives on one bench differ.
//
// Protocol, as a real device: a command write sets BSY; a data command
// raises DRQ per block (the current multiple count for READ/WRITE
// MULTIPLE, one sector otherwise); ERR is set exactly when a command ends
// with a non-zero error register; data-port access without DRQ is ignored;
// SRST resets both devices of the channel to the reset signature.
//
// Time: the drive stays busy until the clock reaches the moment its work is
// done (spin-up, seek, rotation, media rate, interface transfer). Reading
// the status of a busy drive moves the clock to that moment, so a polling
// host sees the command take its time without the simulation spinning.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "devices/drive_spec.h"
#include "devices/ide_device.h"
#include "devices/media.h"
#include "platform/pc/clock.h"

namespace devices {

// A set of LBAs kept as disjoint runs, so a fault over millions of sectors
// costs one entry.
class LbaSet {
public:
    void add(uint32_t first, uint32_t count);
    void remove(uint32_t lba);
    bool contains(uint32_t lba) const;
    // The lowest member in [first, first + count), if any.
    bool firstIn(uint32_t first, uint32_t count, uint32_t& found) const;
    bool empty() const { return runs_.empty(); }

private:
    std::map<uint32_t, uint64_t> runs_;  // first -> end (exclusive)
};

class SimDrive : public IdeDevice {
public:
    // Media in memory of config.sectors (default 4 GiB).
    SimDrive(plat::Clock& clock, const DriveConfig& config);
    // The given media; the capacity is config.sectors or the media's size.
    SimDrive(plat::Clock& clock, const DriveConfig& config, std::unique_ptr<Media> media);
    ~SimDrive() override;
    SimDrive(const SimDrive&) = delete;
    SimDrive& operator=(const SimDrive&) = delete;

    uint8_t readRegister(int reg) override;
    void writeRegister(int reg, uint8_t value) override;
    uint8_t readAltStatus() override;
    void writeDeviceControl(uint8_t value) override;
    void readData(uint16_t* words, size_t count) override;
    void writeData(const uint16_t* words, size_t count) override;
    void setUnit(int unit) override { unit_ = unit & 1; }

    // ---- what a test bench may look at
    uint32_t sectors() const { return sectors_; }
    const Geometry& geometry() const { return geo_; }
    Media& media() { return *media_; }
    bool inStandby() const { return standby_; }
    int multipleMode() const { return multiple_; }
    const std::string& model() const { return model_; }
    const std::string& serial() const { return serial_; }
    const std::string& firmware() const { return firmware_; }
    // The 256 words IDENTIFY DEVICE answers now.
    void identifyData(uint16_t words[256]) const;

private:
    using Step = void (SimDrive::*)();
    enum class Phase : uint8_t { kIdle, kBusy, kDataIn, kDataOut, kReset };

    // The command in progress.
    struct Transfer {
        uint8_t cmd = 0;
        bool lbaMode = true;
        uint32_t lba = 0;    // next sector
        uint32_t limit = 0;  // first sector the address mode cannot reach
        uint32_t left = 0;   // sectors still to move
        uint32_t block = 1;  // sectors per DRQ block
        uint32_t inBlock = 0;  // sectors of the current block
        uint64_t mediaAt = 0;  // when the media finished the current block
        bool first = true;
    };

    // ---- protocol machinery
    void update();
    uint8_t statusRead();
    void busyUntil(uint64_t t, Step next);
    void finish(uint8_t error);
    void finishPending() { finish(pendingError_); }
    void failAfter(uint64_t t, uint8_t error);
    // Ends the command at t with lba in the address registers (in the
    // command's addressing mode) and count in the sector count.
    void reportAfter(uint64_t t, uint32_t lba, uint32_t count, uint8_t error);
    void finishReport();
    void startDataIn(size_t bytes, Step done);
    void startDataOut(size_t bytes, Step done);
    void finishOk() { finish(0); }
    // DRDY and DSC, which a drive that never gets ready never shows.
    uint8_t readyBits() const {
        return cfg_.stuck == DriveConfig::Stuck::kNotReady ? 0 : uint8_t(kStatusDrdy | kStatusDsc);
    }

    // ---- commands
    void execute(uint8_t cmd);
    void cmdAbort();
    void cmdIdentify();
    void cmdRead();
    void cmdWrite();
    void cmdReadVerify();
    void cmdSeek();
    void cmdSetMultiple();
    void cmdStandby();
    void cmdStandbyImmediate();
    void cmdReadBuffer();
    void cmdWriteBuffer();
    void cmdSmart();

    // Steps of the data commands.
    void oneSectorIn();
    void oneSectorOut();
    void smartDone();
    void readBlock();
    // Moves the transfer past the block just done; true (and the command
    // finished) when nothing is left, else the next block is sized.
    bool advancePastBlock();
    void readBlockSent();
    void writeBlockReady();
    void writeBlockReceived();
    void writeBlockCommit();
    void bufferReceived();
    void resetDone();

    // ---- addressing and mechanics
    // The address in the registers; false (IDNF) when a CHS address names
    // no sector of the logical geometry.
    bool decodeAddress(Transfer& x) const;
    // Writes lba back into the address registers in the command's mode.
    void setAddress(const Transfer& x, uint32_t lba);
    // First sector of [lba, lba + n) the command cannot read, with the error.
    uint32_t firstReadProblem(const Transfer& x, uint32_t n, uint8_t& error);
    // When the media reaches lba for a command that starts at t (spin-up,
    // seek, rotation); earlier than t when the read-ahead already has it.
    uint64_t position(uint64_t t, uint32_t lba, bool rotate = true);
    uint64_t seekNs(uint32_t fromTrack, uint32_t toTrack) const;
    uint64_t mediaNs(uint32_t sectors) const { return uint64_t(double(sectors) * nsPerSector_); }
    void checkStandbyTimer();
    void corruptFlaky(uint32_t lba, uint32_t n, uint8_t* data);

    static const Step* commandTable();

    plat::Clock& clock_;
    DriveConfig cfg_;
    std::unique_ptr<Media> media_;
    uint32_t sectors_ = 0;
    Geometry geo_{};
    std::string model_, serial_, firmware_;
    int unit_ = 0;

    // Task-file registers as the host reads them back.
    uint8_t feature_ = 0, nsect_ = 1, sector_ = 1, lcyl_ = 0, hcyl_ = 0, select_ = 0;
    uint8_t error_ = 0x01, status_ = kStatusDrdy | kStatusDsc;
    uint8_t devctl_ = 0;

    Phase phase_ = Phase::kIdle;
    uint64_t busyUntil_ = 0;
    bool busyForever_ = false;  // stuck=bsy, or SRST held
    Step next_ = nullptr;       // runs when the busy time is over
    uint8_t pendingError_ = 0;
    uint32_t reportLba_ = 0, reportCount_ = 0;
    uint8_t cmd_ = 0;  // opcode of the command in progress

    // Data phase: the drive's transfer buffer (one multiple block).
    std::unique_ptr<uint8_t[]> buf_;
    size_t bufBytes_ = 0, pos_ = 0, len_ = 0;
    Step blockDone_ = nullptr;  // runs when the host has moved the block
    Transfer x_;

    // Mechanism.
    double nsPerSector_ = 0;
    uint64_t revNs_ = 0, t2tNs_ = 0, fullSeekNs_ = 0, spinupNs_ = 0;
    uint32_t sptPhys_ = 1, tracks_ = 1;
    uint32_t headTrack_ = 0;
    uint64_t nextSeq_ = UINT64_MAX;  // LBA the read-ahead streams from
    uint64_t streamAt_ = 0;          // when the media passed nextSeq_
    uint64_t readAheadNs_ = 0;       // media time the read-ahead buffer holds
    bool standby_ = false;
    uint64_t standbyTimerNs_ = 0;  // 0: the standby timer is off
    uint64_t lastActive_ = 0;

    int multiple_ = 0;  // current READ/WRITE MULTIPLE block, 0 = off
    bool smartEnabled_ = true;
    uint8_t sectorBuffer_[kSectorBytes] = {};
    LbaSet bad_, hardbad_, flaky_, flakyWritten_;
};

}  // namespace devices
