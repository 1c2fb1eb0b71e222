// A drive that keeps a log of the commands it is given: the task file as the
// host wrote it, the moment of the command, and how many words moved in each
// direction, so a test can read back opcode, registers and data mode.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/ide_device.h"
#include "devices/sim_drive.h"
#include "platform/pc/clock.h"
#include "tests/support/vetra_fixture.h"

namespace testpc {

struct AtaCommand {
    uint8_t op = 0, features = 0, count = 0, sector = 0, cylLow = 0, cylHigh = 0, device = 0;
    uint64_t atNs = 0;  // virtual time of the command write
    size_t wordsIn = 0, wordsOut = 0;
    uint8_t firstOut[16] = {};  // the first bytes the host sent

    // 0 non-data, 1 data-in, 2 data-out, as the host ran it.
    int dataMode() const { return wordsIn ? 1 : wordsOut ? 2 : 0; }
    uint32_t lba() const {
        return uint32_t(device & 0x0F) << 24 | uint32_t(cylHigh) << 16 | uint32_t(cylLow) << 8 | sector;
    }
    uint32_t sectors() const { return count ? count : 256; }
    uint16_t cylinder() const { return uint16_t(cylHigh << 8 | cylLow); }
    double seconds() const { return double(atNs) / double(plat::Clock::kNsPerSec); }
};

class RecordingDrive : public IdeDevice {
public:
    RecordingDrive(plat::Clock& clock, std::unique_ptr<devices::SimDrive> drive)
        : clock_(clock), drive_(std::move(drive)) {}

    devices::SimDrive& drive() { return *drive_; }

    uint8_t readRegister(int reg) override { return drive_->readRegister(reg); }
    void writeRegister(int reg, uint8_t value) override {
        if (reg >= 1 && reg <= 6) shadow_[reg] = value;
        if (reg == kRegDevice) ++deviceWrites;
        // Both devices of a channel see every write; only this device's
        // commands are its own.
        if (reg == kRegCommand && ((shadow_[kRegDevice] >> 4) & 1) == unit_) {
            AtaCommand c;
            c.op = value;
            c.features = shadow_[kRegFeatures];
            c.count = shadow_[kRegNSect];
            c.sector = shadow_[kRegSector];
            c.cylLow = shadow_[kRegCylLow];
            c.cylHigh = shadow_[kRegCylHigh];
            c.device = shadow_[kRegDevice];
            c.atNs = clock_.now();
            commands.push_back(c);
        }
        drive_->writeRegister(reg, value);
    }
    uint8_t readAltStatus() override { return drive_->readAltStatus(); }
    void writeDeviceControl(uint8_t value) override {
        if (value & kCtlSrst) ++resets;
        drive_->writeDeviceControl(value);
    }
    void readData(uint16_t* words, size_t count) override {
        if (!commands.empty()) commands.back().wordsIn += count;
        drive_->readData(words, count);
    }
    void writeData(const uint16_t* words, size_t count) override {
        if (!commands.empty()) {
            AtaCommand& c = commands.back();
            if (c.wordsOut == 0)
                std::memcpy(c.firstOut, words, std::min(sizeof c.firstOut, count * 2));
            c.wordsOut += count;
        }
        drive_->writeData(words, count);
    }
    void setUnit(int unit) override {
        unit_ = unit & 1;
        drive_->setUnit(unit);
    }

    // The commands with opcode op, in order.
    std::vector<AtaCommand> withOp(uint8_t op) const {
        std::vector<AtaCommand> out;
        for (const AtaCommand& c : commands)
            if (c.op == op) out.push_back(c);
        return out;
    }

    std::vector<AtaCommand> commands;
    int resets = 0;        // SRST pulses seen
    int deviceWrites = 0;  // writes of the drive/head register

private:
    plat::Clock& clock_;
    std::unique_ptr<devices::SimDrive> drive_;
    uint8_t shadow_[8] = {0, 0, 1, 1, 0, 0, 0, 0};
    int unit_ = 0;
};

// A simulated drive from its description at position 0-3, with a log.
inline RecordingDrive& attachRecorded(VetraBench& bench, int position, const std::string& desc) {
    plat::Clock& clock = bench.pc.machine.clock();
    return bench.attachDevice(position, std::make_unique<RecordingDrive>(
                                            clock, std::make_unique<devices::SimDrive>(
                                                       clock, driveConfig(desc))));
}

}  // namespace testpc
