// The keyboard stream from terminal bytes, key codes from the stream, and
// key names.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

using namespace zelpa;
using namespace zelpa_test;

namespace {

// Runs translate_keys once over the whole input with a fresh paste flag and ignores the count of
// bytes consumed, so only the produced stream is checked. By default the input counts as complete,
// so an unfinished sequence is emitted at once rather than held back.
std::string translate(const std::string &raw, bool more_may_follow = false) {
    std::string out;
    bool pasting = false;
    translate_keys(raw.data(), raw.size(), more_may_follow, out, pasting);
    return out;
}

// Each case pairs the bytes a terminal sends with the expected keyboard stream. A lone ESC and an
// Alt prefix come out as a doubled ESC. Ctrl on an arrow shows as a caret inside the sequence, and
// Alt on an arrow as a doubled ESC before the plain arrow. Home, End, Delete and PgUp lose their
// trailing tilde, and F5 and back-tab each become one NUL byte.
TEST(ZelpaTranslateKeys, TerminalBytesBecomeTheKeyboardStream) {
    struct {
        const char *what;
        std::string raw, stream;
    } cases[] = {
        {"plain text", "ab", "ab"},
        {"Enter", "\r", "\n"},
        {"Backspace stays DEL", "\x7f", "\x7f"},
        {"lone ESC", "\x1b", "\x1b\x1b"},
        {"Alt+f",
         "\x1b"
         "f",
         "\x1b\x1b"
         "f"},
        {"Up", "\x1b[A", "\x1b[A"},
        {"Left, application mode", "\x1bOD", "\x1b[D"},
        {"Ctrl+Up", "\x1b[1;5A", "\x1b[^A"},
        {"Alt+Up", "\x1b[1;3A", "\x1b\x1b\x1b[A"},
        {"Home, End, Delete, PgUp", "\x1b[1~\x1b[4~\x1b[3~\x1b[5~", "\x1b[H\x1b[F\x1b[3\x1b[5"},
        {"F5 and back-tab", "\x1b[15~\x1b[Z", std::string("\0\0", 2)},
        {"keys around a sequence", "a\x1b[Bb", "a\x1b[Bb"},
        {"control keys pass", "\x01\x13\x11\x1a\x03", "\x01\x13\x11\x1a\x03"},
    };
    // The case description is streamed into the failure message, so a mismatch names its case.
    for (const auto &c : cases)
        EXPECT_EQ(translate(c.raw), c.stream) << c.what;
}

TEST(ZelpaTranslateKeys, WaitsForTheRestOfAnUnfinishedSequence) {
    std::string out;
    bool pasting = false;
    // With more_may_follow set, translate_keys returns the number of bytes it consumed and stops
    // before a sequence that could still be completed. Here "a" is emitted and the count is 1, so
    // the caller keeps "\x1b[1" for the next read. A lone ESC consumes nothing at all.
    EXPECT_EQ(translate_keys("a\x1b[1", 4, true, out, pasting), 1u);
    EXPECT_EQ(out, "a");
    out.clear();
    EXPECT_EQ(translate_keys("\x1b", 1, true, out, pasting), 0u);
    // With more_may_follow false, the same kind of prefix is emitted at once, with its ESC doubled
    // as for an Alt key.
    EXPECT_EQ(translate("\x1b[", false), "\x1b\x1b[");
}

TEST(ZelpaTranslateKeys, BracketedPasteIsTextWhateverItHolds) {
    // Inside bracketed paste, the start marker becomes "\x1b[<" and the end marker "\x1b[>". CR
    // and CRLF both become a newline, and an ESC is doubled so an arrow sequence arrives as text
    // rather than a key. The byte after the end marker is translated normally again.
    EXPECT_EQ(translate("\x1b[200~a\r\nb\rc\x1b[A\x1b[201~x"), "\x1b[<a\nb\nc\x1b\x1b[A\x1b[>x");
    // Across reads: a paste goes on, and its end may arrive in pieces.
    std::string out;
    bool pasting = false;
    const std::string first = "\x1b[200~one\r", second = "two\x1b[20", third = "1~\x1bOA";
    // The paste flag lives across calls, and each return value is erased from the front of
    // pending, so unconsumed bytes wait for the next read. The first read leaves pasting true. The
    // second keeps "\x1b[20" because it could begin the end marker. The third completes
    // "\x1b[201~", clears the flag and turns the application-mode Up into "\x1b[A".
    std::string pending = first;
    pending.erase(0, translate_keys(pending.data(), pending.size(), true, out, pasting));
    EXPECT_TRUE(pasting);
    pending += second;
    pending.erase(0, translate_keys(pending.data(), pending.size(), true, out, pasting));
    EXPECT_EQ(pending, "\x1b[20");
    pending += third;
    pending.erase(0, translate_keys(pending.data(), pending.size(), true, out, pasting));
    EXPECT_FALSE(pasting);
    EXPECT_EQ(out, "\x1b[<one\ntwo\x1b[>\x1b[A");
}

// Fixture around the fake console: fake_start and fake_stop bracket every test. key_of replaces
// the fake input with a stream and rewinds it before asking get_key for one key code from ed.
class ZelpaKeys : public ::testing::Test {
  protected:
    void SetUp() override { fake_start(); }
    void TearDown() override { fake_stop(); }
    int key_of(const std::string &stream) {
        fake.input = stream;
        fake.input_pos = 0;
        return get_key(ed);
    }
};

// Codes are compared as raw numbers, so the encoding itself is pinned. meta("f") and meta("F")
// give the same code, so letter case is folded under Alt. Plain "\x7f" stays 0x7F and combines
// with KEY_META unchanged. The key name goes into the failure message.
TEST_F(ZelpaKeys, StreamBytesBecomeKeyCodes) {
    struct {
        std::string stream;
        int code;
    } cases[] = {
        {meta("f"), 0x246},
        {meta("F"), 0x246},
        {ENTER, 0x14A},
        {"\b", 0x148},
        {UP, 0x841},
        {std::string(1, '\0'), 0x140},
        {"\x7f", 0x7F},
        {meta("\x7f"), KEY_META | 0x7F},
        {meta(ctrl('H')), 0x348},
        {ESC + ESC, KEY_META | KEY_CTRL | '['},
        {"x", 'x'},
        {"\xe9", 0xE9},
    };
    for (const auto &c : cases)
        EXPECT_EQ(key_of(c.stream), c.code) << key_name(c.code);
}

// The keypad as xterm, tmux, screen, rxvt and the Linux console send it.
TEST_F(ZelpaKeys, EveryTerminalsFormOfAKeyGivesItsCode) {
    struct {
        const char *terminal;
        std::string raw;
        const char *key;
    } cases[] = {
        {"xterm, tmux", "\x1b[A", "FNA"},
        {"application keypad", "\x1bOB", "FNB"},
        {"xterm", "\x1b[H", "FNH"},
        {"application keypad", "\x1bOH", "FNH"},
        {"tmux, screen, console", "\x1b[1~", "FNH"},
        {"rxvt", "\x1b[7~", "FNH"},
        {"xterm", "\x1b[F", "FNF"},
        {"tmux, screen, console", "\x1b[4~", "FNF"},
        {"rxvt", "\x1b[8~", "FNF"},
        {"Insert", "\x1b[2~", "FN2"},
        {"Delete", "\x1b[3~", "FN3"},
        {"PgUp", "\x1b[5~", "FN5"},
        {"PgDn", "\x1b[6~", "FN6"},
        {"xterm, tmux: Ctrl+Left", "\x1b[1;5D", "FN^D"},
        {"rxvt: Ctrl+Left", "\x1bOd", "FN^D"},
        {"xterm, tmux: Alt+Right", "\x1b[1;3C", "M-FNC"},
        {"meta sends escape: Alt+Right", "\x1b\x1b[C", "M-FNC"},
        {"Ctrl+Alt+Up", "\x1b[1;7A", "M-FN^A"},
        {"Shift+Left", "\x1b[1;2D", "FND"},
        {"rxvt: Shift+Left", "\x1b[d", "FND"},
        {"xterm, tmux: Ctrl+Home", "\x1b[1;5H", "FN^H"},
        {"rxvt: Ctrl+Home", "\x1b[7^", "FN^H"},
        {"Ctrl+End", "\x1b[1;5F", "FN^F"},
        {"Ctrl+Delete", "\x1b[3;5~", "FN^3"},
        {"xterm, tmux: F1", "\x1bOP", "FNP"},
        {"vt, rxvt: F1", "\x1b[11~", "FNP"},
        {"console: F1", "\x1b[[A", "FNP"},
        {"console: F2", "\x1b[[B", "FNQ"},
        {"F5", "\x1b[15~", "^@"},
        {"console: F5", "\x1b[[E", "^@"},
        {"keypad Enter", "\x1bOM", "^J"},
        {"Alt+Backspace", "\x1b\x7f", "M-\x7f"},
    };
    // Each raw form passes through translate, then get_key, then key_name. This checks that every
    // terminal's variant of a key reaches the same name, not merely the same stream.
    for (const auto &c : cases)
        EXPECT_EQ(key_name(key_of(translate(c.raw))), c.key) << c.terminal << ": " << c.key;
}

// Modifiers are written as prefixes before the character: "^X^C" for 0x543, and "M-" followed by a
// literal space for Alt with space. A plain character stands alone.
TEST(ZelpaKeyName, WritesPrefixesThenCharacter) {
    EXPECT_EQ(key_name(0x543), "^X^C");
    EXPECT_EQ(key_name(0x348), "M-^H");
    EXPECT_EQ(key_name(0x841), "FNA");
    EXPECT_EQ(key_name(KEY_META | ' '), "M- ");
    EXPECT_EQ(key_name('a'), "a");
}

} // namespace
