; OPT changes the digits at once; PUSHO and POPO restore them.
	section "c", code
	db %0101, `00000002
	opt b.X
	db %X.X., %.X
	pusho
	opt g.oO@
	dw `...@...@
	popo
	dw `00030003
	opt z7F
	ds 2
