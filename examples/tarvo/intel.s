# Intel syntax: prints the squares of 1 to 9 as "1 4 9 16 ... 81" and exits.
        .intel_syntax noprefix
        .globl _start
_start: mov ecx, 1
next:   mov eax, ecx
        imul eax, ecx                   # eax = n * n
        call print_number
        inc ecx
        cmp ecx, 10
        jne next
        mov BYTE PTR buffer, 10         # the final newline
        mov eax, 4
        mov ebx, 1
        mov ecx, offset buffer
        mov edx, 1
        int 0x80
        mov eax, 1
        xor ebx, ebx
        int 0x80

# Writes eax in decimal and a blank; keeps every register.
print_number:
        pushad
        lea edi, [buffer+15]
        mov BYTE PTR [edi], ' '
        mov ebx, 10
digit:  xor edx, edx
        div ebx
        add dl, '0'
        dec edi
        mov [edi], dl
        test eax, eax
        jnz digit
        mov eax, 4
        mov ebx, 1
        mov ecx, edi
        lea edx, [buffer+16]
        sub edx, edi
        int 0x80
        popad
        ret

        .bss
buffer: .space 16
