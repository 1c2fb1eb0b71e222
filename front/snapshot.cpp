/*
 * Formats the 80 x 25 text screen as lines of text and appends such screens to a file. A null file
 * handle means closed, and append() and close() then do nothing, so callers need not check first.
 * Write errors go to standard error and do not stop the run.
 */
#include "front/snapshot.h"

#include <cerrno>
#include <cstring>

#include "front/cp437.h"

namespace front {

std::string formatSnapshot(int number, uint64_t ns, const uint8_t* video) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    // Counts three UTF-8 bytes for each character and 161 bytes for each attribute row with its
    // line feed.
    s.reserve(25 * 80 * 3 + 25 * 161 + 64);
    // Hundredths are cut, not rounded: the header says how far the clock
    // has come, never a moment it has not reached yet.
    const uint64_t centis = ns / 10000000ull;
    char head[64];
    // 1,239,000,000 ns gives 123 hundredths and prints as t=1.23.
    std::snprintf(head, sizeof head, "--- snapshot %d t=%llu.%02llu\n", number,
                  static_cast<unsigned long long>(centis / 100),
                  static_cast<unsigned long long>(centis % 100));
    s += head;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) s += cp437Utf8(video[(y * 80 + x) * 2]);
        s += '\n';
    }
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) {
            // The attribute is the odd byte of each cell; 0x1F is written as "1f".
            const uint8_t a = video[(y * 80 + x) * 2 + 1];
            s += kHex[a >> 4];
            s += kHex[a & 15];
        }
        s += '\n';
    }
    return s;
}

bool SnapshotFile::open(const std::string& path, std::string& error) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "--snapshot: cannot create \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    count_ = 0;
    failed_ = false;
    return true;
}

void SnapshotFile::append(const uint8_t* video, uint64_t ns) {
    if (!file_) return;
    // The count moves on even if the write below fails, so the numbers follow the screens asked
    // for.
    const std::string s = formatSnapshot(++count_, ns, video);
    if ((std::fwrite(s.data(), 1, s.size(), file_) != s.size() || std::fflush(file_) != 0) &&
        !failed_) {
        failed_ = true;
        std::fprintf(stderr, "txvetra: writing the snapshot file \"%s\" failed: %s\n",
                     path_.c_str(), std::strerror(errno));
    }
}

void SnapshotFile::close() {
    if (!file_) return;
    if (std::fclose(file_) != 0 && !failed_)
        std::fprintf(stderr, "txvetra: closing the snapshot file \"%s\" failed: %s\n",
                     path_.c_str(), std::strerror(errno));
    file_ = nullptr;
}

}  // namespace front
