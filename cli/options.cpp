/*
 * Parses the arguments from left to right into Options and stops at the first error with a
 * one-line message. Drives from --drive and from bench files pass through the same parser and are
 * appended to one list in the order met. Their descriptions are only checked here; the text is
 * kept and parsed again when the bench is assembled, which is also where two drives on one
 * position are refused. Defaults that depend on several options are settled after the loop, so the
 * order of the options does not affect them.
 */
#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "devices/drive_spec.h"

namespace cli {

namespace {

// "POS=DRIVE" with POS 0 to 3; the drive description is checked too, so a
// bad key is a bad command line.
bool parseDriveOption(const std::string& text, const std::string& origin, DriveOption& out,
                      std::string& error) {
    const std::string where = origin == "--drive" ? "--drive " + text : origin;
    // The length is tested first so that the two index reads stay in range. "2=sim" yields
    // position 2 and description "sim"; "2=" passes here with an empty description, which is left
    // to parseDriveSpec.
    if (text.size() < 2 || text[1] != '=' || text[0] < '0' || text[0] > '3') {
        error = where + ": expected POS=DRIVE with POS 0 to 3";
        return false;
    }
    out.position = text[0] - '0';
    out.spec = text.substr(2);
    out.origin = origin;
    // This config is scratch: it exists to obtain the verdict and message, and is dropped on
    // return.
    devices::DriveConfig cfg;
    std::string why;
    if (!devices::parseDriveSpec(out.spec, cfg, why)) {
        error = where + ": " + why;
        return false;
    }
    return true;
}

// Appends to the drives already in the list, so --bench can be repeated and mixed with --drive.
// Entries read before a bad line stay in out, which is why a caller must not use out after a false
// return.
bool readBenchFile(const std::string& path, Options& out, std::string& error) {
    // Cleared so that an old error is not reported; if opening fails without setting errno, the
    // message falls back to ENOENT.
    errno = 0;
    std::ifstream f(path);
    if (!f) {
        error = "--bench " + path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::string line;
    // The counter also advances on blank and comment lines, so the number in a message matches the
    // line in the file.
    for (int n = 1; std::getline(f, line); ++n) {
        const size_t hash = line.find('#');
        // The cut is made at the first # wherever it stands, so a description in a bench file,
        // image path included, cannot contain one.
        if (hash != std::string::npos) line.erase(hash);
        const size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;
        // Since b was found, e exists as well. For "  1=sim \r" b is 2 and e is 6, and the 5
        // characters "1=sim" remain; trimming \r accepts files with CRLF line ends.
        const size_t e = line.find_last_not_of(" \t\r");
        DriveOption d;
        if (!parseDriveOption(line.substr(b, e - b + 1), path + ":" + std::to_string(n), d, error))
            return false;
        out.drives.push_back(d);
    }
    // A normal end of file sets eofbit and failbit but not badbit, so this singles out a real read
    // error.
    if (f.bad()) {
        // A directory opens as a stream and fails only at the first read.
        error = "--bench " + path + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool validRtc(const std::string& s) {
    // YYYY-MM-DDTHH:MM:SS
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return false;
    // With digits proven at these places, atoi below cannot meet a sign or a space, and no field
    // can be negative.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (s[size_t(i)] < '0' || s[size_t(i)] > '9') return false;
    auto num = [&](int at, int len) { return std::atoi(s.substr(size_t(at), size_t(len)).c_str()); };
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be in range before it indexes days. The day is tested last, as its limit
    // depends on month and year.
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February 2024 gives 28 + 1 = 29, February 2023 stays at 28.
    const int maxDay = days[mo - 1] + (mo == 2 && leap ? 1 : 0);
    return d >= 1 && d <= maxDay;
}

}  // namespace

// Starts from a fresh Options, so nothing set by the caller survives. On false, out may be partly
// filled and only error is meaningful.
bool parseCommandLine(int argc, char** argv, Options& out, std::string& error) {
    out = Options{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            // Splitting at the first = keeps later ones in the value: "--drive=0=sim" becomes
            // option "--drive" with value "0=sim".
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.erase(eq);
                inlineValue = true;
            }
        } else {
            error = "unexpected argument '" + arg + "' (see --help)";
            return false;
        }

        // Tests for the presence of =, not for a non-empty value, so "--ports=" is refused too.
        auto flag = [&]() {
            if (inlineValue) error = "option " + arg + " takes no value";
            return !inlineValue;
        };
        // Takes the inline value if there is one, else consumes the next argument by advancing the
        // loop's own i. That argument is taken as it stands, even if it begins with "--".
        auto needValue = [&]() {
            if (inlineValue) return true;
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };

        if (arg == "--drive") {
            if (!needValue()) return false;
            DriveOption d;
            if (!parseDriveOption(value, "--drive", d, error)) return false;
            out.drives.push_back(d);
        } else if (arg == "--bench") {
            if (!needValue() || !readBenchFile(value, out, error)) return false;
        } else if (arg == "--ports") {
            if (!flag()) return false;
            out.ports = true;
        } else if (arg == "--headless") {
            if (!flag()) return false;
            out.headless = true;
        } else if (arg == "--keys") {
            if (!needValue()) return false;
            out.keys = value;
            // Tells an empty script, as in "--keys=", from no --keys at all.
            out.keysGiven = true;
        } else if (arg == "--snapshot") {
            if (!needValue()) return false;
            if (value.empty()) {
                error = "--snapshot needs a file name";
                return false;
            }
            out.snapshotPath = value;
        } else if (arg == "--time") {
            if (!needValue()) return false;
            if (value == "real")
                out.time = Options::Time::kReal;
            else if (value == "fast")
                out.time = Options::Time::kFast;
            else {
                error = "--time " + value + ": expected real or fast";
                return false;
            }
        } else if (arg == "--speed") {
            if (!needValue()) return false;
            char* end = nullptr;
            // strtod sets errno on a range error but never clears it, so an old value would reject
            // a good number. The *end test refuses trailing text such as "2x", and isfinite is
            // needed for "nan", which would slip through both range comparisons.
            errno = 0;
            const double v = std::strtod(value.c_str(), &end);
            // At a speed so small that a simulated second lasts centuries the
            // pacing arithmetic overflows and the clock races instead of
            // crawling; a thousandth is slow enough to watch anything.
            if (value.empty() || errno || *end || !std::isfinite(v) || v < 1e-3 || v > 1e6) {
                error = "--speed " + value + ": expected a number from 0.001 to 1000000";
                return false;
            }
            out.speed = v;
        } else if (arg == "--rtc") {
            if (!needValue()) return false;
            if (!validRtc(value)) {
                error = "--rtc " + value + ": expected a date and time YYYY-MM-DDTHH:MM:SS (1980-2099)";
                return false;
            }
            out.rtc = value;
            out.rtcGiven = true;
        } else if (arg == "--help") {
            if (!flag()) return false;
            // Only recorded; parsing goes on, so a bad option after --help still fails the command
            // line.
            out.help = true;
        } else if (arg == "--version") {
            if (!flag()) return false;
            out.version = true;
        } else {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
    }
    // kDefault survives only when no --time was given, so an explicit "--time real" holds with
    // --headless in either order.
    if (out.headless && out.time == Options::Time::kDefault) out.time = Options::Time::kFast;
    // The real ports bring their own drives; the demo bench is for a run
    // that names no drive at all.
    out.demoBench = out.drives.empty() && !out.ports;
    return true;
}

// One string literal joined from the pieces. It is not generated from the parser, so a new option,
// range or default in parseCommandLine has to be entered here by hand.
const char* usageText() {
    return "Usage: txvetra [OPTION]...\n"
           "TX-IDE Vetra Disk Check Tool: a full-screen ATA disk diagnostic.\n"
           "\n"
           "  --drive POS=DRIVE   a drive at position POS (0 primary master, 1 primary\n"
           "                      slave, 2 secondary master, 3 secondary slave);\n"
           "                      repeatable. Without any, a demo bench is used.\n"
           "  --bench FILE        drives from FILE, one POS=DRIVE a line, # comments\n"
           "  --ports             the machine's real IDE ports (needs root)\n"
           "  --headless          no terminal: keys from --keys, screens to --snapshot\n"
           "  --keys SCRIPT       keys to type (ENTER ESC TAB UP ... F1-F10, letters,\n"
           "                      SNAP, @SECONDS:KEY)\n"
           "  --snapshot FILE     where screens are appended\n"
           "  --time real|fast    simulated time follows the wall clock, or runs as\n"
           "                      fast as it can (default: real, fast when headless)\n"
           "  --speed N           with --time real, run N times faster\n"
           "  --rtc YYYY-MM-DDTHH:MM:SS   the clock's start (default: local time)\n"
           "  --help, --version\n"
           "\n"
           "DRIVE is KIND[,key=value]...:\n"
           "  sim                 simulated drive, media in memory\n"
           "  image:PATH          simulated drive on the raw image file PATH\n"
           "  sg:DEVICE           a real drive through SG_IO (/dev/sdX, /dev/sgN)\n"
           "Keys of sim and image: model= serial= firmware= sectors= cyl= heads= spt=\n"
           "  multi= rate=MBPS seek=MS spinup=S bad=LBA[+N] hardbad=LBA[+N]\n"
           "  flaky=LBA[+N] smart=ok|threshold|off abort=OP[/OP]... bufbad\n"
           "  stuck=bsy|notready slow=FACTOR\n"
           "\n"
           "Exit status: 0 normal end, 1 out of memory, 2 bad command line,\n"
           "3 headless key script ran out.\n";
}

}  // namespace cli
