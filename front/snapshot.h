// The snapshot file of a run: screens appended as the key script asks and
// when the program ends. Each snapshot is 51 lines: a header
// "--- snapshot N t=SECONDS" (N from 1, SECONDS the clock since start with
// two decimals), the 25 rows of characters (80 each, CP437 as UTF-8), and the
// 25 rows of attributes (160 lowercase hex digits, two per cell).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace front {

// One snapshot of the 80 x 25 video memory (4000 bytes, character then
// attribute per cell), clock time ns since start; ends with a line feed.
std::string formatSnapshot(int number, uint64_t ns, const uint8_t* video);

class SnapshotFile {
public:
    SnapshotFile() = default;
    ~SnapshotFile() { close(); }
    SnapshotFile(const SnapshotFile&) = delete;
    SnapshotFile& operator=(const SnapshotFile&) = delete;

    // Creates the file, emptying one left by an earlier run, so that the
    // numbers in it count this run's screens. False with one line in error.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    // Appends the screen and pushes it to the disk at once, so that the
    // screens so far survive a run that is killed.
    void append(const uint8_t* video, uint64_t ns);
    void close();
    int count() const { return count_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int count_ = 0;
    bool failed_ = false;  // a write error is reported once
};

}  // namespace front
