// The services the program takes from the PC and from DOS.
//
// Everything above platform/ (the engine, identification, the toolkit and the
// application) reaches the machine through these functions only. They forward
// to the machine installed at start-up (plat::Machine, platform/pc/machine.h),
// which decides whether ports reach simulated channels or real hardware and
// which front-end shows the screen and types the keys.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace plat {

// ---- Processor I/O ports ------------------------------------------------
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
uint16_t inport(uint16_t port);
void outport(uint16_t port, uint16_t value);

// ---- Time ----------------------------------------------------------------
// BIOS tick count since midnight, 18.2 ticks a second. Unlike the BIOS it
// keeps counting past midnight, so a wait that spans midnight ends normally.
uint32_t biosTicks();
// Processor clock counted from program start, 18.2 ticks a second.
uint32_t runtimeClock();

// Real-time clock, every field one packed-BCD byte as the BIOS delivers it.
struct RtcDate {
    uint8_t day, month, century, year;
};
struct RtcTime {
    uint8_t hour, minute, second;
};
RtcDate rtcDate();
RtcTime rtcTime();

void delayMs(unsigned ms);

// ---- Keyboard (BIOS service 01h and 00h) ----------------------------------
// True when a keystroke is waiting; does not remove it.
bool keyWaiting();
// Waits for and removes a keystroke: (scan code << 8) | ASCII byte.
uint16_t readKey();

// ---- Text screen ------------------------------------------------------------
enum CursorType { NOCURSOR = 0, SOLIDCURSOR = 1, NORMALCURSOR = 2 };

void textattr(uint8_t attr);
// Positions outside the window (always the full screen) are ignored.
void gotoxy(int x, int y);
int wherex();
int wherey();
void setcursortype(int type);
void window(int left, int top, int right, int bottom);
void clrscr();
// Writes at the cursor in the current attribute, advancing it, wrapping after
// column 80 and scrolling up one row after the last cell of row 25.
void putch(int c);
void cputs(const char* s);
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Save/restore a rectangle (1-based, inclusive): 2 bytes a cell, row by row.
bool gettext(int left, int top, int right, int bottom, void* dest);
bool puttext(int left, int top, int right, int bottom, const void* src);
// The colour text video memory (segment 0xB800): 80 x 25 cells of
// character and attribute, cell (x, y) at ((y - 1) * 80 + (x - 1)) * 2.
uint8_t* videoMemory();
// Standard output (the out-of-memory message, the closing line feeds).
void stdoutWrite(const char* s);

// ---- DOS --------------------------------------------------------------------
// Critical-error handler: gets the DOS error word (the low byte is the
// critical-error code) and answers kCritRetry or kCritFail.
enum CritAnswer { kCritRetry = 1, kCritFail = 2 };
using CritErrHandler = int (*)(int errval, int ax, int bp, int si);
void harderr(CritErrHandler handler);

// A text file in the current directory; '\n' is written as CR LF.
struct TextFile;
// Null when the file cannot be created (after the handler said fail).
TextFile* fileCreate(const char* name);
int filePrintf(TextFile* file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// True when every write and the close succeeded.
bool fileClose(TextFile* file);

// ---- Memory and exit -----------------------------------------------------------
// Zero-filled block, or null when memory is lacking.
void* zalloc(size_t bytes);
void zfree(void* block);
[[noreturn]] void exitProgram(int status);

}  // namespace plat

// Block transfers of mblk x 256 words on one port, ascending addresses, as
// one string instruction.
void inmblk(unsigned mblk, uint16_t adrs, void* dest);
void outmblk(unsigned mblk, uint16_t adrs, const void* src);
