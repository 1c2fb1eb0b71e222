/*
 * Stores and returns the sectors of a simulated drive, either in a map in memory or in a raw image
 * file. The sparse kind computes a sector's content from its LBA until something different is
 * written, so its map holds only the differences. The file kind tries a whole transfer at once and
 * goes sector by sector only after a failure, to learn how many sectors came before the bad one.
 */
#include "devices/media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace devices {

namespace {

constexpr uint32_t kScratchSectors = 256;

// Each step can be undone, so different inputs give different results; fillPattern relies on this.
// An input of 0 stays 0.
uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

bool uniform(const uint8_t* s) {
    for (size_t i = 1; i < kSectorBytes; ++i)
        if (s[i] != s[0]) return false;
    return true;
}

// Full pread/pwrite: retries short transfers and interrupted calls. False
// on an error or the end of the file.
bool preadAll(int fd, uint8_t* p, size_t n, uint64_t off) {
    while (n) {
        ssize_t r = ::pread(fd, p, n, off_t(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        off += uint64_t(r);
    }
    return true;
}

bool pwriteAll(int fd, const uint8_t* p, size_t n, uint64_t off) {
    while (n) {
        ssize_t r = ::pwrite(fd, p, n, off_t(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        off += uint64_t(r);
    }
    return true;
}

}  // namespace

void fillPattern(uint32_t lba, uint8_t* sector) {
    // A sector takes 64 consecutive inputs, one per 8-byte word: LBA 2 uses 128 to 191. No two
    // sectors share an input, so their words differ. The widening comes before the shift so that
    // high LBAs lose no bits.
    const uint64_t base = uint64_t(lba) << 6;
    for (unsigned i = 0; i < kSectorBytes / 8; ++i) {
        uint64_t v = mix(base + i);
        std::memcpy(sector + 8 * i, &v, 8);
    }
}

// ---- sparse media

uint32_t SparseMedia::read(uint32_t lba, uint32_t count, uint8_t* dest) {
    for (uint32_t i = 0; i < count; ++i, dest += kSectorBytes) {
        auto it = stored_.empty() ? stored_.end() : stored_.find(lba + i);
        if (it == stored_.end())
            fillPattern(lba + i, dest);
        else if (it->second.data)
            std::memcpy(dest, it->second.data.get(), kSectorBytes);
        else
            std::memset(dest, it->second.fill, kSectorBytes);
    }
    return count;
}

uint32_t SparseMedia::write(uint32_t lba, uint32_t count, const uint8_t* src) {
    uint8_t pattern[kSectorBytes];
    for (uint32_t i = 0; i < count; ++i, src += kSectorBytes) {
        fillPattern(lba + i, pattern);
        if (std::memcmp(pattern, src, kSectorBytes) == 0) {
            // A sector missing from the map reads as its pattern, so dropping the entry is what
            // stores the pattern; keeping it would bring back older data.
            stored_.erase(lba + i);
            continue;
        }
        Stored& s = stored_[lba + i];
        if (uniform(src)) {
            // read looks at data before fill, so a buffer left here would hide the new fill byte.
            s.data.reset();
            s.fill = src[0];
        } else {
            if (!s.data) s.data.reset(new uint8_t[kSectorBytes]);
            std::memcpy(s.data.get(), src, kSectorBytes);
        }
    }
    return count;
}

// ---- image file

ImageMedia::ImageMedia(int fd, bool readOnly, uint64_t fileSectors)
    : fd_(fd),
      readOnly_(readOnly),
      fileSectors_(fileSectors),
      sectors_(uint32_t(fileSectors > 0xFFFFFFFFull ? 0xFFFFFFFFull : fileSectors)),
      scratch_(new uint8_t[kScratchSectors * kSectorBytes]) {}

ImageMedia::~ImageMedia() { ::close(fd_); }

std::unique_ptr<ImageMedia> ImageMedia::open(const std::string& path, std::string& error) {
    bool readOnly = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Only refusals of write access lead to a second, read-only try; others, such as a missing
    // file, are reported at once.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        readOnly = true;
    }
    if (fd < 0) {
        error = "image " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "image " + path + ": not a regular file";
        ::close(fd);
        return nullptr;
    }
    // The division drops an incomplete last sector: a file of 1300 bytes has 2 sectors.
    return std::unique_ptr<ImageMedia>(new ImageMedia(fd, readOnly, uint64_t(st.st_size) / kSectorBytes));
}

uint32_t ImageMedia::readEach(uint32_t lba, uint32_t count, uint8_t* dest) {
    for (uint32_t i = 0; i < count; ++i)
        if (!preadAll(fd_, dest + size_t(i) * kSectorBytes, kSectorBytes,
                      (uint64_t(lba) + i) * kSectorBytes))
            return i;
    return count;
}

uint32_t ImageMedia::read(uint32_t lba, uint32_t count, uint8_t* dest) {
    // One failed transfer does not tell which sector was at fault, so readEach starts again from
    // lba and refills dest up to the first bad sector.
    if (preadAll(fd_, dest, size_t(count) * kSectorBytes, uint64_t(lba) * kSectorBytes)) return count;
    return readEach(lba, count, dest);
}

uint32_t ImageMedia::write(uint32_t lba, uint32_t count, const uint8_t* src) {
    if (readOnly_) return 0;
    if (pwriteAll(fd_, src, size_t(count) * kSectorBytes, uint64_t(lba) * kSectorBytes)) return count;
    // Find the first sector that cannot be written; rewriting those before
    // it is harmless.
    for (uint32_t i = 0; i < count; ++i)
        if (!pwriteAll(fd_, src + size_t(i) * kSectorBytes, kSectorBytes,
                       (uint64_t(lba) + i) * kSectorBytes))
            return i;
    return count;
}

uint32_t ImageMedia::verify(uint32_t lba, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        // Steps must not exceed the scratch buffer: 600 sectors go as 256, 256 and 88. If sector
        // 300 of the range is unreadable, the second step returns 44 and the result is 300.
        const uint32_t n = count - done < kScratchSectors ? count - done : kScratchSectors;
        const uint32_t good = read(lba + done, n, scratch_.get());
        done += good;
        if (good < n) break;
    }
    return done;
}

}  // namespace devices
