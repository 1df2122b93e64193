// Key strings as the keyboard stream delivers them, for typing in tests.
#pragma once

#include <string>

namespace zelpa_test {

inline const std::string ESC = "\x1b\x1b"; // the ESC key
inline std::string ctrl(char c) {
    return std::string(1, static_cast<char>(c & 0x1F));
}
inline std::string meta(const std::string &key) {
    return ESC + key;
}
inline std::string ctlx(const std::string &key) {
    return "\x18" + key;
}
inline const std::string ENTER = "\n";
inline const std::string LINE_FEED = "\x11\n"; // ^Q ^J: a line feed into a reply
inline const std::string UP = "\x1b[A", DOWN = "\x1b[B", RIGHT = "\x1b[C", LEFT = "\x1b[D";
// The keypad in the keyboard stream; with_ctrl and with_alt modify one.
inline const std::string HOME = "\x1b[H", END = "\x1b[F", INSERT = "\x1b[2", DELETE = "\x1b[3",
                         PGUP = "\x1b[5", PGDN = "\x1b[6", F1 = "\x1b[P", BACKSPACE = "\x7f";
inline std::string with_ctrl(const std::string &key) {
    return "\x1b[^" + key.substr(2);
}
inline std::string with_alt(const std::string &key) {
    return ESC + key;
}
// A bracketed paste of text without ESC, as the keyboard stream carries it.
inline std::string pasted(const std::string &text) {
    return "\x1b[<" + text + "\x1b[>";
}

} // namespace zelpa_test
