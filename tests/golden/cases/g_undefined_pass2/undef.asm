	section "c", code
	dw nowhere
	jp nowhere + 1
	dw later
later	equ	4
