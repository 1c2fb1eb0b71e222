// Benchmarks of the simulated drive through the task-file engine: memory of
// a drive of the largest 28-bit capacity read end to end, and processor
// time per simulated minute of the test mix. Run: ninja txbench && ./txbench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "ata/htf.h"
#include "devices/sim_drive.h"
#include "platform/pc/ide_bus.h"
#include "platform/pc/machine.h"

namespace {

// Resident set size in KiB.
long rssKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

struct Rig {
    plat::Machine machine;
    plat::IdeBus bus;
    devices::SimDrive* drive = nullptr;
    CAta ata;
    explicit Rig(const char* spec) {
        plat::install(&machine);
        machine.setPortBus(bus.portBus());
        devices::DriveConfig cfg;
        std::string error;
        devices::parseDriveSpec(spec, cfg, error);
        auto d = std::make_unique<devices::SimDrive>(machine.clock(), cfg);
        drive = d.get();
        bus.attach(0, std::move(d));
        ata.AllocateReadWriteBuffer(65536, 65536);
    }
    ~Rig() {
        ata.DeallocateReadWriteBuffer();
        plat::install(nullptr);
    }
    BYTE run(BYTE cmd, BYTE count, uint32_t lba, BYTE mode) {
        ata.SetWriteHTFRegs(0, count, BYTE(lba), BYTE(lba >> 8), BYTE(lba >> 16), BYTE(0xE0 | (lba >> 24)), cmd);
        return ata.ExecuteIDECommand(0, ata.m_stWriteHTFRegs, mode);
    }
    double seconds() { return double(machine.clock().now()) / 1e9; }
};

// The whole-surface scan of a 0x0FFFFFFF-sector drive: READ VERIFY of 256
// sectors a command. Memory must not grow with the capacity.
void BM_VerifyWholeLargestDrive(benchmark::State& state) {
    for (auto _ : state) {
        const long before = rssKiB();
        Rig rig("sim,sectors=0x0FFFFFFF");
        const uint32_t n = rig.drive->sectors();
        for (uint32_t lba = 0; lba < n; lba += 256) {
            const uint32_t count = n - lba < 256 ? n - lba : 256;
            if (!rig.run(0x40, BYTE(count), lba, 0)) state.SkipWithError("verify failed");
        }
        state.counters["rss_growth_KiB"] = double(rssKiB() - before);
        state.counters["simulated_s"] = rig.seconds();
    }
}
BENCHMARK(BM_VerifyWholeLargestDrive)->Unit(benchmark::kMillisecond)->Iterations(1);

// A simulated minute of 128-sector random reads with READ MULTIPLE, the
// seek tests' read phase.
void BM_RandomReadsOneSimulatedMinute(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig("sim");
        rig.ata.SetWriteHTFRegs(0, 16, 1, 0, 0, 0xA0, 0xC6);
        rig.ata.ExecuteIDECommand(0, rig.ata.m_stWriteHTFRegs, 0);
        uint32_t x = 1, reads = 0;
        while (rig.seconds() < 60) {
            x = x * 22695477u + 1;
            rig.ata.m_bMultiBlocks = 16;
            rig.run(0xC4, 128, (x >> 4) % (rig.drive->sectors() - 128), 1);
            ++reads;
        }
        state.counters["reads"] = reads;
    }
}
BENCHMARK(BM_RandomReadsOneSimulatedMinute)->Unit(benchmark::kMillisecond);

// A simulated minute of the read-write-read test: read 128 sectors, write
// them back, read again. The sparse media keeps nothing for data written
// back unchanged.
void BM_ReadWriteReadOneSimulatedMinute(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig("sim");
        uint32_t x = 7, passes = 0;
        while (rig.seconds() < 60) {
            x = x * 22695477u + 1;
            const uint32_t lba = (x >> 4) % (rig.drive->sectors() - 128);
            rig.run(0x20, 128, lba, 1);
            std::memcpy(rig.ata.m_pWriteBufPtr, rig.ata.m_pReadBufPtr, 65536);
            rig.run(0x30, 128, lba, 2);
            rig.run(0x20, 128, lba, 1);
            ++passes;
        }
        state.counters["passes"] = passes;
        state.counters["stored_sectors"] =
            double(static_cast<devices::SparseMedia&>(rig.drive->media()).storedSectors());
    }
}
BENCHMARK(BM_ReadWriteReadOneSimulatedMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
