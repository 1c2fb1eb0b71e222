// The command line: options that configure the platform (the application
// itself takes none).
#pragma once

#include <string>
#include <vector>

namespace cli {

struct DriveOption {
    int position = 0;      // 0-3
    std::string spec;      // KIND[,key=value]...
    std::string origin;    // "--drive" or "FILE:LINE", for messages
};

struct Options {
    std::vector<DriveOption> drives;  // --drive and --bench lines, in order
    bool demoBench = true;            // no drive given at all
    bool ports = false;
    bool headless = false;
    bool keysGiven = false;
    std::string keys;
    std::string snapshotPath;
    enum class Time { kDefault, kReal, kFast } time = Time::kDefault;
    double speed = 1.0;
    bool rtcGiven = false;
    std::string rtc;  // YYYY-MM-DDTHH:MM:SS
    bool help = false;
    bool version = false;
};

// Parses argv. On a bad command line returns false with one line in error
// naming what is wrong (exit status 2).
bool parseCommandLine(int argc, char** argv, Options& out, std::string& error);

// Usage text for --help.
const char* usageText();

}  // namespace cli
