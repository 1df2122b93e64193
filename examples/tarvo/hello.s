# hello.s: writes a greeting and exits (i386 Linux, system calls by int $0x80).
        .globl _start
        .text
_start: movl    $4, %eax                # write(1, msg, len)
        movl    $1, %ebx
        movl    $msg, %ecx
        movl    $len, %edx
        int     $0x80
        movl    $1, %eax                # exit(0)
        xorl    %ebx, %ebx
        int     $0x80

        .data
msg:    .ascii  "Hello from tarvo!\n"
        .set    len, . - msg
