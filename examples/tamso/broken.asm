; broken.asm: each line has a mistake tamso reports with its line number.
	.code
	mov	al, 300
	push	al
	je	[bx]
	movx	ax, bx
	mov	ax, a_name_too_long_for_tamso
