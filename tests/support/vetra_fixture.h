// A bench for tests of the application object: a fresh simulated PC, drives
// attached from their command-line descriptions, and a CVetra of its own
// with the transfer buffers and the four drive records of a run.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "app/vetra.h"
#include "devices/drive_spec.h"
#include "devices/sim_drive.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace testpc {

// The settings of a drive description such as "sim,sectors=1000000,bad=5";
// a bad description fails the test.
inline devices::DriveConfig driveConfig(const std::string& desc) {
    devices::DriveConfig cfg;
    std::string error;
    EXPECT_TRUE(devices::parseDriveSpec(desc, cfg, error)) << desc << ": " << error;
    return cfg;
}

class VetraBench {
public:
    VetraBench() {
        EXPECT_EQ(vetra.AllocateReadWriteBuffer(65536, 65536), 1);
        vetra.m_stDrvInfo = static_cast<DRV_INFO*>(plat::zalloc(4 * sizeof(DRV_INFO)));
        // Each bench is a fresh run of the program, started at the same
        // moment of the day: the BIOS ticks, and so the passes of the timed
        // tests, then fall the same way in every run.
        CVetra::ResetRandomGenerator();
        std::tm start{};
        start.tm_year = 2003 - 1900;
        start.tm_mon = 5;
        start.tm_mday = 16;
        start.tm_hour = 10;
        start.tm_isdst = -1;
        pc.machine.clock().setStartTime(start);
    }
    ~VetraBench() {
        plat::zfree(vetra.m_stDrvInfo);
        vetra.m_stDrvInfo = nullptr;
    }

    // A simulated drive at position 0-3.
    devices::SimDrive& attach(int position, const std::string& desc) {
        auto drive = std::make_unique<devices::SimDrive>(pc.machine.clock(), driveConfig(desc));
        devices::SimDrive& ref = *drive;
        pc.bus.attach(position, std::move(drive));
        return ref;
    }
    // Any device (a recording wrapper, a hand-made fake).
    template <typename Device>
    Device& attachDevice(int position, std::unique_ptr<Device> device) {
        Device& ref = *device;
        pc.bus.attach(position, std::move(device));
        return ref;
    }

    // IDENTIFY DEVICE and its decoding, as the sequences do before the
    // long tests.
    bool identify(int position) {
        if (!vetra.IdentDev(BYTE(position))) return false;
        vetra.GetIdenInfo();
        return true;
    }

    // Virtual seconds since the bench was built.
    double seconds() {
        return double(pc.machine.clock().now()) / double(plat::Clock::kNsPerSec);
    }

    TestMachine pc;
    CVetra vetra;
};

}  // namespace testpc
