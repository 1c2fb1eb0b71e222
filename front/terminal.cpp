/*
 * Runs the program's text screen and keyboard on a Unix terminal. open() switches the terminal to
 * single-key input and install() hooks into the machine; after that keyWanted() paints the screen
 * and moves typed bytes through the decoder into the machine's key buffer. A key script goes
 * first, and the keyboard takes over when it is used up. The saved terminal settings live in one
 * global, g_tty, so that a normal end, abandon() and the signal handlers can each give the
 * terminal back.
 */
#include "front/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace front {

namespace {

// What a signal handler needs to give the terminal back: only plain data,
// read with async-signal-safe calls (write, tcsetattr).
struct TtyRestore {
    // Set once open() has switched the terminal over and cleared by whichever path gives it back
    // first, so that the destructor and the atexit call find nothing left to do.
    volatile sig_atomic_t active = 0;
    termios saved{};
    // Default attributes, visible cursor, cursor below the screen.
    char leave[256] = {};
    volatile size_t leaveLen = 0;
    int wake[2] = {-1, -1};  // self-pipe: a resize wakes a sleeping poll()
    volatile sig_atomic_t resized = 0;
};

TtyRestore g_tty;

void restoreTty() {
    if (!g_tty.active) return;
    g_tty.active = 0;
    ssize_t ignored = ::write(STDOUT_FILENO, g_tty.leave, g_tty.leaveLen);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_tty.saved);
}

const char* signalReason(int sig) {
    switch (sig) {
    case SIGINT: return "txvetra: interrupted (SIGINT); terminal restored\n";
    case SIGTERM: return "txvetra: terminated (SIGTERM); terminal restored\n";
    case SIGHUP: return "txvetra: the terminal hung up (SIGHUP)\n";
    case SIGQUIT: return "txvetra: quit (SIGQUIT); terminal restored\n";
    case SIGSEGV: return "txvetra: crashed (SIGSEGV); terminal restored\n";
    case SIGBUS: return "txvetra: crashed (SIGBUS); terminal restored\n";
    case SIGFPE: return "txvetra: crashed (SIGFPE); terminal restored\n";
    case SIGILL: return "txvetra: crashed (SIGILL); terminal restored\n";
    case SIGABRT: return "txvetra: aborted (SIGABRT); terminal restored\n";
    default: return "txvetra: ended by a signal; terminal restored\n";
    }
}

void onEndingSignal(int sig) {
    restoreTty();
    const char* why = signalReason(sig);
    ssize_t ignored = ::write(STDERR_FILENO, why, std::strlen(why));
    (void)ignored;
    // The default action, so that whoever started the program sees how it
    // ended.
    signal(sig, SIG_DFL);
    // The handler runs with this signal blocked, so the raised one stays pending and takes its
    // default action when the handler returns.
    raise(sig);
}

void onResize(int) {
    // The handler can interrupt code that is about to test errno, such as writeAll(), so the value
    // is put back at the end.
    const int saved = errno;
    g_tty.resized = 1;
    const char c = 0;
    ssize_t ignored = ::write(g_tty.wake[1], &c, 1);
    (void)ignored;
    errno = saved;
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                  SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void installSignals() {
    struct sigaction sa {};
    sigfillset(&sa.sa_mask);
    sa.sa_handler = onEndingSignal;
    for (int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
    struct sigaction wa {};
    sigemptyset(&wa.sa_mask);
    wa.sa_handler = onResize;
    // Lets interrupted reads and writes resume. poll() is not resumed by this flag, and the pipe
    // also covers a resize that comes just before poll() starts.
    wa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &wa, nullptr);
}

// Replaces the string the signal handlers write, with them held off.
void setLeaveString(const std::string& s) {
    // With signals blocked, no handler can see a half-copied string or a length that belongs to
    // the old one.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    const size_t n = s.size() < sizeof g_tty.leave ? s.size() : sizeof g_tty.leave;
    std::memcpy(g_tty.leave, s.data(), n);
    g_tty.leaveLen = n;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

uint64_t wallMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool blankCell(const uint8_t* v, int x, int y) {
    // A cell is blank when its character shows nothing and its background is black. Bit 7 of the
    // attribute is left out, so a space with 0x87 is blank, while a space with 0x17 has a coloured
    // background and is not.
    const uint8_t c = v[(y * 80 + x) * 2], a = v[(y * 80 + x) * 2 + 1];
    return (c == ' ' || c == 0 || c == 0xFF) && ((a >> 4) & 7) == 0;
}

}  // namespace

TerminalFront::TerminalFront(plat::Machine& machine, KeyScriptPlayer& script,
                             SnapshotFile* snapshots)
    : machine_(machine), script_(script), snapshots_(snapshots), renderer_(caps_) {}

TerminalFront::~TerminalFront() { restoreTty(); }

// The steps before tcsetattr leave the terminal's mode alone, so a failure there needs no undoing.
// restoreTty() may be registered early because it does nothing until active is set.
bool TerminalFront::open(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output are not a terminal (use --headless to run without one)";
        return false;
    }
    std::string why;
    if (!loadTermCaps(std::getenv("TERM"), caps_, why)) {
        error = "cannot use this terminal: " + why + " (use --headless to run without one)";
        return false;
    }
    termios raw{};
    if (tcgetattr(STDIN_FILENO, &g_tty.saved) != 0 || pipe(g_tty.wake) != 0) {
        error = std::string("cannot set up the terminal: ") + std::strerror(errno);
        return false;
    }
    for (int fd : g_tty.wake) {
        // Non-blocking at both ends: the signal handler must not hang on a full pipe, and the loop
        // that empties it in pumpInput() must stop when nothing is left.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    raw = g_tty.saved;
    // Keys one by one, unechoed and untranslated (ENTER arrives as CR, ^S and
    // ^Q are keys). ISIG stays, so that ^C ends the program the usual way,
    // but ^Z is off: a diagnostic stopped in the middle of a drive command
    // helps no one.
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
    // With VMIN and VTIME both 0 a read returns at once, even with no bytes; the waiting is done
    // in poll() instead.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    for (const auto& [bytes, key] : caps_.keys) decoder_.addSequence(bytes, key);

    installSignals();
    std::atexit(restoreTty);
    g_tty.resized = 1;  // the first flush reads the size
    // Also builds the leave string, which has to be ready before active lets restoreTty() write
    // it.
    checkSize();
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        error = std::string("cannot set up the terminal: ") + std::strerror(errno);
        return false;
    }
    g_tty.active = 1;
    opened_ = true;
    return true;
}

void TerminalFront::install() {
    plat::FrontEnd fe;
    fe.ctx = this;
    fe.keyWanted = [](void* ctx, bool blocking, bool idle) {
        static_cast<TerminalFront*>(ctx)->keyWanted(blocking, idle);
    };
    fe.writeStdout = [](void* ctx, const char* text) {
        // Held back until the end, since text written now would land in the middle of the painted
        // screen.
        static_cast<TerminalFront*>(ctx)->stdoutText_ += text;
    };
    fe.shutdown = [](void* ctx, int status) { static_cast<TerminalFront*>(ctx)->shutdown(status); };
    machine_.setFrontEnd(fe);
    script_.start();
}

void TerminalFront::writeAll(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return;  // the terminal is gone; SIGHUP or the next read ends the run
        }
    }
}

void TerminalFront::checkSize() {
    if (!g_tty.resized) return;
    // Cleared before the size is read, so a resize that arrives in between sets it again and is
    // seen by the next call.
    g_tty.resized = 0;
    winsize ws{};
    int rows = 0, cols = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows <= 0 || cols <= 0) {
        rows = caps_.descRows > 0 ? caps_.descRows : 25;
        cols = caps_.descCols > 0 ? caps_.descCols : 80;
    }
    rows_ = rows;
    cols_ = cols;
    tooSmall_ = rows < ScreenRenderer::kRows || cols < ScreenRenderer::kCols;
    tooSmallShown_ = false;
    // A resized terminal has moved or reflowed what it showed.
    renderer_.setTerminalSize(rows, cols);
    renderer_.invalidate();
    std::string leave = caps_.sgr0 + caps_.cursorShapeReset + caps_.showCursor;
    // With 30 rows the cursor goes to row 25 counted from 0, the first line below the screen. With
    // 25 there is no such line, so a line feed on the last row scrolls one free.
    if (rows > ScreenRenderer::kRows)
        leave += caps_.cup(ScreenRenderer::kRows, 0);
    else
        leave += caps_.cup(rows - 1, 0) + "\r\n";
    setLeaveString(leave);
}

void TerminalFront::showTooSmall() {
    char size[64];
    std::snprintf(size, sizeof size, "This one is %d x %d. Please make it larger;", cols_, rows_);
    std::string s = caps_.sgr0 + caps_.hideCursor + caps_.clear;
    s += "TXVetra needs a terminal of at least 80 x 25 characters.";
    s += caps_.cup(1, 0) + size;
    s += caps_.cup(2, 0) + "q or ESC ends the program.";
    writeAll(s);
    tooSmallShown_ = true;
}

void TerminalFront::flush() {
    checkSize();
    lastFlushMs_ = wallMs();
    if (tooSmall_) {
        if (!tooSmallShown_) showTooSmall();
        return;
    }
    const plat::Console& con = machine_.console();
    out_.clear();
    renderer_.render(con.video(), con.cursorX(), con.cursorY(), con.cursorType(), out_);
    if (!out_.empty()) writeAll(out_);
}

void TerminalFront::type(Keystroke key) {
    // waits_ is not reset for keys dropped here or below, as the program has received nothing.
    if (tooSmall_) {
        // The screen cannot be seen: the only keys that count end the run.
        if (key == kKeyEsc || (key & 0xFF) == 'q' || (key & 0xFF) == 'Q')
            abandon("ended: the terminal is smaller than 80 x 25", true);
        return;
    }
    if (machine_.keysBuffered() >= kKeyBufferSize) return;
    machine_.pushKey(key);
    waits_.typed();
}

void TerminalFront::pumpInput(int timeoutMs) {
    uint64_t now = wallMs();
    const int settle = decoder_.msUntilExpiry(now);
    // Sleeps no longer than the decoder needs: with a lone ESC pending, a wait of 1000 ms shrinks
    // to at most 100, and expire() below then turns it into the ESC key.
    if (settle >= 0 && (timeoutMs < 0 || settle < timeoutMs)) timeoutMs = settle;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_tty.wake[0], POLLIN, 0}};
    const int r = poll(fds, 2, timeoutMs);
    if (r > 0 && fds[1].revents) {
        char junk[64];
        while (::read(g_tty.wake[0], junk, sizeof junk) > 0) {
        }
    }
    if (r > 0 && fds[0].revents) {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            // A read of 0 bytes is normal in this mode, so it counts as a lost terminal only when
            // poll() also reports a hang-up or an error.
            decoder_.feed(buf, size_t(n), wallMs());
        } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) ||
                   (n < 0 && errno != EAGAIN && errno != EINTR)) {
            abandon("ended: the terminal went away", false);
        }
    }
    now = wallMs();
    decoder_.expire(now);
    // The time of the last look at the input, whether or not a key came; keyWanted() spaces its
    // checks by it.
    lastInputMs_ = now;
    Keystroke k;
    while (decoder_.pop(k)) type(k);
}

void TerminalFront::keyWanted(bool blocking, bool idle) {
    if (ended_) return;
    // Called on every pass, also while the script runs, because the detector counts consecutive
    // idle polls.
    const bool waiting = waits_.waiting(blocking, idle);
    if (!script_.done()) {
        if (waiting) {
            flush();  // the screen the script's key answers
            // Keys pressed meanwhile wait in the terminal until the keyboard
            // takes over.
            if (script_.typeNext()) {
                waits_.typed();
                return;
            }
            // The script is used up: the keyboard takes over from here.
        } else {
            // The program is busy between script keys, so the screen is refreshed only at
            // intervals and the keyboard is left unread.
            if (wallMs() - lastFlushMs_ >= kFlushIntervalMs) flush();
            return;
        }
    }
    if (blocking) {
        flush();
        // Returns early for a key or a resize; after a second without either it hands control back
        // with nothing typed.
        pumpInput(1000);
    } else if (waiting) {
        flush();
        pumpInput(kIdleWaitMs);
    } else {
        const uint64_t now = wallMs();
        // The program is working, so input is checked only now and then, and with a timeout of 0
        // that does not hold it up.
        if (now - lastInputMs_ >= kInputCheckMs) pumpInput(0);
        if (now - lastFlushMs_ >= kFlushIntervalMs) flush();
    }
}

void TerminalFront::abandon(const std::string& why, bool clearScreen) {
    // Set before the exit below, so that shutdown() returns at once and the last snapshot is not
    // written twice.
    ended_ = true;
    std::string s;
    renderer_.appendDefaults(s);
    if (clearScreen) s += caps_.clear;
    writeAll(s);
    if (snapshots_) {
        snapshots_->append(machine_.console().video(), machine_.clock().now());
        snapshots_->close();
    }
    g_tty.active = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_tty.saved);
    std::fputs(stdoutText_.c_str(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "txvetra: %s\n", why.c_str());
    machine_.exit(kExitTerminal);
}

void TerminalFront::shutdown(int) {
    if (ended_) return;
    ended_ = true;
    if (snapshots_) {
        snapshots_->append(machine_.console().video(), machine_.clock().now());
        snapshots_->close();
    }
    if (!opened_) return;
    const plat::Console& con = machine_.console();
    std::string s;
    // Takes in a resize since the last flush, as the row arithmetic below depends on rows_ and
    // cols_.
    checkSize();
    int lastRow = 0;  // last row (1-based) with something on it
    if (tooSmall_) {
        s += caps_.clear;
    } else {
        renderer_.render(con.video(), con.cursorX(), con.cursorY(), con.cursorType(), s);
        for (int y = 0; y < ScreenRenderer::kRows; ++y)
            for (int x = 0; x < ScreenRenderer::kCols; ++x)
                if (!blankCell(con.video(), x, y)) lastRow = y + 1;
    }
    renderer_.appendDefaults(s);
    // The program's standard output goes where its cursor stands, as on the
    // PC (the closing screen's two line feeds leave it below the box).
    int row = tooSmall_ ? 1 : con.cursorY(), col = tooSmall_ ? 1 : con.cursorX();
    // The console counts its cursor from 1 and cup() from 0.
    s += caps_.cup(row - 1, col - 1);
    // Row and column are followed by hand to learn where the text ends. On 80 columns, 80
    // characters from column 1 bring col to 81, which counts as a wrap to column 1 of the next
    // row.
    for (char c : stdoutText_) {
        if (c == '\n') {
            s += "\r\n";
            ++row;
            col = 1;
            continue;
        }
        s += c;
        if (c == '\r') {
            col = 1;
        } else if (++col > cols_) {
            ++row;
            col = 1;
        }
    }
    // Whatever runs next must not write over the last screen.
    if (row <= lastRow) {
        // If the screen's last used row is 20 and the text ended on row 18, cup(20, 0) puts the
        // cursor on row 21. If the used rows reach the bottom of the terminal, a line feed there
        // makes room.
        if (lastRow < rows_)
            s += caps_.cup(lastRow, 0);
        else
            s += caps_.cup(rows_ - 1, 0) + "\r\n";
    }
    writeAll(s);
    g_tty.active = 0;
    // TCSADRAIN lets the output just written go out before the mode changes.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_tty.saved);
}

}  // namespace front
