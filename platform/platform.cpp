// The platform services, forwarded to the installed machine.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc/machine.h"

namespace plat {

// Apart from zalloc and zfree, these functions need an installed machine, since machine() aborts
// without one.
uint8_t inportb(uint16_t port) { return machine().inb(port); }
void outportb(uint16_t port, uint8_t value) { machine().outb(port, value); }
uint16_t inport(uint16_t port) { return machine().inw(port); }
void outport(uint16_t port, uint16_t value) { machine().outw(port, value); }

uint32_t biosTicks() { return machine().clock().biosTicks(); }
uint32_t runtimeClock() { return machine().clock().runtimeTicks(); }
RtcDate rtcDate() { return rtcDateOf(machine().clock().localTime()); }
RtcTime rtcTime() { return rtcTimeOf(machine().clock().localTime()); }
// The wait is a step of the machine's clock: 5 ms moves it on by 5,000,000 ns.
void delayMs(unsigned ms) { machine().clock().advance(uint64_t(ms) * Clock::kNsPerMs); }

bool keyWaiting() { return machine().keyWaiting(); }
uint16_t readKey() { return machine().readKey(); }

void textattr(uint8_t attr) { machine().console().setAttr(attr); }
void gotoxy(int x, int y) { machine().console().gotoxy(x, y); }
int wherex() { return machine().console().cursorX(); }
int wherey() { return machine().console().cursorY(); }
void setcursortype(int type) { machine().console().setCursorType(type); }
void window(int l, int t, int r, int b) { machine().console().window(l, t, r, b); }
void clrscr() { machine().console().clear(); }
// Only the low byte counts, so 0x141 prints as 0x41.
void putch(int c) { machine().console().put(uint8_t(c)); }
void cputs(const char* s) { machine().console().write(s); }

int cprintf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // After a formatting error buf is not used and the screen stays as it was. Otherwise at most
    // 1023 characters are written, while n is the length of the full text.
    if (n < 0) return n;
    machine().console().write(buf);
    return n;
}

bool gettext(int l, int t, int r, int b, void* dest) {
    // dest needs two bytes a cell, so 4000 for the full screen.
    return machine().console().save(l, t, r, b, dest);
}
bool puttext(int l, int t, int r, int b, const void* src) {
    return machine().console().restore(l, t, r, b, src);
}
uint8_t* videoMemory() { return machine().console().video(); }
void stdoutWrite(const char* s) { machine().writeStdout(s); }

// Works before a machine is installed. Both paths take the block from the C heap, so zfree can
// release it even if a machine was installed or removed in between.
void* zalloc(size_t bytes) { return installed() ? machine().zalloc(bytes) : std::calloc(1, bytes); }
void zfree(void* block) {
    if (installed())
        machine().zfree(block);
    else
        std::free(block);
}
// Machine::exit runs the front-end's shutdown hook before the process ends.
void exitProgram(int status) { machine().exit(status); }

}  // namespace plat

void inmblk(unsigned mblk, uint16_t adrs, void* dest) {
    // A block is 256 words or 512 bytes, so mblk 16 moves 4096 words and dest must have room for
    // 8192 bytes. The whole transfer is one call to the bus.
    plat::machine().insw(adrs, static_cast<uint16_t*>(dest), size_t(mblk) * 256);
}

void outmblk(unsigned mblk, uint16_t adrs, const void* src) {
    plat::machine().outsw(adrs, static_cast<const uint16_t*>(src), size_t(mblk) * 256);
}
