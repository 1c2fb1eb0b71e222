// The terminal front-end for real: the demo program runs in a tmux pane,
// keys go in through tmux, and the pane is read back as text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the command's standard output, read until the pipe closes. The exit status is dropped
// and a failed popen gives an empty string, so callers judge by the text alone.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A file that cannot be opened gives an empty string, which sttyAfter takes as not written yet.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One tmux server of its own with one pane running a shell script that
// starts the demo, then records how it ended and the terminal's settings
// and stays open so the pane can still be read.
class Pane {
public:
    Pane(const std::string& demoArgs, int cols, int rows) {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string dir = ::testing::TempDir();
        // The process id and test name keep this server apart from the user's own tmux and from
        // other test processes.
        socket_ = "txfront-" + std::to_string(getpid()) + "-" + name;
        pidFile = dir + name + ".pid";
        sttyFile = dir + name + ".stty";
        // A test that builds several panes reuses these names; without the removal it could read
        // the pid or the settings left by the pane before.
        std::remove(pidFile.c_str());
        std::remove(sttyFile.c_str());
        // The outer script traps INT with a command instead of ignoring it: an ignored signal
        // would stay ignored in the demo, while a caught one goes back to its default in child
        // processes.
        const std::string script = dir + name + ".sh", inner = dir + name + ".demo.sh";
        // The inner shell writes its own pid and then becomes the demo through exec, so the pid in
        // the file is the demo's and kill reaches it directly. The temporary stream closes at the
        // end of the statement, so the script is complete before tmux starts it.
        std::ofstream(inner) << "echo $$ > '" << pidFile << "'\n"
                             << "exec '" << TXVETRA_DEMO_BIN << "' " << demoArgs << "\n";
        // The shell outlives a ^C to report how the demo ended.
        std::ofstream(script) << "trap ':' INT\n"
                              << "sh '" << inner << "'\n"
                              << "echo \"[exit $?]\"\n"
                              << "stty -a > '" << sttyFile << "'\n"
                              << "exec sleep 600\n";
        // -f /dev/null leaves out the user's tmux configuration. The session is detached, with no
        // client to give it a size, hence -x and -y.
        tmux("-f /dev/null new-session -d -s t -x " + std::to_string(cols) + " -y " +
             std::to_string(rows) + " \"sh '" + script + "'\"");
    }
    // Also frees the socket name for the next Pane of the same test.
    ~Pane() { tmux("kill-server"); }

    std::string tmux(const std::string& args) {
        // TMUX is unset so the tests can run from inside a tmux session. Error output is merged
        // in, so a tmux failure shows up in the text that the assertions print.
        return run("env -u TMUX tmux -u -L '" + socket_ + "' " + args + " 2>&1");
    }
    // The names reach tmux unquoted, so they must be tmux key names such as PPage or C-c, or plain
    // characters.
    void keys(const std::string& names) { tmux("send-keys -t t " + names); }
    std::string screen() { return tmux("capture-pane -p -t t"); }
    std::vector<std::string> rows() {
        std::vector<std::string> v;
        std::istringstream in(screen());
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
    // Waits until the pane satisfies the condition (10 s at most).
    bool waitUntil(const std::function<bool(const std::string&)>& ok) {
        // Looks before it sleeps, so a condition that already holds costs one capture and no
        // delay.
        for (int i = 0; i < 200; ++i) {
            if (ok(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Old text still on the screen counts as well, so callers have to pick text that the state
    // before does not show.
    bool waitFor(const std::string& text) {
        return waitUntil([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    // The settings the terminal was left with once the demo ended.
    std::string sttyAfter() {
        // The shell writes this file after the demo has ended, so it can be missing or empty for a
        // moment. Gives up after 100 * 50 ms = 5 s and returns an empty string, which restored()
        // rejects.
        for (int i = 0; i < 100 && slurp(sttyFile).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return slurp(sttyFile);
    }

    std::string pidFile, sttyFile;

private:
    std::string socket_;
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself. It comes before the first Pane is built.
#define REQUIRE_TMUX()                                                                      \
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed: the terminal front-end is not " \
                                     "tried in a real terminal"

// stty -a puts a minus before a setting that is off, so the leading space keeps -icanon and -echo
// from matching. The space after echo keeps out longer names such as echoe.
bool restored(const std::string& stty) {
    return stty.find(" icanon") != std::string::npos && stty.find(" echo ") != std::string::npos &&
           stty.find("susp = ^Z") != std::string::npos;
}

TEST(TerminalInTmux, MenuMessageBoxAndKeysThenTheLastScreenStays) {
    REQUIRE_TMUX();
    Pane pane("", 80, 25);
    ASSERT_TRUE(pane.waitFor("Last key: 0000")) << pane.screen();
    auto rows = pane.rows();
    ASSERT_GE(rows.size(), 25u);
    // Rows and columns count from 0 here: this is screen row 5, from column 11.
    EXPECT_EQ(rows[4].substr(10, 12), "Show message");
    EXPECT_NE(rows[24].find("ENTER Choose   ESC Quit"), std::string::npos);

    pane.keys("Enter");
    ASSERT_TRUE(pane.waitFor("Hello from the demo.")) << pane.screen();
    pane.keys("Enter");
    // The box must be gone before the next key is sent, or that key would go to the box instead of
    // the menu.
    ASSERT_TRUE(pane.waitUntil([](const std::string& s) {
        return s.find("Hello") == std::string::npos;
    })) << pane.screen();

    // The codes all differ, so waitFor cannot be satisfied by the text left from the key before.
    const std::pair<const char*, const char*> keys[] = {
        {"Down", "5000"},  {"Up", "4800"},   {"Left", "4B00"}, {"Right", "4D00"}, {"PPage", "4900"},
        {"NPage", "5100"}, {"Home", "4700"}, {"End", "4F00"},  {"F1", "3B00"},    {"F2", "3C00"},
        {"F3", "3D00"},    {"F4", "3E00"},   {"F5", "3F00"},   {"F6", "4000"},    {"F7", "4100"},
        {"F8", "4200"},    {"F9", "4300"},   {"F10", "4400"},  {"Tab", "0F09"},   {"y", "1579"},
        {"7", "0837"},     {"Q", "1051"},
    };
    for (const auto& [name, code] : keys) {
        pane.keys(name);
        EXPECT_TRUE(pane.waitFor(std::string("Last key: ") + code)) << name << "\n"
                                                                    << pane.screen();
    }

    pane.keys("Escape");
    ASSERT_TRUE(pane.waitFor("[exit 0]")) << pane.screen();
    rows = pane.rows();
    EXPECT_EQ(rows[1].substr(2, 29), "Thank you for using the demo.");
    EXPECT_EQ(rows[3], "[exit 0]");  // the program's two line feeds: below the box
    EXPECT_TRUE(restored(pane.sttyAfter())) << pane.sttyAfter();
}

TEST(TerminalInTmux, ScriptTypesFirstThenTheKeyboardTakesOver) {
    REQUIRE_TMUX();
    Pane pane("--keys 'DOWN DOWN'", 80, 25);
    // The third item, Quit, highlighted: grey background.
    ASSERT_TRUE(pane.waitUntil([&](const std::string&) {
        // -e keeps the colour sequences in the capture. The last grey background set before Quit
        // must come after "Long task", the item above it; otherwise the grey belongs to an earlier
        // item. If "Long task" is not found, rfind gives npos and the comparison fails.
        const std::string coloured = pane.tmux("capture-pane -e -p -t t");
        const size_t quit = coloured.find(" Quit ");
        return quit != std::string::npos && coloured.rfind("[47m", quit) != std::string::npos &&
               coloured.rfind("[47m", quit) > coloured.rfind("Long task", quit);
    })) << pane.tmux("capture-pane -e -p -t t");
    pane.keys("Enter");
    EXPECT_TRUE(pane.waitFor("[exit 0]")) << pane.screen();
}

TEST(TerminalInTmux, LongWorkIsShownAsItRunsAndTakesF10) {
    REQUIRE_TMUX();
    Pane pane("", 80, 25);
    ASSERT_TRUE(pane.waitFor("Last key: 0000")) << pane.screen();
    pane.keys("Down");
    ASSERT_TRUE(pane.waitFor("Last key: 5000")) << pane.screen();
    pane.keys("Enter");
    // 100 steps of 50 ms at the wall clock's pace: the screen follows them.
    ASSERT_TRUE(pane.waitFor("Step  1")) << pane.screen();
    ASSERT_TRUE(pane.waitFor("Step  2")) << pane.screen();
    // The whole task takes about 5 s, so it must still be running here for F10 to have something
    // to abort.
    EXPECT_EQ(pane.screen().find("Task done"), std::string::npos);
    pane.keys("F10");
    ASSERT_TRUE(pane.waitFor("Aborted at step")) << pane.screen();
    // Enter answers the message box, and Escape then leaves the menu behind it.
    pane.keys("Enter");
    pane.keys("Escape");
    EXPECT_TRUE(pane.waitFor("[exit 0]")) << pane.screen();
}

TEST(TerminalInTmux, TooSmallTerminalSaysSoWaitsForAResizeAndEndsOnQ) {
    REQUIRE_TMUX();
    Pane pane("", 60, 20);
    ASSERT_TRUE(pane.waitFor("needs a terminal of at least 80 x 25")) << pane.screen();
    EXPECT_NE(pane.screen().find("This one is 60 x 20"), std::string::npos) << pane.screen();
    pane.tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(pane.waitFor("Last key: 0000")) << pane.screen();
    // One column short is enough to bring the notice back, this time in the middle of a run.
    pane.tmux("resize-window -t t -x 79 -y 25");
    ASSERT_TRUE(pane.waitFor("This one is 79 x 25")) << pane.screen();
    pane.keys("q");
    // Status 4 is also what demo_run_test.cpp expects when there is no terminal.
    ASSERT_TRUE(pane.waitFor("[exit 4]")) << pane.screen();
    EXPECT_NE(pane.screen().find("txvetra: ended: the terminal is smaller than 80 x 25"),
              std::string::npos)
        << pane.screen();
    EXPECT_TRUE(restored(pane.sttyAfter())) << pane.sttyAfter();
}

TEST(TerminalInTmux, SignalsRestoreTheTerminalAndSayWhy) {
    REQUIRE_TMUX();
    struct Case {
        const char* how;
        const char* reason;
        const char* exit;
    };
    // The shell reports 128 plus the signal number: SIGINT is 2, SIGTERM 15 and SIGHUP 1, giving
    // 130, 143 and 129.
    for (const Case& c : {Case{"C-c", "interrupted (SIGINT)", "[exit 130]"},
                          Case{"TERM", "terminated (SIGTERM)", "[exit 143]"},
                          Case{"HUP", "the terminal hung up (SIGHUP)", "[exit 129]"}}) {
        Pane pane("", 80, 25);
        ASSERT_TRUE(pane.waitFor("Last key: 0000")) << c.how << "\n" << pane.screen();
        // C-c is typed into the pane like any key, while the other two go by kill to the recorded
        // pid. That file exists by now, as it is written before the demo starts and the menu has
        // already been seen.
        if (std::string(c.how) == "C-c")
            pane.keys("C-c");
        else
            run(std::string("kill -") + c.how + " $(cat '" + pane.pidFile + "')");
        ASSERT_TRUE(pane.waitFor(c.exit)) << c.how << "\n" << pane.screen();
        EXPECT_NE(pane.screen().find(c.reason), std::string::npos) << pane.screen();
        EXPECT_TRUE(restored(pane.sttyAfter())) << c.how << "\n" << pane.sttyAfter();
    }
}

}  // namespace
