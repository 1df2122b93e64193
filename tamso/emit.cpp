// Emission: the byte and word emitters with their segment limits, the code
// buffer and patching of earlier fields, marks for forward references,
// relocation records, the DOS relocation table and the object file.

#include "tamso.h"

#include <algorithm>
#include <cstring>

namespace tamso {

namespace {

// Builds a file's object from three temporary files and an in-memory head. Code bytes gather in a
// buffer flushed to the code file, and data bytes and 3-byte relocation records go straight to
// their files. Forward references leave marks chained from their symbol; `marks_resolve` patches
// them once the value is known, while `object_write` copies any chains still open into the
// external records. `file_state_reset` must run before a file's first line, and `object_write`
// comes last, after which the temporary files are closed.
void put_u16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void code_flush(assembler &as)
{
    if (as.code_buffered == 0) return;
    std::fwrite(as.code_buffer.data(), 1, as.code_buffered, as.temp_files[TEMP_CODE]);
    // `code_flushed` is the code offset of the buffer's first byte, so `code_access` can tell
    // whether a field is still in memory.
    as.code_flushed = static_cast<uint16_t>(as.code_flushed + as.code_buffered);
    as.code_buffered = 0;
}

// Appends `count` copies of a 1- or 2-byte pattern to the current segment.
bool emit(assembler &as, const uint8_t *pattern, unsigned size, unsigned count)
{
    // The product is taken in 64 bits so that a large repeat count cannot wrap past the limit
    // check.
    uint64_t n = uint64_t{size} * count;
    if (as.segment == SEGMENT_CODE) {
        // The check comes before any byte is written, and `fatal_error` exits, so an oversized
        // emit leaves no partial output.
        if (as.code_counter + n > SEGMENT_LIMIT) fatal_error(as, "code segment too big");
        for (unsigned i = 0; i < count; i++) {
            for (unsigned j = 0; j < size; j++) {
                if (as.code_buffered == CODE_BUFFER_SIZE) code_flush(as);
                as.code_buffer[as.code_buffered++] = pattern[j];
            }
        }
        as.code_counter = static_cast<uint16_t>(as.code_counter + n);
    } else if (as.segment == SEGMENT_DATA) {
        if (as.data_counter + n > SEGMENT_LIMIT) fatal_error(as, "data segment too big");
        for (unsigned i = 0; i < count; i++)
            std::fwrite(pattern, 1, size, as.temp_files[TEMP_DATA]);
        as.data_counter = static_cast<uint16_t>(as.data_counter + n);
    } else {
        // Nothing is emitted and the counters stay as they were; `line_error` returns false and
        // counts the error.
        return line_error(as, "emitting to unknown segment");
    }
    return true;
}

// Reads or writes `size` bytes of code already emitted at `offset`: in the
// buffer while they are there, else in the code temporary file.
void code_access(assembler &as, uint16_t offset, uint8_t *bytes, size_t size, bool write)
{
    // Only the field's start is tested, so a field that begins in the buffer is taken to lie
    // wholly in it.
    if (offset >= as.code_flushed) {
        uint8_t *at = as.code_buffer.data() + (offset - as.code_flushed);
        if (write)
            std::memcpy(at, bytes, size);
        else
            std::memcpy(bytes, at, size);
        return;
    }
    // After the flush, the file holds every byte up to the counter, including a part of the field
    // that was still buffered.
    code_flush(as); // a field may straddle the file and the buffer
    FILE *f = as.temp_files[TEMP_CODE];
    std::fseek(f, offset, SEEK_SET);
    if (write)
        std::fwrite(bytes, 1, size, f);
    else if (std::fread(bytes, 1, size, f) != size)
        std::memset(bytes, 0, size);
    // Later flushes use plain `fwrite`, which must append at the end again.
    std::fseek(f, 0, SEEK_END);
}

// Record: the name's bytes, then segment, class, and the little-endian value and chain words.
void put_symbol(std::vector<uint8_t> &out, const symbol &sym)
{
    out.insert(out.end(), sym.name.begin(), sym.name.end());
    out.push_back(static_cast<uint8_t>(sym.segment));
    out.push_back(static_cast<uint8_t>(sym.symbol_class));
    put_u16(out, sym.value);
    put_u16(out, sym.chain);
}

// Copies `size` bytes of a temporary file, from its start, to the object;
// false when they could not all be read and written.
bool copy_file(FILE *from, FILE *to, uint64_t size)
{
    // The temporary files were left positioned at their end while being written.
    std::rewind(from);
    char block[4096];
    while (size > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(size, sizeof block));
        size_t got = std::fread(block, 1, want, from);
        // A file shorter than `size` gives a zero read and fails the copy, rather than looping
        // forever.
        if (got == 0 || std::fwrite(block, 1, got, to) != got) return false;
        size -= got;
    }
    return true;
}

[[noreturn]] void object_failed(assembler &as, const std::string &name, const char *text)
{
    // Passing true closes and removes the temporary files before the exit.
    temp_files_close(as, true);
    std::fprintf(as.err, text, name.c_str());
    std::fflush(as.out);
    std::exit(1);
}

} // namespace

void file_state_reset(assembler &as)
{
    as.line_number = 0;
    as.error_count = 0;
    as.segment = SEGMENT_NONE;
    as.code_counter = 0;
    as.data_counter = 0;
    as.symbols.clear();
    as.symbol_index.clear();
    as.macros.clear();
    as.macro_pool_used = 0;
    // A file's marks never outlive it, so every object is the same whatever
    // was assembled before it.
    as.marks.assign(MARK_TABLE_ENTRIES, mark{});
    as.mark_free_from = 0;
    as.code_buffered = 0;
    as.code_flushed = 0;
    as.dos_relocations.clear();
    as.relocation_count = 0;
}

bool emit_byte(assembler &as, uint8_t value, unsigned count)
{
    if (!emit(as, &value, 1, count)) return false;
    trace(as, "emit(B): %02x * %u\n", value, count);
    // Tracing runs only after a successful emit, so an unknown segment traces nothing.
    return true;
}

bool emit_word(assembler &as, uint16_t value, unsigned count)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    if (!emit(as, bytes, 2, count)) return false;
    trace(as, "emit(W): %04x * %u\n", value, count);
    return true;
}

bool emit_value(assembler &as, int32_t value, bool word)
{
    // Only the low 8 or 16 bits of `value` reach the output.
    return word ? emit_word(as, static_cast<uint16_t>(value)) : emit_byte(as, static_cast<uint8_t>(value));
}

uint16_t current_location(const assembler &as) { return as.code_counter; }

bool emit_address(assembler &as, std::string_view name, char expected_segment, int32_t displacement)
{
    // The field's offset is taken before the word is emitted, so the relocation points at the word
    // itself.
    uint16_t field = current_location(as);
    auto v = symbol_reference(as, name, expected_segment, 0, true);
    if (!v) return false;
    if (!emit_word(as, static_cast<uint16_t>(v->value + displacement))) return false;
    if (v->known) relocation_add(as, field, v->segment);
    return true;
}

void mark_add(assembler &as, symbol &sym, uint16_t field, uint8_t flags, int32_t addend)
{
    // A first-fit search from the hint; slots below `mark_free_from` are known to be in use.
    size_t i = as.mark_free_from;
    while (i < as.marks.size() && as.marks[i].in_use) i++;
    if (i == as.marks.size()) fatal_error(as, "mark table overflow");
    mark &m = as.marks[i];
    m.flags = flags;
    m.field = field;
    m.next = sym.chain;
    m.addend = addend;
    m.in_use = true;
    // The chain holds the slot's byte offset, not its index; `marks_resolve` and `object_write`
    // divide by `MARK_ENTRY_SIZE` to get the index back. New marks go at the head, so the chain
    // runs newest first.
    sym.chain = static_cast<uint16_t>(i * MARK_ENTRY_SIZE);
    as.mark_free_from = i + 1;
    trace(as, "addmark: %s\taddr=%04x\tflags=%02x\tptr=%4x\n", sym.name.data(), field, flags,
          m.next);
}

void marks_resolve(assembler &as, symbol &sym, uint16_t value)
{
    trace(as, "resolve: [%04x] at", value);
    for (uint16_t link = sym.chain; link != CHAIN_END;) {
        size_t index = link / MARK_ENTRY_SIZE;
        mark &m = as.marks[index];
        uint16_t c = m.field;
        if (m.flags & MARK_RELATIVE) {
            int size = (m.flags & MARK_SHORT) ? 1 : 2;
            // The distance counts from the end of the field. For example, value 0x0120, addend 0,
            // field 0x0100 and a short jump give 0x120 − 0x100 − 1 = 0x1F.
            auto distance = static_cast<int16_t>(value + m.addend - c - size);
            if (size == 1 && (distance < -128 || distance > 127)) {
                // Patched all the same, so a listing of the temporary file
                // shows where; the error keeps the object from being used.
                std::fprintf(as.out, "short jump to %s out of range\n", sym.name.data());
                as.error_count++;
            }
            uint8_t bytes[2] = {static_cast<uint8_t>(distance), static_cast<uint8_t>(distance >> 8)};
            code_access(as, c, bytes, static_cast<size_t>(size), true);
            trace(as, " %04xR", c);
        } else {
            uint8_t bytes[2];
            code_access(as, c, bytes, 2, false);
            // The word already emitted holds the displacement, so the patch adds the symbol's
            // value to it.
            auto word = static_cast<uint16_t>((bytes[0] | bytes[1] << 8) + value);
            bytes[0] = static_cast<uint8_t>(word);
            bytes[1] = static_cast<uint8_t>(word >> 8);
            code_access(as, c, bytes, 2, true);
            relocation_add(as, c, sym.segment);
            trace(as, " %04xA", c);
        }
        link = m.next;
        // Freeing the slot and lowering the hint lets `mark_add` reuse it.
        m = mark{};
        as.mark_free_from = std::min(as.mark_free_from, index);
    }
    trace(as, "\n");
    sym.chain = CHAIN_END;
}

void relocation_add(assembler &as, uint16_t field, char segment)
{
    uint8_t record[3] = {static_cast<uint8_t>(segment), static_cast<uint8_t>(field),
                         static_cast<uint8_t>(field >> 8)};
    // Record layout: segment byte, then the field offset, low byte first.
    std::fwrite(record, 1, 3, as.temp_files[TEMP_RELOCATIONS]);
    as.relocation_count++;
}

void dos_relocation_add(assembler &as, uint16_t field)
{
    // The table size is counted in bytes, at two per entry.
    if (as.dos_relocations.size() * 2 >= DOS_RELOCATION_TABLE_SIZE)
        fatal_error(as, "DOS relocation table overflow");
    as.dos_relocations.push_back(field);
}

void object_write(assembler &as, const std::string &object_name)
{
    for (const symbol &sym : as.symbols) {
        // A public symbol whose chain is still open was referenced but never defined.
        if (sym.symbol_class == CLASS_PUBLIC && sym.chain != CHAIN_END) {
            std::fprintf(as.out, "tamso: undefined public symbol: %s\n", sym.name.data());
            as.error_count++;
        }
    }
    // The buffered code must reach its file before `copy_file` reads it.
    code_flush(as);
    for (FILE *f : as.temp_files) std::fflush(f);

    // Everything before the code and data is built in memory.
    std::vector<uint8_t> head(OBJECT_HEADER_SIZE, 0);
    for (const symbol &sym : as.symbols)
        if (sym.symbol_class == CLASS_PUBLIC) put_symbol(head, sym);
    size_t externals = head.size();
    for (symbol &sym : as.symbols) {
        // Any symbol still undefined at the end is written as external, but only if something
        // still refers to it.
        if (sym.symbol_class == CLASS_UNDEFINED) sym.symbol_class = CLASS_EXTERNAL;
        if (sym.symbol_class != CLASS_EXTERNAL || sym.chain == CHAIN_END) continue;
        put_symbol(head, sym);
        for (uint16_t link = sym.chain; link != CHAIN_END;) {
            const mark &m = as.marks[link / MARK_ENTRY_SIZE];
            // Each mark becomes flags, a zero byte, the field and the next link, and the list ends
            // with `MARK_ENTRY_SIZE` bytes of 0xFF.
            head.push_back(m.flags);
            head.push_back(0);
            put_u16(head, m.field);
            put_u16(head, m.next);
            link = m.next;
        }
        head.insert(head.end(), MARK_ENTRY_SIZE, 0xFF);
    }
    size_t dos = head.size();
    for (uint16_t field : as.dos_relocations) put_u16(head, field);
    size_t relocations = head.size();
    // The relocation records follow the DOS table at three bytes each, the code follows them, and
    // the data follows the code.
    size_t code = relocations + size_t{as.relocation_count} * 3;
    size_t data = code + as.code_counter;
    // The header keeps 16-bit offsets; a larger object could not be read back.
    if (data > 0xFFFF) fatal_error(as, "object file too big");

    // Six offsets into the object and, last, the data size rather than an offset; they are stored
    // little-endian at bytes 2 to 15, after the 'O' and a zero.
    uint16_t offsets[7] = {static_cast<uint16_t>(OBJECT_HEADER_SIZE), static_cast<uint16_t>(externals),
                           static_cast<uint16_t>(dos), static_cast<uint16_t>(relocations),
                           static_cast<uint16_t>(code), static_cast<uint16_t>(data), as.data_counter};
    head[0] = 'O';
    head[1] = 0;
    for (size_t i = 0; i < 7; i++) {
        head[2 + 2 * i] = static_cast<uint8_t>(offsets[i]);
        head[3 + 2 * i] = static_cast<uint8_t>(offsets[i] >> 8);
    }

    // An object written over a working file would be read from while it is
    // written, and then removed with it.
    FILE *object = nullptr;
    // `object` stays null when its name matches a temporary file, which takes the failure path
    // below.
    if (std::none_of(as.temp_files.begin(), as.temp_files.end(),
                     [&](FILE *f) { return is_same_file(f, object_name.c_str()); }))
        object = std::fopen(object_name.c_str(), "wb");
    if (!object) object_failed(as, object_name, "cannot create output file: %s\n");
    bool written = std::fwrite(head.data(), 1, head.size(), object) == head.size() &&
                   copy_file(as.temp_files[TEMP_RELOCATIONS], object, uint64_t{as.relocation_count} * 3) &&
                   copy_file(as.temp_files[TEMP_CODE], object, as.code_counter) &&
                   copy_file(as.temp_files[TEMP_DATA], object, as.data_counter);
    // A read or write error on any temporary file also spoils the object.
    for (FILE *f : as.temp_files) written = written && !std::ferror(f);
    // `fclose` is checked even after a failed write, and the partial object is removed before
    // exiting.
    if (std::fclose(object) != 0 || !written) {
        object_remove(object_name);
        object_failed(as, object_name, "cannot write output file: %s\n");
    }
    // With `-d` the temporary files are closed but kept.
    temp_files_close(as, !as.opts.debug);
}

} // namespace tamso
