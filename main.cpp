// txvetra: assembles the platform (drive bench or real ports, front-end,
// clock) from the command line and runs the program on it.
#include <cstdio>
#include <string>

#include "app/vetra.h"
#include "cli/bench.h"
#include "cli/options.h"
#include "platform/pc/ide_bus.h"
#include "platform/pc/machine.h"

int main(int argc, char** argv) {
    cli::Options options;
    std::string error;
    if (!cli::parseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "txvetra: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(cli::usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("txvetra %s\n", TXVETRA_VERSION);
        return 0;
    }
    static plat::Machine machine;
    static plat::IdeBus bus;
    plat::install(&machine);
    if (!cli::assembleBench(options, machine.clock(), bus, error)) {
        std::fprintf(stderr, "txvetra: %s\n", error.c_str());
        return 2;
    }
    machine.setPortBus(bus.portBus());
    machine.exit(VetraMain());
}
