// Token reader: the hash of every keyword spelling, token boundaries,
// comments, the call and number flags, and the -d trace.

#include "corvan.h"
#include "memory_files.h"

#include <gtest/gtest.h>

namespace {

using corvan::hash_text;

// Every token of a source, read the way the compiler reads them.
struct read_result {
    // Every token the reader returned, in the order read, up to the first call of
    // reader_next_token that returned false.
    std::vector<corvan::token> tokens;
    std::string trace;
};

// Each call gets a fresh reader over a temporary file holding the source; the trace stream is
// opened either way, so close() below always has a stream to close, but the reader only gets it
// when `trace` is set.
read_result read_all(const std::string &source, bool trace = false) {
    read_result result;
    FILE *in = source_file(source);
    captured_output trace_output;
    corvan::reader r;
    r.source = in;
    r.trace = trace ? trace_output.file : nullptr;
    corvan::token t;
    while (corvan::reader_next_token(r, t)) result.tokens.push_back(t);
    std::fclose(in);
    // The memstream's buffer and size are only final once the stream is closed, so the trace is
    // collected after all reading is done.
    result.trace = trace_output.close();
    return result;
}

// Only the token texts, so a test can compare against a plain list of strings.
std::vector<std::string> texts(const std::string &source) {
    std::vector<std::string> out;
    for (const corvan::token &t : read_all(source).tokens) out.push_back(t.text);
    return out;
}

// Spellings such as "while(" and "*(int*)" are single tokens, parentheses included, and each has
// one fixed 16-bit hash.
TEST(corvan_hash, KeywordSpellingsHashToTheirValues) {
    const struct {
        const char *spelling;
        uint16_t hash;
    } table[] = {
        {"int", 0x18F4},  {"asm", 0x15FF}, {"while(", 0xDA02}, {"if(", 0x1858},
        {"*(int*)", 0xFC8D}, {"_start()", 0x50D9}, {"*/", 0xFFC3}, {",", 0xFFFC},
        {"ret", 0x1C1E},  {"(", 0xFFF8},   {")", 0xFFF9},      {"{", 0x004B},
        {"}", 0x004D},    {";", 0x000B},   {"=", 0x000D},      {"&", 0xFFF6},
        {"+", 0xFFFB},    {"-", 0xFFFD},   {"*", 0xFFFA},      {"^", 0x002E},
        {"<<", 0x0084},   {">>", 0x009A},  {"==", 0x008F},     {"!=", 0xFF77},
        {"<", 0x000C},    {">", 0x000E},   {"<=", 0x0085},     {">=", 0x0099},
        {"|", 0x004C},
    };
    for (const auto &entry : table) EXPECT_EQ(hash_text(entry.spelling), entry.hash) << entry.spelling;
}

// A decimal number's hash is its value kept to 16 bits: 65538 wraps to 2.
TEST(corvan_hash, DecimalNumbersHashToTheirValueModulo65536) {
    EXPECT_EQ(hash_text("0"), 0);
    EXPECT_EQ(hash_text("1234"), 1234);
    EXPECT_EQ(hash_text("65535"), 65535);
    EXPECT_EQ(hash_text("65536"), 0);
    EXPECT_EQ(hash_text("65538"), 2);
    // The hash treats every character as a digit: '0' adds 0, 'x' adds 72 to make 72, '1' makes
    // 721, '0' makes 7210.
    EXPECT_EQ(hash_text("0x10"), ((('x' - '0') * 10 + 1) * 10) & 0xFFFF);
}

// Tab, carriage return and form feed keep their codes; other control characters and DEL count as
// 0.
TEST(corvan_hash, OtherControlCharactersCountAsZero) {
    EXPECT_EQ(corvan::character_code('\t'), '\t');
    EXPECT_EQ(corvan::character_code('\r'), '\r');
    EXPECT_EQ(corvan::character_code('\f'), '\f');
    EXPECT_EQ(corvan::character_code(0x01), 0);
    EXPECT_EQ(corvan::character_code(0x1B), 0);
    EXPECT_EQ(corvan::character_code(0x7F), 0);
    // Bytes above 0x7F keep their own code rather than counting as 0.
    EXPECT_EQ(corvan::character_code(0xE9), 0xE9);
    // DEL and escape separate tokens, like blanks.
    EXPECT_EQ(texts("a\x7f" "b\x1b" "c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(corvan_reader, SplitsTokens) {
    const struct {
        const char *source;
        std::vector<std::string> tokens;
    } table[] = {
        {"int x ;\n", {"int", "x", ";"}},
        {"\t a\r\n\fb  \n", {"a", "b"}},
        {"x;", {"x", ";"}},
        {";x", {";", "x"}},
        {"a;;b", {"a", ";", ";", "b"}},
        {"x=5;", {"x=5", ";"}},
        {"last", {"last"}}, // no blank needed before the end of the source
        {"", {}},
        {" \n\t ", {}},
        {"a // b c ; d\ne", {"a", "e"}},
        {"a x// b\ne", {"a", "e"}},
        {"a //\nb\nc", {"a", "b", "c"}}, // the comment ends at the line feed that ended its token
        {"a //;b\nc", {"a", "c"}},
        {"a //", {"a"}},
        {"a /* b // c\n d */ e", {"a", "e"}},
        {"a x/* b */ e", {"a", "e"}},
        {"a /* b x*/ c */ e", {"a", "e"}}, // only a token hashing like */ ends it
        {"a /* b", {"a"}},
    };
    // An unclosed comment at the end of the source yields no further tokens.
    for (const auto &entry : table) EXPECT_EQ(texts(entry.source), entry.tokens) << entry.source;
}

TEST(corvan_reader, SetsFlagsLastCharactersAndLines) {
    read_result r = read_all("f()\n12ab\n\n;  x(\n");
    ASSERT_EQ(r.tokens.size(), 4u);
    EXPECT_TRUE(r.tokens[0].call);
    EXPECT_FALSE(r.tokens[0].number);
    // The last two characters are packed with the earlier one in the high byte: for "f()" that is
    // 0x2829.
    EXPECT_EQ(r.tokens[0].last_two, ('(' << 8) | ')');
    EXPECT_EQ(r.tokens[0].line, 1);
    EXPECT_TRUE(r.tokens[1].number);
    EXPECT_FALSE(r.tokens[1].call);
    EXPECT_EQ(r.tokens[1].line, 2);
    EXPECT_EQ(r.tokens[2].text, ";");
    // A one-character token leaves the high byte zero.
    EXPECT_EQ(r.tokens[2].last_two, ';');
    EXPECT_EQ(r.tokens[2].line, 4);
    // "x(" ends in '(' rather than "()", so it is not taken for a call.
    EXPECT_FALSE(r.tokens[3].call);
}

// A 200000-character name is still hashed over its whole text and flagged as a call.
TEST(corvan_reader, TakesTokensOfAnyLength) {
    std::string long_name(200000, 'z');
    read_result r = read_all("a " + long_name + "() b", true);
    ASSERT_EQ(r.tokens.size(), 3u);
    EXPECT_TRUE(r.tokens[1].call);
    EXPECT_EQ(r.tokens[1].hash, hash_text(long_name + "()"));
    // Messages show the start of it; the trace shows all of it.
    EXPECT_EQ(r.tokens[1].text, std::string(corvan::TOKEN_TEXT_LIMIT, 'z') + "...");
    EXPECT_NE(r.trace.find(long_name + "() is hash"), std::string::npos);
}

TEST(corvan_reader, TracesEveryTokenReadWithItsHash) {
    read_result r = read_all("int x; // note\n/* c */ y", true);
    // Comment openers, closers and the words between them are traced like any other token, even
    // though they never reach the token list; hashes print in lowercase hex without leading zeros.
    EXPECT_EQ(r.trace, "int is hash 18f4\n"
                       "x is hash 48\n"
                       "; is hash b\n"
                       "// is hash fff5\n"
                       "/* is hash fff0\n"
                       "c is hash 33\n"
                       "*/ is hash ffc3\n"
                       "y is hash 49\n");
}

} // namespace
