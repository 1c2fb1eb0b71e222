// The SG_IO pass-through adapter: an ATA device on a simulated channel whose
// commands run on a real drive.
//
// Register writes are latched as a drive latches them. The command write
// arms one ATA PASS-THROUGH (16) request carrying the whole task file; it is
// sent at the next status read (for data-out commands once the data port has
// taken every block), and that read shows BSY, so the engine's wait measures
// the time the drive took against its own time-out. The answer is then
// replayed as a drive would show it: data blocks behind DRQ, the final
// status, error and address registers from the ATA registers that the
// translation layer returns (CK_COND), in descriptor or fixed sense format.
#include "devices/sg_adapter.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/sg_io.h"

namespace devices {

namespace {

constexpr uint8_t kDriverStatusTimeout = 0x06;
constexpr uint32_t kSector = 512;
// Virtual time a status read of a busy or unready device costs in fast mode,
// so that the engine's waits on it end.
constexpr uint64_t kPollStepNs = plat::Clock::kNsPerMs;

enum class Proto { kNone, kIn, kOut, kRefuse };

struct TaskFile {
    uint8_t features, count, sector, cylLow, cylHigh, device, command;
};

// ATA registers as the translation layer returns them. address is false
// when the reply lost the address registers (they keep the task file's).
struct AtaRegs {
    uint8_t error = 0, count = 0, sector = 0, cylLow = 0, cylHigh = 0, device = 0, status = 0;
    bool address = true;
};

bool descriptorSense(const uint8_t* s, size_t n) { return n >= 1 && (s[0] & 0x7F) >= 0x72; }

uint8_t senseKey(const uint8_t* s, size_t n) {
    if (n < 3) return 0;
    return descriptorSense(s, n) ? (s[1] & 0x0F) : (s[2] & 0x0F);
}

// A status byte that an ATA device can end a command with: at least one of
// BSY, DRDY, ERR.
bool plausibleStatus(uint8_t st) { return st & (kStatusBsy | kStatusDrdy | kStatusErr); }

// Finds the ATA registers in sense data: the ATA Status Return descriptor
// (0x09) of descriptor sense, or the information and command-specific
// fields of fixed sense.
bool ataReturnFromSense(const uint8_t* s, size_t n, AtaRegs& out) {
    if (n < 8) return false;
    if (descriptorSense(s, n)) {
        size_t end = std::min(n, size_t(8) + s[7]);
        for (size_t i = 8; i + 1 < end; i += 2 + s[i + 1]) {
            const uint8_t* d = s + i;
            if (d[0] != sat::kDescAtaReturn) continue;
            if (d[1] < 0x0C || i + 14 > end) return false;
            // 2: extend, 3: error, 4-5: count, 6-7: LBA low, 8-9: LBA mid,
            // 10-11: LBA high (high bytes first), 12: device, 13: status.
            out.error = d[3];
            out.count = d[5];
            out.sector = d[7];
            out.cylLow = d[9];
            out.cylHigh = d[11];
            out.device = d[12];
            out.status = d[13];
            return true;
        }
        return false;
    }
    if (n < 14) return false;
    // 3: error, 4: status, 5: device, 6: count; 8: flags, 9-11: LBA low,
    // mid, high; 12-13: ASC/ASCQ. The registers are there when the layer
    // says so (00/1D) or the status field shows a device's status.
    if ((s[12] == 0x00 && s[13] == 0x1D) || plausibleStatus(s[4])) {
        out.error = s[3];
        out.status = s[4];
        out.device = s[5];
        out.count = s[6];
        out.sector = s[9];
        out.cylLow = s[10];
        out.cylHigh = s[11];
        return true;
    }
    // Some kernels (libata of the 6.1 series among them) write the fields
    // eight bytes too far: error, status, device, count from byte 8, the
    // address from byte 17, past the 18 bytes they report; the address is
    // then lost.
    if (s[4] == 0 && plausibleStatus(s[9])) {
        out.error = s[8];
        out.status = s[9];
        out.device = s[10];
        out.count = s[11];
        out.address = n >= 20;
        if (out.address) {
            out.sector = s[17];
            out.cylLow = s[18];
            out.cylHigh = s[19];
        }
        return true;
    }
    return false;
}

// How one reply is to be shown.
struct Outcome {
    enum Kind {
        kRegisters,   // the drive's registers came back
        kDoneNoRegs,  // completed without an error, no registers returned
        kRefused,     // the translation layer rejected the request
        kRetry,       // unit attention: the request did not run
        kLost,        // no answer at all: time-out, host failure, ioctl error
    } kind = kLost;
    AtaRegs regs;
};

Outcome classify(const SgReply& r) {
    Outcome o;
    if (!r.sent) return o;
    // The registers decide, not the sense key: layers derive the key from
    // the status bits and some take a data-in command's DRQ for an error.
    const uint8_t key = senseKey(r.sense, r.senseLen);
    const bool keyError = r.senseLen >= 3 && key != sat::kKeyNoSense && key != sat::kKeyRecovered;
    if (r.senseLen && ataReturnFromSense(r.sense, r.senseLen, o.regs)) {
        o.kind = Outcome::kRegisters;
        return o;
    }
    if (r.hostStatus != 0 || (r.driverStatus & 0x07) == kDriverStatusTimeout) return o;
    if (r.scsiStatus == 0) {
        o.kind = Outcome::kDoneNoRegs;
        return o;
    }
    if (r.senseLen >= 3) {
        if (key == sat::kKeyUnitAttention)
            o.kind = Outcome::kRetry;
        else if (!keyError)
            o.kind = Outcome::kDoneNoRegs;
        else
            o.kind = Outcome::kRefused;
    }
    return o;
}

bool isDmaOpcode(uint8_t op) {
    return op == kCmdReadDma || op == kCmdReadDmaNoRetry || op == kCmdWriteDma ||
           op == kCmdWriteDmaNoRetry || op == kCmdReadDmaExt || op == kCmdWriteDmaExt;
}

Proto protocolOf(const TaskFile& tf) {
    switch (tf.command) {
    case kCmdReadSectors:
    case kCmdReadSectorsNoRetry:
    case kCmdReadMultiple:
    case kCmdReadBuffer:
    case kCmdIdentify:
        return Proto::kIn;
    case kCmdWriteSectors:
    case kCmdWriteSectorsNoRetry:
    case kCmdWriteVerify:
    case kCmdWriteMultiple:
    case kCmdWriteBuffer:
        return Proto::kOut;
    case kCmdSmart:
        switch (tf.features) {
        case kSmartReadData:
        case kSmartReadThresholds:
        case kSmartReadLog:
            return Proto::kIn;
        case kSmartWriteLog:
            return Proto::kOut;
        default:
            return Proto::kNone;
        }
    default:
        // A DMA command needs a bus-master channel this adapter does not
        // emulate; the engine never issues one.
        return isDmaOpcode(tf.command) ? Proto::kRefuse : Proto::kNone;
    }
}

// Sectors of the data phase: the buffer and identify commands (and SMART's
// data subcommands) move one sector whatever the count says.
uint32_t dataSectors(const TaskFile& tf) {
    if (tf.command == kCmdIdentify || tf.command == kCmdReadBuffer ||
        tf.command == kCmdWriteBuffer || tf.command == kCmdSmart)
        return 1;
    return tf.count ? tf.count : 256;
}

// ATA PASS-THROUGH (16):
//   0 0x85            1 multiple count (7-5), protocol (4-1), extend (0)
//   2 off-line (7-6), CK_COND (5), T_TYPE (4), T_DIR (3), BYT_BLOK (2),
//     T_LENGTH (1-0)
//   3/4 features      5/6 count       7/8 LBA low     9/10 LBA mid
//   11/12 LBA high    (odd byte of each pair: the 48-bit high half, 0 here)
//   13 device         14 command      15 control
void buildCdb(const TaskFile& tf, Proto proto, uint8_t multipleLog2, SgRequest& rq) {
    uint8_t* c = rq.cdb;
    std::memset(c, 0, sizeof rq.cdb);
    rq.cdbLen = 16;
    c[0] = sat::kOpAtaPassThrough16;
    uint8_t protocol = proto == Proto::kIn    ? sat::kProtoPioIn
                       : proto == Proto::kOut ? sat::kProtoPioOut
                                              : sat::kProtoNonData;
    c[1] = uint8_t(multipleLog2 << 5 | protocol << 1);
    c[2] = sat::kCkCond;
    if (proto == Proto::kIn) c[2] |= sat::kTDirIn;
    if (proto != Proto::kNone) c[2] |= sat::kBytBlokBlocks | sat::kTLengthInCount;
    c[4] = tf.features;
    c[6] = tf.count;
    c[8] = tf.sector;
    c[10] = tf.cylLow;
    c[12] = tf.cylHigh;
    // Which device on the real link answers is the kernel's business; the
    // device bit only placed the command on this simulated position.
    c[13] = tf.device & ~0x10;
    c[14] = tf.command;
}

uint64_t wallNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * plat::Clock::kNsPerSec + uint64_t(ts.tv_nsec);
}

uint16_t word(const uint8_t* id, int n) { return uint16_t(id[2 * n] | id[2 * n + 1] << 8); }

class SgAdapter : public IdeDevice {
public:
    SgAdapter(std::unique_ptr<SgTransport> transport, plat::Clock& clock, const uint8_t* identify)
        : sg_(std::move(transport)), clock_(clock) {
        // The drive's current settings, so that READ/WRITE MULTIPLE and the
        // failing address of a CHS read are right before the program has
        // set anything itself.
        const bool current = word(identify, 53) & 1;
        heads_ = current && word(identify, 55) ? word(identify, 55) : word(identify, 3);
        spt_ = current && word(identify, 56) ? word(identify, 56) : word(identify, 6);
        const uint16_t w59 = word(identify, 59);
        multiple_ = (w59 & 0x100) ? (w59 & 0xFF) : 0;
        resetRegisters();
    }

    void setUnit(int unit) override { unit_ = unit & 1; }

    uint8_t readRegister(int reg) override {
        switch (reg) {
        case kRegError:
            return error_;
        case kRegNSect:
            return count_;
        case kRegSector:
            return sector_;
        case kRegCylLow:
            return cylLow_;
        case kRegCylHigh:
            return cylHigh_;
        case kRegDevice:
            return device_;
        case kRegStatus:
            return status();
        default:
            return 0xFF;
        }
    }

    void writeRegister(int reg, uint8_t v) override {
        switch (reg) {
        case kRegFeatures:
            features_ = v;
            break;
        case kRegNSect:
            count_ = v;
            break;
        case kRegSector:
            sector_ = v;
            break;
        case kRegCylLow:
            cylLow_ = v;
            break;
        case kRegCylHigh:
            cylHigh_ = v;
            break;
        case kRegDevice:
            device_ = v;
            break;
        case kRegCommand:
            if (((device_ >> 4) & 1) == unit_ && !srst_ && phase_ != Phase::kStuck) start(v);
            break;
        default:
            break;
        }
    }

    uint8_t readAltStatus() override { return status(); }

    void writeDeviceControl(uint8_t v) override {
        const bool srst = v & kCtlSrst;
        if (srst && !srst_) {
            // The reset ends whatever was in progress; nothing reaches the
            // real drive (SAT has no way to pass a software reset on).
            phase_ = Phase::kIdle;
            data_.clear();
            resetRegisters();
        }
        srst_ = srst;
    }

    void readData(uint16_t* words, size_t count) override {
        uint8_t* dest = reinterpret_cast<uint8_t*>(words);
        size_t want = count * 2, got = 0;
        if (phase_ == Phase::kDataIn) {
            got = std::min(want, avail_ - pos_);
            std::memcpy(dest, data_.data() + pos_, got);
            pos_ += got;
            if (pos_ >= avail_) phase_ = Phase::kIdle;
        }
        std::memset(dest + got, 0xFF, want - got);
    }

    void writeData(const uint16_t* words, size_t count) override {
        if (phase_ != Phase::kCollect) return;
        size_t n = std::min(count * 2, data_.size() - pos_);
        std::memcpy(data_.data() + pos_, words, n);
        pos_ += n;
        if (pos_ >= data_.size()) phase_ = Phase::kPending;
    }

private:
    enum class Phase {
        kIdle,     // status_ and the registers show the last outcome
        kCollect,  // data-out: DRQ until every block is in
        kPending,  // the request goes out at the next status read
        kDataIn,   // data-in: DRQ while blocks are left to read
        kStuck,    // the request got no answer: BSY until a reset
    };

    void resetRegisters() {
        // The signature and diagnostic code a drive shows after a reset.
        status_ = kStatusDrdy | kStatusDsc;
        error_ = 0x01;
        count_ = 1;
        sector_ = 1;
        cylLow_ = 0;
        cylHigh_ = 0;
        device_ = 0;
    }

    void abortCommand() {
        status_ = kStatusDrdy | kStatusDsc | kStatusErr;
        error_ = kErrAbort;
        phase_ = Phase::kIdle;
    }

    uint8_t status() {
        uint8_t s;
        switch (phase_) {
        case Phase::kPending:
            execute();
            s = kStatusBsy;
            break;
        case Phase::kCollect:
        case Phase::kDataIn:
            s = uint8_t((status_ & ~(kStatusErr | kStatusBsy)) | kStatusDrq);
            break;
        case Phase::kStuck:
            s = kStatusBsy;
            break;
        default:
            s = status_;
            break;
        }
        if (srst_) s = kStatusBsy;
        const bool ready = (s & (kStatusBsy | kStatusDrdy | kStatusDsc)) == (kStatusDrdy | kStatusDsc);
        if (!ready && clock_.mode() == plat::Clock::Mode::kFast) clock_.advance(kPollStepNs);
        return s;
    }

    void start(uint8_t op) {
        tf_ = TaskFile{features_, count_, sector_, cylLow_, cylHigh_, device_, op};
        proto_ = protocolOf(tf_);
        const bool multiple = op == kCmdReadMultiple || op == kCmdWriteMultiple;
        // A drive with multiple mode off aborts READ/WRITE MULTIPLE; the
        // adapter answers for it rather than send a transfer whose block
        // size nobody agreed on.
        if (proto_ == Proto::kRefuse || (multiple && multiple_ == 0)) {
            abortCommand();
            return;
        }
        blockSectors_ = multiple ? multiple_ : 1;
        sectors_ = proto_ == Proto::kNone ? 0 : dataSectors(tf_);
        data_.assign(size_t(sectors_) * kSector, 0);
        pos_ = 0;
        avail_ = 0;
        phase_ = proto_ == Proto::kOut ? Phase::kCollect : Phase::kPending;
    }

    uint8_t multipleLog2() const {
        if (tf_.command != kCmdReadMultiple && tf_.command != kCmdWriteMultiple) return 0;
        uint8_t l = 0;
        while ((2u << l) <= multiple_ && l < 7) ++l;
        return l;
    }

    void execute() {
        SgRequest rq;
        buildCdb(tf_, proto_, multipleLog2(), rq);
        rq.dir = proto_ == Proto::kIn    ? SgRequest::Dir::kIn
                 : proto_ == Proto::kOut ? SgRequest::Dir::kOut
                                         : SgRequest::Dir::kNone;
        rq.data = data_.data();
        rq.dataLen = uint32_t(data_.size());
        rq.timeoutMs = sat::kRequestTimeoutMs;

        const uint64_t t0 = wallNs();
        SgReply reply = sg_->execute(rq);
        Outcome o = classify(reply);
        if (o.kind == Outcome::kRetry) {
            reply = sg_->execute(rq);
            o = classify(reply);
        }
        // The real drive's time is the program's time: in fast mode the
        // virtual clock would otherwise not see it pass.
        if (clock_.mode() == plat::Clock::Mode::kFast) clock_.advance(wallNs() - t0);

        phase_ = Phase::kIdle;
        switch (o.kind) {
        case Outcome::kLost:
        case Outcome::kRetry:
            phase_ = Phase::kStuck;
            return;
        case Outcome::kRefused:
            abortCommand();
            return;
        case Outcome::kDoneNoRegs:
            status_ = kStatusDrdy | kStatusDsc;
            error_ = 0;
            break;
        case Outcome::kRegisters:
            error_ = o.regs.error;
            count_ = o.regs.count;
            if (o.regs.address) {
                sector_ = o.regs.sector;
                cylLow_ = o.regs.cylLow;
                cylHigh_ = o.regs.cylHigh;
            }
            device_ = uint8_t((o.regs.device & ~0x10) | unit_ << 4);
            // DRQ is the adapter's to show. A drive still busy when the layer
            // gave up did not complete the command.
            status_ = o.regs.status & ~(kStatusBsy | kStatusDrq);
            if (o.regs.status & kStatusBsy) {
                status_ |= kStatusErr;
                if (!error_) error_ = kErrAbort;
            }
            break;
        }
        const bool failed = status_ & (kStatusErr | kStatusDf);
        if (!failed) noteSettings();
        if (proto_ != Proto::kIn) return;

        const uint32_t total = sectors_ * kSector;
        const uint32_t resid = reply.resid > 0 ? std::min(uint32_t(reply.resid), total) : 0;
        const uint32_t moved = total - resid;
        const uint32_t block = blockSectors_ * kSector;
        if (!failed) {
            avail_ = moved;
            // A short transfer that claims success would hand the engine
            // blocks nobody read; it fails after the blocks that did come.
            if (moved < total) {
                avail_ = moved / block * block;
                abortCommand();
            }
        } else {
            uint32_t good = sectorsBeforeFailure();
            avail_ = std::min(good * kSector, moved) / block * block;
        }
        if (avail_ > 0) {
            pos_ = 0;
            phase_ = Phase::kDataIn;
        }
    }

    // Settings a successful command changes and the adapter must follow.
    void noteSettings() {
        if (tf_.command == kCmdSetMultiple) multiple_ = tf_.count;
        if (tf_.command == kCmdInitDevParams) {
            heads_ = uint16_t((tf_.device & 0x0F) + 1);
            spt_ = tf_.count;
        }
    }

    // Sectors of a failed read that came before the failing one, from the
    // address the drive reported; 0 when it cannot tell.
    uint32_t sectorsBeforeFailure() const {
        uint32_t first, failing;
        if (!addressOf(tf_.device, tf_.cylHigh, tf_.cylLow, tf_.sector, first)) return 0;
        if (!addressOf(device_, cylHigh_, cylLow_, sector_, failing)) return 0;
        if (failing < first || failing - first >= sectors_) return 0;
        return failing - first;
    }

    bool addressOf(uint8_t dev, uint8_t ch, uint8_t cl, uint8_t sn, uint32_t& lba) const {
        if (dev & 0x40) {
            lba = uint32_t(dev & 0x0F) << 24 | uint32_t(ch) << 16 | uint32_t(cl) << 8 | sn;
            return true;
        }
        if (heads_ == 0 || spt_ == 0 || sn == 0) return false;
        uint32_t cyl = uint32_t(ch) << 8 | cl;
        lba = (cyl * heads_ + (dev & 0x0F)) * spt_ + (sn - 1u);
        return true;
    }

    std::unique_ptr<SgTransport> sg_;
    plat::Clock& clock_;
    int unit_ = 0;
    bool srst_ = false;

    // The register block: written by the host, overwritten at completion.
    uint8_t features_ = 0, error_ = 0, count_ = 0, sector_ = 0, cylLow_ = 0, cylHigh_ = 0,
            device_ = 0, status_ = 0;

    Phase phase_ = Phase::kIdle;
    TaskFile tf_{};
    Proto proto_ = Proto::kNone;
    uint32_t sectors_ = 0, blockSectors_ = 1;
    std::vector<uint8_t> data_;
    size_t pos_ = 0;    // bytes moved through the data port
    size_t avail_ = 0;  // data-in bytes shown before the final status

    // Drive settings the presentation depends on.
    uint16_t multiple_ = 0, heads_ = 0, spt_ = 0;
};

std::string hex2(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    return std::string("0x") + d[(v >> 4) & 15] + d[v & 15];
}

// "sense 5/24/00": key, ASC and ASCQ, for messages.
std::string senseText(const SgReply& r) {
    const bool desc = descriptorSense(r.sense, r.senseLen);
    const size_t asc = desc ? 2 : 12;
    if (r.senseLen <= asc + 1) return "no sense data";
    static const char* d = "0123456789ABCDEF";
    std::string s = "sense ";
    s += d[senseKey(r.sense, r.senseLen)];
    s += '/';
    s += hex2(r.sense[asc]).substr(2);
    s += '/';
    s += hex2(r.sense[asc + 1]).substr(2);
    return s;
}

std::string requestFailure(const std::string& name, const SgReply& r) {
    if (!r.sent && (r.sysErrno == EPERM || r.sysErrno == EACCES))
        return name + ": permission denied for ATA pass-through (needs root)";
    if (!r.sent) return name + ": " + std::strerror(r.sysErrno);
    return name + ": no answer to the probe (host status " + hex2(r.hostStatus) + ")";
}

}  // namespace

std::unique_ptr<IdeDevice> makeSgAdapter(std::unique_ptr<SgTransport> sg, plat::Clock& clock,
                                         const std::string& name, std::string& error) {
    // A standard INQUIRY: the SCSI side must be a direct-access device.
    uint8_t inquiry[36] = {};
    SgRequest rq;
    rq.cdbLen = 6;
    rq.cdb[0] = sat::kOpInquiry;
    rq.cdb[4] = sizeof inquiry;
    rq.dir = SgRequest::Dir::kIn;
    rq.data = inquiry;
    rq.dataLen = sizeof inquiry;
    rq.timeoutMs = sat::kRequestTimeoutMs;
    SgReply r = sg->execute(rq);
    if (!r.sent || r.hostStatus != 0) {
        error = requestFailure(name, r);
        return nullptr;
    }
    if (r.scsiStatus != 0) {
        error = name + ": does not answer INQUIRY; not an ATA disk";
        return nullptr;
    }
    if (inquiry[0] != 0x00) {
        error = name + " is not a disk (SCSI peripheral type " + hex2(inquiry[0]) + ")";
        return nullptr;
    }

    // IDENTIFY DEVICE through the translation layer: refused when there is
    // no ATA drive behind it.
    uint8_t id[kSector] = {};
    TaskFile tf{0, 1, 1, 0, 0, 0xA0, kCmdIdentify};
    SgRequest idrq;
    buildCdb(tf, Proto::kIn, 0, idrq);
    idrq.dir = SgRequest::Dir::kIn;
    idrq.data = id;
    idrq.dataLen = sizeof id;
    idrq.timeoutMs = sat::kRequestTimeoutMs;
    r = sg->execute(idrq);
    Outcome o = classify(r);
    if (o.kind == Outcome::kRetry) {
        r = sg->execute(idrq);
        o = classify(r);
    }
    switch (o.kind) {
    case Outcome::kLost:
    case Outcome::kRetry:
        error = requestFailure(name, r);
        return nullptr;
    case Outcome::kRefused:
        error = name + " is not an ATA disk behind SCSI/ATA translation (ATA PASS-THROUGH refused, " +
                senseText(r) + ")";
        return nullptr;
    case Outcome::kRegisters:
        if (o.regs.status & (kStatusErr | kStatusDf)) {
            error = name + " is not an ATA disk (IDENTIFY DEVICE rejected, error " +
                    hex2(o.regs.error) + ")";
            return nullptr;
        }
        break;
    case Outcome::kDoneNoRegs:
        break;
    }
    if (r.resid > 0) {
        error = name + " is not an ATA disk (no IDENTIFY DEVICE data)";
        return nullptr;
    }
    if (word(id, 0) & 0x8000) {
        error = name + " is not an ATA disk (IDENTIFY word 0 marks a packet device)";
        return nullptr;
    }
    return std::make_unique<SgAdapter>(std::move(sg), clock, id);
}

std::unique_ptr<IdeDevice> openSgDevice(const std::string& path, plat::Clock& clock,
                                        std::string& error) {
    std::unique_ptr<SgTransport> sg = openSgTransport(path, error);
    if (!sg) return nullptr;
    return makeSgAdapter(std::move(sg), clock, path, error);
}

}  // namespace devices
