# data.s: a data-only source. A table of squares, a string and its length,
# a pointer table into .data, a common buffer and a local one in .bss.
        .data
        .globl squares, greeting, greeting_length
squares:
        .long 0, 1, 4, 9, 16, 25, 36, 49
        .set square_count, (. - squares) / 4
greeting:
        .asciz "Hello from tarvo"
        .set greeting_length, . - greeting - 1
        .balign 4
pointers:
        .long squares, greeting, squares + 4 * 3
        .word square_count, greeting_length
        .byte 'a', 'b', '\n', 0x7f
        .comm shared_buffer, 256
        .lcomm scratch, 64, 16
