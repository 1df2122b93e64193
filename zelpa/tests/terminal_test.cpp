// The keyboard stream from terminal bytes, key codes from the stream, and
// key names.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

using namespace zelpa;
using namespace zelpa_test;

namespace {

std::string translate(const std::string &raw, bool more_may_follow = false) {
    std::string out;
    translate_keys(raw.data(), raw.size(), more_may_follow, out);
    return out;
}

TEST(ZelpaTranslateKeys, TerminalBytesBecomeTheKeyboardStream) {
    struct {
        const char *what;
        std::string raw, stream;
    } cases[] = {
        {"plain text", "ab", "ab"},
        {"Enter", "\r", "\n"},
        {"Backspace", "\x7f", "\b"},
        {"lone ESC", "\x1b", "\x1b\x1b"},
        {"Alt+f",
         "\x1b"
         "f",
         "\x1b\x1b"
         "f"},
        {"Alt+Backspace", "\x1b\x7f", "\x1b\x1b\b"},
        {"Up", "\x1b[A", "\x1b[A"},
        {"Left, application mode", "\x1bOD", "\x1b[D"},
        {"Ctrl+Up", "\x1b[1;5A", ""},
        {"Home, End, Delete, PgUp", "\x1b[1~\x1b[4~\x1b[3~\x1b[5~\x1b[H", ""},
        {"F1 and F5", "\x1bOP\x1b[15~", std::string("\0\0", 2)},
        {"console F2", "\x1b[[B", std::string("\0", 1)},
        {"keys around a sequence", "a\x1b[Bb", "a\x1b[Bb"},
        {"control keys pass", "\x01\x13\x11\x1a\x03", "\x01\x13\x11\x1a\x03"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(translate(c.raw), c.stream) << c.what;
}

TEST(ZelpaTranslateKeys, WaitsForTheRestOfAnUnfinishedSequence) {
    std::string out;
    EXPECT_EQ(translate_keys("a\x1b[1", 4, true, out), 1u);
    EXPECT_EQ(out, "a");
    out.clear();
    EXPECT_EQ(translate_keys("\x1b", 1, true, out), 0u);
    EXPECT_EQ(translate("\x1b[", false), "\x1b\x1b[");
}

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
        {meta(UP), KEY_META | 'A'},
        {std::string(1, '\0'), 0x140},
        {"\x7f", 0x1BF},
        {meta(ctrl('H')), 0x348},
        {ESC + ESC, KEY_META | KEY_CTRL | '['},
        {"x", 'x'},
        {"\xe9", 0xE9},
    };
    for (const auto &c : cases)
        EXPECT_EQ(key_of(c.stream), c.code) << key_name(c.code);
}

TEST(ZelpaKeyName, WritesPrefixesThenCharacter) {
    EXPECT_EQ(key_name(0x543), "^X^C");
    EXPECT_EQ(key_name(0x348), "M-^H");
    EXPECT_EQ(key_name(0x841), "FNA");
    EXPECT_EQ(key_name(KEY_META | ' '), "M- ");
    EXPECT_EQ(key_name('a'), "a");
}

} // namespace
