// Whole runs of the built program: a scratch directory to run it in (report
// files land in the current directory), the run itself with its exit status
// and output, and the snapshot file read back as screens.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "txvetra-e2e-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }
    // A sparse image of `sectors` 512-byte sectors (reads as zeros).
    std::string image(const std::string& name, uint32_t sectors) const {
        const std::string p = file(name);
        std::ofstream(p, std::ios::binary).close();
        fs::resize_file(p, uint64_t(sectors) * 512);
        return p;
    }
    // Names of the files with this extension.
    std::vector<std::string> filesEndingIn(const std::string& ext) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) {
            const std::string n = e.path().filename().string();
            if (n.size() >= ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
                names.push_back(n);
        }
        return names;
    }

private:
    fs::path path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// 512 bytes of sector lba of an image file.
inline std::string sectorOf(const std::string& image, uint32_t lba) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(std::streamoff(lba) * 512);
    std::string s(512, '\0');
    in.read(s.data(), 512);
    return s;
}

// One screen of the snapshot file: 25 rows of 80 cells.
struct Screen {
    int number = 0;
    double seconds = 0;
    std::vector<std::u32string> rows;  // 25 rows of 80 code points
    std::vector<std::string> attrs;    // 25 rows of 160 hex digits

    // Text of row y (1-25), columns x1..x2, as UTF-8.
    std::string text(int y, int x1 = 1, int x2 = 80) const {
        std::string s;
        const std::u32string& r = rows[size_t(y - 1)];
        for (int x = x1; x <= x2 && size_t(x - 1) < r.size(); ++x) appendUtf8(s, r[size_t(x - 1)]);
        return s;
    }
    uint8_t attr(int x, int y) const {
        return uint8_t(std::stoi(attrs[size_t(y - 1)].substr(size_t(x - 1) * 2, 2), nullptr, 16));
    }
    bool attrsAre(int x1, int y1, int x2, int y2, uint8_t a) const {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (attr(x, y) != a) return false;
        return true;
    }
    // Row (1-25) holding the text, 0 if none.
    int rowWith(const std::string& needle) const {
        for (int y = 1; y <= 25; ++y)
            if (text(y).find(needle) != std::string::npos) return y;
        return 0;
    }
    bool has(const std::string& needle) const { return rowWith(needle) != 0; }
    // The whole screen as text, for failure messages.
    std::string dump() const {
        std::string s;
        for (int y = 1; y <= 25; ++y) s += text(y) + "\n";
        return s;
    }

    static void appendUtf8(std::string& s, char32_t c) {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    static std::u32string decodeUtf8(const std::string& s) {
        std::u32string out;
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
            for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
                v = (v << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
            out += v;
            i += size_t(n);
        }
        return out;
    }
};

// Every snapshot of the file, in order.
inline std::vector<Screen> readSnapshots(const std::string& path) {
    std::vector<Screen> screens;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("--- snapshot ", 0) != 0) continue;
        Screen s;
        std::sscanf(line.c_str(), "--- snapshot %d t=%lf", &s.number, &s.seconds);
        for (int y = 0; y < 25 && std::getline(in, line); ++y)
            s.rows.push_back(Screen::decodeUtf8(line));
        for (int y = 0; y < 25 && std::getline(in, line); ++y) s.attrs.push_back(line);
        if (s.rows.size() == 25 && s.attrs.size() == 25) screens.push_back(std::move(s));
    }
    return screens;
}

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out, err;
    std::vector<Screen> screens;
    // The last snapshot (the screen the program ended on); a blank screen
    // when there was none, which the run has already reported.
    const Screen& last() const {
        static const Screen blank = [] {
            Screen s;
            s.rows.assign(25, std::u32string(80, U' '));
            s.attrs.assign(25, std::string(160, '0'));
            return s;
        }();
        return screens.empty() ? blank : screens.back();
    }
};

// Runs TXVETRA_BIN headless in dir with the bench arguments and the key
// script; the snapshots are read back. A run that takes longer than the
// limit is killed and fails the test.
inline RunResult runHeadless(const ScratchDir& dir, const std::vector<std::string>& bench,
                             const std::string& keys, int nLimitSeconds = 300) {
    RunResult r;
    const std::string snap = dir.file("screens.snap");
    std::remove(snap.c_str());
    std::vector<std::string> args = {TXVETRA_BIN, "--headless", "--keys", keys, "--snapshot", snap};
    args.insert(args.end(), bench.begin(), bench.end());
    const std::string outPath = dir.file("stdout.txt"), errPath = dir.file("stderr.txt");

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int ws = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nLimitSeconds);
    for (;;) {
        const pid_t done = waitpid(pid, &ws, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
            ADD_FAILURE() << "txvetra ran longer than " << nLimitSeconds
                          << " s with keys: " << keys;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    r.screens = readSnapshots(snap);
    if (r.screens.empty()) ADD_FAILURE() << "no snapshot; stderr: " << r.err;
    return r;
}

}  // namespace e2e
