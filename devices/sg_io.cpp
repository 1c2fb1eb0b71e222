#include "devices/sg_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace devices {

namespace {

// Closes a descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

class LinuxSgTransport : public SgTransport {
public:
    // device: the descriptor SG_IO goes to; claim: the block device held
    // exclusively alongside an sg node (-1 when device is that block device).
    LinuxSgTransport(int device, int claim) : fd_(device), claim_(claim) {}

    SgReply execute(const SgRequest& rq) override {
        SgReply r;
        sg_io_hdr_t h;
        std::memset(&h, 0, sizeof h);
        h.interface_id = 'S';
        switch (rq.dir) {
        case SgRequest::Dir::kNone:
            h.dxfer_direction = SG_DXFER_NONE;
            break;
        case SgRequest::Dir::kIn:
            h.dxfer_direction = SG_DXFER_FROM_DEV;
            break;
        case SgRequest::Dir::kOut:
            h.dxfer_direction = SG_DXFER_TO_DEV;
            break;
        }
        h.cmd_len = rq.cdbLen;
        h.cmdp = const_cast<unsigned char*>(rq.cdb);
        h.dxfer_len = rq.dataLen;
        h.dxferp = rq.dataLen ? rq.data : nullptr;
        h.mx_sb_len = sizeof r.sense;
        h.sbp = r.sense;
        h.timeout = rq.timeoutMs;
        if (::ioctl(fd_.get(), SG_IO, &h) < 0) {
            r.sysErrno = errno;
            return r;
        }
        r.sent = true;
        r.scsiStatus = h.status;
        r.hostStatus = h.host_status;
        r.driverStatus = h.driver_status;
        r.resid = h.resid;
        r.senseLen = h.sb_len_wr > sizeof r.sense ? sizeof r.sense : h.sb_len_wr;
        return r;
    }

private:
    Fd fd_;
    Fd claim_;
};

std::string openFailure(const std::string& path, int err) {
    switch (err) {
    case EBUSY:
        return path + " is busy (mounted or in use by another program); not opened";
    case EACCES:
    case EPERM:
        return path + ": permission denied (a pass-through drive needs root)";
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return path + ": no such device";
    default:
        return path + ": " + std::strerror(err);
    }
}

// Opens a device node for reading and writing, exclusively; O_NONBLOCK keeps
// an sg node from waiting for another owner to let go.
int openExclusive(const std::string& path, int& err) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    err = fd < 0 ? errno : 0;
    return fd;
}

// The block device (/dev/sdX) behind an sg character node, from sysfs; empty
// when there is none (a non-disk SCSI device) or sysfs does not say.
std::string blockDeviceOf(dev_t rdev) {
    std::string dir = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                      std::to_string(minor(rdev)) + "/device/block";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    std::string name;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        name = e->d_name;
        break;
    }
    ::closedir(d);
    return name.empty() ? name : "/dev/" + name;
}

bool isPartition(dev_t rdev) {
    std::string p = "/sys/dev/block/" + std::to_string(major(rdev)) + ":" +
                    std::to_string(minor(rdev)) + "/partition";
    return ::access(p.c_str(), F_OK) == 0;
}

}  // namespace

std::unique_ptr<SgTransport> openSgTransport(const std::string& path, std::string& error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        error = openFailure(path, errno);
        return nullptr;
    }
    const bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISCHR(st.st_mode)) {
        error = path + ": not a disk device (give /dev/sdX or /dev/sgN)";
        return nullptr;
    }
    if (block && isPartition(st.st_rdev)) {
        error = path + " is a partition; give the whole disk";
        return nullptr;
    }
    int err = 0;
    Fd dev(openExclusive(path, err));
    if (dev.get() < 0) {
        error = openFailure(path, err);
        return nullptr;
    }
    int version = 0;
    if (::ioctl(dev.get(), SG_GET_VERSION_NUM, &version) < 0) {
        error = path + ": not a SCSI or SATA disk (no SG_IO)";
        return nullptr;
    }
    // An sg node bypasses the block layer's claim: hold the disk behind it
    // exclusively too, so that a mounted disk is refused either way.
    Fd claim;
    if (!block) {
        std::string disk = blockDeviceOf(st.st_rdev);
        if (!disk.empty() && ::access(disk.c_str(), F_OK) == 0) {
            claim = Fd(openExclusive(disk, err));
            if (claim.get() < 0) {
                error = err == EBUSY ? path + " (" + disk + ") is busy (mounted or in use by another "
                                              "program); not opened"
                                     : openFailure(disk, err);
                return nullptr;
            }
        }
    }
    return std::make_unique<LinuxSgTransport>(dev.release(), claim.release());
}

}  // namespace devices
