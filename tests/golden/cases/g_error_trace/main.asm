oops:	macro
	warn "inside the macro"
	endm
	include "defs.asm"
	rept 2
	warn "repeat run"
	endr
	warn "main"
