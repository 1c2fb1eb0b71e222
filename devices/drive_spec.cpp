/*
 * Turns the text of one drive description into a DriveConfig and rejects unusable values in two
 * stages. parseDriveSpec splits the text at commas, takes kind and path from the first part, and
 * passes the values of later parts to small parsers that return false on bad input.
 * checkAgainstCapacity comes second because it needs the sector count; it has resolveGeometry fill
 * in geometry fields still at 0, then tests geometry and fault ranges. Both stages stop at the
 * first problem and describe it in error.
 */
#include "devices/drive_spec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace devices {

namespace {

// Decimal, or hexadecimal after 0x. Nothing else may follow the digits.
bool parseNumber(const std::string& s, uint64_t max, uint64_t& out) {
    // Without this test the loop would accept an empty string as 0. A bare "0x" is read as decimal
    // and fails at the x.
    if (s.empty()) return false;
    int base = 10;
    size_t i = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * uint64_t(base) + uint64_t(d);
        // Testing after each digit keeps v from wrapping: v is at most max before the next step,
        // and the largest max passed here, UINT64_MAX / 16, still leaves room for v * 16 + 15.
        if (v > max) return false;
    }
    out = v;
    return true;
}

bool parseHexByte(std::string s, uint8_t& out) {
    // The prefix is optional, so C8 and 0xC8 both give 200. It is cut off and put back below
    // because parseNumber would read a bare 10 as ten, while here it means 16.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (s.empty() || s.size() > 2) return false;
    uint64_t v;
    if (!parseNumber("0x" + s, 0xFF, v)) return false;
    out = uint8_t(v);
    return true;
}

bool parseReal(const std::string& s, double& out) {
    if (s.empty()) return false;
    // Limiting the characters first keeps out forms that strtod accepts by itself: signs,
    // exponents, leading spaces, hexadecimal, inf and nan.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    if (errno || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Reads LBA or LBA+N: 100+8 gives first 100 and count 8, a plain 100 keeps count 1. Whether the
// range lies within the drive is left to checkAgainstCapacity, as the capacity may not be known
// yet.
bool parseRange(const std::string& s, LbaRange& out) {
    size_t plus = s.find('+');
    uint64_t first, count = 1;
    if (!parseNumber(s.substr(0, plus), kMaxSectors, first)) return false;
    if (plus != std::string::npos && (!parseNumber(s.substr(plus + 1), kMaxSectors, count) || count == 0))
        return false;
    out.first = uint32_t(first);
    out.count = uint32_t(count);
    return true;
}

bool printable(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string badValue(const std::string& key, const std::string& value, const char* what) {
    return "bad value for " + key + ": '" + value + "' (" + what + ")";
}

}  // namespace

bool parseDriveSpec(const std::string& text, DriveConfig& out, std::string& error) {
    // Starts from the defaults, so nothing of an earlier parse stays in out. After a failure out
    // may hold the keys read up to that point.
    out = DriveConfig{};
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // At the last part comma is npos, and substr cuts the huge length to the end of the text.
        // One part is pushed even for empty text, so parts[0] exists.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }

    const std::string& kind = parts[0];
    if (kind == "sim") {
        out.kind = DriveConfig::Kind::kSim;
    } else if (kind.rfind("image:", 0) == 0) {
        out.kind = DriveConfig::Kind::kImage;
        out.path = kind.substr(6);
    } else if (kind.rfind("sg:", 0) == 0) {
        out.kind = DriveConfig::Kind::kSg;
        out.path = kind.substr(3);
    } else {
        error = "unknown drive kind '" + kind + "' (sim, image:PATH or sg:DEVICE)";
        return false;
    }
    if (out.kind != DriveConfig::Kind::kSim && out.path.empty()) {
        error = "'" + kind + "' names no path";
        return false;
    }
    if (out.kind == DriveConfig::Kind::kSg && parts.size() > 1) {
        error = "sg:" + out.path + " takes no keys ('" + parts[1] + "')";
        return false;
    }

    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // Only the first = separates, so a value may contain further ones: model=A=B gives the
        // value A=B.
        size_t eq = p.find('=');
        const std::string key = p.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? p.substr(eq + 1) : std::string();
        uint64_t n = 0;
        double d = 0;

        if (key.empty()) {
            error = "empty key in '" + text + "'";
            return false;
        }
        if (key == "bufbad") {
            if (hasValue) {
                error = "bufbad takes no value";
                return false;
            }
            out.bufbad = true;
            continue;
        }
        if (!hasValue) {
            error = "key '" + key + "' needs a value";
            return false;
        }

        if (key == "model" || key == "serial" || key == "firmware") {
            const size_t limit = key == "model" ? 40 : key == "serial" ? 20 : 8;
            if (value.size() > limit) {
                error = key + " is longer than " + std::to_string(limit) + " characters: '" + value + "'";
                return false;
            }
            if (!printable(value)) {
                error = badValue(key, value, "printable ASCII only");
                return false;
            }
            if (key == "model") {
                out.model = value;
                out.modelGiven = true;
            } else if (key == "serial") {
                out.serial = value;
                out.serialGiven = true;
            } else {
                out.firmware = value;
                out.firmwareGiven = true;
            }
        } else if (key == "sectors") {
            // The wide limit lets a well-formed number that is too large reach the test below and
            // its own message: 0x10000000 parses, then fails as over 28-bit addressing.
            if (!parseNumber(value, UINT64_MAX / 16, n)) {
                error = badValue(key, value, "a number of sectors");
                return false;
            }
            if (n > kMaxSectors) {
                error = "sectors=" + value + " is over 0x0FFFFFFF, the limit of 28-bit addressing";
                return false;
            }
            if (n == 0) {
                error = "sectors=0: a drive needs at least one sector";
                return false;
            }
            out.sectors = uint32_t(n);
        } else if (key == "cyl" || key == "heads" || key == "spt") {
            // The four head bits of the device register can select 16 heads, and 255 is the
            // highest 8-bit sector number. 0 is refused below because resolveGeometry takes it as
            // not given.
            const uint64_t max = key == "cyl" ? 65535 : key == "heads" ? 16 : 255;
            if (!parseNumber(value, max, n) || n == 0) {
                error = badValue(key, value, ("1 to " + std::to_string(max)).c_str());
                return false;
            }
            (key == "cyl" ? out.cyl : key == "heads" ? out.heads : out.spt) = uint16_t(n);
        } else if (key == "multi") {
            if (!parseNumber(value, 128, n)) {
                error = badValue(key, value, "0 to 128");
                return false;
            }
            out.multi = int(n);
        } else if (key == "rate" || key == "seek" || key == "spinup" || key == "slow") {
            const bool positive = key == "rate" || key == "slow";
            const double max = key == "rate" ? 10000 : key == "seek" ? 1000 : key == "spinup" ? 600 : 1e6;
            if (!parseReal(value, d) || (positive && d <= 0) || d > max) {
                const std::string limit = std::to_string(uint64_t(max));
                error = badValue(key, value,
                                 (positive ? "a number above 0, at most " + limit : "a number from 0 to " + limit)
                                     .c_str());
                return false;
            }
            if (key == "rate")
                out.rateMBps = d;
            else if (key == "seek")
                out.seekMs = d;
            else if (key == "spinup")
                out.spinupS = d;
            else
                out.slow = d;
        } else if (key == "bad" || key == "hardbad" || key == "flaky") {
            // Ranges add up: bad=5,bad=100+8 stores two, whereas a repeated sectors or model
            // replaces the earlier value.
            LbaRange r;
            if (!parseRange(value, r)) {
                error = badValue(key, value, "LBA or LBA+N");
                return false;
            }
            (key == "bad" ? out.bad : key == "hardbad" ? out.hardbad : out.flaky).push_back(r);
        } else if (key == "smart") {
            if (value == "ok")
                out.smart = DriveConfig::Smart::kOk;
            else if (value == "threshold")
                out.smart = DriveConfig::Smart::kThreshold;
            else if (value == "off")
                out.smart = DriveConfig::Smart::kOff;
            else {
                error = badValue(key, value, "ok, threshold or off");
                return false;
            }
        } else if (key == "abort") {
            // Walks the opcodes between slashes: C8/CA sets bits 0xC8 and 0xCA. An empty piece, as
            // in C8//CA, fails in parseHexByte. A second abort key adds to the set.
            size_t s = 0;
            for (;;) {
                size_t slash = value.find('/', s);
                uint8_t op;
                if (!parseHexByte(value.substr(s, slash - s), op)) {
                    error = badValue(key, value, "hexadecimal opcodes separated by /");
                    return false;
                }
                out.abortOps.set(op);
                if (slash == std::string::npos) break;
                s = slash + 1;
            }
        } else if (key == "stuck") {
            if (value == "bsy")
                out.stuck = DriveConfig::Stuck::kBsy;
            else if (value == "notready")
                out.stuck = DriveConfig::Stuck::kNotReady;
            else {
                error = badValue(key, value, "bsy or notready");
                return false;
            }
        } else {
            error = "unknown key '" + key + "'";
            return false;
        }
    }
    return true;
}

// Keeps the fields that were given and fills in the zeros. With none given, 8388608 sectors make
// 8388608 / (16 * 63) = 8322 cylinders, which leaves 32 sectors outside CHS reach. Expects at
// least one sector, since spt becomes a divisor.
Geometry resolveGeometry(const DriveConfig& c, uint32_t sectors) {
    uint32_t heads = c.heads ? c.heads : 16;
    uint32_t spt = c.spt ? c.spt : 63;
    if (!c.heads && !c.spt && sectors < heads * spt) {
        // A drive smaller than one cylinder of the usual geometry still gets
        // a usable CHS range.
        spt = std::min<uint32_t>(63, sectors);
        // For 500 sectors spt stays 63 and heads become 500 / 63 = 7, giving one cylinder of 441
        // sectors; 40 sectors give 1/1/40.
        heads = std::max<uint32_t>(1, std::min<uint32_t>(16, sectors / spt));
    }
    // A given cyl is taken as it is, and the division yields 0 when one cylinder is bigger than
    // the drive; checkAgainstCapacity turns down a result that does not fit.
    uint32_t cyl = c.cyl ? c.cyl : std::min<uint32_t>(16383, sectors / (heads * spt));
    return Geometry{uint16_t(cyl), uint16_t(heads), uint16_t(spt)};
}

bool checkAgainstCapacity(const DriveConfig& c, uint32_t sectors, std::string& error) {
    const Geometry g = resolveGeometry(c, sectors);
    if (g.cyl == 0 || uint64_t(g.cyl) * g.heads * g.spt > sectors) {
        error = "geometry " + std::to_string(g.cyl) + "/" + std::to_string(g.heads) + "/" +
                std::to_string(g.spt) + " does not fit in " + std::to_string(sectors) + " sectors";
        return false;
    }
    const std::pair<const char*, const std::vector<LbaRange>*> lists[] = {
        {"bad", &c.bad}, {"hardbad", &c.hardbad}, {"flaky", &c.flaky}};
    // A range may end exactly at the capacity: with 1000 sectors 992+8 passes and 993+8 does not.
    // The lists are searched in the order above, and only the first misfit is reported.
    for (const auto& [name, list] : lists)
        for (const LbaRange& r : *list)
            if (uint64_t(r.first) + r.count > sectors) {
                error = std::string(name) + "=" + std::to_string(r.first) + "+" + std::to_string(r.count) +
                        " reaches past the last sector (" + std::to_string(sectors - 1) + ")";
                return false;
            }
    return true;
}

}  // namespace devices
