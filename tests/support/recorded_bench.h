// The bench of the diagnostic tests' own tests: one drive with a command
// log, identified as the sequences leave it before the long tests, a typist
// for the stop-key polls, and the progress bar read back as text.
#pragma once

#include <string>

#include "tests/support/command_log.h"
#include "tests/support/poll_typist.h"
#include "tests/support/vetra_fixture.h"

namespace testpc {

struct RecordedBench {
    explicit RecordedBench(const std::string& desc, int position = 0)
        : drive(attachRecorded(bench, position, desc)) {
        EXPECT_TRUE(bench.identify(position));
        drive.commands.clear();
        startSeconds = bench.seconds();
    }
    VetraBench bench;
    PollTypist typist{bench.pc};
    RecordingDrive& drive;
    CVetra& v = bench.vetra;
    double startSeconds = 0;  // virtual seconds when the test under test starts
};

// Row y with '#' for every painted progress cell (a space in 0x99) and '.'
// elsewhere.
inline std::string cells(const TestMachine& pc, int y) {
    std::string s;
    for (int x = 1; x <= 80; ++x) s += pc.attr(x, y) == 0x99 && pc.ch(x, y) == ' ' ? '#' : '.';
    return s;
}

// n painted cells from column x on, nothing else on the row.
inline std::string bar(int x, int n) {
    std::string s(80, '.');
    for (int i = 0; i < n; ++i) s[size_t(x - 1 + i)] = '#';
    return s;
}

}  // namespace testpc
