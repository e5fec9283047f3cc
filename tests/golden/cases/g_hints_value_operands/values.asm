; Operands wholly in parentheses are values: the loads below are immediate
; loads, each with a hint where a brackets form would read memory.
screen	equ	$9340
	section "c", code
start:	ld	a, (5)
	ld	hl, (screen)
	ld	de, (screen+12)
	ld	iy, ((screen))
	ld	b, (5)
	ld	a, (5)+1
	start
