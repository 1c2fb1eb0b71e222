// The machine's legacy IDE channels, reached with the processor's port
// instructions after ioperm. Only the channels' own ports are ever touched:
// any other port reads as an empty bus and ignores writes, as on the
// simulated PC.
#include "platform/realports.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TXVETRA_PORT_IO 1
#endif

namespace plat {

namespace {

// Both ends are inclusive, so a range holds last - first + 1 ports, the count openRealPorts passes
// to ioperm: 8 for 0x1F0-0x1F7, 1 for 0x3F6.
struct PortRange {
    unsigned first, last;
};

// The command blocks and device-control registers of both channels.
constexpr PortRange kIdePorts[] = {
    {0x1F0, 0x1F7},
    {0x3F6, 0x3F6},
    {0x170, 0x177},
    {0x376, 0x376},
};

bool isIdePort(unsigned port) {
    for (const PortRange& r : kIdePorts)
        if (port >= r.first && port <= r.last) return true;
    return false;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r\n");
    // A blank string must leave before substr, which throws on a start past the end.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// "0000:00:01.1": a PCI function's own reservation of its legacy ports,
// present whether or not a driver is bound.
bool isPciFunction(const std::string& name) {
    size_t colon = name.rfind(':'), dot = name.rfind('.');
    // The last colon has to precede the last dot; in 0000:00:01.1 they stand at 7 and 10.
    if (colon == std::string::npos || dot == std::string::npos || dot < colon) return false;
    for (char c : name)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

// rfind from position 0 can match only at the start, so it works as a prefix test. "PCI Bus
// 0000:00" has no dot and fails isPciFunction, hence the separate checks.
bool onlyReserves(const std::string& name) {
    return isPciFunction(name) || name.rfind("PCI Bus", 0) == 0 || name.rfind("PCI conf", 0) == 0;
}

#ifdef TXVETRA_PORT_IO

uint8_t realInb(void*, uint16_t port) { return isIdePort(port) ? ::inb(port) : 0xFF; }

void realOutb(void*, uint16_t port, uint8_t value) {
    // The system's outb takes the value first and the port second, the reverse of PortBus.
    if (isIdePort(port)) ::outb(value, port);
}

uint16_t realInw(void*, uint16_t port) { return isIdePort(port) ? ::inw(port) : 0xFFFF; }

void realOutw(void*, uint16_t port, uint16_t value) {
    if (isIdePort(port)) ::outw(value, port);
}

// count is in 16-bit words, hence count * 2 bytes in the fill, which yields the same 0xFFFF words
// as realInw.
void realInsw(void*, uint16_t port, uint16_t* dest, size_t count) {
    if (isIdePort(port))
        ::insw(port, dest, count);
    else
        std::memset(dest, 0xFF, count * 2);
}

void realOutsw(void*, uint16_t port, const uint16_t* src, size_t count) {
    if (isIdePort(port)) ::outsw(port, src, count);
}

#endif

}  // namespace

std::string idePortsHolder(const std::string& ioports) {
    std::istringstream in(ioports);
    std::string line;
    while (std::getline(in, line)) {
        // "  01f0-01f7 : ata_piix", nested entries indented.
        unsigned first = 0, last = 0;
        size_t sep = line.find(" : ");
        if (sep == std::string::npos) continue;
        if (std::sscanf(line.c_str(), " %x-%x", &first, &last) != 2) continue;
        std::string name = trim(line.substr(sep + 3));
        // Only this line is passed over; a driver nested inside the reservation has a line of its
        // own further down.
        if (onlyReserves(name)) continue;
        // Two inclusive ranges overlap when each starts no later than the other ends: 01f0-01f7
        // meets the first range, while 0000-001f ends below 0x170 and meets none.
        for (const PortRange& r : kIdePorts)
            if (first <= r.last && last >= r.first) return trim(line);
    }
    return {};
}

bool openRealPorts(PortBus& bus, std::string& error) {
#ifndef TXVETRA_PORT_IO
    (void)bus;
    error = "--ports: this processor has no I/O port instructions";
    return false;
#else
    // This comes before the read because the kernel shows unprivileged readers of /proc/ioports
    // zeroed addresses, which would match no IDE range.
    if (::geteuid() != 0) {
        error = "--ports needs root (direct access to the IDE ports)";
        return false;
    }
    std::ifstream f("/proc/ioports");
    std::stringstream text;
    if (f.is_open()) text << f.rdbuf();
    if (!f.is_open() || f.bad()) {
        error = "--ports: cannot read /proc/ioports to check that no driver holds the IDE ports";
        return false;
    }
    std::string holder = idePortsHolder(text.str());
    if (!holder.empty()) {
        error = "--ports: a kernel driver holds the IDE ports (" + holder +
                " in /proc/ioports); unload it first";
        return false;
    }
    for (const PortRange& r : kIdePorts) {
        // The grant belongs to the calling thread. A failure returns with bus untouched, as it is
        // filled only after the last grant.
        if (::ioperm(r.first, r.last - r.first + 1, 1) != 0) {
            error = std::string("--ports: no access to the IDE ports: ") + std::strerror(errno);
            return false;
        }
    }
    // Clears any earlier backend, its ctx included; the real functions ignore ctx.
    bus = PortBus{};
    bus.inb = realInb;
    bus.outb = realOutb;
    bus.inw = realInw;
    bus.outw = realOutw;
    bus.insw = realInsw;
    bus.outsw = realOutsw;
    return true;
#endif
}

}  // namespace plat
