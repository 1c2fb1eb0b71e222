// A drive description of the command line, `KIND[,key=value]...`, parsed
// into the settings of one simulated drive (or the path of a real one).
//
//   sim                      media in memory, only written sectors stored
//   image:PATH               media is the raw image file PATH
//   sg:DEVICE                a real drive through SG_IO pass-through
//
// Numbers may be written in decimal or with a 0x prefix in hexadecimal;
// opcodes of abort= are always hexadecimal.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace devices {

// Highest capacity of 28-bit LBA addressing.
constexpr uint32_t kMaxSectors = 0x0FFFFFFF;
constexpr uint32_t kDefaultSimSectors = 8388608;  // 4 GiB

// A run of sectors [first, first + count).
struct LbaRange {
    uint32_t first = 0;
    uint32_t count = 1;
};

struct DriveConfig {
    enum class Kind { kSim, kImage, kSg } kind = Kind::kSim;
    std::string path;  // image file or sg device

    // Empty when not given: the drive makes its own. Given texts are kept
    // unpadded; the identify data pads them with spaces.
    std::string model, serial, firmware;
    bool modelGiven = false, serialGiven = false, firmwareGiven = false;
    // Generated serial numbers differ per seed (the bench uses the position).
    unsigned serialSeed = 0;

    uint32_t sectors = 0;  // 0: the default of the kind
    uint16_t cyl = 0, heads = 0, spt = 0;  // 0: derived from the capacity
    int multi = 16;        // largest READ/WRITE MULTIPLE block, 0 = none

    double rateMBps = 40.0;  // media rate, 10^6 bytes a second
    double seekMs = 9.0;     // average seek
    double spinupS = 7.0;    // spin-up from standby
    double slow = 1.0;       // media rate divided by this

    std::vector<LbaRange> bad, hardbad, flaky;
    enum class Smart { kOk, kThreshold, kOff } smart = Smart::kOk;
    std::bitset<256> abortOps;
    bool bufbad = false;
    enum class Stuck { kNone, kBsy, kNotReady } stuck = Stuck::kNone;
};

// Parses text into out. On a bad description returns false with a short
// message naming the culprit (the key or value) in error.
bool parseDriveSpec(const std::string& text, DriveConfig& out, std::string& error);

// Checks what can only be checked once the capacity is known (sectors fixed
// by the kind or the image): geometry and the fault ranges within the drive.
bool checkAgainstCapacity(const DriveConfig& config, uint32_t sectors, std::string& error);

// Logical geometry of a drive: the one given, else 16 heads and 63 sectors
// with as many cylinders as fit (at most 16383), smaller for tiny drives.
struct Geometry {
    uint16_t cyl, heads, spt;
};
Geometry resolveGeometry(const DriveConfig& config, uint32_t sectors);

}  // namespace devices
