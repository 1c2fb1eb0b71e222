// The pass-through adapter against a recorded SCSI device: every CDB byte it
// sends is checked, and the answers are those a SCSI/ATA translation layer
// gives (CK_COND registers in descriptor or fixed sense, refusals, silence).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ata/htf.h"
#include "devices/sg_io.h"
#include "tests/support/test_machine.h"

namespace {

using devices::SgReply;
using devices::SgRequest;
using Bytes = std::vector<uint8_t>;

// The registers a drive returns, in the order the brace lists below fill them. {0x40, 0x05, 0x03,
// 0x01, 0x00, 0xE0, 0x51} is an uncorrectable error at LBA 0x103 with a count of 5.
struct Regs {
    uint8_t error, count, sector, cylLow, cylHigh, device, status;
};

// Sense data with the ATA Status Return descriptor.
Bytes descriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, const Regs& r) {
    // Byte 7 gives the 14 bytes that follow the 8-byte header: descriptor code 09, its length 0C
    // and twelve bytes of content. The zeros between the registers are the high halves used by
    // 48-bit commands.
    return {0x72, key, asc, ascq, 0, 0, 0, 14,
            0x09, 0x0C, 0x00, r.error, 0, r.count, 0, r.sector, 0, r.cylLow, 0, r.cylHigh,
            r.device, r.status};
}

// Fixed-format sense: the registers in the information and
// command-specific information fields.
Bytes fixedSense(uint8_t key, uint8_t asc, uint8_t ascq, const Regs& r) {
    // Bytes 3 to 6 hold error, status, device and count, and bytes 9 to 11 the address. The key
    // stays in byte 2 and the code pair in bytes 12 and 13; 8 bytes plus the length 10 make 18.
    return {0x70, 0, key, r.error, r.status, r.device, r.count, 10,
            0x00, r.sector, r.cylLow, r.cylHigh, asc, ascq, 0, 0, 0, 0};
}

// Status 02 is CHECK CONDITION and driver status 08 says that sense data is present. The copy
// takes the vector's own length, so sense must not be longer than r.sense.
SgReply checkCondition(const Bytes& sense) {
    SgReply r;
    r.sent = true;
    r.scsiStatus = 0x02;
    r.driverStatus = 0x08;
    std::memcpy(r.sense, sense.data(), sense.size());
    r.senseLen = uint8_t(sense.size());
    return r;
}

// The answer of a command that completed: RECOVERED ERROR, "ATA pass-through
// information available", and the registers.
SgReply done(const Regs& r) { return checkCondition(descriptorSense(0x01, 0x00, 0x1D, r)); }

// A plain success without sense data, and so without any registers. The adapter has to manage with
// that, as a later test shows.
SgReply good() {
    SgReply r;
    r.sent = true;
    return r;
}

// The request failed in the system call itself: sent is left at its default and the errno is all
// there is to go by.
SgReply ioctlFailed(int err) {
    SgReply r;
    r.sysErrno = err;
    return r;
}

// Builds a 16-byte ATA PASS-THROUGH command. The zeros before count, sector and the cylinders are
// the high bytes of 48-bit commands, unused here. The ATA command ends up in byte 14, which
// RecordedDevice prints for an unexpected request.
Bytes passThrough(uint8_t b1, uint8_t b2, uint8_t features, uint8_t count, uint8_t sector,
                  uint8_t cylLow, uint8_t cylHigh, uint8_t device, uint8_t command) {
    return {0x85, b1, b2, 0, features, 0, count, 0, sector, 0, cylLow, 0, cylHigh,
            device, command, 0};
}
// Byte 1 and 2 of the three protocols (multiple count 0).
constexpr uint8_t kNonData1 = 0x06, kNonData2 = 0x20;
// Byte 1 is the protocol shifted left by one: 4 for PIO data-in gives 08. In byte 2, 20 asks for
// the registers back (CK_COND), 08 means from the device, 04 counts in blocks and 02 takes the
// length from the count field.
constexpr uint8_t kPioIn1 = 0x08, kPioIn2 = 0x2E;
// Protocol 5, PIO data-out, gives 0A; byte 2 is the data-in value without the direction bit 08.
constexpr uint8_t kPioOut1 = 0x0A, kPioOut2 = 0x26;

const Bytes kInquiryCdb = {0x12, 0, 0, 0, 36, 0};
// The probe's IDENTIFY is an ordinary one-sector PIO read, so its reply brings both 512 bytes of
// data and registers.
const Bytes kProbeIdentifyCdb = passThrough(kPioIn1, kPioIn2, 0, 1, 1, 0, 0, 0xA0, 0xEC);

// A SCSI device that expects a fixed list of requests and answers each with
// its recorded reply; anything not on the list fails the test.
class RecordedDevice : public devices::SgTransport {
public:
    // One expected request and its answer. The tables below fill it by position, so the order of
    // the fields matters.
    struct Step {
        Bytes cdb;
        SgRequest::Dir dir;
        uint32_t length;
        SgReply reply;
        Bytes dataIn;  // what the device returns in a data-in phase
    };

    SgReply execute(const SgRequest& rq) override {
        ++requests;
        if (steps.empty()) {
            ADD_FAILURE() << "unexpected request, opcode " << int(rq.cdb[0]) << " command "
                          << int(rq.cdb[14]);
            // The adapter sees a failed call here and not invented data, so it cannot carry on as
            // though the request had been planned.
            return ioctlFailed(EIO);
        }
        // Copied, not referenced, because pop_front destroys the element while its reply and data
        // are still needed.
        Step s = steps.front();
        steps.pop_front();
        EXPECT_EQ(Bytes(rq.cdb, rq.cdb + rq.cdbLen), s.cdb) << "request " << requests;
        EXPECT_EQ(int(rq.dir), int(s.dir)) << "request " << requests;
        EXPECT_EQ(rq.dataLen, s.length) << "request " << requests;
        EXPECT_GT(rq.timeoutMs, 0u);
        // Data is handed over whatever the status says, so a failing read can still bring bytes
        // along. The smaller of the two lengths keeps the copy inside the adapter's buffer.
        if (rq.dir == SgRequest::Dir::kIn && !s.dataIn.empty())
            std::memcpy(rq.data, s.dataIn.data(), std::min<size_t>(s.dataIn.size(), rq.dataLen));
        // Kept one entry per request, so a test can see how the data was divided as well as what
        // it was.
        if (rq.dir == SgRequest::Dir::kOut) written.emplace_back(rq.data, rq.data + rq.dataLen);
        return s.reply;
    }

    // Requests must arrive in the order in which they are queued here. A test has to queue a reply
    // before it triggers the command.
    void expect(Bytes cdb, SgRequest::Dir dir, uint32_t length, SgReply reply, Bytes dataIn = {}) {
        steps.push_back(Step{std::move(cdb), dir, length, reply, std::move(dataIn)});
    }

    std::deque<Step> steps;
    std::vector<Bytes> written;
    // Counts unexpected requests too. After a successful attach it stands at 2, for the INQUIRY
    // and the IDENTIFY.
    int requests = 0;
};

// Holds just a reference, so the RecordedDevice has to outlive the adapter that owns this object.
struct Forward : devices::SgTransport {
    explicit Forward(RecordedDevice& d) : dev(d) {}
    SgReply execute(const SgRequest& rq) override { return dev.execute(rq); }
    RecordedDevice& dev;
};

// The low five bits of byte 0 are the device type, 0 for a disk and 5 for a CD-ROM. The 24 bytes
// from byte 8 fill the vendor (8) and product (16) fields.
Bytes inquiryData(uint8_t peripheral) {
    Bytes d(36, 0);
    d[0] = peripheral;
    std::memcpy(&d[8], "ATA     QEMU HARDDISK    ", 24);
    return d;
}

// IDENTIFY data of a small drive: 16 heads, 63 sectors; multiple mode as
// word 59 gives it.
Bytes identifyData(uint16_t word0 = 0x0040, uint16_t word59 = 0) {
    Bytes d(512, 0);
    // IDENTIFY words are stored low byte first: word 59 = 0x0108 becomes 08 in byte 118 and 01 in
    // byte 119.
    auto put = [&](int w, uint16_t v) {
        d[2 * w] = uint8_t(v);
        d[2 * w + 1] = uint8_t(v >> 8);
    };
    put(0, word0);
    put(1, 1024);
    put(3, 16);
    put(6, 63);
    put(47, 0x8010);
    // Bit 0 of word 53 declares the current geometry in words 54 to 56 valid.
    put(53, 1);
    put(54, 1024);
    put(55, 16);
    put(56, 63);
    put(59, word59);
    return d;
}

// A drive at rest: no error, and status 0x50, which is ready (40) plus seek complete (10).
const Regs kIdle = {0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x50};

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    // i * 7 alone repeats every 256 bytes, which would make all sectors equal. Adding i / 512
    // shifts each sector by one: with seed 3, byte 0 is 3 and byte 512 is 4, so swapped blocks are
    // noticed.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + seed + i / 512);
    return b;
}

// Expects the two probe requests of a healthy ATA disk.
void expectProbe(RecordedDevice& dev, uint16_t word59 = 0) {
    dev.expect(kInquiryCdb, SgRequest::Dir::kIn, 36, good(), inquiryData(0x00));
    dev.expect(kProbeIdentifyCdb, SgRequest::Dir::kIn, 512, done(kIdle), identifyData(0x0040, word59));
}

TEST(SgAdapterProbe, RefusesWhatIsNotAnAtaDiskAfterTheProbeAlone) {
    struct Case {
        const char* name;
        std::vector<RecordedDevice::Step> steps;
        const char* message;
    };
    // Error 0x04 is ABRT, and status 0x51 has the ERR bit set, so these registers mean that the
    // drive itself rejected the command.
    const Regs aborted = {0x04, 0x01, 0x01, 0x00, 0x00, 0xA0, 0x51};
    // The rows fail at successive points of the probe. A device type of 5 ends it after the
    // INQUIRY, so that row has a single step; the others get as far as IDENTIFY and are told apart
    // by sense without registers, registers with an error, word 0 and the errno.
    const Case cases[] = {
        {"cd-rom drive",
         {{kInquiryCdb, SgRequest::Dir::kIn, 36, good(), inquiryData(0x05)}},
         "is not a disk (SCSI peripheral type 0x05)"},
        {"SCSI disk without a translation layer",
         {{kInquiryCdb, SgRequest::Dir::kIn, 36, good(), inquiryData(0x00)},
          {kProbeIdentifyCdb, SgRequest::Dir::kIn, 512,
           checkCondition(fixedSense(0x05, 0x20, 0x00, Regs{})), {}}},
         "is not an ATA disk behind SCSI/ATA translation (ATA PASS-THROUGH refused, sense 5/20/00)"},
        {"translation layer without a disk that answers IDENTIFY",
         {{kInquiryCdb, SgRequest::Dir::kIn, 36, good(), inquiryData(0x00)},
          {kProbeIdentifyCdb, SgRequest::Dir::kIn, 512,
           checkCondition(descriptorSense(0x0B, 0x00, 0x00, aborted)), {}}},
         "is not an ATA disk (IDENTIFY DEVICE rejected, error 0x04)"},
        {"packet device",
         {{kInquiryCdb, SgRequest::Dir::kIn, 36, good(), inquiryData(0x00)},
          {kProbeIdentifyCdb, SgRequest::Dir::kIn, 512, done(kIdle), identifyData(0x85C0)}},
         "is not an ATA disk (IDENTIFY word 0 marks a packet device)"},
        {"no permission for pass-through",
         {{kInquiryCdb, SgRequest::Dir::kIn, 36, good(), inquiryData(0x00)},
          {kProbeIdentifyCdb, SgRequest::Dir::kIn, 512, ioctlFailed(EPERM), {}}},
         ": permission denied for ATA pass-through (needs root)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Clock clock;
        // The adapter would own the device; a refused one takes it along, so
        // the device lives here and the adapter gets a forwarder.
        RecordedDevice dev;
        for (const auto& s : c.steps) dev.steps.push_back(s);
        std::string error;
        auto adapter =
            devices::makeSgAdapter(std::make_unique<Forward>(dev), clock, "/dev/sdz", error);
        EXPECT_EQ(adapter, nullptr);
        // The permission message starts with its own colon, giving "/dev/sdz: permission denied";
        // the others read on after a blank, as in "/dev/sdz is not a disk".
        EXPECT_EQ(error, std::string("/dev/sdz") + (c.message[0] == ':' ? "" : " ") + c.message);
        // Exactly the recorded requests were sent, nothing after the one
        // that showed the device is not an ATA disk.
        EXPECT_TRUE(dev.steps.empty());
        EXPECT_EQ(dev.requests, int(c.steps.size()));
    }
}

// The adapter on a channel of the simulated PC, driven by the engine.
class SgAdapterEngine : public ::testing::Test {
protected:
    // Positions 0 and 1 are master and slave of the first channel, 2 and 3 of the second. May be
    // called repeatedly in one test, each time with a new device and a new probe.
    void attach(int position, uint16_t word59 = 0) {
        auto dev = std::make_unique<RecordedDevice>();
        // The raw pointer is taken before ownership moves to the adapter. The probe must also be
        // queued first, since makeSgAdapter sends its requests before it returns.
        dev_ = dev.get();
        expectProbe(*dev_, word59);
        std::string error;
        auto adapter = devices::makeSgAdapter(std::move(dev), pc.machine.clock(), "/dev/sdb", error);
        ASSERT_NE(adapter, nullptr) << error;
        pc.bus.attach(position, std::move(adapter));
        if (!ata.m_bBufferIsAllocated) {
            ASSERT_TRUE(ata.AllocateReadWriteBuffer(65536, 65536));
        }
        // Fills the read buffer with a marker, so that a byte still 0xEE after a command shows
        // where the transfer stopped.
        std::memset(ata.m_pReadBufPtr, 0xEE, 65536);
    }

    // position selects just the channel, as 3 / 2 = 1. The caller chooses master or slave through
    // bit 10 hex of device, which must agree with the position. The result is 1 for success and 0
    // for failure, with the reason in m_szErrorStr.
    BYTE run(int position, BYTE features, BYTE count, BYTE sector, BYTE cylLow, BYTE cylHigh,
             BYTE device, BYTE command, BYTE mode) {
        ata.SetWriteHTFRegs(features, count, sector, cylLow, cylHigh, device, command);
        return ata.ExecuteIDECommand(BYTE(position / 2), ata.m_stWriteHTFRegs, mode);
    }

    Bytes readBuffer(size_t n) const { return Bytes(ata.m_pReadBufPtr, ata.m_pReadBufPtr + n); }

    testpc::TestMachine pc;
    CAta ata;
    // Not owned. It points into the adapter on the bus and is replaced by each attach.
    RecordedDevice* dev_ = nullptr;
};

TEST_F(SgAdapterEngine, ReadSectorsReplaysTheTaskFileAndHandsOverTheData) {
    // Secondary slave: the device bit places the command, the CDB goes
    // without it and the registers come back with it.
    attach(3);
    const Bytes data = pattern(8 * 512, 3);
    // The address is LBA 0x1123456, its top digit in the low half of the device register. Eight
    // sectors from 0x56 end at 0x5D, the sector number returned. Device F1 is sent as E1 because
    // bit 10 hex is dropped.
    dev_->expect(passThrough(kPioIn1, kPioIn2, 0, 8, 0x56, 0x34, 0x12, 0xE1, 0x20),
                 SgRequest::Dir::kIn, 8 * 512, done({0, 0, 0x5D, 0x34, 0x12, 0xE1, 0x50}), data);
    ASSERT_EQ(run(3, 0, 8, 0x56, 0x34, 0x12, 0xF1, 0x20, DATA_MODE_PIO_IN), 1) << ata.m_szErrorStr;
    EXPECT_EQ(readBuffer(8 * 512), data);
    // The first byte past the eight sectors still holds the marker, so nothing was written beyond
    // them.
    EXPECT_EQ(ata.m_pReadBufPtr[8 * 512], 0xEE);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRStatusReg, 0x50);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRSnReg, 0x5D);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRDhReg, 0xF1);
    EXPECT_EQ(ata.m_nSecXferCnt, 0);
    EXPECT_TRUE(dev_->steps.empty());
}

TEST_F(SgAdapterEngine, ReadMultipleUsesTheBlockSizeOfSetMultiple) {
    attach(0);
    // SET MULTIPLE MODE goes to the drive as a non-data command. Its count of 4 is also what the
    // adapter must remember for the read that follows.
    dev_->expect(passThrough(kNonData1, kNonData2, 0, 4, 1, 0, 0, 0xA0, 0xC6), SgRequest::Dir::kNone,
                 0, done({0, 4, 1, 0, 0, 0xA0, 0x50}));
    ASSERT_EQ(run(0, 0, 4, 1, 0, 0, 0xA0, 0xC6, DATA_MODE_NONE), 1);

    // Multiple count field: log2(4) = 2 in bits 7-5 of byte 1.
    const Bytes data = pattern(10 * 512, 9);
    dev_->expect(passThrough(0x40 | kPioIn1, kPioIn2, 0, 10, 0, 0, 0, 0xE0, 0xC4), SgRequest::Dir::kIn,
                 10 * 512, done({0, 0, 9, 0, 0, 0xE0, 0x50}), data);
    // The engine has to be told the block size separately, so that it takes ten sectors as 4, 4
    // and 2.
    ata.m_bMultiBlocks = 4;
    ASSERT_EQ(run(0, 0, 10, 0, 0, 0, 0xE0, 0xC4, DATA_MODE_PIO_IN), 1) << ata.m_szErrorStr;
    EXPECT_EQ(readBuffer(10 * 512), data);
    // The engine falls back to single blocks after the command; a later multiple transfer has to
    // set the field again.
    EXPECT_EQ(ata.m_bMultiBlocks, 1);
}

TEST_F(SgAdapterEngine, ReadMultipleWithMultipleModeOffIsAbortedWithoutARequest) {
    attach(0);
    ata.m_bMultiBlocks = 4;
    // Word 59 was 0 in the probe, so the adapter knows of no block size and must answer with an
    // abort itself.
    EXPECT_EQ(run(0, 0, 8, 0, 0, 0, 0xE0, 0xC4, DATA_MODE_PIO_IN), 0);
    EXPECT_STREQ(ata.m_szErrorStr, "Aborted Command");
    EXPECT_EQ(dev_->requests, 2);  // the probe only
}

TEST_F(SgAdapterEngine, MultipleModeAlreadyOnInTheDriveIsUsed) {
    attach(0, 0x0108);  // word 59: multiple setting valid, 8 sectors
    // Eight sectors per block is 2 to the power 3, and 3 in bits 7-5 gives 60. No SET MULTIPLE
    // MODE is sent first; the setting comes from the probe's IDENTIFY data alone.
    dev_->expect(passThrough(0x60 | kPioIn1, kPioIn2, 0, 16, 0, 0, 0, 0xE0, 0xC4), SgRequest::Dir::kIn,
                 16 * 512, done(kIdle), pattern(16 * 512, 1));
    ata.m_bMultiBlocks = 8;
    EXPECT_EQ(run(0, 0, 16, 0, 0, 0, 0xE0, 0xC4, DATA_MODE_PIO_IN), 1) << ata.m_szErrorStr;
}

// Both sense formats carry the same registers; kernels differ in which one
// they use.
struct SenseFormat {
    const char* name;
    // Has the signature shared by descriptorSense and fixedSense, so a test can build the same
    // reply in either format.
    Bytes (*build)(uint8_t key, uint8_t asc, uint8_t ascq, const Regs& r);
};

// googletest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const SenseFormat& f, std::ostream* os) { *os << f.name; }

// Adds the parameter to the engine fixture, so each TEST_P below runs once per sense format with
// the same attach and run.
class SgAdapterSense : public SgAdapterEngine, public ::testing::WithParamInterface<SenseFormat> {};

TEST_P(SgAdapterSense, ReadErrorShowsTheBlocksBeforeTheFailingSectorAndItsAddress) {
    attach(0);
    const Regs unc = {0x40, 0x05, 0x03, 0x01, 0x00, 0xE0, 0x51};
    const Bytes data = pattern(8 * 512, 5);
    dev_->expect(passThrough(kPioIn1, kPioIn2, 0, 8, 0x00, 0x01, 0x00, 0xE0, 0x20),
                 SgRequest::Dir::kIn, 8 * 512, checkCondition(GetParam().build(0x03, 0x11, 0x04, unc)),
                 data);
    // The device hands back all eight sectors along with the error. The adapter has to work out
    // from the failing address, 0x103 - 0x100 = 3, how many of them count.
    EXPECT_EQ(run(0, 0, 8, 0x00, 0x01, 0x00, 0xE0, 0x20, DATA_MODE_PIO_IN), 0);
    EXPECT_EQ(ata.m_bErrorCode, ERR_DEVICE_ERROR);
    EXPECT_STREQ(ata.m_szErrorStr, "Uncorrectable Error");
    EXPECT_EQ(ata.m_stReadHTFRegs.bRStatusReg, 0x51);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRErrorReg, 0x40);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRSnReg, 0x03);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRClReg, 0x01);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRDhReg, 0xE0);
    // Sectors 0x100-0x102 came before the failing one; nothing after.
    EXPECT_EQ(readBuffer(3 * 512), Bytes(data.begin(), data.begin() + 3 * 512));
    EXPECT_EQ(ata.m_pReadBufPtr[3 * 512], 0xEE);
}

TEST_P(SgAdapterSense, CompletedCommandReturnsItsRegisters) {
    attach(0);
    const Regs after = {0x00, 0x00, 0x3F, 0x00, 0x01, 0xE0, 0x50};
    // CHECK CONDITION is the normal ending here: CK_COND asks for the registers, and they can only
    // travel as sense data. Key 1 with 00/1D marks a command that succeeded.
    dev_->expect(passThrough(kNonData1, kNonData2, 0, 0x40, 0x00, 0x01, 0x00, 0xE0, 0x40),
                 SgRequest::Dir::kNone, 0, checkCondition(GetParam().build(0x01, 0x00, 0x1D, after)));
    ASSERT_EQ(run(0, 0, 0x40, 0x00, 0x01, 0x00, 0xE0, 0x40, DATA_MODE_NONE), 1) << ata.m_szErrorStr;
    EXPECT_EQ(ata.m_stReadHTFRegs.bRSnReg, 0x3F);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRScReg, 0x00);
}

// The last argument names the instances, giving suffixes descriptor and fixed. Such a name must be
// unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SgAdapter, SgAdapterSense,
                         ::testing::Values(SenseFormat{"descriptor", descriptorSense},
                                           SenseFormat{"fixed", fixedSense}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SgAdapterEngine, WriteCollectsEveryBlockBeforeTheRequestGoesOut) {
    attach(1);
    const Bytes data = pattern(3 * 512, 7);
    std::memcpy(ata.m_pWriteBufPtr, data.data(), data.size());
    // Slave on the first channel: the engine writes device F0, the command carries E0, and F0 has
    // to come back in the registers.
    dev_->expect(passThrough(kPioOut1, kPioOut2, 0, 3, 0x10, 0, 0, 0xE0, 0x30), SgRequest::Dir::kOut,
                 3 * 512, done({0, 0, 0x12, 0, 0, 0xE0, 0x50}));
    ASSERT_EQ(run(1, 0, 3, 0x10, 0, 0, 0xF0, 0x30, DATA_MODE_PIO_OUT), 1) << ata.m_szErrorStr;
    // A single entry shows that the three blocks went out together and not as three requests.
    ASSERT_EQ(dev_->written.size(), 1u);
    EXPECT_EQ(dev_->written[0], data);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRDhReg, 0xF0);
}

TEST_F(SgAdapterEngine, FailedWriteReportsTheDriveError) {
    attach(0);
    const Regs idnf = {0x10, 0x01, 0x20, 0, 0, 0xE0, 0x51};
    // The write covers 0x1F and 0x20, and the error names the second. The engine has handed over
    // both blocks by then, so the failure can show only after the last one.
    dev_->expect(passThrough(kPioOut1, kPioOut2, 0, 2, 0x1F, 0, 0, 0xE0, 0x30), SgRequest::Dir::kOut,
                 2 * 512, checkCondition(fixedSense(0x0B, 0x14, 0x01, idnf)));
    EXPECT_EQ(run(0, 0, 2, 0x1F, 0, 0, 0xE0, 0x30, DATA_MODE_PIO_OUT), 0);
    EXPECT_STREQ(ata.m_szErrorStr, "ID Not Found");
    EXPECT_EQ(ata.m_stReadHTFRegs.bRSnReg, 0x20);
}

TEST_F(SgAdapterEngine, WriteBufferAndReadBufferMoveOneSector) {
    attach(0);
    std::memset(ata.m_pWriteBufPtr, 0x5A, 512);
    dev_->expect(passThrough(kPioOut1, kPioOut2, 0, 1, 0, 0, 0, 0xA0, 0xE8), SgRequest::Dir::kOut, 512,
                 done(kIdle));
    // The bytes read back come from this recorded reply, not from the write before it. What the
    // pair checks is the protocol, direction and one-sector length of each command.
    dev_->expect(passThrough(kPioIn1, kPioIn2, 0, 1, 0, 0, 0, 0xA0, 0xE4), SgRequest::Dir::kIn, 512,
                 done(kIdle), Bytes(512, 0x5A));
    ASSERT_EQ(run(0, 0, 1, 0, 0, 0, 0xA0, 0xE8, DATA_MODE_PIO_OUT), 1);
    ASSERT_EQ(run(0, 0, 1, 0, 0, 0, 0xA0, 0xE4, DATA_MODE_PIO_IN), 1);
    EXPECT_EQ(dev_->written.at(0), Bytes(512, 0x5A));
    EXPECT_EQ(readBuffer(512), Bytes(512, 0x5A));
}

TEST_F(SgAdapterEngine, SmartReturnStatusBringsBackTheCylinderRegisters) {
    attach(0);
    // The command sends the signature 4F/C2 and the drive answers F4/2C, which is how SMART
    // reports a threshold exceeded. The verdict lies in these registers alone, so the adapter must
    // not return the written values.
    dev_->expect(passThrough(kNonData1, kNonData2, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0),
                 SgRequest::Dir::kNone, 0, done({0, 0, 0, 0xF4, 0x2C, 0xA0, 0x50}));
    ASSERT_EQ(run(0, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, DATA_MODE_NONE), 1);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRClReg, 0xF4);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRChReg, 0x2C);
}

TEST_F(SgAdapterEngine, StatusWithoutSeekCompleteKeepsTheNextCommandWaiting) {
    // A drive that answers STANDBY with 0x40 is not ready by the engine's
    // rule (DSC missing); the wait ends by its time-out even on the fast
    // clock, and the next command never reaches the drive.
    attach(0);
    dev_->expect(passThrough(kNonData1, kNonData2, 0, 10, 0, 0, 0, 0xA0, 0xE2), SgRequest::Dir::kNone,
                 0, done({0, 10, 0, 0, 0, 0xA0, 0x40}));
    ASSERT_EQ(run(0, 0, 10, 0, 0, 0, 0xA0, 0xE2, DATA_MODE_NONE), 1);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRStatusReg, 0x40);
    // Shortens the wait for readiness, which this test has to sit through to its end.
    ata.SetCommandTimeout(2);
    EXPECT_EQ(run(0, 0, 1, 0, 0, 0, 0xE0, 0x20, DATA_MODE_PIO_IN), 0);
    EXPECT_STREQ(ata.m_szErrorStr, "Device Not Ready");
    // Two for the probe and one for STANDBY; the read was stopped in the engine.
    EXPECT_EQ(dev_->requests, 3);
}

TEST_F(SgAdapterEngine, RefusedRequestIsAnAbortedCommand) {
    // SET FEATURES / set transfer mode is refused by the translation layer
    // itself (ILLEGAL REQUEST, invalid field in CDB), without registers.
    attach(0);
    // The sense is a bare 8-byte header without descriptors, so there are no registers to pass on.
    // Status 0x51 and the abort have to be made up by the adapter.
    dev_->expect(passThrough(kNonData1, kNonData2, 0x03, 0x0C, 0, 0, 0, 0xA0, 0xEF),
                 SgRequest::Dir::kNone, 0, checkCondition({0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(run(0, 0x03, 0x0C, 0, 0, 0, 0xA0, 0xEF, DATA_MODE_NONE), 0);
    EXPECT_STREQ(ata.m_szErrorStr, "Aborted Command");
    EXPECT_EQ(ata.m_stReadHTFRegs.bRStatusReg, 0x51);
}

TEST_F(SgAdapterEngine, TheRegistersDecideTheOutcomeNotTheSenseKey) {
    // A reply seen from libata on AHCI (6.1 kernels): a PIO data-in
    // command that completed, its status taken while DRQ was still set, the
    // sense key derived from that (ABORTED COMMAND), and the fixed-format
    // fields written eight bytes late (error, status, device, count from
    // byte 8, the address lost past the 18 bytes reported).
    const Bytes shifted = {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                           0x58, 0xE0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    struct Case {
        const char* name;
        SgReply reply;
        BYTE result;
        const char* text;
        BYTE status;
    };
    // In the first row error 00 stands in byte 8 and status 58 in byte 9; 58 is 50 plus DRQ, so
    // the read did complete and 50 is shown. In the third, D0 has BSY set, which makes the other
    // registers meaningless, and the command ends as aborted.
    const Case cases[] = {
        {"registers of a completed read with DRQ and an aborted-command key",
         checkCondition(shifted), 1, "", 0x50},
        {"clean registers under an aborted-command key",
         checkCondition(descriptorSense(0x0B, 0x00, 0x00, {0, 1, 0x20, 0, 0, 0xE0, 0x50})), 1, "",
         0x50},
        {"the drive still busy when the layer gave up",
         checkCondition(descriptorSense(0x0B, 0x00, 0x00, {0, 1, 0x20, 0, 0, 0xE0, 0xD0})), 0,
         "Aborted Command", 0x51},
        {"the drive's error under a medium-error key",
         checkCondition(fixedSense(0x03, 0x11, 0x04, {0x40, 1, 0x20, 0, 0, 0xE0, 0x51})), 0,
         "Uncorrectable Error", 0x51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach(0);  // a fresh adapter in place of the last case's
        const Bytes data = pattern(512, 4);
        dev_->expect(passThrough(kPioIn1, kPioIn2, 0, 1, 0x20, 0, 0, 0xE0, 0x20), SgRequest::Dir::kIn,
                     512, c.reply, data);
        EXPECT_EQ(run(0, 0, 1, 0x20, 0, 0, 0xE0, 0x20, DATA_MODE_PIO_IN), c.result);
        EXPECT_STREQ(ata.m_szErrorStr, c.text);
        EXPECT_EQ(ata.m_stReadHTFRegs.bRStatusReg, c.status);
        EXPECT_EQ(ata.m_stReadHTFRegs.bRSnReg, 0x20);  // returned, or kept when lost
        // Data is compared just for the rows that succeed, although the device returns the same
        // sector in all of them.
        if (c.result) {
            EXPECT_EQ(readBuffer(512), data);
        }
    }
}

TEST_F(SgAdapterEngine, UnitAttentionIsRetriedOnce) {
    attach(0);
    const Bytes cdb = passThrough(kNonData1, kNonData2, 0, 0, 0, 0, 0, 0xE0, 0x70);
    // Sense 6/29/00 reports a reset or power-on since the last command, and this command has not
    // been carried out. The same bytes must therefore be sent again, and the engine sees nothing
    // but the second answer.
    dev_->expect(cdb, SgRequest::Dir::kNone, 0, checkCondition(fixedSense(0x06, 0x29, 0x00, Regs{})));
    dev_->expect(cdb, SgRequest::Dir::kNone, 0, done({0, 0, 0, 0, 0, 0xE0, 0x50}));
    EXPECT_EQ(run(0, 0, 0, 0, 0, 0, 0xE0, 0x70, DATA_MODE_NONE), 1) << ata.m_szErrorStr;
    EXPECT_TRUE(dev_->steps.empty());
}

TEST_F(SgAdapterEngine, CompletionWithoutRegistersLooksLikeASuccess) {
    attach(0);
    dev_->expect(passThrough(kNonData1, kNonData2, 0, 0x20, 0x00, 0x10, 0, 0xE0, 0x40),
                 SgRequest::Dir::kNone, 0, good());
    // good() brings no registers, so the adapter shows status 50 and leaves the others as the
    // engine wrote them.
    ASSERT_EQ(run(0, 0, 0x20, 0x00, 0x10, 0, 0xE0, 0x40, DATA_MODE_NONE), 1);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRStatusReg, 0x50);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRClReg, 0x10);  // the registers as written
}

TEST_F(SgAdapterEngine, ShortSuccessfulReadFailsAfterTheBlocksThatCame) {
    attach(0);
    SgReply r = done(kIdle);
    // resid is the part not transferred: 1024 of 2048 bytes. The recorded device still copies all
    // four sectors, so this field alone tells the adapter that the last two do not count, even
    // though the registers report success.
    r.resid = 2 * 512;
    const Bytes data = pattern(4 * 512, 2);
    dev_->expect(passThrough(kPioIn1, kPioIn2, 0, 4, 0, 0, 0, 0xE0, 0x20), SgRequest::Dir::kIn,
                 4 * 512, r, data);
    EXPECT_EQ(run(0, 0, 4, 0, 0, 0, 0xE0, 0x20, DATA_MODE_PIO_IN), 0);
    EXPECT_STREQ(ata.m_szErrorStr, "Aborted Command");
    EXPECT_EQ(readBuffer(2 * 512), Bytes(data.begin(), data.begin() + 2 * 512));
    EXPECT_EQ(ata.m_pReadBufPtr[2 * 512], 0xEE);
}

TEST_F(SgAdapterEngine, LostRequestStaysBusyUntilSoftReset) {
    attach(0);
    SgReply timedOut;
    timedOut.sent = true;
    timedOut.hostStatus = 0x03;  // DID_TIME_OUT
    dev_->expect(passThrough(kNonData1, kNonData2, 0, 0, 0, 0, 0, 0xE0, 0x70), SgRequest::Dir::kNone, 0,
                 timedOut);
    // The adapter keeps BSY set after the lost request, so the engine's wait has to run out; 2
    // keeps it short.
    ata.SetCommandTimeout(2);
    EXPECT_EQ(run(0, 0, 0, 0, 0, 0, 0xE0, 0x70, DATA_MODE_NONE), 0);
    EXPECT_STREQ(ata.m_szErrorStr, "BSY Clear Timeout");

    ata.SoftReset(0);
    // Only a reset clears the busy state. The registers then hold the values a drive shows after
    // reset, and the next command must reach the device again.
    ASSERT_EQ(ata.WaitDeviceReady(0), 1);
    ata.ReadHostTaskfiles(0);
    EXPECT_EQ(ata.m_stReadHTFRegs.bRErrorReg, 0x01);  // diagnostic code after reset
    EXPECT_EQ(ata.m_stReadHTFRegs.bRScReg, 0x01);
    dev_->expect(passThrough(kNonData1, kNonData2, 0, 0, 0, 0, 0, 0xE0, 0x70), SgRequest::Dir::kNone, 0,
                 done(kIdle));
    EXPECT_EQ(run(0, 0, 0, 0, 0, 0, 0xE0, 0x70, DATA_MODE_NONE), 1);
}

TEST_F(SgAdapterEngine, SoftResetDropsAWriteHalfCollected) {
    attach(0);
    // The ports are written directly because the engine would complete the transfer. 1F2 is the
    // count, 1F6 the device, 1F7 command and status, and 1F0 the data.
    plat::outportb(0x1F2, 2);
    plat::outportb(0x1F6, 0xE0);
    plat::outportb(0x1F7, 0x30);
    EXPECT_EQ(plat::inportb(0x1F7) & 0x08, 0x08);  // DRQ: the first block is wanted
    // One of the two announced blocks. The adapter is still waiting for the second, so no request
    // has gone out yet.
    for (int i = 0; i < 256; ++i) plat::outport(0x1F0, 0x1234);
    ata.SoftReset(0);
    EXPECT_EQ(plat::inportb(0x1F7), 0x50);
    for (int i = 0; i < 256; ++i) plat::outport(0x1F0, 0x1234);  // ignored now
    EXPECT_EQ(plat::inportb(0x1F7), 0x50);
    // Still just the probe: neither the first block nor the words written after the reset led to a
    // request.
    EXPECT_EQ(dev_->requests, 2);
}

TEST_F(SgAdapterEngine, CommandForTheOtherDeviceOnTheChannelIsNotSent) {
    attach(0);
    // Both positions share the channel's registers, so the adapter at the master position sees
    // this command too and has to check the device bit.
    plat::outportb(0x1F6, 0xB0);  // the slave position, empty
    plat::outportb(0x1F7, 0xEC);
    // The master is selected again before its status is read. 50 shows that it did not start the
    // IDENTIFY, which would have left DRQ set.
    plat::outportb(0x1F6, 0xA0);
    EXPECT_EQ(plat::inportb(0x1F7), 0x50);
    EXPECT_EQ(dev_->requests, 2);
}

}  // namespace
