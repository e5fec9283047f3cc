	section "c", code
	nop
.early:	nop
