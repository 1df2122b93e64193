// The driver: the command line, the order of the run (sections, pseudo-op
// table, back end, --defsym, the input files, layout and the object writer)
// and the exit status.
#include <cctype>
#include <cstring>

#include "as.h"
#include "i386_as.h"

options_record options;
const char *program_name = nullptr;

namespace {

enum driver_option_code {
    OPTION_LISTING = 1,
    OPTION_DEFSYM,
    OPTION_HELP,
    OPTION_INCLUDE,
    OPTION_OUTPUT,
    OPTION_NO_PSEUDO_DOT,
    OPTION_OFORMAT,
};

constexpr option_entry driver_options[] = {
    {"a", OPTION_LISTING, OPTION_OPTIONAL_ARGUMENT},
    {"-defsym", OPTION_DEFSYM, OPTION_REQUIRED_ARGUMENT},
    {"-help", OPTION_HELP, OPTION_NO_ARGUMENT},
    {"I", OPTION_INCLUDE, OPTION_REQUIRED_ARGUMENT},
    {"o", OPTION_OUTPUT, OPTION_REQUIRED_ARGUMENT},
    {"-no-pseudo-dot", OPTION_NO_PSEUDO_DOT, OPTION_NO_ARGUMENT},
    {"-oformat", OPTION_OFORMAT, OPTION_REQUIRED_ARGUMENT},
};

struct defsym {
    std::string name; // text before the first '='
    uint32_t value;
};

// Pending --defsym definitions, applied after the tables exist.
std::vector<defsym> defsyms;
bool output_file_given = false;

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void show_usage() {
    std::printf("Usage: %s [options] asmfile...\n\n", program_name ? base_name(program_name) : "tarvo");
    std::fputs("    -a[=FILE]             Print listings to stdout or a specified file\n"
               "    --defsym SYM=VAL      Define symbol SYM to given value\n"
               "    --help                Print this help information\n"
               "    -I DIR                Add DIR to search list for .include directives\n"
               "    --no-pseudo-dot       Accept pseudo-ops without dot prefix\n"
               "    -o OBJFILE            Name the object-file output OBJFILE (default a.out)\n",
               stdout);
    std::printf("    --oformat FORMAT      Create an output file in format FORMAT (default %s)\n", "a.out");
    std::fputs("                              Supported formats are: a.out, coff, elf\n", stdout);
    machine_dependent_show_usage();
    std::fputs("\n", stdout);
}

// An unsigned C number: 0x hexadecimal, leading 0 octal, else decimal;
// reading stops at the first character that does not fit (a sign gives 0).
uint32_t read_c_number(const char *text) {
    while (std::isspace(uint8_t(*text)))
        ++text;
    uint32_t base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    uint32_t value = 0;
    for (int d; (d = digit_value(*text)) < int(base); ++text)
        value = value * base + uint32_t(d);
    return value;
}

void apply_driver_option(int code, const std::string &argument) {
    switch (code) {
    case OPTION_LISTING:
        options.listing = true;
        if (!argument.empty())
            options.listing_file = argument;
        break;
    case OPTION_DEFSYM: {
        size_t equals = argument.find('=');
        if (equals == std::string::npos)
            report_option_error("bad defsym; format is --defsym name=value");
        defsyms.push_back({argument.substr(0, equals), read_c_number(argument.c_str() + equals + 1)});
        break;
    }
    case OPTION_HELP:
        show_usage();
        std::exit(0);
    case OPTION_INCLUDE:
        for (size_t start = 0; start <= argument.size();) {
            size_t end = argument.find(';', start);
            if (end == std::string::npos)
                end = argument.size();
            if (end > start)
                options.include_dirs.push_back(argument.substr(start, end - start));
            start = end + 1;
        }
        break;
    case OPTION_OUTPUT:
        if (output_file_given)
            report_option_error("multiple output files provided");
        output_file_given = true;
        options.output_file = argument;
        break;
    case OPTION_NO_PSEUDO_DOT:
        options.no_pseudo_dot = true;
        break;
    case OPTION_OFORMAT: {
        std::string lower = argument;
        for (char &c : lower)
            c = char(std::tolower(uint8_t(c)));
        if (lower == "a.out")
            options.output_format = OUTPUT_AOUT;
        else if (lower == "coff")
            options.output_format = OUTPUT_COFF;
        else if (lower == "elf")
            options.output_format = OUTPUT_ELF;
        else
            report_option_error("unsuppored format '%s' specified\n", argument.c_str());
        break;
    }
    }
}

void parse_command_line(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            options.input_files.emplace_back(arg);
            continue;
        }
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool driver = true;
        option_match match = option_table_match(driver_options, arg + 1, next);
        if (!match.entry) {
            driver = false;
            match = option_table_match(machine_dependent_long_options, arg + 1, next);
        }
        if (!match.entry)
            report_option_error("invalid option -- '%s'", arg);
        if (match.missing_argument)
            report_option_error("argument to '%s' is missing", arg);
        if (match.consumed_next)
            ++i;
        if (driver)
            apply_driver_option(match.entry->code, match.argument);
        else
            machine_dependent_parse_option(match.entry->code, match.argument.c_str());
    }
}

} // namespace

option_match option_table_match(std::span<const option_entry> table, const char *text, const char *next) {
    option_match match;
    for (const option_entry &entry : table) {
        size_t length = std::strlen(entry.name);
        if (std::strncmp(text, entry.name, length) != 0)
            continue;
        const char *rest = text + length;
        switch (entry.argument) {
        case OPTION_NO_ARGUMENT:
            if (*rest)
                continue;
            break;
        case OPTION_REQUIRED_ARGUMENT:
            if (*rest == '\0') {
                if (next) {
                    match.argument = next;
                    match.consumed_next = true;
                } else {
                    match.missing_argument = true;
                }
            } else {
                match.argument = *rest == '=' ? rest + 1 : rest;
            }
            break;
        case OPTION_OPTIONAL_ARGUMENT:
            match.argument = *rest == '=' ? rest + 1 : rest;
            break;
        }
        match.entry = &entry;
        return match;
    }
    return match;
}

int tarvo_main(int argc, char **argv) {
    if (argc > 0 && argv[0])
        program_name = base_name(argv[0]);
    install_memory_handler();
    if (argc <= 1) {
        show_usage();
        return 0;
    }
    parse_command_line(argc, argv);
    if (!output_file_given)
        options.output_file = "a.out";

    sections_init();
    pseudo_op_table_build();
    machine_dependent_begin();
    // The last --defsym is applied first, so the first definition of a name wins.
    for (auto d = defsyms.rbegin(); d != defsyms.rend(); ++d) {
        symbol *s = symbol_lookup_or_create(d->name);
        // Moving .text's symbol to *ABS* would silently drop relocations against .text.
        if (symbol_is_section_symbol(s))
            report_option_error("attempt to set value of section symbol");
        s->section = absolute_section;
        s->frag = &zero_address_frag;
        symbol_set_value(s, int32_t(d->value));
    }
    defsyms.clear();

    if (options.input_files.empty()) {
        std::fprintf(stderr, "%s%serror: no input files provided\n", program_name ? program_name : "",
                     program_name ? ": " : "");
        return 1;
    }
    // The object and the listing replace their files at the end (the object
    // is deleted after errors): a source named as either would be lost.
    for (const std::string &file : options.input_files) {
        if (same_ordinary_file(file.c_str(), options.output_file))
            report_option_error("input file '%s' is the same as output file", file.c_str());
        else if (options.listing && same_ordinary_file(file.c_str(), options.listing_file))
            report_option_error("input file '%s' is the same as listing file", file.c_str());
    }
    for (const std::string &file : options.input_files) {
        if (process_file(file.c_str()) != 0) {
            if (program_name)
                std::fprintf(message_stream, "%s: ", program_name);
            report_error_at(nullptr, 0, "failed to open '%s' for reading", file.c_str());
        }
    }
    cfi_emit_frames();
    finish_object_file();
    if (options.listing) {
        listing_write();
        listing_release();
    }

    machine_dependent_end();
    pseudo_op_table_release();
    fixups_release();
    sections_release();
    symbols_release();
    if (error_count == 0)
        return 0;
    object_file_remove();
    return 1;
}
