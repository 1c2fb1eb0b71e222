// The machine's real legacy IDE channels through ioperm and the processor's
// port instructions.
#pragma once

#include <string>

#include "platform/pc/machine.h"

namespace plat {

// Gains access to 0x1F0-0x1F7/0x3F6 and 0x170-0x177/0x376 and fills bus with
// the real-port backend. False with one line in error when not root, when a
// kernel driver holds the ports, or without port I/O on this processor.
bool openRealPorts(PortBus& bus, std::string& error);

// The first entry of a /proc/ioports text that a driver holds within the IDE
// ports (e.g. "01f0-01f7 : ata_piix"), empty when none does. Entries of PCI
// devices and bus windows only reserve addresses and do not count.
std::string idePortsHolder(const std::string& ioports);

}  // namespace plat
