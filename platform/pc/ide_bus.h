// The two legacy IDE channels of the simulated PC. Port addresses of the
// command blocks (0x1F0-0x1F7, 0x170-0x177) and the control registers
// (0x3F6, 0x376) are routed to the devices on each channel; other ports read
// as an empty bus (0xFF) and ignore writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/ide_device.h"
#include "platform/pc/machine.h"

namespace plat {

class IdeChannel {
public:
    // position 0 master, 1 slave; the channel owns the device.
    void attach(int position, std::unique_ptr<IdeDevice> device);
    IdeDevice* device(int position) const { return dev_[position].get(); }

    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    uint8_t readAltStatus();
    void writeDeviceControl(uint8_t value);
    void readData(uint16_t* words, size_t count);
    void writeData(const uint16_t* words, size_t count);

private:
    IdeDevice* selected() const { return dev_[(deviceReg_ >> 4) & 1].get(); }
    // What a read returns when the selected position holds no device.
    uint8_t absentValue() const { return (dev_[0] || dev_[1]) ? 0x00 : 0xFF; }

    std::unique_ptr<IdeDevice> dev_[2];
    uint8_t deviceReg_ = 0;
};

class IdeBus {
public:
    static constexpr uint16_t kPrimaryBase = 0x1F0, kPrimaryCtl = 0x3F6;
    static constexpr uint16_t kSecondaryBase = 0x170, kSecondaryCtl = 0x376;

    // Drive position 0-3: channel = position / 2, device = position % 2.
    void attach(int drivePosition, std::unique_ptr<IdeDevice> device);
    IdeDevice* device(int drivePosition) const;
    IdeChannel& channel(int n) { return ch_[n]; }

    // The port backend that routes to these channels.
    PortBus portBus();

    uint8_t inb(uint16_t port);
    void outb(uint16_t port, uint8_t value);
    uint16_t inw(uint16_t port);
    void outw(uint16_t port, uint16_t value);
    void insw(uint16_t port, uint16_t* dest, size_t count);
    void outsw(uint16_t port, const uint16_t* src, size_t count);

private:
    // Channel and register for a port; false when nothing decodes it.
    bool decode(uint16_t port, int& channel, int& reg) const;

    IdeChannel ch_[2];
};

}  // namespace plat
