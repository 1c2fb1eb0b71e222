// The program itself run as a child process through its command line: the
// front-end it chooses, the snapshot file and the exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts the built program through the shell, once per case, and judges it by its exit status, its
// two output streams and the snapshot file. runProgram() gives each test a fresh directory, waits
// for the program to end and returns everything in a ProgramRun. Standard input is /dev/null and
// both outputs go to files, so the program finds no terminal. A snapshot takes 51 lines: a header
// at index 0, then screen row y at index y for rows 1 to 25, then 25 more.
struct ProgramRun {
    int status = -1;
    std::string out, err;
    std::vector<std::string> snapshot;
};

// A file that cannot be opened reads as an empty string, so a run that wrote no snapshot gets an
// empty line list.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs txvetra in a directory of its own (it writes report files to the
// current directory) with the arguments, already quoted for the shell.
ProgramRun runProgram(const std::string& args) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string dir = ::testing::TempDir() + "txvetra_" + name;
    // Clearing the directory first keeps a snapshot left by an earlier run from passing as the
    // result of this one.
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    const std::string cmd = "cd '" + dir + "' && '" + TXVETRA_BIN + "' " + args +
                            " </dev/null >out 2>err";
    ProgramRun r;
    const int rc = std::system(cmd.c_str());
    // A program killed by a signal has no exit status; -1 then matches none of the expected
    // values.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(dir + "/out");
    r.err = slurp(dir + "/err");
    std::istringstream in(slurp(dir + "/snap"));
    for (std::string l; std::getline(in, l);) r.snapshot.push_back(l);
    return r;
}

TEST(ProgramHeadless, RefusedDisclaimerEndsNormallyWithTheClosingScreen) {
    const ProgramRun r = runProgram("--headless --keys 'TAB ENTER' --snapshot snap");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\n\n");
    ASSERT_EQ(r.snapshot.size(), 51u);
    EXPECT_NE(r.snapshot[2].find("Thank you for using TXVETRA."), std::string::npos);
}

TEST(ProgramHeadless, ScriptUsedUpAtTheConfigurationScreenEndsWithStatus3) {
    const ProgramRun r = runProgram("--headless --keys 'ENTER' --snapshot snap");
    EXPECT_EQ(r.status, 3) << r.err;
    ASSERT_EQ(r.snapshot.size(), 51u);
    bool configuration = false;
    for (int y = 1; y <= 25; ++y)
        configuration |= r.snapshot[size_t(y)].find("HDD System Configuration") != std::string::npos;
    EXPECT_TRUE(configuration);
}

TEST(ProgramHeadless, SimulatedTimeRunsFastWithoutATerminal) {
    // A person waiting 100 s at the disclaimer costs no wall-clock time.
    const ProgramRun r = runProgram("--headless --keys '@100:SNAP ESC' --snapshot snap");
    EXPECT_EQ(r.status, 0) << r.err;
    // One snapshot is asked for by SNAP and the other is written at the end, as in the runs whose
    // script has no SNAP.
    ASSERT_EQ(r.snapshot.size(), 2u * 51);
    EXPECT_EQ(r.snapshot[0], "--- snapshot 1 t=100.00");
}

TEST(ProgramCommandLine, BadFrontEndArgumentsEndWithStatus2AndOneLine) {
    struct Case {
        const char* args;
        const char* named;
    };
    for (const Case& c : {Case{"--headless --keys 'ENTER BOGUS'", "\"BOGUS\""},
                          Case{"--headless --snapshot /nonexistent-dir/snap", "/nonexistent-dir/snap"}}) {
        const ProgramRun r = runProgram(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
        // The first newline must be the last character, hence exactly one line. With empty output
        // both sides would be npos, and the check above catches that.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << ": " << r.err;
    }
}

TEST(ProgramCommandLine, NoTerminalWithoutHeadlessIsRefused) {
    const ProgramRun r = runProgram("");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("not a terminal"), std::string::npos) << r.err;
}

}  // namespace
