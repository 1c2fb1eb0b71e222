// A simulated PC for tests: installs a fresh Machine with its two IDE
// channels, types keys from a list when the program waits for one, and reads
// the screen back as text and attributes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/pc/ide_bus.h"
#include "platform/pc/machine.h"

namespace testpc {

// BIOS keystrokes.
constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kTab = 0x0F09;
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kPgUp = 0x4900, kPgDn = 0x5100;
constexpr uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF4 = 0x3E00, kF10 = 0x4400;
inline uint16_t key(char c) { return uint16_t(c); }

class TestMachine {
public:
    TestMachine() {
        plat::install(&machine);
        machine.setPortBus(bus.portBus());
        plat::FrontEnd fe;
        fe.ctx = this;
        fe.keyWanted = [](void* ctx, bool blocking, bool idle) {
            static_cast<TestMachine*>(ctx)->keyWanted(blocking, idle);
        };
        fe.writeStdout = [](void* ctx, const char* s) { static_cast<TestMachine*>(ctx)->out += s; };
        machine.setFrontEnd(fe);
    }
    ~TestMachine() { plat::install(nullptr); }

    // Keys typed one at a time, only when the program waits for one (as a
    // person would); a blocking read with none left fails the test.
    void type(std::initializer_list<uint16_t> ks) { pending.insert(pending.end(), ks); }

    // Text of row y (1-25), columns x1..x2.
    std::string text(int y, int x1 = 1, int x2 = 80) const {
        std::string s;
        for (int x = x1; x <= x2; ++x) s += char(machine.console().charAt(x, y));
        return s;
    }
    uint8_t ch(int x, int y) const { return machine.console().charAt(x, y); }
    uint8_t attr(int x, int y) const { return machine.console().attrAt(x, y); }
    // Every cell of the rectangle has this attribute.
    bool attrsAre(int x1, int y1, int x2, int y2, uint8_t a) const {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (attr(x, y) != a) return false;
        return true;
    }

    mutable plat::Machine machine;
    plat::IdeBus bus;
    std::deque<uint16_t> pending;
    std::string out;
    int blockingReadsWithoutKey = 0;

private:
    void keyWanted(bool blocking, bool idle) {
        if (!pending.empty() && (blocking || idle)) {
            machine.pushKey(pending.front());
            pending.pop_front();
            return;
        }
        if (blocking) {
            ++blockingReadsWithoutKey;
            ADD_FAILURE() << "the program waits for a key and the test typed none";
            machine.pushKey(kEsc);  // let the program leave the dialog
        }
    }
};

}  // namespace testpc
