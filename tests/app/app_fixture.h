// A bench for the application's sequences, log, report and results screen:
// a simulated PC with drives, a typist for the dialogs, and an application
// object with its buffers and drive records, as the main flow has them
// after discovery.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/vetra.h"
#include "devices/drive_spec.h"
#include "devices/sim_drive.h"
#include "platform/platform.h"
#include "tests/support/flow_typist.h"
#include "tests/support/test_machine.h"

namespace apptest {

// A simulated drive with a hand on its task file: every access goes to the
// drive, but a test can look at (and change) each command before the drive
// sees it and make register reads answer other values, for faults the
// drive's own knobs cannot stage at the right moment.
class HookedDrive : public IdeDevice {
public:
    struct Command {
        uint8_t features, count, sector, cylLow, cylHigh, device, opcode;
        uint32_t lba() const {
            return uint32_t(device & 0x0F) << 24 | uint32_t(cylHigh) << 16 |
                   uint32_t(cylLow) << 8 | sector;
        }
    };
    // Returns the opcode the drive is to receive.
    using CommandHook = std::function<uint8_t(const Command&)>;

    explicit HookedDrive(std::unique_ptr<devices::SimDrive> drive) : drive_(std::move(drive)) {}

    devices::SimDrive& drive() { return *drive_; }
    CommandHook onCommand;
    // Register reads answered with these values until the next command.
    std::map<int, uint8_t> readOverrides;
    // Software resets the channel has sent (both devices see each).
    int softResets = 0;

    uint8_t readRegister(int reg) override {
        auto it = readOverrides.find(reg);
        return it != readOverrides.end() ? it->second : drive_->readRegister(reg);
    }
    void writeRegister(int reg, uint8_t value) override {
        if (reg >= kRegFeatures && reg <= kRegDevice) regs_[reg] = value;
        if (reg == kRegCommand) {
            readOverrides.clear();
            if (onCommand)
                value = onCommand(Command{regs_[1], regs_[2], regs_[3], regs_[4], regs_[5],
                                          regs_[6], value});
        }
        drive_->writeRegister(reg, value);
    }
    uint8_t readAltStatus() override { return drive_->readAltStatus(); }
    void writeDeviceControl(uint8_t value) override {
        if (value & kCtlSrst) ++softResets;
        drive_->writeDeviceControl(value);
    }
    void readData(uint16_t* words, size_t count) override { drive_->readData(words, count); }
    void writeData(const uint16_t* words, size_t count) override {
        drive_->writeData(words, count);
    }
    void setUnit(int unit) override { drive_->setUnit(unit); }

private:
    std::unique_ptr<devices::SimDrive> drive_;
    uint8_t regs_[7] = {};
};

// An ATA string of the identify data: two characters a word, the first in
// the high byte.
inline void IdentString(const uint16_t* words, int first, int count, char* out) {
    for (int k = 0; k < count; ++k) {
        out[2 * k] = char(words[first + k] >> 8);
        out[2 * k + 1] = char(words[first + k] & 0xFF);
    }
}

// Registers and error text of a failed command as the error capture keeps
// them; the text is cut to the field's 19 characters.
inline ERROR_INFO ErrorRecord(BYTE sc, BYTE sn, BYTE cl, BYTE ch, BYTE dh, BYTE err, BYTE sts,
                              const char* text) {
    ERROR_INFO e = {};
    e.bRScReg = sc;
    e.bRSnReg = sn;
    e.bRClReg = cl;
    e.bRChReg = ch;
    e.bRDhReg = dh;
    e.bRErrorReg = err;
    e.bRStatusReg = sts;
    std::memcpy(e.szErrorStr, text, strnlen(text, sizeof e.szErrorStr - 1));
    return e;
}

// The test set chosen in the TYPE OF TEST list.
inline void ChooseSet(BYTE bSet) {
    g_stTestInfo = {};
    g_stTestInfo.bTestSts[bSet] = 1;
}

class AppBench : public ::testing::Test {
protected:
    AppBench() {
        g_stTestInfo = {};
        CVetra::ResetRandomGenerator();
        EXPECT_EQ(v.AllocateReadWriteBuffer(65536, 65536), 1);
        v.m_stDrvInfo = static_cast<DRV_INFO*>(plat::zalloc(4 * sizeof(DRV_INFO)));
        for (int n = 0; n < 4; ++n) {
            v.m_stDrvInfo[n].bFlag = DRV_NONE;
            v.m_stDrvInfo[n].bDriveTestStatus = DRV_STATUS_NA;
        }
    }
    ~AppBench() override {
        plat::zfree(v.m_stDrvInfo);
        v.m_stDrvInfo = nullptr;
        g_stTestInfo = {};
    }

    // Attaches a drive described as on the command line and records it as
    // discovery does for a supported drive (without talking to it, so
    // that a drive which rejects IDENTIFY DEVICE can be recorded too).
    HookedDrive& attach(int position, const std::string& spec) {
        devices::DriveConfig cfg;
        std::string error;
        EXPECT_TRUE(devices::parseDriveSpec(spec, cfg, error)) << error;
        auto hooked = std::make_unique<HookedDrive>(
            std::make_unique<devices::SimDrive>(pc.machine.clock(), cfg));
        HookedDrive& ref = *hooked;
        uint16_t words[256];
        ref.drive().identifyData(words);
        pc.bus.attach(position, std::move(hooked));

        DRV_INFO& d = v.m_stDrvInfo[position];
        std::memset(d.sModelNo, 0, sizeof d.sModelNo);
        std::memset(d.sSerialNo, 0, sizeof d.sSerialNo);
        std::memset(d.sFWRevNo, 0, sizeof d.sFWRevNo);
        IdentString(words, 27, 20, d.sModelNo);
        IdentString(words, 10, 10, d.sSerialNo);
        IdentString(words, 23, 4, d.sFWRevNo);
        d.bFlag = DRV_SUPPORTED;
        d.bSelectFlag = 1;
        d.bTestSelectFlag = 1;
        return ref;
    }

    static void choose(BYTE bSet) { ChooseSet(bSet); }

    double seconds() { return double(pc.machine.clock().now()) / 1e9; }

    testpc::TestMachine pc;
    testpc::FlowTypist typist{pc};
    CVetra v;
};

}  // namespace apptest
