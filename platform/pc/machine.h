// The PC as the program sees it: screen, keyboard buffer, clock, the I/O port
// bus, DOS files, memory and exit. One Machine is installed at start-up
// (plat::install); the free functions of platform/platform.h forward to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/platform.h"

namespace plat {

// Port I/O backend: the simulated IDE channels or the machine's real ports.
struct PortBus {
    void* ctx = nullptr;
    uint8_t (*inb)(void* ctx, uint16_t port) = nullptr;
    void (*outb)(void* ctx, uint16_t port, uint8_t value) = nullptr;
    uint16_t (*inw)(void* ctx, uint16_t port) = nullptr;
    void (*outw)(void* ctx, uint16_t port, uint16_t value) = nullptr;
    // count words from/to one port, ascending memory addresses.
    void (*insw)(void* ctx, uint16_t port, uint16_t* dest, size_t count) = nullptr;
    void (*outsw)(void* ctx, uint16_t port, const uint16_t* src, size_t count) = nullptr;
};

// What a front-end (terminal, headless, a test) plugs into the machine.
struct FrontEnd {
    void* ctx = nullptr;
    // The program looks at the keyboard and the buffer is empty. blocking:
    // a read that waits; idle: a status poll with no drive I/O since the last
    // poll (a person would type now). The hook may push keys. For a blocking
    // read it is called again until a key is there.
    void (*keyWanted)(void* ctx, bool blocking, bool idle) = nullptr;
    // Text written to standard output.
    void (*writeStdout)(void* ctx, const char* text) = nullptr;
    // The program ends with this status (before the process exits).
    void (*shutdown)(void* ctx, int status) = nullptr;
};

// BIOS keystroke: (scan code << 8) | ASCII byte.
using Keystroke = uint16_t;

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Console& console() { return console_; }
    Clock& clock() { return clock_; }

    // ---- ports
    void setPortBus(const PortBus& bus) { bus_ = bus; }
    const PortBus& portBus() const { return bus_; }
    uint8_t inb(uint16_t port);
    void outb(uint16_t port, uint8_t value);
    uint16_t inw(uint16_t port);
    void outw(uint16_t port, uint16_t value);
    void insw(uint16_t port, uint16_t* dest, size_t count);
    void outsw(uint16_t port, const uint16_t* src, size_t count);

    // ---- keyboard
    void pushKey(Keystroke key) { keys_.push_back(key); }
    bool keyWaiting();
    Keystroke readKey();
    size_t keysBuffered() const { return keys_.size(); }

    // ---- front-end
    void setFrontEnd(const FrontEnd& fe) { front_ = fe; }
    void writeStdout(const char* text);
    [[noreturn]] void exit(int status);

    // ---- DOS files and the critical-error hook
    void setCritErrHandler(CritErrHandler h) { critHandler_ = h; }
    CritErrHandler critErrHandler() const { return critHandler_; }
    // Directory where files are created (the program's current directory
    // unless a test points it elsewhere).
    void setFileDirectory(const std::string& dir) { fileDir_ = dir; }
    const std::string& fileDirectory() const { return fileDir_; }
    // Test hook: the next `count` host file operations of `op` fail with
    // errno `err` (op: 'c' create, 'w' write, 'x' close).
    void injectFileError(char op, int err, int count);
    int takeInjectedError(char op);

    // ---- memory
    // Test hook: the n-th allocation from now (1 = the next) fails.
    void failAllocationAt(int n) { allocFailAt_ = n; }
    void* zalloc(size_t bytes);
    void zfree(void* block);

private:
    void noteIo() { ioSincePoll_ = true; }

    Console console_;
    Clock clock_;
    PortBus bus_;
    FrontEnd front_;
    std::deque<Keystroke> keys_;
    bool ioSincePoll_ = true;
    CritErrHandler critHandler_ = nullptr;
    std::string fileDir_;
    char injectOp_ = 0;
    int injectErr_ = 0;
    int injectCount_ = 0;
    int allocFailAt_ = 0;
};

// Installs the machine the platform services forward to (null to remove).
void install(Machine* machine);
Machine& machine();
bool installed();

}  // namespace plat
