// Whole runs of the demo program as a child process: headless with a key
// script and a snapshot file, and the refusal to run without a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DemoRun {
    int status = -1;
    std::string out, err;
    std::vector<std::string> snapshot;  // lines of the snapshot file
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Runs the demo with the arguments (already quoted for the shell).
DemoRun runDemo(const std::string& args, const std::string& stdinFrom = "/dev/null") {
    const std::string dir = ::testing::TempDir();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string out = dir + name + ".out", err = dir + name + ".err",
                      snap = dir + name + ".snap";
    std::remove(snap.c_str());
    const std::string cmd = std::string("'") + TXVETRA_DEMO_BIN + "' " + args + " --snapshot '" +
                            snap + "' <" + stdinFrom + " >'" + out + "' 2>'" + err + "'";
    DemoRun r;
    const int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    r.snapshot = lines(slurp(snap));
    return r;
}

// Row y (1-25) of snapshot n (from 1): its characters, and its attributes as
// hex digits two per cell.
std::string chars(const DemoRun& r, int n, int y) { return r.snapshot.at(size_t(n - 1) * 51 + y); }
std::string attrs(const DemoRun& r, int n, int y) {
    return r.snapshot.at(size_t(n - 1) * 51 + 25 + y);
}
std::string cellAttr(const DemoRun& r, int n, int x, int y) {
    return attrs(r, n, y).substr(size_t(x - 1) * 2, 2);
}

TEST(DemoHeadless, ScriptDrivesMenuMessageBoxAndTimedAbort) {
    const DemoRun r = runDemo(
        "--headless --keys 'ENTER SNAP ENTER DOWN ENTER @3:F10 SNAP ENTER ESC'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\n\n");
    ASSERT_EQ(r.snapshot.size(), 3u * 51);

    // 1: the message box over the menu, waiting for its key.
    EXPECT_EQ(r.snapshot[0], "--- snapshot 1 t=0.00");
    EXPECT_EQ(chars(r, 1, 13).substr(21, 20), "Hello from the demo.");
    EXPECT_EQ(cellAttr(r, 1, 22, 13), "4f");
    EXPECT_EQ(chars(r, 1, 5).substr(10, 12), "Show message");
    EXPECT_EQ(cellAttr(r, 1, 11, 5), "70");  // the highlighted item

    // 2: F10 pressed at 3 s in the middle of the task (50 ms a step).
    EXPECT_EQ(r.snapshot[51], "--- snapshot 2 t=3.00");
    EXPECT_EQ(chars(r, 2, 14).substr(21, 18), "Aborted at step 60");
    EXPECT_EQ(cellAttr(r, 2, 11, 6), "70");  // "Long task" chosen

    // 3: the last screen, appended as the program ended.
    EXPECT_EQ(r.snapshot[102], "--- snapshot 3 t=3.00");
    EXPECT_EQ(chars(r, 3, 2).substr(2, 29), "Thank you for using the demo.");
    EXPECT_EQ(cellAttr(r, 3, 3, 2), "39");
    EXPECT_EQ(chars(r, 3, 10), std::string(80, ' '));
}

// Column (1-based) where text starts in row y of snapshot n, 0 if it is not
// there; the row is UTF-8, so columns are counted in characters.
int columnOf(const DemoRun& r, int n, int y, const std::string& text) {
    const std::string row = chars(r, n, y);
    const size_t at = row.find(text);
    if (at == std::string::npos) return 0;
    int col = 1;
    for (size_t i = 0; i < at; ++i)
        if ((uint8_t(row[i]) & 0xC0) != 0x80) ++col;
    return col;
}

// Row (1-25) of snapshot n whose characters hold text, 0 if none does.
int rowWith(const DemoRun& r, int n, const std::string& text) {
    for (int y = 1; y <= 25; ++y)
        if (chars(r, n, y).find(text) != std::string::npos) return y;
    return 0;
}

TEST(DemoHeadless, ScriptDrivesTheToolkitsMenuBoxAndMessageBox) {
    const DemoRun r = runDemo(
        "--toolkit --headless --keys 'DOWN SNAP ENTER SNAP TAB ENTER SNAP ESC'");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.snapshot.size(), 4u * 51);

    // 1: the menu with its bar (colour 2) moved down to the second item.
    const int quick = rowWith(r, 1, "Quick look"), longLook = rowWith(r, 1, "Long look");
    ASSERT_GT(quick, 0);
    ASSERT_EQ(longLook, quick + 1);
    const int col = columnOf(r, 1, longLook, "Long look");
    ASSERT_GT(col, 0);
    EXPECT_EQ(cellAttr(r, 1, col, longLook), "20");
    EXPECT_EQ(cellAttr(r, 1, col, quick), "30");

    // 2: the question over the menu, Yes highlighted (yellow on green), No not.
    const int msg = rowWith(r, 2, "Take this look now?");
    ASSERT_GT(msg, 0);
    EXPECT_EQ(cellAttr(r, 2, columnOf(r, 2, msg, "Take"), msg), "71");
    const int buttons = rowWith(r, 2, "Yes");
    ASSERT_GT(buttons, msg);
    EXPECT_EQ(columnOf(r, 2, buttons, "Yes"), 33);
    EXPECT_EQ(cellAttr(r, 2, 33, buttons), "2e");
    EXPECT_EQ(columnOf(r, 2, buttons, "No "), 45);
    EXPECT_EQ(cellAttr(r, 2, 45, buttons), "20");

    // 3: TAB moved to No, ENTER answered it (3), and the menu is back.
    EXPECT_GT(rowWith(r, 3, "Item 1, answer 3"), 0);
    EXPECT_EQ(rowWith(r, 3, "Take this look now?"), 0);
    EXPECT_EQ(cellAttr(r, 3, col, quick), "20");

    EXPECT_GT(rowWith(r, 4, "Thank you for using the demo."), 0);
}

TEST(DemoHeadless, ScriptRunningOutWhileTheProgramWaitsEndsWithStatus3) {
    const DemoRun r = runDemo("--headless --keys 'DOWN'");
    EXPECT_EQ(r.status, 3) << r.err;
    ASSERT_EQ(r.snapshot.size(), 51u);
    EXPECT_EQ(chars(r, 1, 10).substr(9, 14), "Last key: 5000");
    EXPECT_EQ(cellAttr(r, 1, 11, 6), "70");
}

TEST(DemoHeadless, BadKeyScriptIsABadCommandLine) {
    const DemoRun r = runDemo("--headless --keys 'ENTER PRESS'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\"PRESS\""), std::string::npos) << r.err;
}

TEST(DemoTerminal, NoTerminalIsRefusedWithAClearMessage) {
    const DemoRun r = runDemo("");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("not a terminal"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

}  // namespace
