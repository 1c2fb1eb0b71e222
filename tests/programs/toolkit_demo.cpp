// A small full-screen program for the front-end tests: a menu, a message box,
// a long task that polls the keyboard between "drive commands", and a closing
// screen, drawn with the platform services the real program uses; with
// --toolkit the same kind of flow through the toolkit's MenuBox and
// MessageBox instead. It runs in a terminal or headless like txvetra:
//   toolkit_demo [--toolkit] [--headless] [--keys SCRIPT] [--snapshot FILE]
//                [--time real|fast]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front/session.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "ui/dispctrl.h"

namespace {

const char* const kItems[] = {"Show message", "Long task", "Quit"};
constexpr int kItemCount = 3;
constexpr int kTaskSteps = 100;

void fill(int x1, int y1, int x2, int y2, uint8_t attr) {
    plat::textattr(attr);
    for (int y = y1; y <= y2; ++y) {
        plat::gotoxy(x1, y);
        for (int x = x1; x <= x2; ++x) {
            if (x == 80 && y == 25) {
                // Written through the console the last cell scrolls the screen.
                uint8_t* v = plat::videoMemory() + ((y - 1) * 80 + (x - 1)) * 2;
                v[0] = ' ';
                v[1] = attr;
            } else {
                plat::putch(' ');
            }
        }
    }
}

void text(int x, int y, uint8_t attr, const char* s) {
    plat::textattr(attr);
    plat::gotoxy(x, y);
    plat::cputs(s);
}

uint16_t waitKey() {
    while (!plat::keyWaiting()) {
    }
    return plat::readKey();
}

void drawMain(int current, uint16_t lastKey) {
    fill(1, 1, 80, 1, 0x1F);
    text(3, 1, 0x1F, "TXVetra front-end demo");
    fill(1, 2, 80, 24, 0x33);
    for (int i = 0; i < kItemCount; ++i) {
        fill(10, 5 + i, 29, 5 + i, i == current ? 0x70 : 0x30);
        text(11, 5 + i, i == current ? 0x70 : 0x30, kItems[i]);
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "Last key: %04X", lastKey);
    text(10, 10, 0x30, buf);
    fill(1, 25, 80, 25, 0x70);
    text(2, 25, 0x74, "ENTER");
    text(8, 25, 0x70, "Choose");
    text(17, 25, 0x74, "ESC");
    text(21, 25, 0x70, "Quit");
    text(28, 25, 0x74, "UP/DOWN");
    text(36, 25, 0x70, "Move");
}

void messageBox(const char* message) {
    fill(20, 12, 60, 16, 0x4F);
    text(22, 13, 0x4F, message);
    text(38, 15, 0x2F, " OK ");
    for (;;) {
        const uint16_t k = plat::readKey();  // a blocking read
        if ((k & 0xFF) == 13 || (k & 0xFF) == 27) return;
    }
}

// Steps of simulated work, each a drive register write and 50 ms, with a keyboard
// poll after each one as a drive test polls between commands: F10 stops it,
// other keys are swallowed.
void longTask() {
    fill(20, 12, 60, 16, 0x1F);
    char buf[48];
    for (int step = 1; step <= kTaskSteps; ++step) {
        plat::outportb(0x1F6, 0xA0);  // a drive register write: drive I/O
        plat::delayMs(50);
        std::snprintf(buf, sizeof buf, "Step %3d of %d", step, kTaskSteps);
        text(22, 13, 0x1F, buf);
        if (plat::keyWaiting() && plat::readKey() == 0x4400) {
            std::snprintf(buf, sizeof buf, "Aborted at step %d", step);
            text(22, 14, 0x1E, buf);
            return;
        }
    }
    text(22, 14, 0x1E, "Task done");
}

void closingScreen() {
    plat::textattr(0x07);
    plat::clrscr();
    plat::setcursortype(plat::NORMALCURSOR);
    fill(2, 1, 31, 3, 0x3F);
    text(3, 2, 0x39, "Thank you for using the demo.");
    plat::stdoutWrite("\n\n");
}

// A menu of three items; ENTER asks a yes/no question about the item and
// shows the answer under the menu; ESC ends.
int toolkitDemo() {
    static const char* const kLooks[] = {" Quick look ", " Long look  ", " Other look "};
    static const int16_t kGroup[] = {3};
    CDispCtl ui;
    plat::textattr(0x33);
    plat::clrscr();
    ui.TaskBarMenu("ENTER Choose   ESC Quit", 7, 4);
    for (;;) {
        const int16_t item = ui.MenuBox(30, 5, 3, 0, 7, 1, "LOOKS", kLooks, 3, 3, 1, kGroup, 2);
        if (item < 0) break;
        const BYTE answer = ui.MessageBox("Take this look now?", 0, 7, 1, 2, 14, 1, 2, 2, 0, 14, 14,
                                          "QUESTION");
        plat::textattr(0x33);
        plat::clrscr();
        ui.TaskBarMenu("ENTER Choose   ESC Quit", 7, 4);
        char buf[40];
        std::snprintf(buf, sizeof buf, "Item %d, answer %d", item, answer);
        text(30, 20, 0x30, buf);
    }
    closingScreen();
    return 0;
}

int demo() {
    plat::setcursortype(plat::NOCURSOR);
    int current = 0;
    uint16_t lastKey = 0;
    for (;;) {
        drawMain(current, lastKey);
        // Keys typed while the screen was drawn must not choose anything.
        while (plat::keyWaiting()) plat::readKey();
        const uint16_t k = waitKey();
        lastKey = k;
        const uint8_t scan = uint8_t(k >> 8), ascii = uint8_t(k & 0xFF);
        if (scan == 0x48) {
            current = (current + kItemCount - 1) % kItemCount;
        } else if (scan == 0x50) {
            current = (current + 1) % kItemCount;
        } else if (ascii == 27 || (ascii == 13 && current == 2)) {
            break;
        } else if (ascii == 13 && current == 0) {
            messageBox("Hello from the demo.");
        } else if (ascii == 13 && current == 1) {
            longTask();
            (void)waitKey();  // the result stays up until a key
        }
    }
    closingScreen();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    front::FrontConfig fc;
    bool real = false, timeGiven = false, toolkit = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--toolkit") {
            toolkit = true;
        } else if (a == "--headless") {
            fc.headless = true;
        } else if (a == "--keys" && hasValue) {
            fc.keys = argv[++i];
        } else if (a == "--snapshot" && hasValue) {
            fc.snapshotPath = argv[++i];
        } else if (a == "--time" && hasValue) {
            real = std::strcmp(argv[++i], "real") == 0;
            timeGiven = true;
        } else {
            std::fprintf(stderr, "toolkit_demo: bad option %s\n", a.c_str());
            return 2;
        }
    }
    static plat::Machine machine;
    plat::install(&machine);
    std::string error;
    int status = 0;
    if (!front::startFrontEnd(machine, fc, error, status)) {
        std::fprintf(stderr, "toolkit_demo: %s\n", error.c_str());
        return status;
    }
    if (!timeGiven) real = !fc.headless;
    machine.clock().setMode(real ? plat::Clock::Mode::kReal : plat::Clock::Mode::kFast);
    machine.exit(toolkit ? toolkitDemo() : demo());
}
