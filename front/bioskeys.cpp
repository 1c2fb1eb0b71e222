#include "front/bioskeys.h"

#include <cctype>
#include <string>

namespace front {

namespace {

// Scan code of the key that types each printable ASCII character, 0x20 to
// 0x7E, on the US layout.
constexpr uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

struct Named {
    const char* name;
    Keystroke key;
};

constexpr Named kNames[] = {
    {"ENTER", kKeyEnter}, {"ESC", kKeyEsc},   {"TAB", kKeyTab},   {"UP", kKeyUp},
    {"DOWN", kKeyDown},   {"LEFT", kKeyLeft}, {"RIGHT", kKeyRight}, {"PGUP", kKeyPgUp},
    {"PGDN", kKeyPgDn},   {"HOME", kKeyHome}, {"END", kKeyEnd},
};

}  // namespace

Keystroke asciiKeystroke(uint8_t c) {
    switch (c) {
    case 0x09: return kKeyTab;
    case 0x0D:
    case 0x0A: return kKeyEnter;  // a terminal's Enter, with or without CR translation
    case 0x1B: return kKeyEsc;
    case 0x08:
    case 0x7F: return kKeyBackspace;
    default: break;
    }
    if (c >= 0x20 && c <= 0x7E) return Keystroke(kPrintableScan[c - 0x20] << 8 | c);
    if (c >= 0x01 && c <= 0x1A) {
        // Ctrl+letter: the letter's key with the control code.
        return Keystroke(kPrintableScan['a' + c - 1 - 0x20] << 8 | c);
    }
    return 0;
}

Keystroke namedKeystroke(std::string_view name) {
    std::string up;
    for (char c : name) up += char(std::toupper(static_cast<unsigned char>(c)));
    for (const Named& n : kNames)
        if (up == n.name) return n.key;
    if (up.size() >= 2 && up.size() <= 3 && up[0] == 'F') {
        int n = 0;
        for (size_t i = 1; i < up.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(up[i]))) return 0;
            n = n * 10 + (up[i] - '0');
        }
        if (up[1] != '0' && n >= 1 && n <= 10) return functionKey(n);
    }
    return 0;
}

}  // namespace front
