/*
 * Turns the drive options, or the demo table when no drive is given, into devices attached to the
 * bus. Each chosen option is parsed into a plan entry, and the plan is then compared pairwise for
 * shared files or devices. After that, build opens what each entry names into a local array
 * indexed by position, and only a full set is moved onto the bus. A failure at any stage returns
 * false with one line that starts with the origin of the drive at fault.
 */
#include "cli/bench.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "devices/drive_spec.h"
#include "devices/media.h"
#include "devices/sg_adapter.h"
#include "devices/sim_drive.h"

namespace cli {

namespace {

// Shown when no drive is named: every path of the program in a few
// minutes of real time. Position 3 stays empty.
const DriveOption kDemoBench[] = {
    {0, "sim,sectors=2097152,model=TAMBRIX TX-1080A,firmware=TX1.04", "demo bench"},
    {1, "sim,sectors=4194304,model=MERIDYNE MD2100AT,serial=MD21A0073415,firmware=2.10", "demo bench"},
    {2, "sim,sectors=2097152,model=TAMBRIX TX-1080A,firmware=TX1.04,bad=150000,bad=1000000,bad=2000000",
     "demo bench"},
};

// A command-line drive has no line number to point at, so its text is rebuilt, giving "--drive
// 2=sim" for position 2. Other origins, such as a bench file's path and line, already name the
// place.
std::string where(const DriveOption& d) {
    return d.origin == "--drive" ? "--drive " + std::to_string(d.position) + "=" + d.spec : d.origin;
}

// The option pointer refers into the caller's Options or the demo table, so a plan must not
// outlive them. The config is a private copy, which build may complete.
struct Planned {
    const DriveOption* option;
    devices::DriveConfig config;
};

// Opens what the description names and builds the device; null with a
// message on failure.
std::unique_ptr<IdeDevice> build(Planned& p, plat::Clock& clock, std::string& error) {
    devices::DriveConfig& cfg = p.config;
    switch (cfg.kind) {
    case devices::DriveConfig::Kind::kSim: {
        const uint32_t sectors = cfg.sectors ? cfg.sectors : devices::kDefaultSimSectors;
        // A sectors value of 0 means none was given, so the check runs against the default
        // capacity that stands in for it.
        if (!devices::checkAgainstCapacity(cfg, sectors, error)) return nullptr;
        return std::make_unique<devices::SimDrive>(clock, cfg);
    }
    case devices::DriveConfig::Kind::kImage: {
        auto media = devices::ImageMedia::open(cfg.path, error);
        if (!media) return nullptr;
        const uint64_t have = media->fileSectors();
        // The count stays 64 bits wide until it has passed the kMaxSectors test; narrowed earlier,
        // a huge image could wrap round to a small, plausible size.
        uint64_t sectors = cfg.sectors ? cfg.sectors : have;
        // Without this test an empty image with no sectors= would pass the later comparisons,
        // since 0 is not greater than 0.
        if (have == 0) {
            error = "image " + cfg.path + " is smaller than one sector (512 bytes)";
            return nullptr;
        }
        if (sectors > have) {
            error = "image " + cfg.path + " holds " + std::to_string(have) + " sectors, fewer than sectors=" +
                    std::to_string(sectors);
            return nullptr;
        }
        if (sectors > devices::kMaxSectors) {
            error = "image " + cfg.path + " holds " + std::to_string(have) +
                    " sectors, over 0x0FFFFFFF; give sectors= to use part of it";
            return nullptr;
        }
        if (!devices::checkAgainstCapacity(cfg, uint32_t(sectors), error)) return nullptr;
        // The media and the config must agree on the capacity, and cfg.sectors may still be 0
        // here, so both receive the resolved count.
        media->setSectors(uint32_t(sectors));
        cfg.sectors = uint32_t(sectors);
        return std::make_unique<devices::SimDrive>(clock, cfg, std::move(media));
    }
    case devices::DriveConfig::Kind::kSg:
        return devices::openSgDevice(cfg.path, clock, error);
    }
    return nullptr;
}

}  // namespace

bool assembleBench(const Options& options, plat::Clock& clock, plat::IdeBus& bus, std::string& error) {
    std::vector<const DriveOption*> list;
    if (options.demoBench && options.drives.empty())
        for (const DriveOption& d : kDemoBench) list.push_back(&d);
    else
        for (const DriveOption& d : options.drives) list.push_back(&d);

    // Everything is checked before anything is opened, and everything is
    // opened before anything is attached, so a bad line leaves no trace.
    std::vector<Planned> plan;
    const DriveOption* taken[4] = {};
    for (const DriveOption* d : list) {
        // The range test comes first because the position indexes taken here and devices further
        // down.
        if (d->position < 0 || d->position > 3) {
            error = where(*d) + ": position must be 0 to 3";
            return false;
        }
        if (taken[d->position]) {
            error = where(*d) + ": position " + std::to_string(d->position) + " is already given by " +
                    where(*taken[d->position]);
            return false;
        }
        taken[d->position] = d;
        Planned p{d, {}};
        std::string why;
        if (!devices::parseDriveSpec(d->spec, p.config, why)) {
            error = where(*d) + ": " + why;
            return false;
        }
        // Seeding by position gives drives with identical descriptions different seeds.
        p.config.serialSeed = unsigned(d->position);
        plan.push_back(p);
    }

    // Two positions on one file or device would write over each other.
    for (size_t i = 0; i < plan.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const auto& a = plan[i].config;
            const auto& b = plan[j].config;
            if (a.kind == devices::DriveConfig::Kind::kSim || b.kind == devices::DriveConfig::Kind::kSim)
                continue;
            struct stat sa {}, sb {};
            // Equal paths match without touching the file system. Otherwise stat follows links, so
            // a symbolic or hard link to the same image is caught by its device and inode numbers.
            // A failed stat counts as different and leaves the outcome to build.
            const bool same = a.path == b.path || (::stat(a.path.c_str(), &sa) == 0 &&
                                                   ::stat(b.path.c_str(), &sb) == 0 &&
                                                   sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
                                                   sa.st_rdev == sb.st_rdev);
            if (same) {
                error = where(*plan[i].option) + ": " + a.path + " is already used by " + where(*plan[j].option);
                return false;
            }
        }

    // The array owns the devices until they are attached, so an early return destroys those
    // already opened.
    std::unique_ptr<IdeDevice> devices[4];
    for (Planned& p : plan) {
        std::string why;
        devices[p.option->position] = build(p, clock, why);
        if (!devices[p.option->position]) {
            error = where(*p.option) + ": " + why;
            return false;
        }
    }
    for (int pos = 0; pos < 4; ++pos)
        if (devices[pos]) bus.attach(pos, std::move(devices[pos]));
    return true;
}

}  // namespace cli
