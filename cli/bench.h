// Assembling the drive bench from the drive options: the demo bench, sim and
// image drives on the simulated channels, sg: pass-through devices.
#pragma once

#include <string>

#include "cli/options.h"
#include "platform/pc/ide_bus.h"

namespace cli {

// Builds every drive of the options (or the demo bench) onto the bus. On a
// bad drive description, image or device returns false with one line in
// error naming the culprit; nothing has been written anywhere then.
bool assembleBench(const Options& options, plat::Clock& clock, plat::IdeBus& bus,
                   std::string& error);

}  // namespace cli
