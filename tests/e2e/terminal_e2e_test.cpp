// The program in a real terminal: tmux runs it on the demo bench, the test
// types as a person would and reads the pane back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace {

// Output of a shell command.
std::string shell(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Tmux {
public:
    explicit Tmux(const std::string& command) : socket_("txvetra-e2e-" + std::to_string(getpid())) {
        run("-f /dev/null new-session -d -x 80 -y 25 -s main " + quoted(command));
    }
    ~Tmux() { run("kill-server"); }

    std::string pane() { return run("capture-pane -p -t main"); }
    void keys(const std::string& k) { run("send-keys -t main " + k); }

    // Waits until the pane shows the text; the pane as it stands then.
    std::string waitFor(const std::string& text, int nSeconds = 120) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
        std::string p;
        while (std::chrono::steady_clock::now() < deadline) {
            p = pane();
            if (p.find(text) != std::string::npos) return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the terminal never showed \"" << text << "\"; it shows:\n" << p;
        return p;
    }

private:
    std::string run(const std::string& args) {
        return shell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
    }
    std::string socket_;
};

TEST(Terminal, DisclaimerConfigurationQuickTestAndQuitOnTheDemoBench) {
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";

    e2e::ScratchDir dir;
    // The fast clock keeps the quick test short; the shell stays to show
    // the closing screen and the exit status.
    Tmux tmux("cd " + quoted(dir.path().string()) + " && " + quoted(TXVETRA_BIN) +
              " --time fast; echo \"EXITED:$?\"; sleep 120");

    tmux.waitFor("D I S C L A I M E R");
    EXPECT_NE(tmux.waitFor("Accept").find("Exit"), std::string::npos);
    tmux.keys("Enter");

    const std::string config = tmux.waitFor("HDD System Configuration");
    EXPECT_NE(config.find("TX-IDE Vetra Disk Check Tool (TXVetra Tool) Version 2.50"),
              std::string::npos);
    EXPECT_NE(config.find("->Drive "), std::string::npos) << config;
    EXPECT_NE(config.find("NON-TAMBRIX HDD"), std::string::npos) << config;
    EXPECT_NE(config.find("Select Test"), std::string::npos);

    tmux.keys("Enter");
    tmux.waitFor("Quick Test");
    tmux.keys("Enter");
    tmux.waitFor("Dont Save");
    tmux.keys("Enter");
    // With the fast clock the test is over within moments: back at the menu
    // once the supported drives show a result.
    const std::string after = tmux.waitFor("    Q       ");
    EXPECT_TRUE(after.find("    Q       PASS") != std::string::npos ||
                after.find("    Q       FAIL") != std::string::npos)
        << after;

    tmux.waitFor("Read Results from Drive");
    tmux.keys("Escape");
    tmux.waitFor("Are you sure you want to quit?");
    tmux.keys("Enter");
    const std::string closing = tmux.waitFor("EXITED:");
    EXPECT_NE(closing.find("Thank you for using TXVETRA."), std::string::npos) << closing;
    EXPECT_NE(closing.find("EXITED:0"), std::string::npos) << closing;
}

}  // namespace
