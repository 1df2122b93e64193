; hello.asm: greets through DOS, counts down, and leaves through a routine
; assembled elsewhere (an external reference the object keeps).
	.model	small
	.stack	100h

CR	equ	13
LF	equ	10

	.data
msg	db	"Hello from tamso!", CR, LF, "$"
count	dw	3

	.code
	extrn	finish
	public	start
start:	mov	ax, DGROUP		; the loader fills in the data segment
	mov	ds, ax
again:	mov	dx, offset msg
	call	print			; forward: patched when print is defined
	dec	word ptr count
	jne	again
	mov	al, 0
	jmp	finish			; never defined here: an external

print:	mov	ah, 9
	int	21h
	ret
	end	start
