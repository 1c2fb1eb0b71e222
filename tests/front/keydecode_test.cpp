/*
 * Checks how raw terminal input bytes become 16-bit keystrokes, scan code in the high byte and
 * character in the low one. The tests feed bytes together with a time in milliseconds, let pending
 * input settle through expire, and pop what came out. The table test does all of that in one go
 * through decode; the others drive a decoder by hand, because they look at what happens between
 * two feeds or at a sequence added beforehand. The times are plain numbers passed in, so no test
 * has to sleep.
 */
#include "front/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using front::KeyDecoder;
using front::Keystroke;

// Empties the decoder's queue, so a second call returns just the keys decoded since the first.
std::vector<Keystroke> drain(KeyDecoder& d) {
    std::vector<Keystroke> keys;
    Keystroke k;
    while (d.pop(k)) keys.push_back(k);
    return keys;
}

// Bytes fed at once, then given all the time they need to settle.
std::vector<Keystroke> decode(const std::string& bytes) {
    KeyDecoder d;
    d.feed(bytes.data(), bytes.size(), 1000);
    // Without this step the table's lone ESC would still be pending, as it could be the start of a
    // sequence.
    d.expire(1000 + KeyDecoder::kSequenceDelayMs);
    return drain(d);
}

// The name labels a failure, since many of the byte strings are unprintable.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<Keystroke> keys;
};

TEST(KeyDecoder, TerminalFormsOfEveryKeyGiveTheBiosKeystroke) {
    // One key has one code whatever form the terminal sends: Home comes in four forms here, all
    // giving 0x4700. An empty key list means the bytes must be swallowed whole, with no tail typed
    // as characters. The UTF-8 case splits its literal because \xA9a would be read as a single hex
    // escape.
    const Case cases[] = {
        {"enter as CR", "\r", {0x1C0D}},
        {"enter as LF", "\n", {0x1C0D}},
        {"tab", "\t", {0x0F09}},
        {"lone esc", "\x1B", {0x011B}},
        {"backspace DEL", "\x7F", {0x0E08}},
        {"lower-case letter", "y", {0x1579}},
        {"upper-case letter keeps the key's scan code", "Y", {0x1559}},
        {"digits", "10", {0x0231, 0x0B30}},
        {"ctrl+a", "\x01", {0x1E01}},
        {"up csi", "\x1B[A", {0x4800}},
        {"down csi", "\x1B[B", {0x5000}},
        {"right csi", "\x1B[C", {0x4D00}},
        {"left csi", "\x1B[D", {0x4B00}},
        {"up ss3 (keypad mode)", "\x1BOA", {0x4800}},
        {"left ss3", "\x1BOD", {0x4B00}},
        {"ctrl+up modifier ignored", "\x1B[1;5A", {0x4800}},
        {"home csi H", "\x1B[H", {0x4700}},
        {"home ss3", "\x1BOH", {0x4700}},
        {"home vt220", "\x1B[1~", {0x4700}},
        {"home rxvt", "\x1B[7~", {0x4700}},
        {"end csi F", "\x1B[F", {0x4F00}},
        {"end vt220", "\x1B[4~", {0x4F00}},
        {"end rxvt", "\x1B[8~", {0x4F00}},
        {"page up", "\x1B[5~", {0x4900}},
        {"page down", "\x1B[6~", {0x5100}},
        {"f1 xterm", "\x1BOP", {0x3B00}},
        {"f2 xterm", "\x1BOQ", {0x3C00}},
        {"f3 xterm", "\x1BOR", {0x3D00}},
        {"f4 xterm", "\x1BOS", {0x3E00}},
        {"f1 vt220", "\x1B[11~", {0x3B00}},
        {"f4 vt220", "\x1B[14~", {0x3E00}},
        {"f1 linux console", "\x1B[[A", {0x3B00}},
        {"f5 linux console", "\x1B[[E", {0x3F00}},
        {"f5", "\x1B[15~", {0x3F00}},
        {"f6 skips 16", "\x1B[17~", {0x4000}},
        {"f9", "\x1B[20~", {0x4300}},
        {"f10", "\x1B[21~", {0x4400}},
        {"shift+f10 modifier ignored", "\x1B[21;2~", {0x4400}},
        {"f1 with modifier", "\x1B[1;2P", {0x3B00}},
        {"keys back to back", "\x1B[B\x1B[B\r", {0x5000, 0x5000, 0x1C0D}},
        {"esc esc is two escapes", "\x1B\x1B", {0x011B, 0x011B}},
        {"esc then a letter is esc and the letter", "\x1Bq", {0x011B, 0x1071}},
        {"unknown sequence types nothing", "\x1B[99~x", {0x2D78}},
        {"device report is no key", "\x1B[?1;2c", {}},
        {"utf-8 letter types nothing", "\xC3\xA9" "a", {0x1E61}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
    const std::string seq = "\x1B[21~";
    // Tries cuts 1 to 4 of the five bytes. The first part must give no key but leave a deadline
    // running; the rest comes 10 ms later, so even a lone ESC has to wait longer than that.
    // Afterwards -1 says that nothing is pending.
    for (size_t cut = 1; cut < seq.size(); ++cut) {
        KeyDecoder d;
        d.feed(seq.data(), cut, 1000);
        EXPECT_TRUE(drain(d).empty()) << "cut " << cut;
        EXPECT_GE(d.msUntilExpiry(1000), 0);
        d.feed(seq.data() + cut, seq.size() - cut, 1010);
        EXPECT_EQ(drain(d), std::vector<Keystroke>{0x4400}) << "cut " << cut;
        EXPECT_EQ(d.msUntilExpiry(1010), -1);
    }
}

TEST(KeyDecoder, LoneEscSettlesOnlyAfterTheDelay) {
    KeyDecoder d;
    d.feed("\x1B", 1, 1000);
    EXPECT_EQ(d.msUntilExpiry(1000), int(KeyDecoder::kEscDelayMs));
    d.expire(1000 + KeyDecoder::kEscDelayMs - 1);
    EXPECT_TRUE(drain(d).empty());
    d.expire(1000 + KeyDecoder::kEscDelayMs);
    EXPECT_EQ(drain(d), std::vector<Keystroke>{0x011B});

    // Bytes that come after the delay start a new key.
    d.feed("\x1B", 1, 2000);
    // feed itself settles the overdue ESC before taking the new bytes, with no call to expire: [
    // and A then come out as typed characters instead of as Up.
    d.feed("[A", 2, 2000 + KeyDecoder::kEscDelayMs);
    EXPECT_EQ(drain(d), (std::vector<Keystroke>{0x011B, 0x1A5B, 0x1E41}));
}

TEST(KeyDecoder, UnfinishedSequenceGivenUpIsEscape) {
    KeyDecoder d;
    d.feed("\x1B[1", 3, 1000);
    d.expire(1000 + KeyDecoder::kSequenceDelayMs);
    // The [1 already received is dropped, not typed.
    EXPECT_EQ(drain(d), std::vector<Keystroke>{0x011B});
    EXPECT_EQ(d.msUntilExpiry(2000), -1);
}

TEST(KeyDecoder, SequencesOfTheTerminalDescriptionAreKnown) {
    KeyDecoder d;
    d.addSequence("\x1B[25^", 0x3B00);  // a key the built-in forms do not name
    d.feed("\x1B[25^", 5, 1000);
    // No expire is needed here: the key is ready once its last byte is in.
    EXPECT_EQ(drain(d), std::vector<Keystroke>{0x3B00});
}

}  // namespace
