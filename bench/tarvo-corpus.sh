#!/bin/sh
# Writes the corpus of compiler output for tarvo's benchmarks into DIRECTORY:
# every program of tarvo's C suite compiled by gcc -S (never assembled by
# it) at -O0, -O2 and -O2 -fPIC, with -m32 into DIRECTORY/i386/ and for
# x86-64 into DIRECTORY/x86-64/, one .s file per C file and configuration.
# Then each architecture's files are joined into one large source,
# DIRECTORY/corpus-i386.s and DIRECTORY/corpus-x86-64.s, of at least LINES
# lines (default 100,000): the whole set again and again, every name a file
# defines (its .L labels, functions, variables) given a prefix of its copy
# so that no two copies clash; the .file and .ident lines after the first
# are dropped. The i386 corpus assembles with `tarvo --oformat elf`, the
# x86-64 one with `tarvo --64 --oformat elf`.
#   tarvo-corpus.sh DIRECTORY [LINES]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: tarvo-corpus.sh DIRECTORY [LINES]}
lines=${2:-100000}
mkdir -p "$out/i386" "$out/x86-64"
for program in "$here"/tarvo/tests/c_suite/programs/*/; do
    name=$(basename "$program")
    for source in "$program"*.c; do
        stem=$name-$(basename "$source" .c)
        for arch in i386 x86-64; do
            m32=
            [ "$arch" = i386 ] && m32=-m32
            gcc $m32 -O0 -S -o "$out/$arch/$stem-O0.s" "$source"
            gcc $m32 -O2 -S -o "$out/$arch/$stem-O2.s" "$source"
            gcc $m32 -O2 -fPIC -S -o "$out/$arch/$stem-pic.s" "$source"
        done
    done
done

# One pass stores every file's lines with the names it defines marked (a
# \001 before the name, after the ".L" of a local label); the end writes
# the copies, the mark replaced by the copy's prefix. Only the text before
# a line's first double quote is rewritten: strings stay as they are.
join_corpus() {
    awk -v lines="$lines" '
    function defined_name(text) {
        if (match(text, /^[A-Za-z_.$][A-Za-z0-9_.$]*/))
            defined[files, substr(text, 1, RLENGTH)] = 1
    }
    function mark(text, file,    result, name, before) {
        result = ""
        while (match(text, /[A-Za-z_.][A-Za-z0-9_.$]*/)) {
            name = substr(text, RSTART, RLENGTH)
            before = RSTART > 1 ? substr(text, RSTART - 1, 1) : ""
            result = result substr(text, 1, RSTART - 1)
            if ((file, name) in defined && before !~ /[A-Za-z0-9_.@]/)
                name = substr(name, 1, 2) == ".L" ? ".L\001" substr(name, 3) : "\001" name
            result = result name
            text = substr(text, RSTART + RLENGTH)
        }
        return result text
    }
    FNR == 1 { files++ }
    {
        count[files]++
        text[files, count[files]] = $0
        if (match($0, /^[A-Za-z_.$][A-Za-z0-9_.$]*:/))
            defined_name($0)
        else if (match($0, /^[ \t]*\.(comm|lcomm|set|equ)[ \t]+/))
            defined_name(substr($0, RLENGTH + 1))
    }
    END {
        written = 0
        for (copy = 1; written < lines; copy++) {
            for (f = 1; f <= files; f++) {
                prefix = "c" copy "f" f "_"
                for (i = 1; i <= count[f]; i++) {
                    line = text[f, i]
                    if (line ~ /^[ \t]*\.(file|ident)[ \t]/ && (copy > 1 || f > 1))
                        continue
                    if (!((f, i) in marked)) {
                        quote = index(line, "\"")
                        head = quote ? substr(line, 1, quote - 1) : line
                        marked[f, i] = mark(head, f) (quote ? substr(line, quote) : "")
                    }
                    line = marked[f, i]
                    gsub(/\001/, prefix, line)
                    print line
                    written++
                }
            }
        }
    }' "$@"
}

join_corpus "$out"/i386/*.s > "$out/corpus-i386.s"
join_corpus "$out"/x86-64/*.s > "$out/corpus-x86-64.s"
