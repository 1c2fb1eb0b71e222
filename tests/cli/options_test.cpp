/*
 * Checks the command line from argument strings to the filled Options, including the drive lines
 * of a bench file. Tests go through parse(), which builds an argv and calls parseCommandLine, and
 * then look at the options or at the one-line error. The bench file tests write a temporary file
 * and also check that its drives remember the file and line they came from. The last test runs the
 * built program in a shell and checks its exit status and stderr.
 */
#include "cli/options.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Puts a program name in front, as argv[0] is not an option. The pointers are taken after that
// insert, since it can move the strings. They point into the local copy of args, so they are valid
// only until the return.
bool parse(std::vector<std::string> args, cli::Options& o, std::string& error) {
    args.insert(args.begin(), "txvetra");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return cli::parseCommandLine(int(argv.size()), argv.data(), o, error);
}

TEST(Options, NoArgumentsMeanTheDemoBenchAndDefaults) {
    cli::Options o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error)) << error;
    EXPECT_TRUE(o.demoBench);
    EXPECT_TRUE(o.drives.empty());
    // kDefault records that no --time was given, which lets a later choice such as --headless pick
    // the mode.
    EXPECT_EQ(o.time, cli::Options::Time::kDefault);
    EXPECT_FALSE(o.headless || o.ports || o.help || o.version || o.rtcGiven || o.keysGiven);
}

// Covers both ways to give a value. In "--drive=3=sim,sectors=5000,bad=7" the first equals sign
// ends the option name, the next one ends the position, and the remaining ones belong to the spec,
// which is kept as text.
TEST(Options, EveryOptionIsTaken) {
    cli::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--drive", "0=sim", "--drive=3=sim,sectors=5000,bad=7", "--headless", "--keys",
                       "ENTER @2.5:F10 SNAP", "--snapshot", "out.txt", "--time", "real", "--speed", "2.5",
                       "--rtc", "2024-02-29T23:59:58", "--ports"},
                      o, error))
        << error;
    ASSERT_EQ(o.drives.size(), 2u);
    EXPECT_EQ(o.drives[0].position, 0);
    EXPECT_EQ(o.drives[0].spec, "sim");
    EXPECT_EQ(o.drives[0].origin, "--drive");
    EXPECT_EQ(o.drives[1].position, 3);
    EXPECT_EQ(o.drives[1].spec, "sim,sectors=5000,bad=7");
    EXPECT_FALSE(o.demoBench);
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.keysGiven);
    EXPECT_EQ(o.keys, "ENTER @2.5:F10 SNAP");
    EXPECT_EQ(o.snapshotPath, "out.txt");
    EXPECT_EQ(o.time, cli::Options::Time::kReal);  // given, so headless does not override it
    EXPECT_DOUBLE_EQ(o.speed, 2.5);
    EXPECT_TRUE(o.rtcGiven);
    EXPECT_EQ(o.rtc, "2024-02-29T23:59:58");
    EXPECT_TRUE(o.ports);

    // Uses the same o again, so the parse has to start from defaults: the kReal set above must be
    // gone for --headless to give kFast.
    ASSERT_TRUE(parse({"--headless"}, o, error));
    EXPECT_EQ(o.time, cli::Options::Time::kFast);
    ASSERT_TRUE(parse({"--ports"}, o, error));
    EXPECT_FALSE(o.demoBench);  // real ports bring their own drives
    ASSERT_TRUE(parse({"--help"}, o, error));
    EXPECT_TRUE(o.help);
    ASSERT_TRUE(parse({"--version"}, o, error));
    EXPECT_TRUE(o.version);
    EXPECT_NE(std::string(cli::usageText()).find("--drive POS=DRIVE"), std::string::npos);
}

// The rows sit close to the limits: position 4 when 3 is the last, February 29 in a year that is
// not a leap year, hour 24, and the last second of 1979. The speeds 1e-300 and 2e6 are positive
// numbers and still refused, so the speed has a lower and an upper bound.
TEST(Options, BadCommandLinesNameTheCulpritOnOneLine) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"extra"}, "extra"},
        {{"--drive"}, "--drive"},
        {{"--drive", "4=sim"}, "4=sim"},
        {{"--drive", "sim"}, "POS=DRIVE"},
        {{"--drive", "0:sim"}, "0:sim"},
        {{"--drive", "1=sim,turbo=1"}, "turbo"},
        {{"--drive", "1=sim,sectors=0x10000000"}, "0x0FFFFFFF"},
        {{"--drive", "2=tape"}, "tape"},
        {{"--bench", "/nonexistent/bench.txt"}, "/nonexistent/bench.txt"},
        {{"--time", "slow"}, "slow"},
        {{"--time"}, "--time"},
        {{"--speed", "0"}, "--speed 0"},
        {{"--speed", "-2"}, "--speed -2"},
        {{"--speed", "fast"}, "fast"},
        {{"--speed", "1e-300"}, "--speed 1e-300"},
        {{"--speed", "2e6"}, "--speed 2e6"},
        {{"--rtc", "2024-02-30T10:00:00"}, "2024-02-30"},
        {{"--rtc", "2023-02-29T10:00:00"}, "2023-02-29"},
        {{"--rtc", "2024-01-01 10:00:00"}, "--rtc"},
        {{"--rtc", "2024-01-01T24:00:00"}, "T24"},
        {{"--rtc", "1979-12-31T23:59:59"}, "1979"},
        {{"--headless=yes"}, "--headless"},
        {{"--snapshot", ""}, "--snapshot"},
    };
    for (const auto& [args, culprit] : cases) {
        cli::Options o;
        std::string error;
        EXPECT_FALSE(parse(args, o, error)) << args[0];
        // Looks for a part of the message only, so its wording can change as long as it still
        // names the culprit.
        EXPECT_NE(error.find(culprit), std::string::npos) << args[0] << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

class OptionsBenchFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/txvetra-bench-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    // The file name is fixed, so a second call in one test replaces the first file. The temporary
    // stream is closed at the end of its statement, so the text is on file before the parser opens
    // it.
    std::string write(const std::string& text) {
        const std::string path = dir_ + "/bench.txt";
        std::ofstream(path) << text;
        return path;
    }
    std::string dir_;
};

// The text is cut at the hash and trimmed at both ends, while the space inside "TAMBRIX TX-80G"
// stays. "#3=sim" is a comment and adds no drive, so the file gives two drives and the command
// line the third.
TEST_F(OptionsBenchFile, LinesAreDrivesAndHashesStartComments) {
    const std::string path = write(
        "# the lab bench\n"
        "\n"
        "0=sim,model=TAMBRIX TX-80G   # the drive under test\n"
        "   2=sim,sectors=100000,bad=5\t\n"
        "#3=sim\n");
    cli::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--bench", path, "--drive", "1=sim"}, o, error)) << error;
    ASSERT_EQ(o.drives.size(), 3u);
    EXPECT_EQ(o.drives[0].position, 0);
    EXPECT_EQ(o.drives[0].spec, "sim,model=TAMBRIX TX-80G");
    EXPECT_EQ(o.drives[0].origin, path + ":3");
    EXPECT_EQ(o.drives[1].position, 2);
    EXPECT_EQ(o.drives[1].spec, "sim,sectors=100000,bad=5");
    EXPECT_EQ(o.drives[1].origin, path + ":4");
    // The drive from --drive comes after those of the file, in the order of the command line.
    EXPECT_EQ(o.drives[2].origin, "--drive");
    EXPECT_FALSE(o.demoBench);
}

TEST_F(OptionsBenchFile, ABadLineIsNamedByFileAndLine) {
    const std::string path = write("0=sim\n1=sim,speed=9\n");
    cli::Options o;
    std::string error;
    EXPECT_FALSE(parse({"--bench", path}, o, error));
    EXPECT_EQ(error, path + ":2: unknown key 'speed'");
    // Overwrites the bad file above. A bench file without drives is accepted and leaves the demo
    // bench on.
    const std::string empty = write("# nothing here\n");
    ASSERT_TRUE(parse({"--bench", empty}, o, error));
    EXPECT_TRUE(o.drives.empty());
    EXPECT_TRUE(o.demoBench);
    // A directory can be opened for reading on Linux and fails only when it is read, so the parser
    // has to notice the read error. Otherwise it would pass for an empty bench.
    EXPECT_FALSE(parse({"--bench", dir_}, o, error));
    EXPECT_EQ(error, "--bench " + dir_ + ": Is a directory");
}

// The program itself: a bad command line is one line on stderr and exit
// status 2.
TEST(OptionsCommandLine, BadArgumentsExitWithStatusTwoAndOneLine) {
    // Without the built program there is nothing to run, so the test is skipped and does not count
    // as failed.
    if (access(TXVETRA_BIN, X_OK) != 0) GTEST_SKIP() << "txvetra not built";
    // The strings go through the shell, which splits them at the spaces. The double position and
    // the absent image are errors of putting the bench together, and they must end the program in
    // the same way as parse errors.
    const std::pair<const char*, const char*> cases[] = {
        {"--drive 7=sim", "7=sim"},
        {"--drive 0=sim,colour=red", "colour"},
        {"--drive 0=sim --drive 0=sim,sectors=9", "already given"},
        {"--drive 0=image:/nonexistent/disk.img", "/nonexistent/disk.img"},
        {"--time warp", "warp"},
    };
    for (auto [args, culprit] : cases) {
        // The order of the redirections matters: stderr is sent to the pipe first and stdout is
        // dropped after that. The other way round both would go to /dev/null and nothing would be
        // captured.
        const std::string cmd = std::string(TXVETRA_BIN) + " --headless " + args + " 2>&1 >/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        // pclose waits for the program and returns its wait status. WIFEXITED has to be checked
        // first, as the exit code has no meaning after death by a signal.
        const int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        EXPECT_NE(out.find(culprit), std::string::npos) << args << " -> " << out;
        // Exactly one newline also proves that the line is ended and that no usage text follows
        // it.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

}  // namespace
