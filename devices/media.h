// The recording surface of a simulated drive: 512-byte sectors addressed by
// LBA. Sparse media in memory (only what was written is kept) or a raw
// image file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace devices {

constexpr size_t kSectorBytes = 512;

class Media {
public:
    virtual ~Media() = default;
    virtual uint32_t sectors() const = 0;
    // Each returns how many sectors from lba on succeeded before the first
    // one that failed: count when all did. The caller keeps the range
    // within sectors().
    virtual uint32_t read(uint32_t lba, uint32_t count, uint8_t* dest) = 0;
    virtual uint32_t write(uint32_t lba, uint32_t count, const uint8_t* src) = 0;
    // Reads without delivering the data (READ VERIFY).
    virtual uint32_t verify(uint32_t lba, uint32_t count) = 0;
};

// What a never-written sector of sparse media holds: a fixed pattern made
// from its LBA, different for every sector, so data compares mean something.
void fillPattern(uint32_t lba, uint8_t* sector);

// Media in memory that stores only the sectors written. Writing a sector's
// own pattern back (as a read-write-read test does) stores nothing, and a
// sector of one repeated byte (zero fill) costs no sector buffer.
class SparseMedia : public Media {
public:
    explicit SparseMedia(uint32_t sectors) : sectors_(sectors) {}
    uint32_t sectors() const override { return sectors_; }
    uint32_t read(uint32_t lba, uint32_t count, uint8_t* dest) override;
    uint32_t write(uint32_t lba, uint32_t count, const uint8_t* src) override;
    uint32_t verify(uint32_t, uint32_t count) override { return count; }

    // Sectors that differ from their pattern.
    size_t storedSectors() const { return stored_.size(); }

private:
    struct Stored {
        uint8_t fill = 0;               // the byte of a uniform sector
        std::unique_ptr<uint8_t[]> data;  // null for a uniform sector
    };
    uint32_t sectors_;
    std::unordered_map<uint32_t, Stored> stored_;
};

// A raw image file, read and written in place with pread/pwrite. Nothing is
// cached: every write is in the file when the command completes, so the
// file is consistent however the program ends, and only writes change it.
class ImageMedia : public Media {
public:
    // Opens path for reading and writing (read-only when the file allows
    // no more; writes then fail). Null with a message in error when the
    // file cannot be opened or is not a regular file.
    static std::unique_ptr<ImageMedia> open(const std::string& path, std::string& error);
    ~ImageMedia() override;
    ImageMedia(const ImageMedia&) = delete;
    ImageMedia& operator=(const ImageMedia&) = delete;

    // Whole sectors in the file.
    uint64_t fileSectors() const { return fileSectors_; }
    bool readOnly() const { return readOnly_; }
    // The capacity the drive presents; at most fileSectors().
    void setSectors(uint32_t sectors) { sectors_ = sectors; }

    uint32_t sectors() const override { return sectors_; }
    uint32_t read(uint32_t lba, uint32_t count, uint8_t* dest) override;
    uint32_t write(uint32_t lba, uint32_t count, const uint8_t* src) override;
    uint32_t verify(uint32_t lba, uint32_t count) override;

private:
    ImageMedia(int fd, bool readOnly, uint64_t fileSectors);
    // Reads the sectors one at a time to find the first that fails.
    uint32_t readEach(uint32_t lba, uint32_t count, uint8_t* dest);

    int fd_;
    bool readOnly_;
    uint64_t fileSectors_;
    uint32_t sectors_;
    // READ VERIFY lands here: 256 sectors, the most one command covers.
    std::unique_ptr<uint8_t[]> scratch_;
};

}  // namespace devices
