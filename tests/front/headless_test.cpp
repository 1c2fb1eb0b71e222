// The headless front-end on the simulated PC: where scripted keys are typed,
// timed tokens, snapshots and the ends of a run.
#include "front/headless.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "front/keyscript.h"
#include "front/snapshot.h"
#include "platform/platform.h"
#include "tests/support/test_machine.h"

namespace {

using front::HeadlessFront;
using front::KeyScriptPlayer;
using front::SnapshotFile;

constexpr uint64_t kSec = plat::Clock::kNsPerSec;

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Headers of the snapshots in a snapshot file.
std::vector<std::string> headers(const std::vector<std::string>& lines) {
    std::vector<std::string> h;
    for (size_t i = 0; i < lines.size(); i += 51) h.push_back(lines[i]);
    return h;
}

// A simulated PC run headless with a key script.
class Headless : public ::testing::Test {
protected:
    void start(const std::string& script, bool withSnapshots = true) {
        std::vector<front::ScriptToken> tokens;
        std::string error;
        ASSERT_TRUE(front::parseKeyScript(script, tokens, error)) << error;
        if (withSnapshots) {
            path_ = ::testing::TempDir() + "headless_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
            ASSERT_TRUE(snaps_.open(path_, error)) << error;
        }
        SnapshotFile* s = withSnapshots ? &snaps_ : nullptr;
        player_ = std::make_unique<KeyScriptPlayer>(pc_.machine, std::move(tokens), s);
        front_ = std::make_unique<HeadlessFront>(pc_.machine, *player_, s);
        front_->install();
    }
    void write(int x, int y, const char* s) {
        plat::gotoxy(x, y);
        plat::cputs(s);
    }
    // A wait loop as the program's dialogs have: poll until a key is there.
    uint16_t waitKey() {
        while (!plat::keyWaiting()) {
        }
        return plat::readKey();
    }
    double seconds() { return double(pc_.machine.clock().now()) / double(kSec); }

    testpc::TestMachine pc_;
    SnapshotFile snaps_;
    std::string path_;
    std::unique_ptr<KeyScriptPlayer> player_;
    std::unique_ptr<HeadlessFront> front_;
};

TEST_F(Headless, KeysAreTypedWhereTheProgramWaitsAndNeverAhead) {
    start("a b c");
    EXPECT_EQ(plat::readKey(), 0x1E61);  // a blocking read
    EXPECT_EQ(pc_.machine.keysBuffered(), 0u);
    // The "discard waiting keys" step after a screen: single polls with no
    // drive I/O since the last one must not type b, or it would be thrown away.
    EXPECT_FALSE(plat::keyWaiting());
    EXPECT_FALSE(plat::keyWaiting());
    EXPECT_EQ(waitKey(), 0x3062);  // the wait loop gets b
    // Polls between drive commands, as in a running test, type nothing.
    for (int i = 0; i < 1000; ++i) {
        plat::outportb(0x1F6, 0xA0);  // a drive register write: drive I/O
        EXPECT_FALSE(plat::keyWaiting());
    }
    EXPECT_EQ(waitKey(), 0x2E63);
}

TEST_F(Headless, TimedKeyArrivesMidWorkWhenTheClockGetsThere) {
    start("@2:F10");
    double pressedAt = -1;
    for (int step = 0; step < 100 && pressedAt < 0; ++step) {
        plat::outportb(0x1F6, 0xA0);  // a drive register write: drive I/O
        plat::delayMs(100);
        if (plat::keyWaiting() && plat::readKey() == 0x4400) pressedAt = seconds();
    }
    EXPECT_GE(pressedAt, 2.0);
    EXPECT_LT(pressedAt, 2.1 + 1e-9);
}

TEST_F(Headless, WaitingProgramLetsTheClockRunToTheNextTimedKey) {
    start("@5:ESC");
    EXPECT_EQ(plat::readKey(), 0x011B);
    EXPECT_DOUBLE_EQ(seconds(), 5.0);
}

TEST_F(Headless, TimedKeyWhoseMomentHasPassedComesRightAfterTheKeyBeforeIt) {
    start("a @1:b");
    plat::delayMs(3000);
    EXPECT_EQ(plat::readKey(), 0x1E61);
    // b's moment passed while a waited its turn: it is pressed at once.
    EXPECT_EQ(pc_.machine.keysBuffered(), 1u);
    EXPECT_EQ(plat::readKey(), 0x3062);
    EXPECT_DOUBLE_EQ(seconds(), 3.0);
}

TEST_F(Headless, SnapTakesTheScreenTheProgramWaitsOnAndTimedSnapTheMoment) {
    start("SNAP a @1.5:SNAP b");
    write(1, 1, "first screen");
    EXPECT_EQ(plat::readKey(), 0x1E61);
    // A screen that changes while work goes on: snapped at 1.5 s.
    char buf[16];
    for (int step = 1; step <= 30; ++step) {
        plat::outportb(0x1F6, 0xA0);  // a drive register write: drive I/O
        std::snprintf(buf, sizeof buf, "step %02d", step);
        write(1, 2, buf);
        plat::delayMs(100);
        EXPECT_FALSE(plat::keyWaiting());
    }
    EXPECT_EQ(waitKey(), 0x3062);
    const auto lines = readLines(path_);
    ASSERT_EQ(lines.size(), 2u * 51);
    EXPECT_EQ(lines[0], "--- snapshot 1 t=0.00");
    EXPECT_EQ(lines[1].substr(0, 12), "first screen");
    EXPECT_EQ(lines[51], "--- snapshot 2 t=1.50");
    EXPECT_EQ(lines[53].substr(0, 7), "step 15");
}

TEST_F(Headless, WithoutSnapshotFileSnapTakesNothing) {
    start("SNAP a", false);
    EXPECT_EQ(plat::readKey(), 0x1E61);
}

TEST_F(Headless, ScriptUsedUpWhileTheProgramWaitsEndsWithStatus3AndTheScreen) {
    EXPECT_EXIT(
        {
            start("ENTER");
            write(1, 1, "first");
            (void)plat::readKey();
            write(1, 1, "second");
            (void)waitKey();
        },
        ::testing::ExitedWithCode(3), "");
    const auto lines = readLines(::testing::TempDir() + "headless_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 ".txt");
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[1].substr(0, 6), "second");
}

TEST_F(Headless, ScriptUsedUpDuringWorkDoesNotEndTheRun) {
    start("");
    for (int i = 0; i < 500; ++i) {
        plat::outportb(0x1F6, 0xA0);  // a drive register write: drive I/O
        EXPECT_FALSE(plat::keyWaiting());
    }
}

TEST_F(Headless, LastScreenIsAppendedWhenTheProgramEnds) {
    EXPECT_EXIT(
        {
            start("SNAP x");
            write(1, 1, "menu");
            (void)plat::readKey();
            write(1, 1, "bye!");
            plat::exitProgram(0);
        },
        ::testing::ExitedWithCode(0), "");
    const auto lines = readLines(::testing::TempDir() + "headless_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 ".txt");
    EXPECT_EQ(headers(lines),
              (std::vector<std::string>{"--- snapshot 1 t=0.00", "--- snapshot 2 t=0.00"}));
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[52].substr(0, 4), "bye!");
}

}  // namespace
