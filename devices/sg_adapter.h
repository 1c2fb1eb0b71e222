// A real ATA drive reached through SG_IO ATA PASS-THROUGH (16), presented to
// a simulated channel as an ATA device.
#pragma once

#include <memory>
#include <string>

#include "devices/ide_device.h"
#include "platform/pc/clock.h"

namespace devices {

// Opens path (/dev/sdX or /dev/sgN) exclusively. Null with one line in error
// when it is busy, not an ATA disk behind SAT, or not accessible; nothing has
// been sent to the device then.
std::unique_ptr<IdeDevice> openSgDevice(const std::string& path, plat::Clock& clock,
                                        std::string& error);

}  // namespace devices
