// txvetra: assembles the platform (drive bench or real ports, front-end,
// clock) from the command line and runs the program on it.
//
// Exit status: 0 normal end, 1 out of memory (the program's own), 2 a bad
// command line, drive description or bench file, 3 headless and the key
// script ran out while the program waited for a key, 4 no usable terminal
// (or the run was ended because the terminal was too small).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/vetra.h"
#include "cli/bench.h"
#include "cli/options.h"
#include "front/session.h"
#include "platform/pc/ide_bus.h"
#include "platform/pc/machine.h"
#include "platform/realports.h"

namespace {

constexpr int kExitBadCommandLine = 2;

[[noreturn]] void fail(int status, const std::string& message) {
    std::fprintf(stderr, "txvetra: %s\n", message.c_str());
    std::exit(status);
}

// YYYY-MM-DDTHH:MM:SS (checked by the option parser) as a local time.
bool parseRtc(const std::string& text, std::tm& out) {
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    out = std::tm{};
    out.tm_year = y - 1900;
    out.tm_mon = mo - 1;
    out.tm_mday = d;
    out.tm_hour = h;
    out.tm_min = mi;
    out.tm_sec = s;
    out.tm_isdst = -1;
    std::tm filled = out;
    std::mktime(&filled);  // weekday and day of the year
    out.tm_wday = filled.tm_wday;
    out.tm_yday = filled.tm_yday;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cli::Options options;
    std::string error;
    if (!cli::parseCommandLine(argc, argv, options, error)) fail(kExitBadCommandLine, error);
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

    // Simulated time runs as fast as it can with nobody watching, and at the
    // pace of the wall clock for a person at a terminal.
    // Real ports advance no virtual clock: their drives take wall-clock time.
    const bool real = options.ports || options.time == cli::Options::Time::kReal ||
                      (options.time == cli::Options::Time::kDefault && !options.headless);
    if (options.rtcGiven) {
        std::tm start{};
        if (!parseRtc(options.rtc, start))
            fail(kExitBadCommandLine,
                 "--rtc: \"" + options.rtc + "\" is not a time of the form YYYY-MM-DDTHH:MM:SS");
        machine.clock().setStartTime(start);
    }

    if (options.ports) {
        // The machine's real legacy IDE channels replace the simulated ones,
        // drives and all.
        if (!options.drives.empty())
            fail(kExitBadCommandLine,
                 "--ports brings the machine's own drives; give no --drive or --bench");
        plat::PortBus realPorts;
        if (!plat::openRealPorts(realPorts, error)) fail(kExitBadCommandLine, error);
        machine.setPortBus(realPorts);
    } else {
        if (!cli::assembleBench(options, machine.clock(), bus, error)) fail(kExitBadCommandLine, error);
        machine.setPortBus(bus.portBus());
    }

    front::FrontConfig fc;
    fc.headless = options.headless;
    fc.keys = options.keys;
    fc.snapshotPath = options.snapshotPath;
    int status = 0;
    if (!front::startFrontEnd(machine, fc, error, status)) fail(status, error);

    // The clock starts with the program, after the terminal is set up.
    // Real drives take wall-clock time, so their clock cannot run faster.
    machine.clock().setMode(real ? plat::Clock::Mode::kReal : plat::Clock::Mode::kFast,
                            options.ports ? 1.0 : options.speed);
    machine.exit(VetraMain());
}
