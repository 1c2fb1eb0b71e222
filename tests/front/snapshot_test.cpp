/*
 * Checks the text form of a PC text screen: the glyph of each character byte, the layout
 * formatSnapshot produces, and the file SnapshotFile writes. The video buffer holds 25 rows of 80
 * cells, two bytes a cell, character first and attribute second. It becomes a header line, 25
 * lines of characters in UTF-8 and 25 lines of attributes in hex.
 */
#include "front/snapshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/cp437.h"

namespace {

TEST(Cp437, BytesShowAsTheirPcGlyphs) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "},  {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x0F, "☼"}, {0x10, "►"},
        {0x1B, "←"},  {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"},
        {0x80, "Ç"},  {0x9B, "¢"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"},
        {0xC9, "╔"},  {0xDA, "┌"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"}, {0xE1, "ß"},
        {0xE3, "π"},  {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_STREQ(front::cp437Utf8(c.byte), c.utf8) << int(c.byte);
    // Every byte has a printable glyph: no control character reaches a terminal.
    for (int b = 0; b < 256; ++b) {
        const char32_t u = front::cp437ToUnicode(uint8_t(b));
        // Rules out the controls below 0x20, DEL and the range 0x80 to 0x9F. U+00A0, shown for
        // byte 0xFF, lies just past that range and passes.
        EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << b;
    }
}

TEST(Snapshot, FiftyOneLinesOfHeaderCharactersAndHexAttributes) {
    uint8_t video[4000];
    for (int i = 0; i < 2000; ++i) {
        video[i * 2] = ' ';
        video[i * 2 + 1] = 0x07;
    }
    const uint8_t row1[] = {'O', 'K', 0xC4, 0x00, 0xDB};
    for (int i = 0; i < 5; ++i) video[i * 2] = row1[i];
    video[1] = 0xAF;
    // The last cell, row 25 and column 80, has index 24 * 80 + 79 = 1999, so its bytes are 3998
    // and 3999.
    video[(24 * 80 + 79) * 2] = 'z';
    video[(24 * 80 + 79) * 2 + 1] = 0x4E;

    const std::string s = front::formatSnapshot(7, 12345678901ull, video);
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(s.back(), '\n');
    EXPECT_EQ(lines[0], "--- snapshot 7 t=12.34");  // hundredths cut, not rounded
    // The zero byte shows as a space; these five cells and 75 blanks make up the 80 columns.
    EXPECT_EQ(lines[1], "OK─ █" + std::string(75, ' '));
    EXPECT_EQ(lines[25], std::string(79, ' ') + "z");
    // The attribute lines follow the 25 character lines, so row 1 is at index 26: af for the first
    // cell, then 79 times 07.
    EXPECT_EQ(lines[26], "af" + [] {
        std::string r;
        for (int i = 1; i < 80; ++i) r += "07";
        return r;
    }());
    // 80 cells of two digits make 160, and the last pair starts at 158.
    EXPECT_EQ(lines[50].size(), 160u);
    EXPECT_EQ(lines[50].substr(158), "4e");
    EXPECT_EQ(front::formatSnapshot(1, 0, video).substr(0, 22), "--- snapshot 1 t=0.00\n");
}

TEST(Snapshot, FileIsEmptiedAtOpenAndNumbersCountFromOne) {
    const std::string path = ::testing::TempDir() + "snapshot_numbers.txt";
    uint8_t video[4000] = {};
    std::string error;
    {
        // Leaves two snapshots in the file. The second open must wipe them and restart the
        // numbering, or the header and the line count below would be wrong.
        front::SnapshotFile f;
        ASSERT_TRUE(f.open(path, error)) << error;
        f.append(video, 0);
        f.append(video, 0);
    }
    front::SnapshotFile f;
    ASSERT_TRUE(f.open(path, error)) << error;
    f.append(video, 2 * 1000000000ull);
    // Closed before the file is read back, so the check does not depend on how much append has
    // written out by then.
    f.close();
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "--- snapshot 1 t=2.00");
    // Starts at 1 for the header line already read.
    int lines = 1;
    for (std::string l; std::getline(in, l);) ++lines;
    EXPECT_EQ(lines, 51);
}

TEST(Snapshot, UncreatableFileIsNamedInTheError) {
    front::SnapshotFile f;
    std::string error;
    EXPECT_FALSE(f.open("/nonexistent-dir/snap.txt", error));
    EXPECT_NE(error.find("/nonexistent-dir/snap.txt"), std::string::npos) << error;
}

}  // namespace
