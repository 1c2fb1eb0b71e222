// Chooses and starts the front-end of a run: the terminal, or headless with
// a key script and a snapshot file.
#pragma once

#include <string>

#include "platform/pc/machine.h"

namespace front {

struct FrontConfig {
    bool headless = false;
    std::string keys;          // key script; empty: none
    std::string snapshotPath;  // empty: no snapshot file
};

// Builds the front-end for the machine and installs it; it lives until the
// process ends. On failure returns false with one line in error and the exit
// status the run ends with (2 a bad script or snapshot file, 4 no usable
// terminal).
bool startFrontEnd(plat::Machine& machine, const FrontConfig& config, std::string& error,
                   int& status);

}  // namespace front
