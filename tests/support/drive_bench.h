// A test bench for simulated drives: a fresh simulated PC with drives built
// from descriptions, and port-level helpers that talk to a channel the way
// a host adapter's test jig would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/drive_spec.h"
#include "devices/sim_drive.h"
#include "tests/support/test_machine.h"

namespace testpc {

class DriveBench : public TestMachine {
public:
    // Attaches a drive described as on the command line ("sim,sectors=...").
    devices::SimDrive& add(int position, const std::string& spec) {
        devices::DriveConfig cfg;
        std::string error;
        EXPECT_TRUE(devices::parseDriveSpec(spec, cfg, error)) << error;
        cfg.serialSeed = unsigned(position);  // as the bench does: serials differ by position
        auto drive = std::make_unique<devices::SimDrive>(machine.clock(), cfg);
        devices::SimDrive& ref = *drive;
        bus.attach(position, std::move(drive));
        return ref;
    }

    uint64_t now() { return machine.clock().now(); }
    double seconds() { return double(now()) / 1e9; }

    // ---- port access on channel ch (0 primary, 1 secondary)
    static uint16_t base(int ch) { return ch ? 0x170 : 0x1F0; }
    static uint16_t ctl(int ch) { return ch ? 0x376 : 0x3F6; }
    uint8_t in(int ch, int reg) { return bus.inb(uint16_t(base(ch) + reg)); }
    void out(int ch, int reg, uint8_t v) { bus.outb(uint16_t(base(ch) + reg), v); }
    uint8_t alt(int ch) { return bus.inb(ctl(ch)); }
    void control(int ch, uint8_t v) { bus.outb(ctl(ch), v); }

    // Polls the alternate status until BSY clears; the last status seen.
    uint8_t waitNotBusy(int ch, int maxPolls = 1000000) {
        uint8_t s = alt(ch);
        for (int i = 0; (s & 0x80) && i < maxPolls; ++i) s = alt(ch);
        return s;
    }

    // Writes the task file and the command, as a host does.
    void command(int ch, uint8_t cmd, uint8_t dev, uint8_t count = 0, uint32_t addr = 0,
                 uint8_t features = 0) {
        out(ch, 6, dev);
        out(ch, 1, features);
        out(ch, 2, count);
        out(ch, 3, uint8_t(addr));
        out(ch, 4, uint8_t(addr >> 8));
        out(ch, 5, uint8_t(addr >> 16));
        out(ch, 6, uint8_t(dev | ((addr >> 24) & 0x0F)));
        out(ch, 7, cmd);
    }

    // Reads one DRQ block of n words.
    std::vector<uint16_t> readWords(int ch, size_t n) {
        std::vector<uint16_t> w(n);
        bus.insw(base(ch), w.data(), n);
        return w;
    }
    void writeWords(int ch, const std::vector<uint16_t>& w) { bus.outsw(base(ch), w.data(), w.size()); }

    // LBA, sector count and error as the registers show them now.
    uint32_t lba(int ch) {
        return uint32_t(in(ch, 6) & 0x0F) << 24 | uint32_t(in(ch, 5)) << 16 | uint32_t(in(ch, 4)) << 8 |
               in(ch, 3);
    }
};

}  // namespace testpc
