// Message layouts: the position prefix of errors and warnings, the error
// count, and the forms of fatal, internal and driver errors, which end the run.
#include <gtest/gtest.h>
#include <string>

#include "as.h"

using namespace tarvo;

namespace {

// The text the program would print for the messages `emit` raises.
template <typename F> std::string captured(assembly &as, F emit) {
    size_t before = as.messages.list.size();
    emit();
    std::string text;
    for (size_t k = before; k < as.messages.list.size(); ++k)
        text += as.messages.list[k].display;
    return text;
}

// The same for a message that ends the run: it must stop it.
template <typename F> std::string stopped(assembly &as, F emit) {
    size_t before = as.messages.list.size();
    EXPECT_THROW(emit(), run_stopped);
    EXPECT_EQ(as.messages.list.size(), before + 1);
    return as.messages.list.size() > before ? as.messages.list.back().display : std::string();
}

TEST(tarvo_messages, position_prefixes_and_the_error_count) {
    assembly as;
    EXPECT_EQ(captured(as, [&] { report_error_at(as, "x.s", 2, "bad %s", "thing"); }), "x.s:2: error: bad thing\n");
    EXPECT_EQ(captured(as, [&] { report_error_at(as, "x.s", 0, "no line"); }), "x.s: error: no line\n");
    EXPECT_EQ(captured(as, [&] { report_error_at(as, nullptr, 0, "nowhere"); }), "error: nowhere\n");
    EXPECT_EQ(captured(as, [&] { report_error_at(as, nullptr, 7, "line only"); }), "7: error: line only\n");
    EXPECT_EQ(as.messages.error_count, 4);
    EXPECT_EQ(captured(as, [&] { report_warning_at(as, "y.s", 3, "careful"); }), "y.s:3: warning: careful\n");
    as.messages.current_file = "z.s";
    as.messages.current_line = 9;
    EXPECT_EQ(captured(as, [&] { report_warning(as, "here"); }), "z.s:9: warning: here\n");
    EXPECT_EQ(captured(as, [&] { report_error(as, "%d%%", 5); }), "z.s:9: error: 5%\n");
    EXPECT_EQ(as.messages.error_count, 5);
    // A message longer than the traditional 300-character buffer is kept whole.
    std::string long_name(1000, 'n');
    EXPECT_EQ(captured(as, [&] { report_error_at(as, nullptr, 0, "%s", long_name.c_str()); }),
              "error: " + long_name + "\n");
}

TEST(tarvo_messages, fatal_internal_and_driver_errors_end_the_run) {
    assembly as;
    EXPECT_EQ(stopped(as, [&] { report_fatal_at(as, "x.s", 4, "stop %d", 1); }), "x.s:4: fatal error: stop 1\n");
    EXPECT_EQ(stopped(as, [&] { report_internal_error_at(as, "src/write", 12, "x.s", 5, "+++broken"); }),
              "x.s:5: internal error: +++broken\n(Source code file: src/write line: 12)\n");
    EXPECT_EQ(stopped(as, [&] { report_internal_error_at(as, nullptr, 3, nullptr, 0, "odd"); }),
              "internal error: odd\n(Source code file: (not provided) line: 3)\n");
    as.options.program_name = "tarvo";
    EXPECT_EQ(stopped(as, [&] { report_option_error(as, "memory full (malloc)\n"); }),
              "tarvo: error: memory full (malloc)\n\n");
    EXPECT_EQ(as.messages.error_count, 0);
}

} // namespace
