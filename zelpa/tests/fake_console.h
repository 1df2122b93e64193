// A console for tests: keys come from a string, output bytes are kept and
// played on a small emulated terminal, so tests see both bytes and screen.
#pragma once

#include "zelpa.h"

#include <string>
#include <vector>

namespace zelpa_test {

struct fake_terminal {
    std::string input; // keyboard stream still to deliver
    size_t input_pos = 0;
    bool input_exhausted = false;
    std::string message_when_exhausted; // the message line when a command wanted more keys
    std::string output;                 // every byte written since the last take_output()
    int rows = 25, columns = 80;
    std::vector<std::vector<std::string>> screen; // emulated terminal: what each column shows
    bool utf8 = false;                            // the terminal decodes UTF-8
    std::vector<std::vector<bool>> reverse;
    int cursor_row = 0, cursor_col = 0;
    bool reverse_on = false;
    int writes = 0; // console write calls
};
extern fake_terminal fake;
extern zelpa::editor ed; // the editor under test, made afresh by fake_start

void fake_start(int rows = 25, int columns = 80); // editor with an empty "main"
void fake_stop();
void utf8_start(); // the same under a UTF-8 locale: characters are UTF-8 sequences
void fake_resize(int rows, int columns); // the emulated terminal's size
void type(const std::string &keys);      // runs the command loop over these keys, then redisplays
std::string take_output();               // bytes written since the last call
std::string screen_row(int row);         // emulated terminal row, trailing blanks kept
std::string message_line();              // emulated last row without trailing blanks
std::string buffer_text(zelpa::buffer *bp = nullptr); // lines joined with line feeds
void load_text(const std::string &text); // replaces the current buffer's text, dot at the start
zelpa::line *line_at(int n);             // line n (from 0) of the current buffer
void dot_to(int n, int offset);          // puts the dot on line n at offset

// A directory of a test's own for its files, removed with them at the end.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string file(const std::string &name) const { return path + "/" + name; }
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;
};

} // namespace zelpa_test
