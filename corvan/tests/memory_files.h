// Stdio streams over memory for the tests: a source to read from a string,
// and an output stream whose text is collected when it is closed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A temporary file holding the text, positioned at its start.
inline FILE *source_file(const std::string &text) {
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

struct captured_output {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&buffer, &size);

    // Closes the stream and returns all that was written to it.
    std::string close() {
        std::fclose(file);
        std::string text(buffer, size);
        std::free(buffer);
        buffer = nullptr;
        return text;
    }
};
