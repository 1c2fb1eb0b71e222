/*
 * Holds the one installed machine and carries out its port, keyboard, output, exit and memory
 * services. Port calls go to the plugged-in bus and are noted, so that the next keyboard poll can
 * tell the front-end whether the program is idle. Keys come from a queue which the front-end's
 * hook fills on demand. install() must come before machine(), which aborts without one.
 */
#include "platform/pc/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

namespace {
Machine* g_machine = nullptr;
}

void install(Machine* m) { g_machine = m; }

Machine& machine() {
    if (!g_machine) {
        std::fputs("txvetra: no machine installed\n", stderr);
        std::abort();
    }
    return *g_machine;
}

bool installed() { return g_machine != nullptr; }

Machine::Machine() {}

Machine::~Machine() {
    // Destroying a machine that is not the installed one leaves the installed one in place.
    if (g_machine == this) g_machine = nullptr;
}

// ---- ports: an absent bus reads as nothing connected

uint8_t Machine::inb(uint16_t port) {
    noteIo();
    return bus_.inb ? bus_.inb(bus_.ctx, port) : 0xFF;
}

void Machine::outb(uint16_t port, uint8_t value) {
    noteIo();
    if (bus_.outb) bus_.outb(bus_.ctx, port, value);
}

uint16_t Machine::inw(uint16_t port) {
    noteIo();
    return bus_.inw ? bus_.inw(bus_.ctx, port) : 0xFFFF;
}

void Machine::outw(uint16_t port, uint16_t value) {
    noteIo();
    if (bus_.outw) bus_.outw(bus_.ctx, port, value);
}

void Machine::insw(uint16_t port, uint16_t* dest, size_t count) {
    noteIo();
    if (bus_.insw)
        bus_.insw(bus_.ctx, port, dest, count);
    else
        std::memset(dest, 0xFF, count * 2);
}

void Machine::outsw(uint16_t port, const uint16_t* src, size_t count) {
    noteIo();
    if (bus_.outsw) bus_.outsw(bus_.ctx, port, src, count);
}

// ---- keyboard

bool Machine::keyWaiting() {
    // The hook may push keys, so the queue is tested again for the result. Clearing the flag
    // afterwards makes a second poll with no port access between count as idle.
    if (keys_.empty() && front_.keyWanted) front_.keyWanted(front_.ctx, false, !ioSincePoll_);
    ioSincePoll_ = false;
    return !keys_.empty();
}

Keystroke Machine::readKey() {
    // The hook may return without pushing a key, hence the loop; front() needs a filled queue.
    while (keys_.empty()) {
        if (!front_.keyWanted) {
            std::fputs("txvetra: keyboard read with no key and no front-end\n", stderr);
            std::abort();
        }
        front_.keyWanted(front_.ctx, true, true);
    }
    ioSincePoll_ = false;
    Keystroke k = keys_.front();
    keys_.pop_front();
    return k;
}

// ---- front-end

void Machine::writeStdout(const char* text) {
    if (front_.writeStdout) {
        front_.writeStdout(front_.ctx, text);
    } else {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

void Machine::exit(int status) {
    if (front_.shutdown) front_.shutdown(front_.ctx, status);
    std::fflush(stdout);
    std::exit(status);
}

// ---- file fault injection

void Machine::injectFileError(char op, int err, int count) {
    injectOp_ = op;
    injectErr_ = err;
    injectCount_ = count;
}

int Machine::takeInjectedError(char op) {
    // Only a matching operation uses up the count: after a count of 2 for 'w', two writes fail,
    // and creates in between change nothing.
    if (injectCount_ <= 0 || injectOp_ != op) return 0;
    --injectCount_;
    return injectErr_;
}

// ---- memory

void* Machine::zalloc(size_t bytes) {
    // With allocFailAt_ at 2, the next call lowers it to 1 and succeeds, the one after reaches 0
    // and fails, and later calls allocate normally again.
    if (allocFailAt_ > 0 && --allocFailAt_ == 0) return nullptr;
    // Asking for at least one byte keeps null meaning failure, even for size 0.
    return std::calloc(1, bytes ? bytes : 1);
}

void Machine::zfree(void* block) { std::free(block); }

}  // namespace plat
