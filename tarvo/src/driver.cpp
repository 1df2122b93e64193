// The driver: the stages of a run in their order, the entry that runs them
// on a fresh record, and the program over it (command line, object and
// listing files, exit status).
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "as.h"
#include "i386_as.h"

namespace tarvo {

// ----- the run

void assembly_start(assembly &as) {
    if (!as.format)
        as.format = object_format_find(as.options.output_format);
    if (!as.format)
        report_option_error(as, "unsupported format '%s' specified\n", as.options.output_format.c_str());
    sections_init(as);          // .text, .data, .bss and the pseudo sections; .text current
    pseudo_op_table_build(as);  // back end, format, core and frame pseudo-ops: the first list naming one wins
    machine_dependent_begin(as); // code size, CPU and syntax from the options
    if (as.object_code_size == 64 && as.format->for_64bit_code)
        as.format = as.format->for_64bit_code; // the object's class follows the code size the run starts with
    // The last --defsym is applied first, so the first definition of a name wins.
    const std::vector<defsym_option> &defsyms = as.options.defsyms;
    for (auto d = defsyms.rbegin(); d != defsyms.rend(); ++d) {
        symbol *s = symbol_lookup_or_create(as, d->name);
        // Moving .text's symbol to *ABS* would silently drop relocations against .text.
        if (symbol_is_section_symbol(s))
            report_option_error(as, "attempt to set value of section symbol");
        s->section = as.sections.absolute_section;
        s->frag = &as.sections.zero_address_frag;
        symbol_set_value(s, int32_t(d->value));
    }
}

namespace {

// A failed run keeps no object: the writer is not called (nothing is
// allocated for it), and an object it refuses to finish (a relocation the
// format cannot express) is dropped.
void write_object(assembly &as) {
    int32_t errors = as.messages.error_count;
    if (errors != 0)
        return;
    as.format->write(as);
    if (as.messages.error_count != errors) {
        as.object = object_image();
    }
}

} // namespace

void assembly_run(assembly &as, std::span<const source_input> inputs) {
    assembly_start(as);     // format, sections, pseudo-op table, back end, --defsym
    if (inputs.empty())
        report_option_error(as, "no input files provided");
    for (const source_input &input : inputs) // the statements of every input in turn
        if (process_source(as, input.name.c_str(), input.text ? &*input.text : nullptr) != 0)
            report_input_error(as, "failed to open '%s' for reading", input.name.c_str());
    ++as.messages.current_order; // messages of the end of the run follow those of every statement
    as.expressions.value_bits = as.object_code_size == 64 ? 64 : 32; // layout computes at the object's width
    cfi_emit_frames(as);    // .eh_frame and .debug_frame from the procedures recorded
    line_emit_tables(as);   // .debug_line from the rows of `.loc`
    subsections_chain(as);  // each section's subsections become one chain of frags
    relax_sections(as);     // variable parts sized, pass after pass, until the sizes settle
    finish_frags(as);       // variable parts become bytes
    place_sections(as);     // in one address space, data and bss follow text
    symbols_finalize(as);   // every symbol's value frozen
    fixups_adjust(as);      // fix-ups follow aliases and move to section symbols
    fixups_resolve(as);     // known values go into their fields; the rest stay for relocations
    write_object(as);       // the object, in memory, unless the run has failed
    if (as.options.listing)
        as.listing_text = listing_make(as); // the listing, with final addresses and padding
}

assembly_result assemble(std::span<const source_input> inputs, const assembly_options &options,
                         const message_handler &on_message) {
    assembly_result result;
    auto as = std::make_unique<assembly>();
    as->options = options;
    as->messages.on_message = on_message;
    try {
        assembly_run(*as, inputs);
    } catch (const run_stopped &) {
        result.stopped = true;
    } catch (const std::bad_alloc &) {
        diagnostic d = driver_diagnostic(DIAGNOSTIC_DRIVER, options.program_name, "memory full (malloc)\n");
        if (on_message)
            on_message(d);
        as->messages.list.push_back(std::move(d));
        as->messages.list_order.push_back(as->messages.current_order);
        result.stopped = true;
    }
    if (!result.stopped && as->object.made) {
        result.object = std::move(as->object.bytes);
        result.object_writes = std::move(as->object.writes);
    }
    if (!result.stopped)
        result.listing = std::move(as->listing_text);
    result.dependencies = std::move(as->source.dependencies);
    result.diagnostics = messages_in_source_order(as->messages);
    result.error_count = as->messages.error_count;
    return result;
}

assembly_result assemble(std::string_view name, std::string_view text, const assembly_options &options) {
    const source_input input{std::string(name), std::string(text)};
    return assemble(std::span(&input, 1), options);
}

// ----- the command line

namespace {

enum driver_option_code {
    OPTION_LISTING = 1,
    OPTION_DEFSYM,
    OPTION_HELP,
    OPTION_INCLUDE,
    OPTION_OUTPUT,
    OPTION_NO_PSEUDO_DOT,
    OPTION_OFORMAT,
    OPTION_VERSION,
    OPTION_DEPENDENCIES,
};

constexpr option_entry driver_options[] = {
    {"a", OPTION_LISTING, OPTION_OPTIONAL_ARGUMENT},
    {"-defsym", OPTION_DEFSYM, OPTION_REQUIRED_ARGUMENT},
    {"-help", OPTION_HELP, OPTION_NO_ARGUMENT},
    {"I", OPTION_INCLUDE, OPTION_REQUIRED_ARGUMENT},
    {"o", OPTION_OUTPUT, OPTION_REQUIRED_ARGUMENT},
    {"-no-pseudo-dot", OPTION_NO_PSEUDO_DOT, OPTION_NO_ARGUMENT},
    {"-oformat", OPTION_OFORMAT, OPTION_REQUIRED_ARGUMENT},
    {"-version", OPTION_VERSION, OPTION_NO_ARGUMENT},
    {"-MD", OPTION_DEPENDENCIES, OPTION_REQUIRED_ARGUMENT},
};

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void show_usage(const std::string &program_name, FILE *out) {
    std::fprintf(out, "Usage: %s [options] asmfile...\n\n",
                 program_name.empty() ? "tarvo" : base_name(program_name.c_str()));
    std::fputs("    -a[=FILE]             Print listings to stdout or a specified file\n"
               "    --defsym SYM=VAL      Define symbol SYM to given value\n"
               "    --help                Print this help information\n"
               "    -I DIR                Add DIR to search list for .include directives\n"
               "    --no-pseudo-dot       Accept pseudo-ops without dot prefix\n"
               "    -o OBJFILE            Name the object-file output OBJFILE (default a.out)\n",
               out);
    std::fprintf(out, "    --oformat FORMAT      Create an output file in format FORMAT (default %s)\n", "a.out");
    std::fputs("                              Supported formats are: a.out, coff, elf\n", out);
    std::fputs("    --MD FILE             Write a make rule of the object's source files to FILE\n"
               "    --version             Print the program's name and version\n",
               out);
    machine_dependent_show_usage(out);
    std::fputs("\n", out);
}

// A C number of 32 bits: 0x hexadecimal, leading 0 octal, else decimal,
// after leading white space and an optional sign (-1 is 0xffffffff). False
// when the text holds anything else, or a value that needs more bits.
bool read_c_number(const char *text, uint32_t *value) {
    while (std::isspace(uint8_t(*text)))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    uint32_t base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    const char *digits = text;
    uint64_t number = 0;
    for (int d; (d = digit_value(*text)) < int(base); ++text) {
        number = number * base + uint64_t(d);
        if (number > (negative ? uint64_t(1) << 31 : 0xffffffffu))
            return false;
    }
    if (text == digits && base != 8) // "0x" and "-" alone are no number; "0" is
        return false;
    if (*text)
        return false;
    *value = negative ? 0u - uint32_t(number) : uint32_t(number);
    return true;
}

void print_diagnostic(FILE *err, const diagnostic &d) {
    std::fwrite(d.display.data(), 1, d.display.size(), err);
    std::fflush(err);
}

// A driver error of the command line: prefix, "error: ", text.
command_line_status command_line_error(const command_line &line, FILE *err, const std::string &text) {
    print_diagnostic(err, driver_diagnostic(DIAGNOSTIC_DRIVER, line.options.program_name, text));
    return COMMAND_LINE_FAILED;
}

// Deletes the object file of a failed run; a device or directory named
// with -o (-o /dev/null) is left alone.
void object_file_remove(const std::string &output) {
    // Only an object that is an ordinary file (or a link to one) goes: the
    // output may be a device or a link to one, such as /dev/stdout.
    const char *name = output.c_str();
    struct stat status;
    if (*name && stat(name, &status) == 0 && S_ISREG(status.st_mode))
        std::remove(name);
}

command_line_status apply_driver_option(command_line &line, int code, const std::string &argument, FILE *out,
                                        FILE *err) {
    assembly_options &options = line.options;
    switch (code) {
    case OPTION_LISTING:
        options.listing = true;
        if (!argument.empty())
            line.listing_file = argument;
        break;
    case OPTION_DEFSYM: {
        size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0)
            return command_line_error(line, err, "bad defsym; format is --defsym name=value");
        std::string value_text = argument.substr(equals + 1);
        uint32_t value;
        if (!read_c_number(value_text.c_str(), &value))
            return command_line_error(line, err, "bad defsym value '" + value_text + "'; expected a 32-bit number");
        options.defsyms.push_back({argument.substr(0, equals), value});
        break;
    }
    case OPTION_HELP:
        show_usage(options.program_name, out);
        return COMMAND_LINE_DONE;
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
        if (line.output_given)
            return command_line_error(line, err, "multiple output files provided");
        line.output_given = true;
        line.output_file = argument;
        break;
    case OPTION_NO_PSEUDO_DOT:
        options.no_pseudo_dot = true;
        break;
    case OPTION_VERSION:
        std::fprintf(out, "tarvo %s\n", TOOLCHAIN_VERSION);
        return COMMAND_LINE_DONE;
    case OPTION_DEPENDENCIES: line.dependency_file = argument; break;
    case OPTION_OFORMAT:
        if (!object_format_find(argument))
            return command_line_error(line, err, "unsupported format '" + argument + "' specified\n");
        options.output_format = argument;
        break;
    }
    return COMMAND_LINE_RUN;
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

command_line_status command_line_parse(int argc, char **argv, command_line &line, FILE *out, FILE *err) {
    if (argc > 0 && argv[0])
        line.options.program_name = base_name(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            line.input_files.emplace_back(arg);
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
            return command_line_error(line, err, "invalid option -- '" + std::string(arg) + "'");
        if (match.missing_argument)
            return command_line_error(line, err, "argument to '" + std::string(arg) + "' is missing");
        if (match.consumed_next)
            ++i;
        if (driver) {
            command_line_status status = apply_driver_option(line, match.entry->code, match.argument, out, err);
            if (status != COMMAND_LINE_RUN)
                return status;
            continue;
        }
        std::string problem;
        bool fatal = false;
        if (!machine_dependent_parse_option(line.options, match.entry->code, match.argument.c_str(), &problem,
                                            &fatal)) {
            if (!fatal)
                return command_line_error(line, err, problem);
            // As any fatal error, it takes away an object named so far.
            print_diagnostic(err, position_diagnostic(DIAGNOSTIC_FATAL, nullptr, 0, problem));
            if (line.output_given)
                object_file_remove(line.output_file);
            return COMMAND_LINE_FAILED;
        }
    }
    return COMMAND_LINE_RUN;
}

// ----- the program

namespace {

// Whether `name` is the ordinary file `output` (the object or the listing,
// written or deleted at the end of the run).
bool same_ordinary_file(const char *name, const std::string &output) {
    struct stat written, other;
    return !output.empty() && stat(output.c_str(), &written) == 0 && S_ISREG(written.st_mode) &&
           stat(name, &other) == 0 && written.st_dev == other.st_dev && written.st_ino == other.st_ino;
}

// Reports the first failure of a file after the program's name, with the
// system's reason (`error`, an errno value; 0: none): `argument` takes the
// place of the text's %s as it is, so a '%' in a name is no format directive.
void file_failure(FILE *err, const std::string &program_name, const char *failure, const std::string &argument,
                  int error) {
    std::string message = failure;
    if (size_t at = message.find("%s"); at != std::string::npos)
        message.replace(at, 2, argument);
    if (error) {
        if (!message.empty() && message.back() == '!')
            message.pop_back();
        message += std::string(": ") + std::strerror(error);
    }
    print_diagnostic(err, driver_diagnostic(DIAGNOSTIC_ERROR, program_name, message));
}

// Writes the object into its file the way its format does (see
// object_write); returns the number of errors (0 or 1).
int object_file_write(const command_line &line, const assembly_result &result, FILE *err) {
    const object_format *format = object_format_find(line.options.output_format);
    const std::string &name = line.output_file;
    const std::string &program = line.options.program_name;
    FILE *file = std::fopen(name.c_str(), "wb");
    if (!file) {
        file_failure(err, program, format->open_failure, name, errno);
        return 1;
    }
    uint32_t position = 0;
    for (const object_write &w : result.object_writes) {
        if (w.offset != position && std::fseek(file, long(w.offset), SEEK_SET) != 0) {
            file_failure(err, program, w.seek_failure, name, errno);
            std::fclose(file);
            return 1;
        }
        const uint8_t *bytes = result.object.data() + w.offset;
        if (w.size && std::fwrite(bytes, 1, w.size, file) != w.size) {
            file_failure(err, program, w.failure, w.argument.empty() ? name : w.argument, errno);
            std::fclose(file);
            return 1;
        }
        position = w.offset + w.size;
    }
    if (std::fclose(file) != 0) {
        file_failure(err, program, format->close_failure, name, errno);
        return 1;
    }
    return 0;
}

// A file name in a make rule: blanks, `#` and `$` escaped as make reads them.
std::string make_escaped(const std::string &name) {
    std::string escaped;
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '#' || c == '\\')
            escaped += '\\';
        else if (c == '$')
            escaped += '$';
        escaped += c;
    }
    return escaped;
}

// The make rule of --MD: the object depends on its sources and on every
// file they included; the number of errors.
int dependency_file_write(const command_line &line, const assembly_result &result, FILE *err) {
    std::string rule = make_escaped(line.output_file) + ":";
    for (const std::string &input : line.input_files)
        if (input != "-")
            rule.append(" ").append(make_escaped(input));
    for (const std::string &file : result.dependencies)
        rule.append(" \\\n  ").append(make_escaped(file));
    rule += "\n";
    FILE *file = std::fopen(line.dependency_file.c_str(), "w");
    if (!file) {
        file_failure(err, line.options.program_name, "can't open '%s' for writing", line.dependency_file, errno);
        return 1;
    }
    bool written = std::fwrite(rule.data(), 1, rule.size(), file) == rule.size();
    if (std::fclose(file) != 0 || !written) {
        file_failure(err, line.options.program_name, "writing '%s' file failed", line.dependency_file, errno);
        return 1;
    }
    return 0;
}

// Writes the listing to its file or standard output; the number of errors.
int listing_file_write(const command_line &line, const std::string &listing, FILE *out, FILE *err) {
    FILE *file = out;
    if (!line.listing_file.empty()) {
        file = std::fopen(line.listing_file.c_str(), "w");
        if (!file) {
            file_failure(err, line.options.program_name, "Unable to open '%s' as listing file", line.listing_file,
                         errno);
            return 1;
        }
    }
    std::fwrite(listing.data(), 1, listing.size(), file);
    if (file != out)
        std::fclose(file);
    else
        std::fflush(out);
    return 0;
}

} // namespace

int tarvo_main(int argc, char **argv) {
    FILE *out = stdout, *err = stderr;
    command_line line;
    if (argc <= 1) {
        if (argc > 0 && argv[0])
            line.options.program_name = base_name(argv[0]);
        show_usage(line.options.program_name, out);
        return 0;
    }
    switch (command_line_parse(argc, argv, line, out, err)) {
    case COMMAND_LINE_RUN: break;
    case COMMAND_LINE_DONE: return 0;
    case COMMAND_LINE_FAILED: return 1;
    }
    // The object and the listing replace their files at the end (the object
    // is deleted after errors): a source named as either would be lost.
    for (const std::string &file : line.input_files) {
        const char *other = same_ordinary_file(file.c_str(), line.output_file) ? "output"
                            : line.options.listing && same_ordinary_file(file.c_str(), line.listing_file) ? "listing"
                                                                                                          : nullptr;
        if (other) {
            command_line_error(line, err, "input file '" + file + "' is the same as " + other + " file");
            return 1;
        }
    }

    // The listing would replace the object (or the object the listing).
    if (line.options.listing && !line.listing_file.empty() &&
        (line.listing_file == line.output_file || same_ordinary_file(line.listing_file.c_str(), line.output_file))) {
        command_line_error(line, err, "listing file '" + line.listing_file + "' is the same as output file");
        return 1;
    }

    std::vector<source_input> inputs;
    for (const std::string &file : line.input_files)
        inputs.push_back({file, std::nullopt});
    assembly_result result = assemble(inputs, line.options);
    for (const diagnostic &d : result.diagnostics) // in source order, those found at layout too
        print_diagnostic(err, d);
    if (result.stopped) {
        // A fatal or internal error takes the object file away; a driver
        // error leaves the files alone.
        if (result.diagnostics.empty() || result.diagnostics.back().kind != DIAGNOSTIC_DRIVER)
            object_file_remove(line.output_file);
        return 1;
    }
    int32_t errors = result.error_count;
    if (!result.object.empty())
        errors += object_file_write(line, result, err);
    if (line.options.listing)
        errors += listing_file_write(line, result.listing, out, err);
    if (errors == 0 && !line.dependency_file.empty())
        errors += dependency_file_write(line, result, err);
    if (errors == 0)
        return 0;
    object_file_remove(line.output_file);
    return 1;
}

} // namespace tarvo
