// The one pass: exact image bytes for statements and programs, the
// duplicate-name, end-of-file, size and nesting failures, forward calls, and
// sources of random junk that must never crash the compiler.

#include "corvan.h"
#include "memory_files.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace {

struct compile_result {
    int status = -1;
    std::string messages;
    std::vector<uint8_t> image;
};

compile_result compile(const std::string &source, bool trace = false) {
    compile_result result;
    FILE *in = source_file(source);
    captured_output messages;
    corvan::compiler c;
    c.messages = messages.file;
    if (corvan::compiler_allocate(c)) {
        c.in.source = in;
        c.in.name = "t.c";
        c.in.trace = trace ? messages.file : nullptr;
        result.status = corvan::compile_program(c);
        if (result.status == 0) result.image.assign(c.image.get(), c.image.get() + c.length);
    }
    std::fclose(in);
    result.messages = messages.close();
    return result;
}

// Hex bytes, where {name} stands for the name's data address as a word.
std::vector<uint8_t> code(const std::string &text) {
    std::vector<uint8_t> out;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word.front() == '{') {
            uint16_t address = static_cast<uint16_t>(corvan::hash_text(word.substr(1, word.size() - 2)) * 2);
            out.push_back(static_cast<uint8_t>(address));
            out.push_back(static_cast<uint8_t>(address >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return out;
}

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    char byte[4];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        out += byte;
    }
    return out;
}

// The start-up code with the call to _start at the given offset.
std::vector<uint8_t> start_up(uint16_t start) {
    uint16_t distance = static_cast<uint16_t>(start - 12);
    std::vector<uint8_t> out = code("90 8C DA 81 C2 00 10 8E DA E8");
    out.push_back(static_cast<uint8_t>(distance));
    out.push_back(static_cast<uint8_t>(distance >> 8));
    std::vector<uint8_t> tail = code("B8 03 4C A0 3C 38 CD 21 C3");
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The code of statements compiled as the body of _start, without its ret.
std::vector<uint8_t> body_code(const std::string &statements) {
    compile_result r = compile("void _start() {\n" + statements + "\n}\n");
    EXPECT_EQ(r.status, 0) << statements << "\n" << r.messages;
    if (r.image.size() < corvan::START_UP_SIZE + 1) return {};
    EXPECT_EQ(r.image.back(), 0xC3);
    return {r.image.begin() + corvan::START_UP_SIZE, r.image.end() - 1};
}

// The duplicate-name message for a name declared on line 1.
std::string duplicate_message(const std::string &name) {
    return "t.c:1: at '" + name + "': duplicate name (or at least, hash clash)\n"
           "variables and functions now share the same namespace\n"
           "run with debug on to figure out which names hashed\n"
           "to the same value\n";
}

TEST(corvan_image, SmallestProgramSetsTheExitCode) {
    compile_result r = compile("int ret ; void _start() { ret = 3 ; }");
    ASSERT_EQ(r.status, 0) << r.messages;
    std::vector<uint8_t> expected = start_up(21);
    std::vector<uint8_t> body = code("B8 03 00 89 06 3C 38 C3");
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(hex(r.image), hex(expected));
    EXPECT_EQ(r.image.size(), 29u);
    EXPECT_EQ(r.messages, "");
}

TEST(corvan_image, StatementsCompileToTheirBytes) {
    const struct {
        const char *statements;
        const char *bytes;
    } table[] = {
        {"x = 2 + 3 ;", "B8 02 00 50 B8 03 00 59 91 03 C1 89 06 {x}"},
        {"x = y ;", "8B 06 {y} 89 06 {x}"},
        {"x = 65535 ;", "B8 FF FF 89 06 {x}"},
        {"x = 70000 ;", "B8 70 11 89 06 {x}"},
        {"x = & y ;", "8D 06 {y} 89 06 {x}"},
        {"x = *(int*) p ;", "8B 36 {p} 8B 04 89 06 {x}"},
        {"*(int*) p = 7 ;", "B8 07 00 8B 36 {p} 89 04"},
        {"*(int*) p = *(int*) q + & r ;",
         "8B 36 {q} 8B 04 50 8D 06 {r} 59 91 03 C1 8B 36 {p} 89 04"},
        {"x = ( y ) ;", "8B 06 {y} 89 06 {x}"},
        {"x = ( ( 1 + 2 ) * 3 ) ;",
         "B8 01 00 50 B8 02 00 59 91 03 C1 50 B8 03 00 59 91 F7 E1 89 06 {x}"},
        {"x = 1 + ( 2 - y ) ;", "B8 01 00 50 B8 02 00 50 8B 06 {y} 59 91 2B C1 59 91 03 C1 89 06 {x}"},
        {"asm 205 ; asm 33 ; asm 256 ; asm 511 ;", "CD 21 00 FF"},
        {"if( a < b ){ x = 1 ; }",
         "8B 06 {a} 50 8B 06 {b} 59 91 39 C8 B8 00 00 0F 9C C0 85 C0 0F 84 07 00"
         " B8 01 00 89 06 {x}"},
        {"if( a ){ } x = 1 ;", "8B 06 {a} 85 C0 0F 84 00 00 B8 01 00 89 06 {x}"},
        {"if( a ){ if( b ){ } }", "8B 06 {a} 85 C0 0F 84 0A 00 8B 06 {b} 85 C0 0F 84 00 00"},
        {"while( i ){ i = i - 1 ; }",
         "8B 06 {i} 85 C0 0F 84 13 00 8B 06 {i} 50 B8 01 00 59 91 2B C1 89 06 {i} E9 E3 FF"},
        {"x = 1 ; while( x ){ } y = 2 ;",
         "B8 01 00 89 06 {x} 8B 06 {x} 85 C0 0F 84 03 00 E9 F3 FF B8 02 00 89 06 {y}"},
        // Tokens must be blank-separated: x=5 is one name, the ';' is taken as the '='.
        {"x=5; y + 1 ;", "8B 06 {y} 50 B8 01 00 59 91 03 C1 89 06 {x=5}"},
        // The closer of a condition is any one token.
        {"if( a ) x = 1 ; }", "8B 06 {a} 85 C0 0F 84 07 00 B8 01 00 89 06 {x}"},
    };
    for (const auto &entry : table)
        EXPECT_EQ(hex(body_code(entry.statements)), hex(code(entry.bytes))) << entry.statements;
}

TEST(corvan_image, EveryOperatorFollowsItsOperands) {
    const struct {
        const char *op;
        const char *bytes;
    } table[] = {
        {"+", "03 C1"},
        {"-", "2B C1"},
        {"*", "F7 E1"},
        {"&", "23 C1"},
        {"|", "0B C1"},
        {"^", "33 C1"},
        {"<<", "D3 E0"},
        {">>", "D3 F8"},
        {"==", "39 C8 B8 00 00 0F 94 C0"},
        {"!=", "39 C8 B8 00 00 0F 95 C0"},
        {"<", "39 C8 B8 00 00 0F 9C C0"},
        {">", "39 C8 B8 00 00 0F 9F C0"},
        {"<=", "39 C8 B8 00 00 0F 9E C0"},
        {">=", "39 C8 B8 00 00 0F 9D C0"},
    };
    for (const auto &entry : table) {
        std::string statement = std::string("x = a ") + entry.op + " 9 ;";
        std::string bytes = std::string("8B 06 {a} 50 B8 09 00 59 91 ") + entry.bytes + " 89 06 {x}";
        EXPECT_EQ(hex(body_code(statement)), hex(code(bytes))) << statement;
    }
}

TEST(corvan_image, CallsReachFunctionsDefinedBeforeOrAfter) {
    // f is at 21; g at 22 calls f (back) and h (forward, at 29); h at 29; _start at 30.
    compile_result r = compile("void f() { }\n"
                               "void g() { f() ; h() ; }\n"
                               "void h() { }\n"
                               "int x ;\n"
                               "void _start() { g() ; _start() ; }\n");
    ASSERT_EQ(r.status, 0) << r.messages;
    std::vector<uint8_t> expected = start_up(30);
    for (const char *part : {"C3", "E8 FC FF E8 01 00 C3", "C3", "E8 F5 FF E8 FA FF C3"}) {
        std::vector<uint8_t> bytes = code(part);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(hex(r.image), hex(expected));
}

TEST(corvan_image, ForwardCallsToOneFunctionAreAllPatched) {
    compile_result r = compile("void a() { b() ; b() ; }\nvoid b() { }\nvoid _start() { a() ; b() ; }");
    ASSERT_EQ(r.status, 0) << r.messages;
    // a at 21: two calls ending at 24 and 27 reach b at 28.
    EXPECT_EQ(hex({r.image.begin() + 21, r.image.end()}),
              hex(code("E8 04 00 E8 01 00 C3 C3 E8 F5 FF E8 F9 FF C3")));
}

TEST(corvan_image, FunctionStartingAtTheVariableMarkIsStillAFunction) {
    // A function whose code offset equals the value that marks a variable
    // (0x18F4) must still be called, not taken for an undefined one.
    std::string source = "void pad() {";
    for (size_t i = 21; i < corvan::SLOT_VARIABLE - 1; i++) source += " asm 144 ;";
    source += " }\nvoid f() { }\nvoid _start() { f() ; }";
    compile_result r = compile(source);
    ASSERT_EQ(r.status, 0) << r.messages;
    ASSERT_EQ(r.image.size(), corvan::SLOT_VARIABLE + 5u);
    EXPECT_EQ(hex({r.image.end() - 4, r.image.end()}), hex(code("E8 FC FF C3")));
}

TEST(corvan_errors, FunctionNeverDefinedIsReportedWithItsLine) {
    compile_result r = compile("void f() { g() ; }\n\nvoid _start() {\n  g() ;\n  h() ; f() ; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, "t.c:1: at 'g()': function is never defined\n"
                          "t.c:5: at 'h()': function is never defined\n");
    // A name declared as a variable is no function either.
    r = compile("int v() ;\nvoid _start() { v() ; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, "t.c:2: at 'v()': function is never defined\n");
}

TEST(corvan_errors, DuplicateNamesAndHashClashes) {
    // Each message names the second declaration, where the clash is found.
    const struct {
        const char *source;
        const char *name;
    } table[] = {
        {"int while( ;", "while("},                  // a keyword's slot
        {"int x ; int x ;", "x"},                    // declared twice
        {"void f() { } void f() { }", "f()"},        // defined twice
        {"int f() ; void f() { }", "f()"},           // variable, then function
        {"int 65531 ;", "65531"},                    // hashes like '+'
        {"int 5 ;", "5"},                            // the extra reserved slot
        {"int 1 ; int 32769 ;", "32769"},            // hashes 0x8000 apart share a slot
        {"int ret ; int 7198 ;", "7198"},            // 7198 hashes like ret
        {"void while( { }", "while("},               // a function may not take a keyword's name
    };
    for (const auto &entry : table) {
        compile_result r = compile(std::string(entry.source) + " void _start() { }");
        EXPECT_EQ(r.status, 1) << entry.source;
        EXPECT_EQ(r.messages, duplicate_message(entry.name)) << entry.source;
    }
}

TEST(corvan_errors, EveryKeywordAndOperatorSlotIsReserved) {
    const char *reserved[] = {"int", "asm", "while(", "if(", "*(int*)", ",", "(", ")", "{", "}",
                              ";", "=", "&", "+", "-", "*", "^", "<<", ">>", "==", "!=", "<",
                              ">", "<=", ">=", "|", "5"};
    for (const char *name : reserved) {
        compile_result r = compile(std::string("int ") + name + " ; void _start() { }");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.messages, duplicate_message(name)) << name;
    }
    // ret and */ have hashes of their own meaning but free slots.
    for (const char *name : {"ret", "*/"}) {
        compile_result r = compile(std::string("int ") + name + " ; void _start() { }");
        EXPECT_EQ(r.status, 0) << name << "\n" << r.messages;
    }
}

TEST(corvan_errors, EndOfFileBeforeStartIsComplete) {
    // The message names the last token read, or the opening of a comment
    // that is never closed.
    const struct {
        const char *source;
        const char *where;
    } table[] = {
        {"", "t.c:1: at end of file"},
        {"\n\n   \n", "t.c:1: at end of file"},
        {"int x ;\n\n", "t.c:1: at end of file after ';'"},
        {"void f() {\n x = 1 ; }", "t.c:2: at end of file after '}'"},
        {"void _start() {\n  x = 1 ;\n", "t.c:2: at end of file after ';'"},
        {"void _start() { if( x ){ }", "t.c:1: at end of file after '}'"},
        {"void _start() { x = ( 1 + 2", "t.c:1: at end of file after '2'"},
        {"void _start() {\n/* x = 1 ; }\n}\n", "t.c:2: at end of file after '/*'"},
        {"void _start() { x = 1 ; // }", "t.c:1: at end of file after ';'"},
        {"int", "t.c:1: at end of file after 'int'"},
    };
    for (const auto &entry : table) {
        compile_result r = compile(entry.source);
        EXPECT_EQ(r.status, 1) << entry.source;
        EXPECT_EQ(r.messages, std::string(entry.where) + ": not supposed to reach EOF\n") << entry.source;
    }
}

TEST(corvan_errors, TextAfterStartIsNeverRead) {
    compile_result r = compile("void _start() { } \xff\xfe int while( ; /* never closed", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.messages, "void is hash 2c7a\n_start() is hash 50d9\n{ is hash 4b\n} is hash 4d\n");
    EXPECT_EQ(r.image.size(), 22u);
}

TEST(corvan_errors, ImageIsLimitedToWhatACOMFileHolds) {
    // Each asm statement adds one byte; the image is 21 bytes of start-up,
    // the statements, and a ret.
    auto program = [](size_t bytes, const char *last = "") {
        std::string source = "void _start() {\n";
        for (size_t i = 0; i < bytes; i++) source += "asm 144 ;\n";
        return source + last + "}\n";
    };
    size_t fits = corvan::COM_IMAGE_LIMIT - corvan::START_UP_SIZE - 1;
    compile_result r = compile(program(fits));
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.image.size(), corvan::COM_IMAGE_LIMIT);
    r = compile(program(fits + 1));
    EXPECT_EQ(r.status, 1);
    // The ret after the last statement is the byte too many.
    EXPECT_EQ(r.messages, "t.c:" + std::to_string(fits + 3) +
                              ": at '}': program too large: a COM file holds at most 65280 bytes\n");
    // A multi-byte instruction crossing the limit is refused as well.
    r = compile(program(fits - 3, "y = 1 ;\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, "t.c:" + std::to_string(fits - 1) +
                              ": at ';': program too large: a COM file holds at most 65280 bytes\n");
}

TEST(corvan_errors, NestingIsBounded) {
    auto nest = [](int depth, const char *open, const char *close) {
        std::string s;
        for (int i = 0; i < depth; i++) s += open;
        s += "1";
        for (int i = 0; i < depth; i++) s += close;
        return s;
    };
    compile_result r = compile("void _start() { x = " + nest(corvan::NESTING_LIMIT, "( ", " )") + " ; }");
    EXPECT_EQ(r.status, 0) << r.messages;
    r = compile("void _start() { x = " + nest(corvan::NESTING_LIMIT + 1, "( ", " )") + " ; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, "t.c:1: at '(': nesting deeper than 1000 levels\n");
    r = compile("void _start() {\n" + nest(corvan::NESTING_LIMIT + 1, "if( x ){ ", " } ") + " }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, "t.c:2: at '){': nesting deeper than 1000 levels\n");
}

// Sources built at random from the language's own tokens reach every path;
// whatever they say, the compiler ends with a status and a message, within
// its buffers (the sanitizers watch the rest).
TEST(corvan_robustness, RandomSourcesNeverCrash) {
    const char *vocabulary[] = {"int",  "void", "x",   "y",  "f()", "g()", "_start()", "{",
                                "}",    ";",    "=",   "+",  "<",   "==",  "if(",      "while(",
                                "(",    ")",    "){",  "&",  "*(int*)", "asm", "205", "//",
                                "/*",   "*/",   "\n",  "5",  "x;y", "\xff\x80"};
    std::mt19937 random(12345);
    for (int round = 0; round < 400; round++) {
        std::string source;
        size_t words = random() % 300;
        for (size_t i = 0; i < words; i++) {
            source += vocabulary[random() % std::size(vocabulary)];
            source += random() % 4 ? " " : "";
        }
        if (round % 2) source += " void _start() { }";
        compile_result r = compile(source);
        ASSERT_TRUE(r.status == 0 || r.status == 1) << source;
        if (r.status == 1) {
            EXPECT_NE(r.messages, "") << source;
        }
        if (r.status == 0) {
            EXPECT_GE(r.image.size(), corvan::START_UP_SIZE + 1);
            EXPECT_LE(r.image.size(), corvan::COM_IMAGE_LIMIT);
        }
    }
}

TEST(corvan_robustness, BinaryGarbageNeverCrashes) {
    std::mt19937 random(777);
    for (int round = 0; round < 100; round++) {
        std::string source(random() % 5000, '\0');
        for (char &ch : source) ch = static_cast<char>(random());
        compile_result r = compile(source);
        ASSERT_TRUE(r.status == 0 || r.status == 1);
        if (r.status == 1) {
            EXPECT_NE(r.messages, "");
        }
    }
}

} // namespace
