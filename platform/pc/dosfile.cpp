// Text files in the current directory, with host errors mapped onto the DOS
// critical errors where one fits, so the program's handler can offer a retry.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/pc/machine.h"
#include "platform/platform.h"

struct plat::TextFile {
    int fd = -1;
    bool failed = false;
};

namespace plat {

namespace {

// DOS critical-error code for a host error, or -1 when it is a plain failure.
int criticalCode(int err, bool writing) {
    switch (err) {
    case EROFS:
        return 0;  // Disk is write-protected
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return 2;  // Drive not ready
    case EIO:
        return writing ? 10 : 11;  // Device Write Fault / Device Read Fault
    default:
        return -1;
    }
}

// Runs a host file operation (returns -1 and errno on failure), letting the
// critical-error handler retry it. True on success.
template <typename Op>
bool withCriticalRetry(char kind, bool writing, Op op) {
    Machine& m = machine();
    for (;;) {
        int err = m.takeInjectedError(kind);
        if (!err) {
            if (op() >= 0) return true;
            err = errno;
        }
        int code = criticalCode(err, writing);
        CritErrHandler h = m.critErrHandler();
        if (code < 0 || !h) return false;
        if (h(code, 0, 0, 0) != kCritRetry) return false;
    }
}

}  // namespace

void harderr(CritErrHandler h) { machine().setCritErrHandler(h); }

TextFile* fileCreate(const char* name) {
    const std::string& dir = machine().fileDirectory();
    std::string path = dir.empty() ? std::string(name) : dir + "/" + name;
    int fd = -1;
    bool ok = withCriticalRetry('c', true, [&] {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return fd;
    });
    if (!ok) return nullptr;
    auto* f = new TextFile;
    f->fd = fd;
    return f;
}

int filePrintf(TextFile* f, const char* fmt, ...) {
    if (!f) return -1;
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return -1;
    std::string text;
    for (int i = 0; i < n && i < int(sizeof buf) - 1; ++i) {
        if (buf[i] == '\n') text += '\r';
        text += buf[i];
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = 0;
        bool ok = withCriticalRetry('w', true, [&] {
            w = ::write(f->fd, text.data() + done, text.size() - done);
            return w < 0 ? -1 : 0;
        });
        if (!ok) {
            f->failed = true;
            return -1;
        }
        done += size_t(w);
    }
    return n;
}

bool fileClose(TextFile* f) {
    if (!f) return false;
    bool ok = !f->failed;
    int fd = f->fd;
    if (!withCriticalRetry('x', true, [&] { return ::fsync(fd); })) ok = false;
    if (::close(fd) != 0) ok = false;
    delete f;
    return ok;
}

}  // namespace plat
