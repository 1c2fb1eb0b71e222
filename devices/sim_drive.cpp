/*
 * Simulates an ATA disk at register level, with the time its electronics and mechanism take. A
 * command write picks a handler, which works out when the work ends and parks the next step with
 * busyUntil(); every register or data access first calls update(), which runs the parked step once
 * the clock has reached that time. Data phases go through buf_, and the last word of a block calls
 * blockDone_. x_ carries a transfer from step to step, while nextSeq_, streamAt_ and headTrack_
 * carry the head's state from one command to the next. Status polls advance the clock themselves,
 * so a polling host makes progress.
 */
#include "devices/sim_drive.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the data port moves buffer bytes as little-endian words");

namespace devices {

namespace {

// All times are nanoseconds in 64 bits; the longest standby time, 10 hours, is 3.6e13, far from
// overflow.
constexpr uint64_t kUs = 1000, kMs = 1000 * kUs, kSec = 1000 * kMs;

// Durations of the electronics; the mechanism's come from the config.
constexpr uint64_t kMediaCmdNs = 200 * kUs;   // decode, cache look-up, servo set-up
constexpr uint64_t kQuickCmdNs = 30 * kUs;    // commands answered from memory
constexpr uint64_t kIdentifyNs = 400 * kUs;
constexpr uint64_t kDrqDelayNs = 5 * kUs;     // until a write asks for its data
constexpr uint64_t kBlockTurnNs = 5 * kUs;    // BSY between two DRQ blocks
constexpr uint64_t kRecoveryNs = 800 * kMs;   // retries before giving up on a sector
constexpr uint64_t kResetNs = 50 * kMs;
constexpr uint64_t kSpinDownNs = 100 * kMs;
constexpr uint64_t kStuckStepNs = 1 * kMs;    // clock step per status poll of a hung drive
constexpr uint64_t kMaxPollStepNs = 50 * kMs; // largest clock step of one busy poll
constexpr uint64_t kPioNsPerWord = 120;       // PIO mode 4, 16.6 MB/s
// Integer division: 8,333,333 ns a revolution.
constexpr uint64_t kRevNs = 60 * kSec / 7200; // 7200 rpm
constexpr uint64_t kTrackToTrackNs = 800 * kUs;

// The SplitMix64 step: a small change of the input changes the whole result. Changing a constant
// changes every generated serial.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// ATA strings: two characters a word, the first in the high byte, padded
// with spaces.
void putString(uint16_t* w, int first, int words, const std::string& s) {
    // "TX1.04" in four words gives 0x5458, 0x312E, 0x3034, 0x2020. A longer string is cut at 2 *
    // words characters.
    for (int k = 0; k < words; ++k) {
        const size_t i = size_t(2 * k);
        const uint8_t hi = i < s.size() ? uint8_t(s[i]) : ' ';
        const uint8_t lo = i + 1 < s.size() ? uint8_t(s[i + 1]) : ' ';
        w[first + k] = uint16_t(hi << 8 | lo);
    }
}

// Standby timer of STANDBY's sector count, in nanoseconds; false for the
// reserved value.
bool standbyTimer(uint8_t n, uint64_t& ns) {
    // Zero switches the timer off, since checkStandbyTimer() skips a zero time. 240 gives 20
    // minutes, 241 gives 30 minutes and 251 gives 5.5 hours. 254 returns false and leaves ns
    // unset.
    if (n == 0)
        ns = 0;
    else if (n <= 240)
        ns = uint64_t(n) * 5 * kSec;
    else if (n <= 251)
        ns = uint64_t(n - 240) * 30 * 60 * kSec;
    else if (n == 252)
        ns = 21 * 60 * kSec;
    else if (n == 253)
        ns = 10 * 3600 * kSec;  // vendor-specific: 8 to 12 hours
    else if (n == 255)
        ns = (21 * 60 + 15) * kSec;
    else
        return false;
    return true;
}

}  // namespace

// ---- LbaSet

void LbaSet::add(uint32_t first, uint32_t count) {
    // runs_ maps the first LBA of a run to its end, which is exclusive and 64 bits wide because a
    // run may end at 2^32. Runs neither overlap nor touch: adding 5 sectors at 15 to the run
    // 10..15 leaves the single run 10..20.
    if (!count) return;
    uint64_t s = first, e = uint64_t(first) + count;
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin()) {
        // Since stored runs never touch each other, at most one run starting at or before first
        // can join the new one.
        auto p = std::prev(it);
        if (p->second >= s) {
            s = p->first;
            e = std::max(e, p->second);
            it = runs_.erase(p);
        }
    }
    while (it != runs_.end() && it->first <= e) {
        e = std::max(e, it->second);
        it = runs_.erase(it);
    }
    runs_[uint32_t(s)] = e;
}

// Splits the run that holds lba: taking 12 out of 10..15 leaves 10..12 and 13..15, ends exclusive.
// When lba is the run's first or last sector, only the other side is put back. An lba outside the
// set changes nothing.
void LbaSet::remove(uint32_t lba) {
    auto it = runs_.upper_bound(lba);
    if (it == runs_.begin()) return;
    --it;
    const uint32_t rs = it->first;
    const uint64_t re = it->second;
    if (re <= lba) return;
    runs_.erase(it);
    if (rs < lba) runs_[rs] = lba;
    if (re > uint64_t(lba) + 1) runs_[lba + 1] = re;
}

// Finds the lowest member of the range. A run that starts at or before first and reaches past it
// makes first itself the answer; otherwise the next run's start is, if it lies in range. On false,
// found is left alone. Callers rely on a zero count giving false, as their loops and narrowing
// checks run down to it.
bool LbaSet::firstIn(uint32_t first, uint32_t count, uint32_t& found) const {
    if (!count || runs_.empty()) return false;
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin() && std::prev(it)->second > first) {
        found = first;
        return true;
    }
    if (it != runs_.end() && it->first < uint64_t(first) + count) {
        found = it->first;
        return true;
    }
    return false;
}

bool LbaSet::contains(uint32_t lba) const {
    uint32_t f;
    return firstIn(lba, 1, f);
}

// ---- construction

SimDrive::SimDrive(plat::Clock& clock, const DriveConfig& config)
    : SimDrive(clock, config,
               std::make_unique<SparseMedia>(config.sectors ? config.sectors : kDefaultSimSectors)) {}

SimDrive::SimDrive(plat::Clock& clock, const DriveConfig& config, std::unique_ptr<Media> media)
    : clock_(clock), cfg_(config), media_(std::move(media)) {
    // A configured size can shrink the drive below its media but not stretch it beyond; without
    // one the media decides.
    sectors_ = cfg_.sectors ? std::min(cfg_.sectors, media_->sectors()) : media_->sectors();
    sectors_ = std::max<uint32_t>(1, std::min(sectors_, kMaxSectors));
    geo_ = resolveGeometry(cfg_, sectors_);
    // With no cylinders decodeAddress() would refuse every CHS address, cylinder 0 included.
    if (geo_.cyl == 0) geo_.cyl = 1;

    // Decimal gigabytes: 16,514,064 sectors of 512 bytes are 8.46e9 bytes, so the model says 8G.
    // Anything smaller than 1 GB says 1G.
    const double gb = double(sectors_) * kSectorBytes / 1e9;
    char text[48];
    if (cfg_.modelGiven) {
        model_ = cfg_.model;
    } else {
        std::snprintf(text, sizeof text, "TAMBRIX TX-%uG", unsigned(std::max(1.0, std::round(gb))));
        model_ = text;
    }
    if (cfg_.serialGiven) {
        serial_ = cfg_.serial;
    } else {
        // FNV-1a of the model: the same serial on every build, since it
        // shows on screen and names the report file. Right-aligned in its 20
        // characters, as many drives report it, so the report is named after
        // its last eight characters.
        uint64_t fnv = 0xCBF29CE484222325ull;
        for (char c : model_) fnv = (fnv ^ uint8_t(c)) * 0x100000001B3ull;
        // The seed fills the upper half and the size the lower, so the two don't cancel each other
        // before mixing.
        const uint64_t h = mix(uint64_t(cfg_.serialSeed) << 32 ^ sectors_ ^ fnv);
        std::snprintf(text, sizeof text, "          TX%08X", unsigned(h & 0xFFFFFFFFu));
        serial_ = text;
    }
    firmware_ = cfg_.firmwareGiven ? cfg_.firmware : "TX1.04";

    // Mechanism: a physical track holds what passes the head in one
    // revolution at the nominal media rate.
    const double bytesPerSec = cfg_.rateMBps * 1e6;
    // slow stretches the time per sector only; the track layout below uses the nominal rate. At 20
    // MB/s a sector takes 25,600 ns, with slow at 2 it takes 51,200.
    nsPerSector_ = double(kSectorBytes) * 1e9 / (bytesPerSec / cfg_.slow);
    revNs_ = kRevNs;
    // At 20 MB/s one revolution passes 166,666 bytes, which makes 325 whole sectors a track.
    sptPhys_ = std::max<uint32_t>(1, uint32_t(bytesPerSec * double(revNs_) / 1e9 / kSectorBytes));
    // The extra track takes the remainder: 1000 sectors at 325 a track need tracks 0 to 3.
    tracks_ = sectors_ / sptPhys_ + 1;
    const uint64_t avg = uint64_t(cfg_.seekMs * double(kMs));
    // Capped at the average so that avg - t2tNs_ cannot wrap below zero. For an average of 8.5 ms
    // the full stroke becomes 0.8 + 7.7 * 15 / 8 = 15.24 ms.
    t2tNs_ = std::min(kTrackToTrackNs, avg);
    // Seek time grows with the square root of the distance; over random
    // pairs of tracks that averages 8/15 of the full stroke.
    fullSeekNs_ = t2tNs_ + (avg - t2tNs_) * 15 / 8;
    spinupNs_ = uint64_t(cfg_.spinupS * double(kSec));
    readAheadNs_ = mediaNs(2048);  // 1 MiB of buffer

    // Room for the largest block: cmdSetMultiple() never accepts more than cfg_.multi sectors. One
    // sector is the minimum even when multiple mode is not offered, because IDENTIFY, the buffer
    // commands and single-sector transfers use it too.
    bufBytes_ = size_t(std::max(1, cfg_.multi)) * kSectorBytes;
    buf_.reset(new uint8_t[bufBytes_]());

    // Ranges starting past the end are dropped before the subtraction could wrap; those running
    // over it are clipped.
    auto load = [this](LbaSet& set, const std::vector<LbaRange>& list) {
        for (const LbaRange& r : list)
            if (r.first < sectors_) set.add(r.first, std::min<uint32_t>(r.count, sectors_ - r.first));
    };
    load(bad_, cfg_.bad);
    load(hardbad_, cfg_.hardbad);
    load(flaky_, cfg_.flaky);

    // Power-on is a reset that finished long ago, unless the drive hangs.
    if (cfg_.stuck == DriveConfig::Stuck::kBsy) {
        // busyForever_ keeps update() from ever running next_, so no parked step is needed here.
        phase_ = Phase::kBusy;
        busyForever_ = true;
        status_ = kStatusBsy;
    } else if (cfg_.stuck == DriveConfig::Stuck::kNotReady) {
        // The phase stays idle, so commands are still taken, and execute() aborts each of them.
        status_ = 0;
    }
}

SimDrive::~SimDrive() = default;

// ---- identify data

void SimDrive::identifyData(uint16_t w[256]) const {
    std::memset(w, 0, 256 * sizeof(uint16_t));
    const bool smart = cfg_.smart != DriveConfig::Smart::kOff;
    const uint32_t chs = uint32_t(geo_.cyl) * geo_.heads * geo_.spt;
    w[0] = 0x0040;  // fixed disk
    w[1] = geo_.cyl;
    w[3] = geo_.heads;
    w[6] = geo_.spt;
    putString(w, 10, 10, serial_);
    w[20] = 3;       // dual-ported buffer with read cache
    w[21] = 0x0800;  // 1 MiB buffer, in sectors
    w[22] = 4;       // ECC bytes of READ/WRITE LONG
    putString(w, 23, 4, firmware_);
    putString(w, 27, 20, model_);
    // Must agree with the limit cmdSetMultiple() enforces, as a host picks its block size from
    // here.
    w[47] = uint16_t(0x8000 | (cfg_.multi & 0xFF));
    w[49] = 0x0E00;  // LBA, IORDY; no DMA
    w[50] = 0x4000;
    w[51] = 0x0200;  // PIO timing mode 2
    w[53] = 0x0003;  // words 54-58 and 64-70 valid
    w[54] = geo_.cyl;
    w[55] = geo_.heads;
    w[56] = geo_.spt;
    w[57] = uint16_t(chs & 0xFFFF);
    w[58] = uint16_t(chs >> 16);
    // Bit 8 marks the block size as valid: a setting of 16 reads 0x0110, and with multiple mode
    // off the whole word is zero.
    w[59] = multiple_ ? uint16_t(0x0100 | multiple_) : 0;
    // Low word first: 16,514,064 sectors (0xFBFC10) give 0xFC10 here and 0x00FB in the next word.
    w[60] = uint16_t(sectors_ & 0xFFFF);
    w[61] = uint16_t(sectors_ >> 16);
    w[64] = 0x0003;  // PIO modes 3 and 4
    w[67] = 120;     // PIO cycle times, ns
    w[68] = 120;
    w[80] = 0x001E;  // ATA-1 to ATA-4
    // Supported: SMART, power management, WRITE BUFFER, READ BUFFER.
    w[82] = uint16_t(0x3008 | (smart ? 0x0001 : 0));
    w[83] = 0x4000;
    w[84] = 0x4000;
    // Word 82 says what is supported, this one what is switched on, so its SMART bit follows SMART
    // ENABLE and DISABLE.
    w[85] = uint16_t(0x3008 | (smart && smartEnabled_ ? 0x0001 : 0));
    w[87] = 0x4000;
    // Integrity word: signature 0xA5 and a checksum making the 512 bytes
    // sum to zero.
    uint8_t sum = 0xA5;
    // Has to come after all other words are set, or the sum no longer fits. If the bytes and the
    // signature add up to 0x30, the checksum is 0xD0 and the word 0xD0A5.
    for (int i = 0; i < 255; ++i) sum = uint8_t(sum + (w[i] & 0xFF) + (w[i] >> 8));
    w[255] = uint16_t(uint8_t(-sum) << 8 | 0xA5);
}

// ---- register interface

void SimDrive::update() {
    // A loop, because a step may park another whose time has also come. The phase and next_ are
    // cleared before the step runs: the step sets both for its successor, and clearing them
    // afterwards would lose it.
    while (phase_ == Phase::kBusy && !busyForever_ && clock_.now() >= busyUntil_) {
        phase_ = Phase::kIdle;
        Step step = next_;
        next_ = nullptr;
        (this->*step)();
    }
}

uint8_t SimDrive::statusRead() {
    // After update() a pending end time lies ahead of now, so the clock only moves forward below.
    // A recovery of 800 ms takes 16 polls of 50 ms.
    update();
    const uint8_t s = status_;
    // The host saw BSY at this poll; by its next one the drive has got on
    // with the work, so time moves to when the work is done, in steps short
    // enough that a host's time-out still ends its wait on time.
    if (phase_ == Phase::kReset || (phase_ == Phase::kBusy && busyForever_))
        clock_.advance(kStuckStepNs);
    else if (phase_ == Phase::kBusy)
        clock_.advanceTo(std::min(busyUntil_, clock_.now() + kMaxPollStepNs));
    else if (!(s & kStatusDrdy))
        clock_.advance(kStuckStepNs);  // a drive that never gets ready: time passes between polls
    return s;
}

uint8_t SimDrive::readRegister(int reg) {
    update();
    switch (reg) {
    case kRegError: return error_;
    case kRegNSect: return nsect_;
    case kRegSector: return sector_;
    case kRegCylLow: return lcyl_;
    case kRegCylHigh: return hcyl_;
    case kRegDevice: return select_;
    case kRegStatus: return statusRead();
    default: return 0xFF;
    }
}

// Passes time just as the status register does, so a host may wait on either one.
uint8_t SimDrive::readAltStatus() { return statusRead(); }

void SimDrive::writeRegister(int reg, uint8_t value) {
    update();
    switch (reg) {
    case kRegFeatures: feature_ = value; break;
    case kRegNSect: nsect_ = value; break;
    case kRegSector: sector_ = value; break;
    case kRegCylLow: lcyl_ = value; break;
    case kRegCylHigh: hcyl_ = value; break;
    case kRegDevice: select_ = value; break;
    case kRegCommand:
        // A busy drive ignores commands; the other device's commands are
        // not its business.
        if (phase_ == Phase::kBusy || phase_ == Phase::kReset) return;
        if (((select_ >> 4) & 1) != unit_) return;
        // A command is also taken during a data phase: each handler ends in busyUntil(), which
        // leaves that phase and drops the rest of the block.
        execute(value);
        break;
    default: break;
    }
}

void SimDrive::writeDeviceControl(uint8_t value) {
    update();
    // Only a change of SRST acts; writing the same level again neither restarts nor ends a reset.
    // update() does not leave Phase::kReset, only the falling edge does.
    const bool was = devctl_ & kCtlSrst, now = value & kCtlSrst;
    devctl_ = value;
    if (now && !was) {
        // Whatever was running is dropped; the drive stays busy while SRST
        // is held.
        phase_ = Phase::kReset;
        next_ = nullptr;
        status_ = kStatusBsy;
        select_ = 0;
    } else if (!now && was) {
        phase_ = Phase::kBusy;
        // A drive configured to hang stays hung: resetDone() is parked but never runs.
        busyForever_ = cfg_.stuck == DriveConfig::Stuck::kBsy;
        busyUntil_ = clock_.now() + kResetNs;
        next_ = &SimDrive::resetDone;
        status_ = kStatusBsy;
    }
}

// Leaves the register values by which a host recognises an ATA device after a reset. The multiple
// setting, the SMART switch and the standby state are kept.
void SimDrive::resetDone() {
    nsect_ = 1;
    sector_ = 1;
    lcyl_ = 0;
    hcyl_ = 0;
    select_ = 0;
    error_ = 0x01;  // diagnostic code: no error
    status_ = readyBits();
    // nextSeq_ is wider than an LBA, so this value matches none and the next access pays for seek
    // and rotation.
    nextSeq_ = UINT64_MAX;
}

void SimDrive::readData(uint16_t* words, size_t count) {
    update();
    size_t done = 0;
    if (phase_ == Phase::kDataIn) {
        // A request never runs on into the next block. Words beyond this one, and all words
        // outside a data-in phase, read as zero and take no time.
        done = std::min(count, (len_ - pos_) / 2);
        std::memcpy(words, buf_.get() + pos_, done * 2);
        pos_ += done * 2;
        clock_.advance(done * kPioNsPerWord);
        if (pos_ == len_) {
            // Idle first, since blockDone_ sets the phase that follows.
            phase_ = Phase::kIdle;
            (this->*blockDone_)();
        }
    }
    if (done < count) std::memset(words + done, 0, (count - done) * 2);
}

void SimDrive::writeData(const uint16_t* words, size_t count) {
    update();
    if (phase_ != Phase::kDataOut) return;
    // Surplus words are dropped, not kept for the next block.
    const size_t n = std::min(count, (len_ - pos_) / 2);
    std::memcpy(buf_.get() + pos_, words, n * 2);
    pos_ += n * 2;
    clock_.advance(n * kPioNsPerWord);
    if (pos_ == len_) {
        phase_ = Phase::kIdle;
        (this->*blockDone_)();
    }
}

// ---- protocol steps

void SimDrive::busyUntil(uint64_t t, Step next) {
    // Replaces whatever step was parked; only one can be pending.
    phase_ = Phase::kBusy;
    busyUntil_ = t;
    next_ = next;
    status_ = kStatusBsy | readyBits();
}

void SimDrive::finish(uint8_t error) {
    error_ = error;
    status_ = uint8_t(readyBits() | (error ? kStatusErr : 0));
    phase_ = Phase::kIdle;
    // The standby timer counts from here, the end of the last command.
    lastActive_ = clock_.now();
}

// The error stays in pendingError_ until the time is up, so error_ does not show it early. The
// address registers keep what the host wrote; reportAfter() is the variant that rewrites them.
void SimDrive::failAfter(uint64_t t, uint8_t error) {
    pendingError_ = error;
    busyUntil(t, &SimDrive::finishPending);
}

// finishReport() takes the address mode from x_, so a handler must store its transfer there before
// calling this.
void SimDrive::reportAfter(uint64_t t, uint32_t lba, uint32_t count, uint8_t error) {
    reportLba_ = lba;
    reportCount_ = count;
    pendingError_ = error;
    busyUntil(t, &SimDrive::finishReport);
}

void SimDrive::finishReport() {
    setAddress(x_, reportLba_);
    // Cut to 8 bits, so 256 sectors left read as 0, the same coding the host uses for the count.
    nsect_ = uint8_t(reportCount_);
    finish(pendingError_);
}

// bytes must be even and fit buf_: the phase ends only when pos_ meets len_ exactly, and data
// moves in whole words.
void SimDrive::startDataIn(size_t bytes, Step done) {
    phase_ = Phase::kDataIn;
    pos_ = 0;
    len_ = bytes;
    blockDone_ = done;
    status_ = readyBits() | kStatusDrq;
}

void SimDrive::startDataOut(size_t bytes, Step done) {
    phase_ = Phase::kDataOut;
    pos_ = 0;
    len_ = bytes;
    blockDone_ = done;
    status_ = readyBits() | kStatusDrq;
}

// A Step takes no arguments, so these two wrap a one-sector phase for busyUntil() to park.
void SimDrive::oneSectorIn() { startDataIn(kSectorBytes, &SimDrive::finishOk); }

void SimDrive::oneSectorOut() { startDataOut(kSectorBytes, &SimDrive::bufferReceived); }

// ---- commands

const SimDrive::Step* SimDrive::commandTable() {
    static const std::array<Step, 256> table = [] {
        std::array<Step, 256> t;
        // Opcodes without a handler abort. Opcodes sharing one are told apart inside it by cmd_.
        t.fill(&SimDrive::cmdAbort);
        t[kCmdIdentify] = &SimDrive::cmdIdentify;
        t[kCmdReadSectors] = &SimDrive::cmdRead;
        t[kCmdReadMultiple] = &SimDrive::cmdRead;
        t[kCmdWriteSectors] = &SimDrive::cmdWrite;
        t[kCmdWriteMultiple] = &SimDrive::cmdWrite;
        t[kCmdWriteVerify] = &SimDrive::cmdWrite;
        t[kCmdReadVerify] = &SimDrive::cmdReadVerify;
        t[kCmdSeek] = &SimDrive::cmdSeek;
        t[kCmdSetMultiple] = &SimDrive::cmdSetMultiple;
        t[kCmdStandby] = &SimDrive::cmdStandby;
        t[kCmdStandbyImmediate] = &SimDrive::cmdStandbyImmediate;
        t[kCmdReadBuffer] = &SimDrive::cmdReadBuffer;
        t[kCmdWriteBuffer] = &SimDrive::cmdWriteBuffer;
        t[kCmdSmart] = &SimDrive::cmdSmart;
        return t;
    }();
    return table.data();
}

void SimDrive::execute(uint8_t cmd) {
    cmd_ = cmd;
    pendingError_ = 0;
    error_ = 0;  // the reset's diagnostic code goes with the first command
    if (cfg_.stuck == DriveConfig::Stuck::kNotReady || cfg_.abortOps.test(cmd)) {
        cmdAbort();
        return;
    }
    // The timer raises no event of its own; it is judged when the next command arrives. This has
    // to precede the handler, so that position() sees standby_ and adds the spin-up.
    checkStandbyTimer();
    (this->*commandTable()[cmd])();
}

void SimDrive::cmdAbort() { failAfter(clock_.now() + kQuickCmdNs, kErrAbort); }

void SimDrive::cmdIdentify() {
    uint16_t w[256];
    identifyData(w);
    std::memcpy(buf_.get(), w, kSectorBytes);
    busyUntil(clock_.now() + kIdentifyNs, &SimDrive::oneSectorIn);
}

void SimDrive::cmdRead() {
    if (cmd_ == kCmdReadMultiple && !multiple_) return cmdAbort();
    Transfer x;
    if (!decodeAddress(x)) return failAfter(clock_.now() + kMediaCmdNs, kErrIdnf);
    // A count of 0 asks for 256 sectors.
    x.left = nsect_ ? nsect_ : 256;
    x.block = cmd_ == kCmdReadMultiple ? uint32_t(multiple_) : 1;
    const uint64_t t = clock_.now() + kMediaCmdNs;
    // A start past the end moves no head; readBlock() then reports it as IDNF.
    const uint64_t at = x.lba < x.limit ? position(t, x.lba) : t;
    // The last block may be short: 10 sectors in blocks of 4 go as 4, 4 and 2.
    x.inBlock = std::min(x.block, x.left);
    x.mediaAt = at + mediaNs(x.inBlock);
    x_ = x;
    // Data already read ahead can have a mediaAt before t; the command's own overhead is still
    // due.
    busyUntil(std::max(t, x_.mediaAt), &SimDrive::readBlock);
}

void SimDrive::readBlock() {
    const uint32_t n = x_.inBlock;
    uint8_t error = 0;
    // k counts the sectors before the first problem, and only those are read. With blocks of 8
    // from LBA 100 and a bad sector 103, k is 3: none of the 8 is sent, and the registers name
    // 103.
    uint32_t k = firstReadProblem(x_, n, error);
    if (k) {
        const uint32_t good = media_->read(x_.lba, k, buf_.get());
        if (good < k) {
            k = good;
            error = kErrUnc;
        }
    }
    if (k < n) {
        // The block with the failing sector is not sent; the registers
        // name that sector and what was left to read.
        nextSeq_ = UINT64_MAX;
        const uint64_t t = clock_.now() + (error == kErrUnc ? kRecoveryNs : 0);
        reportAfter(t, x_.lba + k, x_.left - k, error);
        return;
    }
    corruptFlaky(x_.lba, n, buf_.get());
    startDataIn(size_t(n) * kSectorBytes, &SimDrive::readBlockSent);
}

// Shared by reads and writes. True means the command is finished and its registers are set, so the
// caller must not start another block.
bool SimDrive::advancePastBlock() {
    x_.lba += x_.inBlock;
    x_.left -= x_.inBlock;
    nextSeq_ = x_.lba;
    // Records when the media was done with the sector before nextSeq_; position() continues from
    // there if the next command is sequential.
    streamAt_ = x_.mediaAt;
    headTrack_ = (x_.lba - 1) / sptPhys_;
    if (!x_.left) {
        setAddress(x_, x_.lba - 1);
        nsect_ = 0;
        finish(0);
        return true;
    }
    x_.inBlock = std::min(x_.block, x_.left);
    return false;
}

void SimDrive::readBlockSent() {
    if (advancePastBlock()) return;
    // Added to the previous media time, not to now: the platter keeps streaming while the host
    // drains a block, so a slow host loses no revolution.
    x_.mediaAt += mediaNs(x_.inBlock);
    busyUntil(std::max(clock_.now() + kBlockTurnNs, x_.mediaAt), &SimDrive::readBlock);
}

void SimDrive::cmdWrite() {
    if (cmd_ == kCmdWriteMultiple && !multiple_) return cmdAbort();
    Transfer x;
    if (!decodeAddress(x)) return failAfter(clock_.now() + kMediaCmdNs, kErrIdnf);
    x.left = nsect_ ? nsect_ : 256;
    x.block = cmd_ == kCmdWriteMultiple ? uint32_t(multiple_) : 1;
    x.inBlock = std::min(x.block, x.left);
    x_ = x;
    // A start outside the drive is refused before any data is taken.
    if (x.lba >= x.limit) return reportAfter(clock_.now() + kMediaCmdNs, x.lba, x.left, kErrIdnf);
    // No seek is charged yet; writeBlockReceived() does that once the first block has arrived.
    busyUntil(clock_.now() + kDrqDelayNs, &SimDrive::writeBlockReady);
}

void SimDrive::writeBlockReady() {
    startDataOut(size_t(x_.inBlock) * kSectorBytes, &SimDrive::writeBlockReceived);
}

void SimDrive::writeBlockReceived() {
    const uint64_t now = clock_.now();
    // Nothing can be written before its data is there.
    uint64_t t = x_.first ? std::max(now + kMediaCmdNs, position(now + kMediaCmdNs, x_.lba))
                          : std::max(now, x_.mediaAt);
    // Later blocks follow on directly, without a new seek.
    x_.first = false;
    t += mediaNs(x_.inBlock);
    // WRITE VERIFY reads each sector back one revolution after writing it.
    if (cmd_ == kCmdWriteVerify) t += revNs_;
    x_.mediaAt = t;
    // The media changes only in writeBlockCommit(), so a reset during this wait drops the block
    // unwritten.
    busyUntil(t, &SimDrive::writeBlockCommit);
}

void SimDrive::writeBlockCommit() {
    const uint32_t n = x_.inBlock;
    const uint32_t reach = x_.lba >= x_.limit ? 0 : std::min(n, x_.limit - x_.lba);
    uint32_t k = reach;
    uint8_t error = reach < n ? kErrIdnf : 0;
    uint32_t f;
    // Searches only the k sectors within the drive, so a hit lies before any IDNF and replaces it.
    // bad_ is not consulted, as writing is what repairs those sectors.
    if (hardbad_.firstIn(x_.lba, k, f)) {
        k = f - x_.lba;
        error = kErrUnc;
    }
    if (k) {
        // Sectors ahead of the failing one are written even though the command ends in error.
        const uint32_t good = media_->write(x_.lba, k, buf_.get());
        if (good < k) {
            k = good;
            error = kErrAbort;  // the image refused the write
        }
        for (uint32_t i = 0; i < k; ++i) bad_.remove(x_.lba + i);  // a good write repairs
        // Notes which flaky sectors have been written, as corruptFlaky() alters only those. When f
        // is the last sector the remaining count is 0 and firstIn() ends the loop.
        for (uint32_t l = x_.lba; flaky_.firstIn(l, x_.lba + k - l, f); l = f + 1) flakyWritten_.add(f, 1);
    }
    if (k < n) {
        nextSeq_ = UINT64_MAX;
        const uint64_t t = clock_.now() + (error == kErrUnc ? kRecoveryNs : 0);
        reportAfter(t, x_.lba + k, x_.left - k, error);
        return;
    }
    if (advancePastBlock()) return;
    startDataOut(size_t(x_.inBlock) * kSectorBytes, &SimDrive::writeBlockReceived);
}

void SimDrive::cmdReadVerify() {
    Transfer x;
    if (!decodeAddress(x)) return failAfter(clock_.now() + kMediaCmdNs, kErrIdnf);
    const uint32_t n = nsect_ ? nsect_ : 256;
    // With no data phase the whole result is worked out now and shown when the time is up;
    // finishReport() needs x_ for the address mode.
    x_ = x;
    const uint64_t t = clock_.now() + kMediaCmdNs;
    const uint64_t at = x.lba < x.limit ? position(t, x.lba) : t;
    uint8_t error = 0;
    uint32_t k = firstReadProblem(x, n, error);
    if (k) {
        const uint32_t good = media_->verify(x.lba, k);
        if (good < k) {
            k = good;
            error = kErrUnc;
        }
    }
    if (k < n) {
        // An unreadable sector must itself pass the head before it fails, hence k + 1; an address
        // past the end is never read.
        const uint64_t end = std::max(t, at + mediaNs(error == kErrUnc ? k + 1 : k));
        nextSeq_ = UINT64_MAX;
        return reportAfter(end + (error == kErrUnc ? kRecoveryNs : 0), x.lba + k, n - k, error);
    }
    streamAt_ = at + mediaNs(n);
    nextSeq_ = uint64_t(x.lba) + n;
    headTrack_ = (x.lba + n - 1) / sptPhys_;
    reportAfter(std::max(t, streamAt_), x.lba + n - 1, 0, 0);
}

void SimDrive::cmdSeek() {
    Transfer x;
    if (!decodeAddress(x)) return failAfter(clock_.now() + kMediaCmdNs, kErrIdnf);
    x_ = x;
    if (x.lba >= x.limit) return reportAfter(clock_.now() + kMediaCmdNs, x.lba, nsect_, kErrIdnf);
    const uint64_t t = clock_.now() + kMediaCmdNs;
    // Without rotation: a seek is over when the head is on the track.
    const uint64_t at = position(t, x.lba, false);
    nextSeq_ = UINT64_MAX;
    busyUntil(std::max(t, at), &SimDrive::finishOk);
}

void SimDrive::cmdSetMultiple() {
    const int n = nsect_;
    const int max = cfg_.multi;
    if (max == 0) return cmdAbort();
    // Zero turns multiple mode off; a block size the drive does not offer
    // is refused and also turns it off.
    const bool valid = n == 0 || (n <= max && (std::has_single_bit(unsigned(n)) || n == max));
    multiple_ = valid ? n : 0;
    if (!valid) return cmdAbort();
    busyUntil(clock_.now() + kQuickCmdNs, &SimDrive::finishOk);
}

void SimDrive::cmdStandby() {
    uint64_t timer;
    // A reserved value aborts before the timer or the spindle state changes.
    if (!standbyTimer(nsect_, timer)) return cmdAbort();
    standbyTimerNs_ = timer;
    cmdStandbyImmediate();
}

void SimDrive::cmdStandbyImmediate() {
    standby_ = true;
    nextSeq_ = UINT64_MAX;
    busyUntil(clock_.now() + kSpinDownNs, &SimDrive::finishOk);
}

void SimDrive::checkStandbyTimer() {
    if (!standby_ && standbyTimerNs_ && clock_.now() >= lastActive_ + standbyTimerNs_) {
        standby_ = true;
        nextSeq_ = UINT64_MAX;
    }
}

void SimDrive::cmdReadBuffer() {
    std::memcpy(buf_.get(), sectorBuffer_, kSectorBytes);
    // Alters the copy sent to the host, not sectorBuffer_, so repeated reads show the same wrong
    // byte: 0x00 arrives as 0x5A.
    if (cfg_.bufbad) buf_[300] ^= 0x5A;
    busyUntil(clock_.now() + kQuickCmdNs, &SimDrive::oneSectorIn);
}

void SimDrive::cmdWriteBuffer() { busyUntil(clock_.now() + kDrqDelayNs, &SimDrive::oneSectorOut); }

void SimDrive::bufferReceived() {
    // Kept apart from buf_, so that media transfers between WRITE BUFFER and READ BUFFER leave it
    // intact.
    std::memcpy(sectorBuffer_, buf_.get(), kSectorBytes);
    busyUntil(clock_.now() + kQuickCmdNs, &SimDrive::finishOk);
}

void SimDrive::cmdSmart() {
    if (cfg_.smart == DriveConfig::Smart::kOff) return cmdAbort();
    if (lcyl_ != kSmartSigLow || hcyl_ != kSmartSigHigh) return cmdAbort();
    // ENABLE must work while SMART is off; only the status query requires it on.
    switch (feature_) {
    case kSmartEnable: smartEnabled_ = true; break;
    case kSmartDisable: smartEnabled_ = false; break;
    case kSmartStatus:
        if (!smartEnabled_) return cmdAbort();
        break;
    default: return cmdAbort();
    }
    busyUntil(clock_.now() + kQuickCmdNs, &SimDrive::smartDone);
}

void SimDrive::smartDone() {
    // The verdict travels in the cylinder registers: the command's signature left in place means
    // healthy, the other pair means a threshold was exceeded.
    if (feature_ == kSmartStatus && cfg_.smart == DriveConfig::Smart::kThreshold) {
        lcyl_ = kSmartBadLow;
        hcyl_ = kSmartBadHigh;
    }
    finish(0);
}

// ---- addressing and mechanics

bool SimDrive::decodeAddress(Transfer& x) const {
    if (select_ & 0x40) {
        x.lbaMode = true;
        // LBA 0x01234567 arrives as 1 in the device register's low bits, then 0x23, 0x45 and 0x67.
        // An address past the end still returns true; callers compare it with limit and can so
        // report it.
        x.lba = uint32_t(select_ & 0x0F) << 24 | uint32_t(hcyl_) << 16 | uint32_t(lcyl_) << 8 | sector_;
        x.limit = sectors_;
        return true;
    }
    x.lbaMode = false;
    const uint32_t cyl = uint32_t(hcyl_) << 8 | lcyl_, head = select_ & 0x0F, sec = sector_;
    x.limit = std::min<uint32_t>(sectors_, uint32_t(geo_.cyl) * geo_.heads * geo_.spt);
    if (sec == 0 || sec > geo_.spt || head >= geo_.heads || cyl >= geo_.cyl) return false;
    // Sectors count from 1. With 16 heads and 63 sectors, cylinder 2, head 3, sector 4 is (2 * 16
    // + 3) * 63 + 3 = 2208.
    x.lba = (cyl * geo_.heads + head) * geo_.spt + sec - 1;
    return true;
}

// The inverse of decodeAddress(), in the mode the command used. The upper half of the device
// register, with the mode and unit bits, is kept.
void SimDrive::setAddress(const Transfer& x, uint32_t lba) {
    if (x.lbaMode) {
        sector_ = uint8_t(lba);
        lcyl_ = uint8_t(lba >> 8);
        hcyl_ = uint8_t(lba >> 16);
        select_ = uint8_t((select_ & 0xF0) | ((lba >> 24) & 0x0F));
        return;
    }
    const uint32_t perCyl = uint32_t(geo_.heads) * geo_.spt;
    const uint32_t cyl = lba / perCyl, rest = lba % perCyl;
    sector_ = uint8_t(rest % geo_.spt + 1);
    lcyl_ = uint8_t(cyl);
    hcyl_ = uint8_t(cyl >> 8);
    select_ = uint8_t((select_ & 0xF0) | (rest / geo_.spt));
}

uint32_t SimDrive::firstReadProblem(const Transfer& x, uint32_t n, uint8_t& error) {
    const uint32_t reach = x.lba >= x.limit ? 0 : std::min(n, x.limit - x.lba);
    uint32_t k = reach;
    error = reach < n ? kErrIdnf : 0;
    uint32_t f;
    if (hardbad_.firstIn(x.lba, k, f)) {
        k = f - x.lba;
        error = kErrUnc;
    }
    // Searches only what is left of k, so the lowest problem wins: from LBA 100, a hard-bad 105
    // sets k to 5, then a bad 102 lowers it to 2.
    if (bad_.firstIn(x.lba, k, f)) {
        k = f - x.lba;
        error = kErrUnc;
    }
    return k;
}

uint64_t SimDrive::position(uint64_t t, uint32_t lba, bool rotate) {
    // Any media access wakes the drive; the stream is lost and the spin-up comes on top of the
    // seek.
    if (standby_) {
        t += spinupNs_;
        standby_ = false;
        nextSeq_ = UINT64_MAX;
    }
    // The media streams on from the last sector into the read-ahead
    // buffer: no seek, no latency, and what passed the head while the host
    // was busy elsewhere (up to the buffer's size) is already read.
    if (lba == nextSeq_) return std::max(streamAt_, t > readAheadNs_ ? t - readAheadNs_ : 0);
    const uint32_t track = lba / sptPhys_;
    t += seekNs(headTrack_, track);
    headTrack_ = track;
    if (rotate) {
        // The platter's angle is the time modulo one revolution. If the sector sits at 1.67 ms and
        // the head arrives at 5 ms, the wait is 1.67 + 8.33 - 5 = 5 ms; the added revolution keeps
        // the unsigned difference positive.
        const uint64_t angle = uint64_t(lba % sptPhys_) * revNs_ / sptPhys_;
        t += (angle + revNs_ - t % revNs_) % revNs_;
    }
    return t;
}

uint64_t SimDrive::seekNs(uint32_t from, uint32_t to) const {
    if (from == to) return 0;
    const double d = double(from > to ? from - to : to - from);
    const double frac = d / double(std::max<uint32_t>(1, tracks_ - 1));
    // A quarter of the full stroke costs half the range between the shortest and the longest seek,
    // as the root of 0.25 is 0.5.
    return t2tNs_ + uint64_t(double(fullSeekNs_ - t2tNs_) * std::sqrt(std::min(1.0, frac)));
}

void SimDrive::corruptFlaky(uint32_t lba, uint32_t n, uint8_t* data) {
    // Inverts one byte of each written flaky sector in the host's copy, at an offset given by the
    // LBA: for a read from 100, sector 102 changes at 2 * 512 + 102. The media keeps the right
    // data and no error is raised; READ VERIFY does not come through here, so it passes such
    // sectors.
    uint32_t f;
    for (uint32_t l = lba; flakyWritten_.firstIn(l, lba + n - l, f); l = f + 1)
        data[size_t(f - lba) * kSectorBytes + f % kSectorBytes] ^= 0xFF;
}

}  // namespace devices
