/*
 * Checks the parser that turns a key script, a string of tokens separated by white space, into a
 * list of ScriptTokens. A token is a key name, a single character or SNAP, and an @seconds: prefix
 * ties it to a moment. The tests compare keystroke codes, times in nanoseconds and token order,
 * and look for the offending token in the error text.
 */
#include "front/keyscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using front::ScriptToken;

TEST(KeyScript, TokensBecomeKeystrokesWithTheirScanCodes) {
    struct Case {
        const char* token;
        uint16_t key;
    };
    // The name enter gives the same key as ENTER, while single characters keep their case: y and Y
    // share scan code 0x15 and differ in the low byte.
    const Case cases[] = {
        {"ENTER", 0x1C0D}, {"ESC", 0x011B},   {"TAB", 0x0F09},  {"UP", 0x4800},
        {"DOWN", 0x5000},  {"LEFT", 0x4B00},  {"RIGHT", 0x4D00}, {"PGUP", 0x4900},
        {"PGDN", 0x5100},  {"HOME", 0x4700},  {"END", 0x4F00},  {"F1", 0x3B00},
        {"F2", 0x3C00},    {"F4", 0x3E00},    {"F9", 0x4300},   {"F10", 0x4400},
        {"y", 0x1579},     {"Y", 0x1559},     {"n", 0x316E},    {"q", 0x1071},
        {"1", 0x0231},     {"0", 0x0B30},     {"enter", 0x1C0D},
    };
    for (const Case& c : cases) {
        std::vector<ScriptToken> t;
        std::string error;
        ASSERT_TRUE(front::parseKeyScript(c.token, t, error)) << c.token << ": " << error;
        ASSERT_EQ(t.size(), 1u) << c.token;
        EXPECT_EQ(t[0].kind, ScriptToken::Kind::kKey) << c.token;
        EXPECT_EQ(t[0].key, c.key) << c.token;
        EXPECT_FALSE(t[0].timed) << c.token;
    }
}

TEST(KeyScript, TimedTokensAndSnapshotsInOrder) {
    std::vector<ScriptToken> t;
    std::string error;
    ASSERT_TRUE(front::parseKeyScript("  ENTER\tSNAP\n@12:F10 @0.1:SNAP @.25:y @3.000000001:ESC ",
                                      t, error))
        << error;
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].key, 0x1C0D);
    EXPECT_EQ(t[1].kind, ScriptToken::Kind::kSnap);
    EXPECT_FALSE(t[1].timed);
    EXPECT_TRUE(t[2].timed);
    EXPECT_EQ(t[2].atNs, 12000000000ull);
    EXPECT_EQ(t[2].key, 0x4400);
    EXPECT_EQ(t[3].kind, ScriptToken::Kind::kSnap);
    EXPECT_EQ(t[3].atNs, 100000000ull);  // exactly, not a binary neighbour of 0.1
    EXPECT_EQ(t[4].atNs, 250000000ull);
    EXPECT_EQ(t[4].key, 0x1579);
    // The ninth decimal place is one nanosecond, so 3.000000001 s is 3 * 10^9 + 1.
    EXPECT_EQ(t[5].atNs, 3000000001ull);
}

TEST(KeyScript, EmptyScriptHasNoTokens) {
    // Starts with a leftover token to show that the parser clears the vector even when the script
    // adds nothing.
    std::vector<ScriptToken> t{ScriptToken{}};
    std::string error;
    EXPECT_TRUE(front::parseKeyScript(" \t\n", t, error));
    EXPECT_TRUE(t.empty());
}

TEST(KeyScript, BadTokenIsNamedInTheError) {
    // Near misses, such as function keys out of range or with a leading zero, and times without
    // digits, without a key or with two dots. The last one is about 10^23 ns, far beyond the 1.8 *
    // 10^19 that 64 bits hold.
    for (const char* bad : {"ENTR", "F11", "F0", "F01", "ab", "-", "@", "@5", "@:ENTER", "@x:ENTER",
                            "@5:", "@5:FOO", "@1.2.3:ESC", "@-1:ESC", "@5:@6:ESC",
                            "@99999999999999:ESC"}) {
        std::vector<ScriptToken> t;
        std::string error;
        EXPECT_FALSE(front::parseKeyScript(std::string("ENTER ") + bad + " ESC", t, error)) << bad;
        // The whole token must be quoted, prefix included: "@5:FOO", not just FOO.
        EXPECT_NE(error.find(std::string("\"") + bad + "\""), std::string::npos)
            << bad << ": " << error;
    }
}

}  // namespace
