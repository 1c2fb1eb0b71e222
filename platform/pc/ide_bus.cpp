/*
 * Routes port accesses to the devices on two IDE channels. IdeBus turns a port address into a
 * channel and a register number, and the channel passes the access on: reads and data transfers go
 * to the device chosen by the last value written to the device register, while other register
 * writes reach both devices. A machine gets at all this through the PortBus that portBus()
 * returns. Where the selected position is empty, the channel itself supplies the value and, for
 * register reads, lets virtual time pass.
 */
#include "platform/pc/ide_bus.h"

#include <cstring>

namespace plat {

// ---- one channel

void IdeChannel::attach(int position, std::unique_ptr<IdeDevice> device) {
    // The unit number must be set before the move, which leaves the pointer empty.
    if (device) device->setUnit(position & 1);
    dev_[position & 1] = std::move(device);
}

namespace {

// A poll of a position where no device answers still takes bus time; without
// it a wait on an empty position would never see its time-out in virtual
// time. One millisecond a read keeps a 60-second time-out cheap to simulate.
constexpr uint64_t kAbsentReadNs = Clock::kNsPerMs;

void absentRead() {
    // machine() aborts when none is installed, so this check lets the channels run without one.
    if (installed()) machine().clock().advance(kAbsentReadNs);
}

}  // namespace

uint8_t IdeChannel::read(int reg) {
    IdeDevice* d = selected();
    if (!d) {
        absentRead();
        // The device register reads back even with no device selected. Other registers give 0x00
        // if the other position holds a device, 0xFF if the channel is empty.
        return reg == kRegDevice ? deviceReg_ : absentValue();
    }
    return d->readRegister(reg);
}

void IdeChannel::write(int reg, uint8_t value) {
    if (reg == kRegDevice) deviceReg_ = value;
    // Both devices see the write, so each can follow which one is being selected.
    for (auto& d : dev_)
        if (d) d->writeRegister(reg, value);
}

uint8_t IdeChannel::readAltStatus() {
    IdeDevice* d = selected();
    if (d) return d->readAltStatus();
    absentRead();
    return absentValue();
}

void IdeChannel::writeDeviceControl(uint8_t value) {
    // A software reset clears the device register of both devices, so the
    // master is selected afterwards.
    if (value & kCtlSrst) deviceReg_ = 0;
    for (auto& d : dev_)
        if (d) d->writeDeviceControl(value);
}

void IdeChannel::readData(uint16_t* words, size_t count) {
    // The fill value is repeated in both bytes, so an empty position yields words of 0x0000 or
    // 0xFFFF.
    if (IdeDevice* d = selected())
        d->readData(words, count);
    else
        std::memset(words, absentValue(), count * 2);
}

void IdeChannel::writeData(const uint16_t* words, size_t count) {
    if (IdeDevice* d = selected()) d->writeData(words, count);
}

// ---- both channels

void IdeBus::attach(int pos, std::unique_ptr<IdeDevice> device) {
    // Position 2 gives channel 1, device 0; position 3 gives channel 1, device 1.
    ch_[(pos >> 1) & 1].attach(pos & 1, std::move(device));
}

IdeDevice* IdeBus::device(int pos) const { return ch_[(pos >> 1) & 1].device(pos & 1); }

bool IdeBus::decode(uint16_t port, int& channel, int& reg) const {
    if (port >= kPrimaryBase && port <= kPrimaryBase + 7) {
        channel = 0;
        reg = port - kPrimaryBase;
    } else if (port >= kSecondaryBase && port <= kSecondaryBase + 7) {
        channel = 1;
        reg = port - kSecondaryBase;
    } else if (port == kPrimaryCtl) {
        channel = 0;
        // The command block uses registers 0 to 7, so 8 is free to stand for the control port in
        // the callers below.
        reg = 8;
    } else if (port == kSecondaryCtl) {
        channel = 1;
        reg = 8;
    } else {
        return false;
    }
    return true;
}

uint8_t IdeBus::inb(uint16_t port) {
    int c, r;
    if (!decode(port, c, r)) return 0xFF;
    if (r == 8) return ch_[c].readAltStatus();
    if (r == kRegData) {
        uint16_t w;
        ch_[c].readData(&w, 1);
        // A byte read takes a whole word from the device and keeps the low byte.
        return uint8_t(w);
    }
    return ch_[c].read(r);
}

void IdeBus::outb(uint16_t port, uint8_t value) {
    int c, r;
    if (!decode(port, c, r)) return;
    if (r == 8)
        ch_[c].writeDeviceControl(value);
    else if (r == kRegData)
        outw(port, value);
    else
        ch_[c].write(r, value);
}

uint16_t IdeBus::inw(uint16_t port) {
    int c, r;
    if (!decode(port, c, r)) return 0xFFFF;
    if (r != kRegData) return inb(port);
    uint16_t w;
    ch_[c].readData(&w, 1);
    return w;
}

void IdeBus::outw(uint16_t port, uint16_t value) {
    int c, r;
    if (!decode(port, c, r)) return;
    if (r != kRegData) return outb(port, uint8_t(value));
    ch_[c].writeData(&value, 1);
}

void IdeBus::insw(uint16_t port, uint16_t* dest, size_t count) {
    int c, r;
    // The data port is decoded once and the block goes to the device in one call. Any other port
    // is read word by word through inw, so an undecoded one fills dest with 0xFFFF.
    if (decode(port, c, r) && r == kRegData) {
        ch_[c].readData(dest, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) dest[i] = inw(port);
}

void IdeBus::outsw(uint16_t port, const uint16_t* src, size_t count) {
    int c, r;
    if (decode(port, c, r) && r == kRegData) {
        ch_[c].writeData(src, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) outw(port, src[i]);
}

PortBus IdeBus::portBus() {
    PortBus b;
    // The bus must outlive every use of the returned table, which holds a plain pointer to it.
    b.ctx = this;
    b.inb = [](void* c, uint16_t p) { return static_cast<IdeBus*>(c)->inb(p); };
    b.outb = [](void* c, uint16_t p, uint8_t v) { static_cast<IdeBus*>(c)->outb(p, v); };
    b.inw = [](void* c, uint16_t p) { return static_cast<IdeBus*>(c)->inw(p); };
    b.outw = [](void* c, uint16_t p, uint16_t v) { static_cast<IdeBus*>(c)->outw(p, v); };
    b.insw = [](void* c, uint16_t p, uint16_t* d, size_t n) {
        static_cast<IdeBus*>(c)->insw(p, d, n);
    };
    b.outsw = [](void* c, uint16_t p, const uint16_t* s, size_t n) {
        static_cast<IdeBus*>(c)->outsw(p, s, n);
    };
    return b;
}

}  // namespace plat
