; "@" in a relocatable operand is the position where it stands.
	section "c", code
	nop
	jp @
	dw @ + 2, @
	jr @
	ld hl, @ - 1
	db @ - @
