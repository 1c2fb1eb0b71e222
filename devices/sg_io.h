// The seam between the pass-through adapter and the kernel: one SCSI request
// (CDB, data, sense) at a time. The Linux SG_IO backend lives behind it; tests
// put a recorded device there instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/ide_device.h"
#include "platform/pc/clock.h"

namespace devices {

// One request as SG_IO takes it.
struct SgRequest {
    enum class Dir { kNone, kIn, kOut };

    uint8_t cdb[16] = {};
    uint8_t cdbLen = 0;
    Dir dir = Dir::kNone;
    uint8_t* data = nullptr;  // kIn: filled by the device; kOut: sent
    uint32_t dataLen = 0;
    unsigned timeoutMs = 0;
};

// What came back. sent is false when the request never reached the device
// (the ioctl itself failed, sysErrno says why).
struct SgReply {
    bool sent = false;
    int sysErrno = 0;
    uint8_t scsiStatus = 0;     // SAM status: 0 GOOD, 2 CHECK CONDITION
    uint16_t hostStatus = 0;    // 0 DID_OK; else the host adapter failed
    uint16_t driverStatus = 0;  // DRIVER_SENSE (0x08) is normal, 0x06 time-out
    int32_t resid = 0;          // bytes of the data phase not transferred
    uint8_t sense[64] = {};
    uint8_t senseLen = 0;
};

class SgTransport {
public:
    virtual ~SgTransport() = default;
    virtual SgReply execute(const SgRequest& request) = 0;
};

// Opens path for SG_IO (O_EXCL on the block device, so that a mounted or busy
// disk is refused). Null with one line in error; nothing has been sent then.
std::unique_ptr<SgTransport> openSgTransport(const std::string& path, std::string& error);

// Checks that the transport leads to an ATA disk behind a SCSI/ATA
// translation layer (a standard INQUIRY, then IDENTIFY DEVICE through ATA
// PASS-THROUGH) and builds the adapter on it. Null with one line in error,
// naming the device as `name`, when it is not such a disk; nothing but
// those two requests has been sent then.
std::unique_ptr<IdeDevice> makeSgAdapter(std::unique_ptr<SgTransport> transport,
                                         plat::Clock& clock, const std::string& name,
                                         std::string& error);

// SCSI and SAT codes the adapter and its tests share.
namespace sat {
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpAtaPassThrough16 = 0x85;
// Byte 1 protocol field (bits 4-1).
constexpr uint8_t kProtoNonData = 3, kProtoPioIn = 4, kProtoPioOut = 5;
// Byte 2 flags.
constexpr uint8_t kCkCond = 0x20, kTDirIn = 0x08, kBytBlokBlocks = 0x04,
                  kTLengthInCount = 0x02;
// Sense keys.
constexpr uint8_t kKeyNoSense = 0x0, kKeyRecovered = 0x1, kKeyNotReady = 0x2,
                  kKeyMedium = 0x3, kKeyIllegalRequest = 0x5, kKeyUnitAttention = 0x6,
                  kKeyAborted = 0xB;
// The ATA Status Return sense descriptor.
constexpr uint8_t kDescAtaReturn = 0x09;
// Time a request may take before the kernel gives up on it.
constexpr unsigned kRequestTimeoutMs = 90 * 1000;
}  // namespace sat

}  // namespace devices
