/*
 * Turns the text of a key script into a list of tokens. The parser splits at white space, takes an
 * optional time off the front of each word, and hands the rest to one routine that serves timed
 * and untimed tokens alike. The first bad word stops the parse, with the tokens before it left in
 * the output list.
 */
#include "front/keyscript.h"

#include <cctype>

namespace front {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool parseUntimed(const std::string& word, ScriptToken& t) {
    if (word == "SNAP" || word == "snap") {
        t.kind = ScriptToken::Kind::kSnap;
        return true;
    }
    t.kind = ScriptToken::Kind::kKey;
    // A letter or digit keeps its case, so q and Q are different keystrokes.
    if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0]))) {
        t.key = asciiKeystroke(uint8_t(word[0]));
        return true;
    }
    t.key = namedKeystroke(word);
    return t.key != 0;
}

// SECONDS: digits with an optional fraction ("12", "1.5", ".25"), read
// exactly to the nanosecond so that "0.1" means 100,000,000 ns and not a
// binary neighbour of it.
bool parseSeconds(const std::string& s, uint64_t& ns) {
    constexpr uint64_t kMaxSeconds = 10ull * 365 * 24 * 3600;  // ten years: far beyond any run
    uint64_t whole = 0, frac = 0, scale = 1000000000ull;
    size_t i = 0;
    bool digits = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        whole = whole * 10 + uint64_t(s[i] - '0');
        // Checked at each digit, so that neither whole nor its product with 1,000,000,000 below
        // can overflow, however long the number is.
        if (whole > kMaxSeconds) return false;
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
            // For "1.25" the digits add 200,000,000 and 50,000,000; digits after the ninth are
            // accepted but add nothing.
            if (scale > 1) {
                scale /= 10;
                frac += uint64_t(s[i] - '0') * scale;
            }
            digits = true;
        }
    }
    // Refuses a lone "." and leftovers such as the x in "5x".
    if (!digits || i != s.size()) return false;
    ns = whole * 1000000000ull + frac;
    return true;
}

}  // namespace

bool parseKeyScript(const std::string& script, std::vector<ScriptToken>& out, std::string& error) {
    out.clear();
    size_t i = 0;
    while (i < script.size()) {
        if (isSpace(script[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < script.size() && !isSpace(script[end])) ++end;
        ScriptToken t;
        t.text = script.substr(i, end - i);
        i = end;
        bool ok;
        if (t.text[0] == '@') {
            const size_t colon = t.text.find(':');
            // The npos test comes first because substr needs a real position. "@1.5:F1" splits
            // into "1.5" and "F1".
            ok = colon != std::string::npos &&
                 parseSeconds(t.text.substr(1, colon - 1), t.atNs) &&
                 parseUntimed(t.text.substr(colon + 1), t);
            t.timed = true;
        } else {
            ok = parseUntimed(t.text, t);
        }
        if (!ok) {
            error = "--keys: bad token \"" + t.text + "\"";
            return false;
        }
        out.push_back(std::move(t));
    }
    return true;
}

}  // namespace front
