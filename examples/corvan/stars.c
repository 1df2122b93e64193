// Prints a triangle of stars through DOS, then ends with the number of
// stars as its exit code. Tokens are separated by blanks.
int row ; int col ; int c ; int ret ;

void putc() {
  c = c ;               // leaves c in AX
  asm 136 ; asm 194 ;   // mov dl, al
  asm 180 ; asm 2 ;     // mov ah, 2
  asm 205 ; asm 33 ;    // int 21h: write the character in DL
}

void line() {
  col = 1 ;
  while( col <= row ){
    c = 42 ; putc() ;
    col = col + 1 ;
    ret = ret + 1 ;
  }
  c = 10 ; putc() ;
}

void _start() {
  ret = 0 ;
  row = 1 ;
  while( row <= 5 ){ line() ; row = row + 1 ; }
}
