// Message layouts: the position prefix of errors and warnings, the error
// count, and the forms of fatal, internal and driver errors.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "as.h"

namespace {

std::string captured(void (*emit)()) {
    FILE *stream = std::tmpfile();
    message_stream = stream;
    emit();
    message_stream = stderr;
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += char(c);
    std::fclose(stream);
    return text;
}

TEST(tarvo_messages, position_prefixes_and_the_error_count) {
    error_count = 0;
    EXPECT_EQ(captured([] { report_error_at("x.s", 2, "bad %s", "thing"); }), "x.s:2: error: bad thing\n");
    EXPECT_EQ(captured([] { report_error_at("x.s", 0, "no line"); }), "x.s: error: no line\n");
    EXPECT_EQ(captured([] { report_error_at(nullptr, 0, "nowhere"); }), "error: nowhere\n");
    EXPECT_EQ(captured([] { report_error_at(nullptr, 7, "line only"); }), "7: error: line only\n");
    EXPECT_EQ(error_count, 4);
    EXPECT_EQ(captured([] { report_warning_at("y.s", 3, "careful"); }), "y.s:3: warning: careful\n");
    current_file = "z.s";
    current_line = 9;
    EXPECT_EQ(captured([] { report_warning("here"); }), "z.s:9: warning: here\n");
    EXPECT_EQ(captured([] { report_error("%d%%", 5); }), "z.s:9: error: 5%\n");
    EXPECT_EQ(error_count, 5);
    // A message longer than the traditional 300-character buffer is kept whole.
    std::string long_name(1000, 'n');
    static std::string long_text;
    long_text = long_name;
    EXPECT_EQ(captured([] { report_error_at(nullptr, 0, "%s", long_text.c_str()); }),
              "error: " + long_name + "\n");
    error_count = 0;
    current_file = nullptr;
    current_line = 0;
}

TEST(tarvo_messages, fatal_internal_and_driver_errors_end_the_run) {
    EXPECT_EXIT(report_fatal_at("x.s", 4, "stop %d", 1), ::testing::ExitedWithCode(1), "^x.s:4: fatal error: stop 1\n$");
    EXPECT_EXIT(report_internal_error_at("src/write", 12, "x.s", 5, "+++broken"), ::testing::ExitedWithCode(1),
                "^x.s:5: internal error: \\+\\+\\+broken\n\\(Source code file: src/write line: 12\\)\n$");
    EXPECT_EXIT(report_internal_error_at(nullptr, 3, nullptr, 0, "odd"), ::testing::ExitedWithCode(1),
                "^internal error: odd\n\\(Source code file: \\(not provided\\) line: 3\\)\n$");
    program_name = "tarvo";
    EXPECT_EXIT(report_option_error("memory full (malloc)\n"), ::testing::ExitedWithCode(1),
                "^tarvo: error: memory full \\(malloc\\)\n\n$");
    program_name = nullptr;
}

} // namespace
